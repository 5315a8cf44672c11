/*
 * Runs the market-order page of the ticket: symbol, size, stop loss and take profit, and price
 * buttons that place the order directly. The constructor picks the item models from the ticket's
 * state, and buildWidget() hands them to the input sections, so the sections and the ticket work
 * on the same objects. Reports from the sections either update the shared height model and notify
 * the panel, or change the side and the button state kept here. A symbol change arrives through
 * refresh(), which passes the new name to the sections and rebuilds the buttons. Unlike the
 * pending-order pages, this one keeps no price of its own and applies no marketable-order guard.
 */
#include "business/place_orders/widgets/place_order_market_widget.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/place_orders/data/item_model_map.h"
#include "business/place_orders/data/place_order_view_height_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_options_widget.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/order_symbol_selector_widget.h"
#include "state/app_configs.h"

#include <QPointer>
#include <QVBoxLayout>

#include <set>

namespace {

// The holder keeps this height while the buttons inside are deleted and made again for a new
// symbol.
constexpr int kButtonsHeight = 64;

} // namespace

PlaceOrderMarketWidget::PlaceOrderMarketWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : KeepAlivePageState(parent), _options(std::move(options)), _session(session),
      _serverKind(AppConfigs::instance().serverKind)
{
    setObjectName(QStringLiteral("placeOrderMarketPage"));
    // Both are required. The code below and the callbacks use them without a null check.
    Q_ASSERT(_options.viewModel && _options.heightModel);
    // With no state object the map stays empty and item() returns null for each type.
    if (PlaceOrdersObserver *state = _options.viewModel->stateObject()) {
        const PlaceOrdersDataModel &data = state->dataModel;
        const std::vector<PlaceOrdersItemType> types = itemTypes(_serverKind);
        // The behavior falls back to market entry when the ticket has none set. The models are
        // held through shared pointers, so they live at least as long as this page.
        _placeOrderMap = itemModelMap(
            data.getItemsByBehaviorAndOrderType(data.behaviorType().value_or(BehaviorType::marketEnter),
                                                data.orderType),
            std::set<PlaceOrdersItemType>(types.begin(), types.end()));
    }
    // The size input fills the size from its own model, in the unit the trader uses now.
    if (PlaceOrdersItemModel *quantity = item(PlaceOrdersItemType::quantity))
        quantity->content.reset();
}

PlaceOrderMarketWidget::~PlaceOrderMarketWidget() = default;

// Server kind 0 gets six items; other kinds get three and no slippage, time in force or partial
// fills. buildWidget() tests the same kind, so a new item must be added in both places.
std::vector<PlaceOrdersItemType> PlaceOrderMarketWidget::itemTypes(int serverKind)
{
    if (serverKind == 0)
        return {PlaceOrdersItemType::quantity, PlaceOrdersItemType::slippage,   PlaceOrdersItemType::sl,
                PlaceOrdersItemType::tp,       PlaceOrdersItemType::tif,        PlaceOrdersItemType::partialFills};
    return {PlaceOrdersItemType::quantity, PlaceOrdersItemType::sl, PlaceOrdersItemType::tp};
}

// The pointer is borrowed from the map. Null means the type was not requested for this server kind
// or the ticket did not supply it.
PlaceOrdersItemModel *PlaceOrderMarketWidget::item(PlaceOrdersItemType type) const
{
    const auto it = _placeOrderMap.find(type);
    return it == _placeOrderMap.end() ? nullptr : it->second.get();
}

