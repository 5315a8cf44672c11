/*
 * Assembles the order ticket and keeps its tabs, view model and symbol setting in step. Height
 * models, titles, holders and pages share one tab index, so they must be filled in the same order.
 * A tab change reported by the container runs applyTab, which writes the tab's behaviour and order
 * type to the data model, builds the page if there is none yet, and calls redraw. redraw passes
 * the panel height, margin and lot size on to the container and the pages built so far. A symbol
 * picked on a page comes back through onSymbolChanged, which updates the setting loader and the
 * view model before it redraws and fires the event.
 */
#include "business/place_orders/widgets/place_order_entry_widget.h"

#include "business/place_orders/data/place_order_view_height_model.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/symbol_settings_data_manager.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/place_order_limit_stop_widget.h"
#include "business/place_orders/widgets/place_order_market_widget.h"
#include "business/place_orders/widgets/place_order_threshold_widget.h"
#include "business/place_orders/widgets/place_orders_positioned_container.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "ui/keep_alive_page_state.h"

#include <ravlen_mds/business/event_buses.h>

#include <QVBoxLayout>

namespace {

// The fallback when the view model lists no behaviour for a tab. The order must match that of the
// height models made in the constructor. The index is clamped, so -1 gives marketEnter and 7 gives
// threshold.
BehaviorType defaultBehavior(int index)
{
    static constexpr BehaviorType kTabs[] = {BehaviorType::marketEnter, BehaviorType::limitEnter,
                                             BehaviorType::stopEnter, BehaviorType::threshold};
    return kTabs[std::clamp(index, 0, 3)];
}

} // namespace

PlaceOrderEntryWidget::PlaceOrderEntryWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _session(session)
{
    setObjectName(QStringLiteral("placeOrderEntry"));
    _heightModels.push_back(std::make_unique<PlaceOrderViewHeightModel>(mds::OrderType::market));
    _heightModels.push_back(std::make_unique<PlaceOrderViewHeightModel>(mds::OrderType::limit));
    _heightModels.push_back(std::make_unique<PlaceOrderViewHeightModel>(mds::OrderType::stop));
    _titles = {QStringLiteral("behavior_type_market"), QStringLiteral("behavior_type_limit"),
               QStringLiteral("behavior_type_stop")};
    // The fourth tab needs a session in position mode; otherwise, or without a session, tabCount()
    // stays 3. Model and title are added together to keep the indexes aligned.
    if (_session && _session->executionMode() == mds::ExecutionMode::position) {
        _heightModels.push_back(std::make_unique<PlaceOrderViewHeightModel>(mds::OrderType::threshold, false));
        _titles << QStringLiteral("behavior_type_threshold");
    }

    _manager = _options.makeViewModel ? _options.makeViewModel(_options.symbolName)
                                      : std::make_unique<TradeDetailDataManager>(_options.symbolName);

    _symbolSettings = std::make_unique<SymbolSettingsDataManager>(_session);
    // The callback may come after the panel is gone, hence the QPointer. If it comes before the
    // container and pages exist, redraw() finds null pointers and does nothing.
    _symbolSettings->init(_options.symbolName, [self = QPointer<PlaceOrderEntryWidget>(this)] {
        if (self)
            self->redraw();
    });

    // _titles keeps the message keys; only this copy, made once here, holds translated text.
    QStringList shownTitles;
    for (const QString &key : std::as_const(_titles))
        shownTitles << translate(key);
    PlaceOrdersPositionedContainer::Options frame;
    frame.selectedIndex = 0;
    frame.titles = shownTitles;
    frame.onTabChanged = [this](int index) { onTabChanged(index); };
    // The container gets an empty holder for each tab at once, so its page list is complete while
    // the real pages are built later. The null entry in _pages marks a tab as not built.
    for (int i = 0; i < tabCount(); ++i) {
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("placeOrderEntryPage%1").arg(i));
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        _holders << holder;
        _pages << QPointer<QWidget>();
        frame.pages << holder;
    }
    frame.contentHeight = _heightModels.front()->height(AppConfigs::instance().serverKind);
    // Reads the callback when the icon is used, not now, so one set later through setOnClose still
    // takes effect.
    frame.onClose = [this] {
        if (_options.onClose)
            _options.onClose();
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _container = new PlaceOrdersPositionedContainer(std::move(frame), this);
    layout->addWidget(_container);

    // Builds the market page before the constructor returns; the other pages wait for their tab.
    // It comes last because it needs the view model, the holders and the container.
    applyTab(0);
}

