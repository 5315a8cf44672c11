/*
 * Lays out a chart's web view, a loading mark, one column per pane for its buy/sell strip, and a
 * symbol pop-up, for the page model last given to setModel(). setModel() takes down the old
 * model's hooks, columns and web view before it puts up the new ones, and install() and
 * uninstall() must stay mirror images. Model and panel changes, as well as resizes, end in
 * refresh(), which recomputes positions from current state instead of adjusting old ones.
 * stripPlace() and paneAt() are pure calculations on a model and an area size, so callers pass
 * chartArea() in. The columns borrow the orders object that the panel owns and must be deleted
 * before it.
 */
#include "business/chart_panel/chart_panel_widget.h"

#include "business/chart/ensure_chart_symbol_available.h"
#include "business/chart/multi_chart_data_model.h"
#include "business/chart/widgets/chart_widget_wrapper.h"
#include "business/chart_panel/chart_place_order_widget.h"
#include "business/chart_panel/chart_strip_orders.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/models/symbol_model.h"

#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/app_images.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"
#include "ui/common_top_bar.h"
#include "ui/custom_images.h"
#include "ui/list_search_widget.h"
#include "ui/tap_area.h"

#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/util/clock.h>

#include <QLabel>

#include <cmath>

// One pane's column over the chart: the toggle of its strip, and the strip while it is shown
// and expanded.
class ChartPanelWidget::StripColumn final : public QWidget
{
public:
    static constexpr int kToggleWidth = 30;
    static constexpr int kToggleHeight = 15;
    // An expanded strip therefore starts 15 + 12 = 27 pixels below the column's top.
    static constexpr int kGap = 12;