// The sections are created before the lot widget because it receives them as extra rows in its
// options. The price buttons come last, since they need the holder and _shownSymbol.
QWidget *PlaceOrderMarketWidget::buildWidget()
{
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("placeOrderMarketBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(8);

    _shownSymbol = _options.viewModel->title();
    // Lets the selector's callback find out that the page is gone, in which case a late symbol
    // choice is ignored.
    QPointer<PlaceOrderMarketWidget> self(this);

    OrderSymbolSelectorWidget::Options selector;
    selector.symbolName = _shownSymbol;
    selector.canSelect = true;
    selector.onSymbolChanged = [self](const QString &symbol) {
        if (self && self->_options.onSymbolChanged)
            self->_options.onSymbolChanged(symbol);
    };
    selector.symbolNames = _options.symbolNames;
    selector.onOpenSettings = _options.onOpenSettings;
    _selector = new OrderSymbolSelectorWidget(std::move(selector), body);
    column->addWidget(_selector);

    // These rows have no parent yet. Their order in the list is stop loss and take profit, then
    // options, then the price buttons.
    QList<QWidget *> extraRows;
    OrderSlTpDoneWidget::Options slTp;
    slTp.symbolName = _shownSymbol;
    slTp.slModel = item(PlaceOrdersItemType::sl);
    slTp.tpModel = item(PlaceOrdersItemType::tp);
    slTp.quantityModel = item(PlaceOrdersItemType::quantity);
    slTp.behaviorType = BehaviorType::marketEnter;
    slTp.showIfDoneHeader = true;
    slTp.onExpandChanged = [this](bool expanded) { onSlTpExpandChanged(expanded); };
    slTp.onSlTpChanged = [this](double stopLoss, double takeProfit) { onSlTpChanged(stopLoss, takeProfit); };
    slTp.onButtonDisableChanged = [this](PlaceOrderButtonDisableType type) { onButtonDisableChanged(type); };
    slTp.onSideChanged = [this](mds::OrderSide side) { onSideChanged(side); };
    _slTp = new OrderSlTpDoneWidget(std::move(slTp), _session);
    extraRows << _slTp;

    // For other server kinds the row is not created and _optionsRow stays null, in line with the
    // items left out by itemTypes().
    if (_serverKind == 0) {
        OrderOptionsWidget::Options options;
        options.tifModel = item(PlaceOrdersItemType::tif);
        options.partialFillsModel = item(PlaceOrdersItemType::partialFills);
        options.onExpandChanged = [this](bool expanded) { onOptionsExpandChanged(expanded); };
        _optionsRow = new OrderOptionsWidget(std::move(options));
        extraRows << _optionsRow;
    }

    _buttonsHolder = new QWidget;
    _buttonsHolder->setObjectName(QStringLiteral("marketPriceButtons"));
    _buttonsHolder->setFixedHeight(kButtonsHeight);
    auto *holderLayout = new QVBoxLayout(_buttonsHolder);
    holderLayout->setContentsMargins(0, 8, 0, 0);
    extraRows << _buttonsHolder;

    OrderLotAndSlippageWidget::Options lots;
    lots.symbolName = _shownSymbol;
    lots.extraRows = extraRows;
    lots.onLotValidChanged = [this](bool valid) { onLotValidChanged(valid); };
    lots.quantityModel = item(PlaceOrdersItemType::quantity);
    // Null tells the lot widget that there is no slippage model; the pending-order pages do not
    // set this field at all.
    lots.slippageModel = _serverKind == 0 ? item(PlaceOrdersItemType::slippage) : nullptr;
    lots.behaviorType = BehaviorType::marketEnter;
    // A side that the stop loss and take profit section reported before this point is already in
    // _side, so the margin starts from it. Later changes go through setMarginInputs().
    lots.side = _side;
    lots.initialMargin = _options.initialMargin;
    lots.lotSize = _options.lotSize;
    lots.serverKind = _serverKind;
    _lots = new OrderLotAndSlippageWidget(std::move(lots), _session, body);
    column->addWidget(_lots, 1);

    buildPriceButtons();
    return body;
}

// Called once from buildWidget() and again for each new symbol. The old view is deleted first
// because it holds a raw pointer to the record that _priceModel is about to let go.
void PlaceOrderMarketWidget::buildPriceButtons()
{
    if (!_buttonsHolder)
        return;
    delete _buttons;
    // The market watch's record of the symbol, kept alive while shown; an empty one while the
    // list has none, whose buttons show no price and send nothing.
    _priceModel = symbolMap().value(_shownSymbol);
    if (!_priceModel)
        _priceModel = std::make_shared<SymbolModel>();
    PlaceOrdersViewWidget::Config config;
    // The current state is passed in again, so a side that was closed before a symbol change stays
    // closed on the new buttons.
    config.disableType = _disableType;
    config.pathMode = MarketCustomPathMode::placeOrder;
    config.showSpread = true;
    config.useSideLabels = true;
    // The record handed to the callback is ignored: the view model places the order for the ticket
    // it manages. Any type other than buy is sent as a sell.
    config.onPlaceOrder = [self = QPointer<PlaceOrderMarketWidget>(this)](SymbolModel *, TradingType type) {
        if (!self)
            return;
        self->_options.viewModel->placeOrderAction(type == TradingType::buy ? mds::OrderSide::buy
                                                                            : mds::OrderSide::sell);
    };
    _buttons = new PlaceOrdersViewWidget(_priceModel.get(), std::move(config), _buttonsHolder);
    _buttons->setObjectName(QStringLiteral("marketPlaceOrdersView"));
    _buttonsHolder->layout()->addWidget(_buttons);
}

// The margin inputs are saved before the check for a body, so a page built later starts with them.
// Once there is a body, the selector, the lot widget and the stop loss and take profit section
// exist and need no null checks.
void PlaceOrderMarketWidget::refresh(double initialMargin, int lotSize)
{
    _options.initialMargin = initialMargin;
    _options.lotSize = lotSize;
    if (!body())
        return;
    const QString symbol = _options.viewModel->title();
    if (symbol != _shownSymbol) {
        // Set before buildPriceButtons(), which looks up the record by this member.
        _shownSymbol = symbol;
        _selector->setSymbolName(symbol);
        _lots->setSymbol(symbol);
        _slTp->setSymbol(symbol);
        buildPriceButtons();
    }
    // Outside the symbol check, because margin and lot size can change while the symbol stays the
    // same.
    _lots->setMarginInputs(_side, initialMargin, lotSize);
}

// Quotes can arrive before the page is built, hence the null checks. The buttons are not touched
// here.
void PlaceOrderMarketWidget::marketDataUpdated()
{
    if (_lots)
        _lots->marketDataUpdated();
    if (_slTp)
        _slTp->marketDataUpdated();
}

void PlaceOrderMarketWidget::onSlTpExpandChanged(bool expanded)
{
    if (expanded == _options.heightModel->slTpOpen)
        return;
    _options.heightModel->slTpOpen = expanded;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
}

// Only the step between zero and a value matters for the height. Changing a stop loss from 1.1 to
// 1.2 returns early; clearing it to 0 updates the flag and tells the panel.
void PlaceOrderMarketWidget::onSlTpChanged(double stopLoss, double takeProfit)
{
    PlaceOrderViewHeightModel &height = *_options.heightModel;
    const bool slEntered = stopLoss != 0;
    const bool tpEntered = takeProfit != 0;
    if (slEntered == height.stopLossEntered && tpEntered == height.takeProfitEntered)
        return;
    height.stopLossEntered = slEntered;
    height.takeProfitEntered = tpEntered;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
}

// The stored state and the view change together in the queued call. The existing buttons are
// switched over, so no rebuild is needed.
void PlaceOrderMarketWidget::onButtonDisableChanged(PlaceOrderButtonDisableType type)
{
    if (type == _disableType)
        return;
    // The section reports while it lays itself out; the buttons follow once it is done.
    QMetaObject::invokeMethod(
        this,
        [this, type] {
            _disableType = type;
            // The buttons may not exist when the call runs. The stored type is then picked up by
            // buildPriceButtons().
            if (_buttons)
                _buttons->setDisableType(type);
        },
        Qt::QueuedConnection);
}

// The side is kept at once, while the margin update waits for the event loop and reads the members
// at that time, so it uses the latest side and margin values.
void PlaceOrderMarketWidget::onSideChanged(mds::OrderSide side)
{
    if (side == _side)
        return;
    _side = side;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A hidden page does nothing here; its next refresh() passes the stored side on.
            if (_lots && isVisible())
                _lots->setMarginInputs(_side, _options.initialMargin, _options.lotSize);
        },
        Qt::QueuedConnection);
}

// The flag is written before the callback, and an unchanged report ends early, so the panel does
// not lay itself out again for nothing.
void PlaceOrderMarketWidget::onOptionsExpandChanged(bool expanded)
{
    if (expanded == _options.heightModel->optionsOpen)
        return;
    _options.heightModel->optionsOpen = expanded;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
}

// There is no comparison with the old value, so the panel is notified on each report, even if the
// flag stays the same.
void PlaceOrderMarketWidget::onLotValidChanged(bool valid)
{
    _options.heightModel->showMarginRow = valid;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
}
