/*
 * Arranges the market watch, the chart and the book panel, with two splitter handles between them,
 * a pointer shield and the bubble of a dragged symbol. The sizes live in the panel model: a handle
 * reports pointer movement to it, the model signals a change, and relayout reads the model back
 * and sets all geometry in one place. Changes of the big-chart state, the dragged symbol or the
 * market panel's visibility take the same way. A resize lays out at once and also schedules a
 * delayed position update against the window's size.
 */
#include "business/main/widgets/chart_and_books_panel.h"

#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "business/main/widgets/book_panel_factory.h"
#include "business/main/widgets/chart_panel_factory.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/main/widgets/drag_symbol_to_chart_gesture_detector.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"

#include "bridge/business_manager.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "themes/text_styles.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QLabel>
#include <QMouseEvent>

#include <cmath>

namespace {

// One splitter handle: filled with the divider colour while dragged, the resize cursor over it.
class SplitterHandle final : public QWidget
{
public:
    // The kind settles the cursor, the object name and which model calls a drag makes. The
    // direction is a callback, asked at each move, so a change of text direction needs no new
    // handle.
    SplitterHandle(ChartAndBooksPanelModel::Splitter kind, QWidget *parent, std::function<bool()> rightToLeft)
        : QWidget(parent), _kind(kind), _rightToLeft(std::move(rightToLeft))
    {
        setCursor(kind == ChartAndBooksPanelModel::Splitter::chartBooks ? Qt::SplitVCursor : Qt::SplitHCursor);
        // This colour shows only while relayout switches on autoFillBackground, that is, during a
        // drag.
        setBackgroundRole(QPalette::Mid);
        setObjectName(kind == ChartAndBooksPanelModel::Splitter::chartBooks ? QStringLiteral("chartSplitter")
                                                                            : QStringLiteral("marketSplitter"));
    }
    // Until a model is set, and once it has been destroyed, the mouse handlers do nothing.
    void setModel(ChartAndBooksPanelModel *model) { _model = model; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!_model || event->button() != Qt::LeftButton)
            return;
        // Global coordinates are needed because the handle itself moves during the drag, which
        // would distort positions measured inside it.
        _last = event->globalPosition();
        _model->startDragging(_kind);
    }
    // The model gets the step since the previous event, not the distance from the start: going
    // from y 300 to 304 and then 309 reports 4 and 5. Horizontal steps also carry the text
    // direction, since the market watch may be on either side.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!_model)
            return;
        const QPointF delta = event->globalPosition() - _last;
        _last = event->globalPosition();
        if (_kind == ChartAndBooksPanelModel::Splitter::chartBooks)
            _model->inChartResizeDragging(delta.y());
        else
            _model->inMarketResizeDragging(delta.x(), _rightToLeft());
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (_model)
            _model->endDragging(_kind);
    }

private:
    ChartAndBooksPanelModel::Splitter _kind;
    std::function<bool()> _rightToLeft;
    QPointer<ChartAndBooksPanelModel> _model;
    QPointF _last;
};

// Outside a composition (no AppContext) the places stay empty.
class EmptyChartPanel final : public ChartPanelView
{
public:
    using ChartPanelView::ChartPanelView;
    void setModel(MainDataModel *) override {}
    void setListFrames(ListFrames *) override {}
};

// The fallback is a real widget, so the constructor and relayout can use the chart without
// checking for a factory.
ChartPanelView *makeChartPanel(GlobalDataManager &session, QWidget *parent)
{
    if (ChartPanelFactory *factory = ChartPanelFactory::filled())
        return factory->makeChartPanel(session, parent);
    return new EmptyChartPanel(parent);
}

// The height is only the starting size, 0 without a model; relayout sets the real geometry.
QWidget *makeBookPanel(GlobalDataManager &session, QWidget *parent)
{
    ChartAndBooksPanelModel *model = session.chartAndBooksPanelModel();
    const double height = model ? model->booksPanelHeight() : 0;
    if (BookPanelFactory *factory = BookPanelFactory::filled())
        return factory->makeBookPanel(session, height, parent);
    return new QWidget(parent);
}

} // namespace