    StripColumn(int chartIndex, ChartStripOrders &orders, QWidget *parent)
        : QWidget(parent), _index(chartIndex), _orders(orders), _toggle(new TapArea(this)),
          _image(new CustomWlImage(QString(), QSize(kToggleWidth, kToggleHeight), _toggle))
    {
        setObjectName(QStringLiteral("chartStripColumn%1").arg(chartIndex));
        _toggle->setObjectName(QStringLiteral("chartStripToggle"));
        _toggle->setFixedSize(kToggleWidth, kToggleHeight);
        // The image covers the whole toggle, so without this it would take the clicks meant for
        // the TapArea beneath it.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    TapArea *toggle() const { return _toggle; }
    ChartPlaceOrderWidget *strip() const { return _strip; }

    // visible: the pane's buttons show; symbol: its row (null: none).
    void show(bool visible, bool expanded, const QString &symbolName, const SymbolModelPtr &symbol)
    {
        _toggle->setVisible(visible);
        if (visible) {
            _image->setPath(expanded ? DesktopImages::commonSortAscend() : DesktopImages::commonSortDescend());
            // The tint is read again on each call, so a changed skin reaches the image at the next
            // refresh().
            _image->setTint(SkinService::instance().currentTheme().tokens.iconAccentTint());
        }
        // The strip exists only while it is both visible and expanded. Collapsing deletes it, so
        // what was typed into its editor is lost and the next expansion builds a new strip.
        if (visible && expanded) {
            if (!_strip) {
                _strip = new ChartPlaceOrderWidget(symbol, _orders, this);
                // Qt leaves a child hidden when it is created under a parent that is already
                // visible, so it needs its own show().
                _strip->show();
            } else if (symbolName != _symbolName) {
                // Names are compared, not pointers: rowOf() can build a new row object on each
                // refresh, and passing that on would make the strip rebuild its buttons and editor
                // every time.
                _strip->setSymbolModel(symbol);
            }
            _symbolName = symbolName;
        } else if (_strip) {
            delete _strip;
            _strip = nullptr;
        }
        int width = visible ? kToggleWidth : 0;
        int height = visible ? kToggleHeight : 0;
        if (_strip) {
            _strip->move(0, kToggleHeight + kGap);
            width = std::max(width, _strip->width());
            // The column wraps its content: a strip 200 wide and 40 high gives a column of 200 by
            // 27 + 40 = 67. placeStrips() relies on this width for right-to-left placement.
            height = _strip->y() + _strip->height();
        }
        resize(width, height);
        // Only the toggle and the strip take the pointer; the chart under the rest stays live.
        QRegion taken(_toggle->isVisible() ? _toggle->geometry() : QRect());
        if (_strip)
            taken += _strip->geometry();
        // Qt treats an empty region as no mask at all, which would let the whole column take the
        // pointer, so one pixel stands in for it.
        setMask(taken.isEmpty() ? QRegion(0, 0, 1, 1) : taken);
        setVisible(visible);
    }

private:
    int _index;
    ChartStripOrders &_orders;
    TapArea *_toggle;
    CustomWlImage *_image;
    ChartPlaceOrderWidget *_strip = nullptr;
    QString _symbolName;
};

namespace {

// The market watch's row of a pane's symbol (quotes keep it current), else one of its own.
SymbolModelPtr rowOf(const ChartPaneSymbol &pane)
{
    // A null row is a valid result: the strip then shows an empty SymbolModel of its own.
    if (pane.name.isEmpty())
        return nullptr;
    if (SymbolModelPtr row = symbolMap().value(pane.name))
        return row;
    return pane.symbol ? SymbolModel::fromSym(pane.symbol) : nullptr;
}

} // namespace

// The panel starts without a model or web view; both come with setModel(). The panel model has a
// single callback slot for visibility changes, which this object fills here and empties in the
// destructor, because the lambda holds this.
ChartPanelWidget::ChartPanelWidget(GlobalDataManager &session, std::unique_ptr<ChartStripOrders> orders,
                                   QWidget *parent)
    : ChartPanelView(parent), _session(&session), _panel(session.chartAndBooksPanelModel()),
      _orders(std::move(orders)), _loading(new QLabel(this))
{
    setObjectName(QStringLiteral("chartPanel"));
    _loading->setObjectName(QStringLiteral("chartLoading"));
    _loading->setText(QStringLiteral("…"));
    _loading->setAlignment(Qt::AlignCenter);
    _loading->setAttribute(Qt::WA_TransparentForMouseEvents);
    _loading->hide();
    if (_panel)
        _panel->onMarketPanelVisibleChanged = [this](bool visible) { _onMarketPanelVisibleChanged(visible); };
    Log::d(QStringLiteral("_ChartPanelState--initState ChartPanel") + QString::number(quintptr(this)));
}

// The explicit deletes matter. Left to Qt, the child widgets would go in the base class
// destructor, after _orders and the other members are destroyed, while the web view still holds
// this object as its pane locator. The pop-up is a child of the window, not of the panel, so it
// must be closed here too.
ChartPanelWidget::~ChartPanelWidget()
{
    closeSymbols();
    uninstall();
    if (_panel)
        _panel->onMarketPanelVisibleChanged = {};
    // The columns' strips read the orders' road: they go before it.
    for (auto &[index, column] : _columns)
        delete column;
    _columns.clear();
    delete _wrapper;
    Log::d(QStringLiteral("_ChartPanelState--dispose ChartPanel") + QString::number(quintptr(this)));
}

void ChartPanelWidget::setModel(MainDataModel *model)
{
    if (model == _model)
        return;
    // Must run while _model still points to the old model, since it empties that model's
    // callbacks.
    uninstall();
    for (auto &[index, column] : _columns)
        delete column;
    _columns.clear();
    // The web view works on the old model's charts by reference, so it goes before the model is
    // exchanged.
    delete _wrapper;
    _wrapper = nullptr;
    _model = model;
    if (!_model)
        return;
    // The page address carries the market-watch column's state.
    if (_panel)
        _model->charts.chartConfig.marketWatch =
            _panel->marketPanelVisible() ? QStringLiteral("expanded") : QStringLiteral("collapsed");
    install();
    // Created only after install(), so the page's messages find the callbacks already filled.
    _wrapper = new ChartWidgetWrapper(_model->charts, this, this);
    _wrapper->setObjectName(QStringLiteral("chartWrapper"));
    _wrapper->show();
    refresh();
}

void ChartPanelWidget::setListFrames(ListFrames *)
{
    // The strips' buttons follow their rows' quotes themselves.
}

void ChartPanelWidget::install()
{
    MultiChartDataModel &page = _model->charts;
    page.openBigChart = [this](bool fullScreen) { _openBigChart(fullScreen); };
    page.showSymbolList = [this](const ChartPosition &position) { _openSymbols(position); };
    // Captures a copy of the QPointer, not the panel, so a call that comes after the model is
    // destroyed does nothing.
    page.updateByAction = [model = _model](ChartAction action, std::optional<int> chartIndex,
                                           std::optional<QString> sym, std::optional<QString> interval) {
        if (model)
            model->updateByAction(action, {chartIndex, sym, interval});
    };
    page.toggleMarketWatch = [this](bool hide) { _onChartRequestedMarketWatch(hide); };
    // Connections to the model are kept in _watches so that uninstall() can cut them; otherwise a
    // replaced model would go on refreshing this panel.
    _watches.push_back(connect(_model, &MainDataModel::changed, this, [this] { refresh(); }));
    // The page model goes with the session, possibly before this panel: the web view lets go of
    // it first.
    _watches.push_back(connect(_model, &MainDataModel::closing, this, [this] { setModel(nullptr); }));
    for (ObservableBase *field : std::initializer_list<ObservableBase *>{
             &_model->chartsLoading, &_model->noChartMaximized, &_model->showBsBtnBySettings, &_model->showBsBtnByPage})
        _watches.push_back(connect(field, &ObservableBase::changed, this, [this] { refresh(); }));
    if (_panel)
        _watches.push_back(connect(_panel, &ChartAndBooksPanelModel::changed, this, [this] { refresh(); }));
}

// Can be called repeatedly and without a model. The connections are dropped first in either case;
// the callbacks are emptied only if the model still exists.
void ChartPanelWidget::uninstall()
{
    for (const QMetaObject::Connection &watch : _watches)
        disconnect(watch);
    _watches.clear();
    if (!_model)
        return;
    MultiChartDataModel &page = _model->charts;
    page.openBigChart = {};
    page.showSymbolList = {};
    page.updateByAction = {};
    page.toggleMarketWatch = {};
}

bool ChartPanelWidget::rightToLeft() const
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}