PlaceOrderEntryWidget::~PlaceOrderEntryWidget()
{
    // The pages hold the height models and the view model's items: they go first.
    delete _container;
    _container = nullptr;
    _heightModels.clear();
    _titles.clear();
    if (_manager)
        _manager->clear();
    if (_symbolSettings)
        _symbolSettings->clear();
}

PlaceOrderViewHeightModel *PlaceOrderEntryWidget::heightModel(int index) const
{
    return index >= 0 && index < tabCount() ? _heightModels[std::size_t(index)].get() : nullptr;
}

int PlaceOrderEntryWidget::contentHeight() const
{
    const PlaceOrderViewHeightModel *model = heightModel(_selected);
    return model ? model->height(AppConfigs::instance().serverKind) : 0;
}

QWidget *PlaceOrderEntryWidget::page(int index) const
{
    return index >= 0 && index < _pages.size() ? _pages.at(index).data() : nullptr;
}

// Taken from the view model, because _options.symbolName keeps the symbol the panel was opened
// with.
QString PlaceOrderEntryWidget::symbol() const
{
    return _manager ? _manager->title() : QString();
}

double PlaceOrderEntryWidget::initialMargin() const
{
    return _symbolSettings ? _symbolSettings->initialMargin() : 0;
}

int PlaceOrderEntryWidget::lotSize() const
{
    return _symbolSettings ? _symbolSettings->lotSize() : 0;
}

// Returns early for a tab out of range or already current, so the container is only asked for a
// real change.
void PlaceOrderEntryWidget::selectTab(int index)
{
    if (!_container || index < 0 || index >= tabCount())
        return;
    if (index == _container->currentIndex())
        return;
    // The container reports the change back through onTabChanged.
    _container->setCurrentIndex(index);
}

void PlaceOrderEntryWidget::onTabChanged(int index)
{
    applyTab(index);
}

void PlaceOrderEntryWidget::applyTab(int index)
{
    if (index < 0 || index >= tabCount())
        return;
    if (PlaceOrdersObserver *state = _manager ? _manager->stateObject() : nullptr) {
        const std::vector<BehaviorType> &behaviors = _manager->behaviorTypes;
        // The view model's own list wins. With three entries in it, tab 3 falls back to
        // defaultBehavior(3), which is threshold.
        const BehaviorType behavior =
            std::size_t(index) < behaviors.size() ? behaviors[std::size_t(index)] : defaultBehavior(index);
        if (state->dataModel.behaviorType() != behavior)
            state->dataModel.setBehaviorType(behavior);
        const mds::OrderType orderType = _heightModels[std::size_t(index)]->orderType;
        if (state->dataModel.orderType != orderType)
            state->dataModel.orderType = orderType;
    }
    // Set before redraw(), which takes the panel height from the selected tab's model.
    _selected = index;
    // A page that has been built is reused with its state, and only the redraw below reaches it.
    if (!_pages.at(index))
        buildPage(index);
    redraw();
}

void PlaceOrderEntryWidget::buildPage(int index)
{
    QPointer<PlaceOrderEntryWidget> self(this);
    PageArgs args;
    args.viewModel = _manager.get();
    args.heightModel = _heightModels[std::size_t(index)].get();
    args.onHeightChanged = [self] {
        if (self)
            self->redraw();
    };
    args.onSymbolChanged = [self](const QString &symbol) {
        if (self)
            self->onSymbolChanged(symbol);
    };
    // These are the values known now, 0 if there is no setting yet. redraw() passes later ones to
    // the page through refresh().
    args.initialMargin = initialMargin();
    args.lotSize = lotSize();

    QWidget *page = nullptr;
    const mds::OrderType orderType = args.heightModel->orderType;
    if (orderType == mds::OrderType::market) {
        PlaceOrderMarketWidget::Options market;
        market.viewModel = args.viewModel;
        market.heightModel = args.heightModel;
        market.onHeightChanged = args.onHeightChanged;
        market.onSymbolChanged = args.onSymbolChanged;
        market.initialMargin = args.initialMargin;
        market.lotSize = args.lotSize;
        market.symbolNames = _options.symbolNames;
        market.onOpenSettings = _options.onOpenSettings;
        _marketPage = new PlaceOrderMarketWidget(std::move(market), _session);
        page = _marketPage;
    } else if (orderType == mds::OrderType::threshold) {
        page = buildThresholdPage(args);
    } else {
        // Only limit and stop tabs get here, since market and threshold are handled above.
        args.limitStopType = orderType == mds::OrderType::limit ? OrderLimitStopType::limit : OrderLimitStopType::stop;
        page = buildLimitStopPage(args);
    }
    _pages[index] = page;
    // Adding the page to the layout makes the holder its parent, so it is deleted along with the
    // holder.
    _holders.at(index)->layout()->addWidget(page);
    // The cast gives null for a page that is not a KeepAlivePageState, and the call is skipped. It
    // runs once per built page, after the page is in its holder.
    if (auto *keepAlive = dynamic_cast<KeepAlivePageState *>(page))
        keepAlive->build();
}