// The session must already have its panel model, because the constructor connects to that model's
// fields.
ChartAndBooksPanel::ChartAndBooksPanel(GlobalDataManager &session, QWidget *parent)
    : QWidget(parent),
      _model(session.chartAndBooksPanelModel()),
      _market(new MarketWatchPage(session.tradeViewModelDesktop(), this)),
      _chart(makeChartPanel(session, this)),
      _books(makeBookPanel(session, this)),
      _marketSplitter(new SplitterHandle(ChartAndBooksPanelModel::Splitter::market, this, [this] { return rightToLeft(); })),
      _chartSplitter(new SplitterHandle(ChartAndBooksPanelModel::Splitter::chartBooks, this, [this] { return rightToLeft(); })),
      _shield(new QWidget(this)),
      _bubble(new QLabel(this)),
      _frames(new ListFrames(this))
{
    setObjectName(QStringLiteral("chartAndBooksPanel"));
    // The casts hold because both members were created as SplitterHandle in the initializer list.
    static_cast<SplitterHandle *>(_marketSplitter)->setModel(_model);
    static_cast<SplitterHandle *>(_chartSplitter)->setModel(_model);
    _shield->setObjectName(QStringLiteral("pointerShield"));
    _bubble->setObjectName(QStringLiteral("symbolBubble"));
    _bubble->setForegroundRole(QPalette::Highlight);
    _bubble->setCursor(Qt::SizeAllCursor);
    // The bubble moves along with the pointer and would otherwise catch the mouse events meant for
    // what lies below.
    _bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (MainDataManager *manager = session.mainDataManager())
        _chart->setModel(manager->dataModel());
    // The chart panel and the expanded rows repaint in the frame the list repaints in, after it,
    // so that a quote costs one flush of the window instead of one per widget.
    _chart->setListFrames(_frames);
    for (MarketWatchRowsView *rows : {_market->listPage()->rows(), _market->favoritePage()->rows()})
        followListFrames(*rows, *_frames);
    // A market watch row dragged onto the chart shows its symbol there (not in edit mode, where
    // a drag reorders the rows).
    for (MarketWatchRowsView *rows : {_market->listPage()->rows(), _market->favoritePage()->rows()}) {
        auto *drag = new DragSymbolToChartGestureDetector(&session, rows->viewport(), QString());
        // Called with a point in the viewport's coordinates. An empty name means there is nothing
        // to drag, which is also the answer where no symbol is found or the symbol is marked as
        // expanded.
        drag->symbolAt = [rows](QPointF local) {
            if (rows->editMode())
                return QString();
            const SymbolModel *symbol = rows->rowModel()->symbolAt(rows->rowAt(local.toPoint()));
            return symbol && !symbol->isExpanded ? symbol->name() : QString();
        };
    }
    // The model may signal this from within relayout's own call to layout; the _layingOut guard
    // there stops the recursion.
    connect(_model, &ChartAndBooksPanelModel::changed, this, [this] { relayout(); });
    // Once the chart went to or from the big chart, a book panel made anew opens on the tab the
    // session keeps.
    connect(&_model->isBigChart, &ObservableBase::changed, this, [scope = QPointer<GlobalDataManager>(&session)] {
        // The session is held weakly, so a late signal after its end is ignored. The flag is only
        // raised here, on going to the big chart and on leaving it.
        if (scope)
            scope->bigChartToggled = true;
    });
    // These fields have their own change signals. A drag runs a full layout on each position
    // change, which is what moves the bubble.
    for (ObservableBase *field : std::initializer_list<ObservableBase *>{&_model->isBigChart, &_model->draggedSymbol,
                                                                          &_model->dragPosition, &_model->marketPanelVisible})
        connect(field, &ObservableBase::changed, this, [this] { relayout(); });
}

ChartAndBooksPanel::~ChartAndBooksPanel() = default;

// Read afresh on each call, so a new direction takes effect at the next layout or drag step.
bool ChartAndBooksPanel::rightToLeft() const
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}

void ChartAndBooksPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
    scheduleUpdatePosition();
}

// The timer is created on first use and then restarted, so each further resize pushes the update
// back by the full delay.
void ChartAndBooksPanel::scheduleUpdatePosition()
{
    if (!_model)
        return;
    if (!_resizeTimer)
        _resizeTimer = mds::Clock::instance().createTimer(
            [this] {
                // The model may have gone or the panel been hidden during the wait; the update is
                // then dropped, not retried.
                if (!_model || !isVisible())
                    return;
                // Measured on the whole window, not this panel. The model takes the height first,
                // then the width.
                const QWidget *screen = window();
                if (_model->updatePositionByScreenSize(screen->height(), screen->width()))
                    relayout();
            },
            true);
    // A burst of size changes makes one update, after the last of them.
    _resizeTimer->start(kResizeDebounceMs);
}