// A panel 806 wide gives an area of 800 beside the end gap, or the full 806 for the big chart.
// Without a panel model the gap stays, and a panel narrower than the gap yields 0, not a negative
// width.
QSizeF ChartPanelWidget::chartArea() const
{
    const bool big = _panel && _panel->isBigChart();
    return QSizeF(std::max(0, width() - (big ? 0 : kEndGap)), height());
}

QWidget *ChartPanelWidget::loadingIndicator() const
{
    return _loading;
}

QWidget *ChartPanelWidget::stripColumn(int chartIndex) const
{
    const auto it = _columns.find(chartIndex);
    return it == _columns.end() ? nullptr : it->second;
}

QWidget *ChartPanelWidget::stripToggle(int chartIndex) const
{
    const auto it = _columns.find(chartIndex);
    return it == _columns.end() ? nullptr : it->second->toggle();
}

// Null when the pane has no column, and also when its strip is collapsed or hidden, because the
// strip is deleted then. Don't keep the pointer across a refresh().
ChartPlaceOrderWidget *ChartPanelWidget::strip(int chartIndex) const
{
    const auto it = _columns.find(chartIndex);
    return it == _columns.end() ? nullptr : it->second->strip();
}

void ChartPanelWidget::resizeEvent(QResizeEvent *event)
{
    ChartPanelView::resizeEvent(event);
    refresh();
}

void ChartPanelWidget::refresh()
{
    const QSizeF area = chartArea();
    const bool rtl = rightToLeft();
    // Right to left, the end gap is on the left: with a width of 806 the web view starts at x = 6.
    if (_wrapper)
        _wrapper->setGeometry(rtl ? width() - int(area.width()) : 0, 0, int(area.width()), int(area.height()));
    _loading->setVisible(_model && _model->chartsLoading());
    _loading->setGeometry(int(area.width() / 2) - 20, int(area.height() / 2) - 10, 40, 20);
    // The web view is a sibling created later, so it would cover the label. The columns are raised
    // after this and end up on top of both.
    _loading->raise();
    if (_model)
        placeStrips();
}