PlaceOrderLimitStopWidget *PlaceOrderEntryWidget::limitStopPage(OrderLimitStopType type) const
{
    return type == OrderLimitStopType::limit ? _limitPage : type == OrderLimitStopType::stop ? _stopPage : nullptr;
}

// One widget class serves both tabs. The type picks the field that keeps the pointer, and redraw()
// and marketDataUpdated() reach the page through that field.
QWidget *PlaceOrderEntryWidget::buildLimitStopPage(const PageArgs &args)
{
    PlaceOrderLimitStopWidget::Options options;
    options.viewModel = args.viewModel;
    options.heightModel = args.heightModel;
    options.onHeightChanged = args.onHeightChanged;
    options.onSymbolChanged = args.onSymbolChanged;
    options.limitStopType = args.limitStopType;
    options.initialMargin = args.initialMargin;
    options.lotSize = args.lotSize;
    options.symbolNames = _options.symbolNames;
    options.onOpenSettings = _options.onOpenSettings;
    auto *page = new PlaceOrderLimitStopWidget(std::move(options), _session);
    (args.limitStopType == OrderLimitStopType::limit ? _limitPage : _stopPage) = page;
    return page;
}

// This page is given no margin or lot size, which is why redraw() calls its refresh() without
// arguments.
QWidget *PlaceOrderEntryWidget::buildThresholdPage(const PageArgs &args)
{
    PlaceOrderThresholdWidget::Options options;
    options.viewModel = args.viewModel;
    options.heightModel = args.heightModel;
    options.onHeightChanged = args.onHeightChanged;
    options.onSymbolChanged = args.onSymbolChanged;
    options.symbolNames = _options.symbolNames;
    options.onOpenSettings = _options.onOpenSettings;
    _thresholdPage = new PlaceOrderThresholdWidget(std::move(options), _session);
    return _thresholdPage;
}

// Refreshes hidden pages as well, so a tab shown again already has the current margin and lot
// size. Pages not built yet are null and skipped.
void PlaceOrderEntryWidget::redraw()
{
    if (_container)
        _container->setContentHeight(contentHeight());
    if (_marketPage)
        _marketPage->refresh(initialMargin(), lotSize());
    for (PlaceOrderLimitStopWidget *page : {_limitPage, _stopPage})
        if (page)
            page->refresh(initialMargin(), lotSize());
    if (_thresholdPage)
        _thresholdPage->refresh();
}

void PlaceOrderEntryWidget::marketDataUpdated()
{
    // Only the page on show follows the quote; a page shown later decides as it is shown.
    if (_marketPage && _marketPage->isVisible())
        _marketPage->marketDataUpdated();
    // isVisible() is also false while the whole panel is hidden, so no page does quote work then.
    for (PlaceOrderLimitStopWidget *page : {_limitPage, _stopPage})
        if (page && page->isVisible())
            page->marketDataUpdated();
    if (_thresholdPage && _thresholdPage->isVisible())
        _thresholdPage->marketDataUpdated();
}

void PlaceOrderEntryWidget::onSymbolChanged(const QString &symbol)
{
    // An empty name or the symbol already shown is dropped, so picking the same symbol again
    // resets nothing and fires no event.
    if (!_manager || symbol.isEmpty() || symbol == _manager->title())
        return;
    // The loader and the view model are both told of the new symbol before redraw(), which reads
    // the margin and lot size from the loader.
    _symbolSettings->resetSymbolSetting2(symbol);
    _manager->onSymbolChanged(symbol);
    redraw();
    // Fired last, so that listeners run after the view model and the pages have been told of the
    // change.
    mds::businessEventBus().fire(QStringLiteral("kPlaceOrderSymbolChange"));
}