// Does nothing without a live model. A call that arrives while a layout is running is dropped, not
// queued.
void ChartAndBooksPanel::relayout()
{
    if (!_model || _layingOut || _model->isCleanedUp())
        return;
    _layingOut = true;
    ChartAndBooksPanelModel &m = *_model;
    const double scale = ScaleNum::scale(1);
    const bool big = m.isBigChart();
    // The big chart fills the panel: no margin, no market watch, no book panel and no splitters.
    const int margin = big ? 0 : kHandle;
    const double w = width();
    const double h = height() - 2 * margin;
    // The model gets the available space first; the sizes used below are read from it afterwards.
    m.layout(w, h, scale);

    const bool rtl = rightToLeft();
    const bool marketShown = !big && m.marketPanelVisible();
    // The 10 is the gap that holds the splitter. With a market width of 300, scale 1 and a panel
    // 1200 wide, the column takes 310 and the chart 890. Left to right the chart starts at 310;
    // right to left it starts at 0 and the market watch at 890.
    const int marketWidth = marketShown ? int(std::lround(scale * (m.marketWidth() + 10))) : 0;
    const int endX = rtl ? 0 : marketWidth;
    const int endWidth = std::max(0, int(w) - marketWidth);
    _market->setGeometry(rtl ? int(w) - marketWidth : 0, margin, marketWidth, int(h));
    // Hidden, the market watch stays alive; only the full-window chart takes it away.
    _market->setVisible(marketShown);

    // The 4 is the gap between chart and books: with 800 available and books of 250, the chart
    // gets 546. If the books need more than there is, the chart shrinks to 0 rather than going
    // negative.
    const int booksHeight = big ? 0 : int(std::lround(m.booksPanelHeight()));
    const int chartHeight = std::max(0, int(h) - (big ? 0 : booksHeight + 4));
    _chart->setGeometry(endX, margin, endWidth, chartHeight);
    _books->setGeometry(endX, margin + chartHeight + 4, endWidth, booksHeight);
    _books->setVisible(!big);

    _shield->setGeometry(endX, margin, endWidth, int(m.chartHeight() + 60));
    _shield->setVisible(m.shieldVisible());
    // The order of the raise calls sets the stacking: the shield covers the chart, the splitters
    // lie above it so they can still be dragged, and the bubble comes last, on top.
    _shield->raise();

    // Placed from the middle of the 10-wide gap: at width 300 and scale 1 its left edge is at 305.
    // Right to left this is mirrored, so its right edge lies 305 from the panel's right side.
    _marketSplitter->setGeometry(rtl ? int(w - scale * (m.marketWidth() + 5)) - kHandle : int(scale * (m.marketWidth() + 5)),
                                 0, kHandle, height());
    _marketSplitter->setVisible(!big && m.marketSplitterVisible());
    _marketSplitter->setAutoFillBackground(m.marketResizing());
    _marketSplitter->raise();

    const int chartSplitterWidth = std::max(0, int(w - m.marketColumnWidth() - 6));
    // Starts one pixel above the chart's bottom edge and lies over the gap. Its free end stays on
    // the side away from the market watch.
    _chartSplitter->setGeometry(rtl ? 0 : int(w) - chartSplitterWidth, margin + chartHeight - 1, chartSplitterWidth, kHandle);
    _chartSplitter->setVisible(!big && m.chartSplitterVisible());
    _chartSplitter->setAutoFillBackground(m.chartResizing());
    _chartSplitter->raise();

    if (!m.draggedSymbol().isEmpty()) {
        // The drag position is in window coordinates and has to be converted to this panel's.
        const QPoint origin = mapFrom(window(), m.dragPosition().toPoint());
        QString name = m.draggedSymbol();
        // The display name is for the bubble only; without a client or a name table the plain
        // symbol is shown.
        if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz(); biz && biz->displayNames())
            name = biz->displayNames()->symbolName(name);
        _bubble->setText(name);
        // The size must be settled before the move, since right to left the position depends on
        // the width: with the pointer at x 500 and a bubble 60 wide, it goes to 430, otherwise to
        // 510.
        _bubble->adjustSize();
        const int x = rtl ? origin.x() - 10 - _bubble->width() : origin.x() + 10;
        _bubble->move(x, origin.y() - 24);
        _bubble->show();
        _bubble->raise();
    } else {
        _bubble->hide();
    }
    // Nothing between setting the flag and this line may return early, or every later layout would
    // be dropped.
    _layingOut = false;
}