void ChartPanelWidget::placeStrips()
{
    const QSizeF area = chartArea();
    const bool rtl = rightToLeft();
    // A pane gone from the flags takes its column with it.
    for (auto it = _columns.begin(); it != _columns.end();) {
        if (!_model->expandBsBtnByChart.count(it->first)) {
            delete it->second;
            it = _columns.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &[index, flag] : _model->expandBsBtnByChart) {
        StripColumn *&column = _columns[index];
        if (!column) {
            column = new StripColumn(index, *_orders, this);
            // A plain copy for the lambda, since a structured binding cannot be captured before
            // C++20.
            const int chartIndex = index;
            column->toggle()->onTap = [this, chartIndex] {
                if (!_model)
                    return;
                // Looked up at the time of the tap, because the map may have changed since the
                // column was made.
                const auto entry = _model->expandBsBtnByChart.find(chartIndex);
                const bool expanded = entry != _model->expandBsBtnByChart.end() && entry->second && entry->second->value();
                _model->onExpandBSBtnOnChartChanged(chartIndex, !expanded);
            };
            // The column is the context object, so these connections end with it and need no place
            // in _watches. They are made once, when the column is created.
            if (flag)
                connect(flag.get(), &ObservableBase::changed, column, [this] { refresh(); });
            if (const auto symbol = _model->symbolModels.find(index);
                symbol != _model->symbolModels.end() && symbol->second)
                connect(symbol->second.get(), &ObservableBase::changed, column, [this] { refresh(); });
        }
        const StripPlace place = stripPlace(*_model, index, area);
        ChartPaneSymbol pane;
        if (const auto symbol = _model->symbolModels.find(index); symbol != _model->symbolModels.end() && symbol->second)
            pane = symbol->second->value();
        const bool expanded = !flag || flag->value();
        // The row is looked up only if the strip will really show. This call has to precede the
        // move below, as it sets the column's width.
        column->show(place.visible, expanded, pane.name, place.visible && expanded ? rowOf(pane) : nullptr);
        const int x = int(place.offset.x());
        // Right to left, the offset counts from the right edge: panel width 806, offset 10 and
        // column width 200 give x = 596.
        column->move(rtl ? width() - x - column->width() : x, int(place.offset.y()));
        column->raise();
    }
}

ChartPanelWidget::StripPlace ChartPanelWidget::stripPlace(const MainDataModel &model, int chartIndex, QSizeF area)
{
    StripPlace place;
    // Keeps the division below valid when the model reports no columns.
    const int columns = std::max(1, model.charts.columns());
    const bool maximized = !model.noChartMaximized();
    place.maximizedHere = maximized && chartIndex == model.charts.chartIndex;
    // A maximized pane always counts as wide. Otherwise the pane's share decides: 1200 over two
    // columns is 600, narrow; 1300 over two is 650, wide.
    place.wide = place.maximizedHere || area.width() / columns > kWidePane;
    // While one pane is maximized, the strips of the others are hidden.
    place.visible = model.showBsBtnBySettings() && model.showBsBtnByPage()
                    && (!maximized || chartIndex == model.charts.chartIndex);
    place.offset = QPointF(model.getBsBtnOnChartDx(chartIndex, place.maximizedHere, place.wide, area.width()),
                           model.getBsBtnOnChartDy(chartIndex, place.maximizedHere, place.wide, area.height()));
    return place;
}

std::optional<ChartPaneLocator::PaneInfo> ChartPanelWidget::paneAt(const MainDataModel &model, QPointF point,
                                                                   QSizeF area)
{
    // A maximized pane fills the area, so the point is not examined, not even for being outside
    // it.
    if (!model.noChartMaximized())
        return PaneInfo{model.charts.chartIndex, QPointF(0, kTopBar)};
    const double w = area.width();
    const double h = area.height();
    const double x = point.x();
    const double y = point.y();
    // The strict bounds keep row and column inside the grid and ensure a positive height below the
    // top bar for the divisions. Written as a negation, the test also rejects NaN coordinates.
    if (!(x > 0 && x < w && y > kTopBar && y < h))
        return std::nullopt;
    const int rows = std::max(1, model.charts.rows());
    const int columns = std::max(1, model.charts.columns());
    // In an area of 800 by 634 with 2 rows and 2 columns, panes are 400 by 300. The point (500,
    // 400) gives row floor(366 / 300) = 1 and column 1, so index 3 with its origin at (400, 334).
    const int row = int(std::floor((y - kTopBar) / ((h - kTopBar) / rows)));
    const int column = int(std::floor(x / (w / columns)));
    const int index = row * columns + column;
    const int backRow = index / columns;
    const int backColumn = index % columns;
    return PaneInfo{index, QPointF(w * backColumn / columns, kTopBar + (h - kTopBar) * backRow / rows)};
}

std::optional<ChartPaneLocator::PaneInfo> ChartPanelWidget::getCurChartInfoBy(const QPointF &point)
{
    if (!_model)
        return std::nullopt;
    return paneAt(*_model, point, chartArea());
}

void ChartPanelWidget::_openBigChart(bool fullScreen)
{
    if (!isVisible() || !_panel)
        return;
    if (_session)
        _session->bigChartToggled = true;
    // A request with true toggles: it enters the big chart, or leaves it if already there. A
    // request with false only leaves, and stops here when there is nothing to leave.
    if (!fullScreen && fullScreen == _panel->isBigChart())
        return;
    QWidget *frame = window();
    const bool entering = !_panel->isBigChart();
    frame->setBackgroundRole(QPalette::Window);
    if (entering) {
        if (!frame->isFullScreen())
            CommonTopBar::toggleFullScreen(frame, true);
        _panel->isBigChart.set(true);
        _panel->notify();
        return;
    }
    _panel->isBigChart.set(false);
    _panel->notify();
    // The window leaves full screen a moment later, once the panel has laid itself out again.
    if (!_leaveFullScreen)
        _leaveFullScreen = mds::Clock::instance().createTimer(
            [this] {
                // Checked when the timer fires, since the panel may have been hidden or the window
                // may have left full screen in the meantime.
                if (isVisible() && window()->isFullScreen())
                    CommonTopBar::toggleFullScreen(window(), false);
            },
            true);
    _leaveFullScreen->start(kLeaveFullScreenMs);
}

void ChartPanelWidget::_onChartRequestedMarketWatch(bool hide)
{
    if (_panel)
        _panel->setMarketPanelVisible(!hide);
}

void ChartPanelWidget::_onMarketPanelVisibleChanged(bool visible)
{
    if (!_model)
        return;
    const QString state = visible ? QStringLiteral("expanded") : QStringLiteral("collapsed");
    // Kept in the config as well, in the same two words setModel() uses, so a page address built
    // later agrees with the panel.
    _model->charts.chartConfig.marketWatch = state;
    _model->charts.setMarketWatchState(state);
}

void ChartPanelWidget::_openSymbols(const ChartPosition &position)
{
    // One pop-up at a time: a request made while one is open is ignored.
    if (_popUp || !_model || !_panel)
        return;
    const int chartIndex = position.chartIndex;
    const bool rtl = rightToLeft();
    const double scale = ScaleNum::scale(1);
    double top = 30;
    double start = 15;
    if (!_panel->isBigChart()) {
        top += 45 * scale;
        // With scale 1, a market column of 300 and a position of (20, 10), the list lands at x =
        // 290 + 15 + 20 = 325 and y = 30 + 45 + 10 = 85. Right to left, the column's width is left
        // out and start is measured from the window's right edge.
        if (!rtl)
            start = (_panel->marketColumnWidth() - 10) * scale + 15;
    }
    start += position.x;
    top += position.y;

    QStringList names;
    if (_session)
        names = ChartPanelSymbols::allSymbolNameList(_session->marketWatch());
    QWidget *frame = window();
    auto *layer = new TapArea(frame);
    layer->setObjectName(QStringLiteral("chartSymbolLayer"));
    // The layer covers the whole window, so a tap beside the list reaches the layer and closes the
    // pop-up.
    layer->setGeometry(frame->rect());
    layer->onTap = [this] { closeSymbols(); };
    ListSearchWidget::Options options;
    options.items = names;
    if (const ChartDataModel *pane = _model->charts.pane(chartIndex))
        options.currentItem = pane->sym();
    options.displayName = [](const QString &name) { return mds::displayNameOf(name); };
    // names is captured by value, so the picked index refers to the list as it was opened, even if
    // the market watch has changed since.
    options.onPick = [this, names, chartIndex](int index) {
        closeSymbols();
        if (index < 0 || index >= names.size() || !_model)
            return;
        const QString symbol = names.at(index);
        // The pane keeps its symbol if this check returns false; the pop-up is closed either way.
        if (ensureChartSymbolAvailable(symbol))
            _model->onSymbolEdited(chartIndex, symbol);
    };
    auto *list = new ListSearchWidget(std::move(options), layer);
    list->setObjectName(QStringLiteral("chartSymbolList"));
    const int x = rtl ? int(frame->width() - start - list->width()) : int(start);
    list->move(x, int(top));
    _popUp = layer;
    layer->show();
    layer->raise();
}

void ChartPanelWidget::closeSymbols()
{
    if (_popUp) {
        _popUp->hide();
        // Deletion is deferred because this is called from the layer's own onTap and the list's
        // onPick, which are still running. Hiding it and clearing the pointer at once lets another
        // pop-up open without waiting for that.
        _popUp->deleteLater();
        _popUp = nullptr;
    }
}
