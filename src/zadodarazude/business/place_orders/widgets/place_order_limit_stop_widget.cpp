/*
 * Runs one pending-order page of the ticket, for limit or stop orders as limitStopType says. The
 * order price is kept in an item model and mirrored as a number in _price; both start at the
 * middle of the quote. Price edits, quotes and reports from the stop loss and take profit section
 * all end in effectiveDisableType(), whose answer decides which order buttons are built. A press
 * asks it again before the order goes to the view model, and the confirm gate repeats the check on
 * the finished order. The update methods may run before buildWidget(): they return early until the
 * holders and the tip exist.
 */
#include "business/place_orders/widgets/place_order_limit_stop_widget.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/place_orders/data/item_model_map.h"
#include "business/place_orders/data/place_order_view_height_model.h"
#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/place_orders_command.h"
#include "business/place_orders/place_orders_observer.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/widgets/order_limit_stop_button.h"
#include "business/place_orders/widgets/order_lot_and_slippage_widget.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/order_options_widget.h"
#include "business/place_orders/widgets/order_sl_tp_done_widget.h"
#include "business/place_orders/widgets/order_symbol_selector_widget.h"
#include "business/place_orders/widgets/stepper_operate_row_widget.h"
#include "business/place_orders/widgets/stepper_operate_widget_desktop.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "ui/ui_utils.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QPointer>
#include <QVBoxLayout>

#include <set>

namespace {

// Both heights are fixed, so replacing the quote display or the buttons inside their holders does
// not move the rows around them.
constexpr int kDisplayHeight = 56;
constexpr int kButtonsHeight = 54;

// The disable type names the button that is off, with sell on the left and buy on the right. So
// left still allows buy and right still allows sell; all and noClickAndHover fail both comparisons
// and allow neither side.
bool allows(PlaceOrderButtonDisableType base, mds::OrderSide side)
{
    using T = PlaceOrderButtonDisableType;
    if (base == T::na)
        return true;
    return side == mds::OrderSide::buy ? base == T::left : base == T::right;
}

// The inverse of allows(): it turns two yes or no answers back into one disable type. With buy
// true and sell false the result is left, which switches off only the sell button.
PlaceOrderButtonDisableType fromAllowed(bool buy, bool sell)
{
    using T = PlaceOrderButtonDisableType;
    if (buy && sell)
        return T::na;
    if (buy)
        return T::left;
    if (sell)
        return T::right;
    return T::all;
}

// The pools are judged by the type of the client's ams() object. A missing session, a missing
// client or an object of another type all count as no pools, and decide() then blocks both sides
// while the guard is on.
bool clientHasPools(PlaceOrdersSession *session)
{
    if (!session)
        return false;
    mds::RavlenClientBiz *client = session->current().client;
    return client && dynamic_cast<ams::RavlenAMS *>(client->ams()) != nullptr;
}

} // namespace

PlaceOrderLimitStopWidget::PlaceOrderLimitStopWidget(Options options, PlaceOrdersSession *session, QWidget *parent)
    : KeepAlivePageState(parent), _options(std::move(options)), _session(session),
      _serverKind(AppConfigs::instance().serverKind)
{
    setObjectName(QStringLiteral("placeOrder%1Page").arg(orderLimitStopCode(_options.limitStopType)));
    // Both pointers are preconditions. Later code dereferences them without a check, and the
    // assertion is gone in builds that define QT_NO_DEBUG.
    Q_ASSERT(_options.viewModel && _options.heightModel);
    // Without a state object the map stays empty. item() and priceItem() then return null, so the
    // users of the models must cope with that.
    if (PlaceOrdersObserver *state = _options.viewModel->stateObject()) {
        const PlaceOrdersDataModel &data = state->dataModel;
        // Only the price type of this tab is requested, the same one priceItem() looks up later.
        // The two conditions must stay in step, or the page loses its price row.
        const std::set<PlaceOrdersItemType> types{
            PlaceOrdersItemType::quantity, PlaceOrdersItemType::sl,           PlaceOrdersItemType::tp,
            PlaceOrdersItemType::tif,      PlaceOrdersItemType::partialFills,
            _options.limitStopType == OrderLimitStopType::limit ? PlaceOrdersItemType::limitPrice
                                                                : PlaceOrdersItemType::stopPrice};
        _placeOrderMap = itemModelMap(
            data.getItemsByBehaviorAndOrderType(data.behaviorType().value_or(BehaviorType::limitEnter), data.orderType),
            types);
    }
    // Drops any size text the model already holds, before a widget is built on it.
    if (PlaceOrdersItemModel *quantity = item(PlaceOrdersItemType::quantity))
        quantity->content.reset();
    // Runs before any widget exists, so here it only fills the price model and _price.
    // buildWidget() later opens the price row with that content.
    resetLimitOrStopPrice();
    // The event carries no symbol name. The reset reads it from the view model, so title() must
    // already give the new symbol when the event arrives.
    _symbolChanges = mds::businessEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event == QLatin1String("kPlaceOrderSymbolChange"))
            resetLimitOrStopPrice();
    });
    // The guard is not the command's: a "yes" given after the quote moved asks it once more,
    // so a limit that turned marketable during the dialog is not sent where the server forbids
    // it. Both pages install the same decision on the ticket's one command.
    PlaceOrdersSession *guardSession = _session;
    // The gate captures the session and not the page, so it can still be called after this page is
    // gone. The session has to outlive the command that holds the gate.
    _options.viewModel->dataCommand().setConfirmGate(
        [guardSession](const CheckedOrder &order) { return allowedAtConfirm(order, guardSession); });
}

PlaceOrderLimitStopWidget::~PlaceOrderLimitStopWidget() = default;

mds::OrderType PlaceOrderLimitStopWidget::orderType() const
{
    return _options.limitStopType == OrderLimitStopType::limit ? mds::OrderType::limit : mds::OrderType::stop;
}

// The map keeps shared ownership of the models. The raw pointer returned here is borrowed and is
// null for a type the map does not hold.
PlaceOrdersItemModel *PlaceOrderLimitStopWidget::item(PlaceOrdersItemType type) const
{
    const auto it = _placeOrderMap.find(type);
    return it == _placeOrderMap.end() ? nullptr : it->second.get();
}

PlaceOrdersItemModel *PlaceOrderLimitStopWidget::priceItem() const
{
    return item(_options.limitStopType == OrderLimitStopType::limit ? PlaceOrdersItemType::limitPrice
                                                                    : PlaceOrdersItemType::stopPrice);
}

// A bid of 1.1000 and an ask of 1.1004 give "1.10020" with 5 decimals and "1.10" with 2. A
// negative count of decimals is treated as 0.
QString PlaceOrderLimitStopWidget::midText(double bid, double ask, int decimals)
{
    return QString::number((ask + bid) / 2, 'f', std::max(0, decimals));
}

// Writes the price to three places that must agree: the item model, _price and the visible row. If
// the market watch has no row for the symbol, all three keep their old value, but the tip and the
// buttons are still updated.
void PlaceOrderLimitStopWidget::resetLimitOrStopPrice()
{
    const QString symbol = _options.viewModel->title();
    if (const SymbolModel *model = symbolMap().find(symbol)) {
        const QString text = midText(model->bid(), model->ask(), model->dec);
        if (PlaceOrdersItemModel *price = priceItem())
            price->content = text;
        // Parsed back from the rounded text, so the guard decides on the number the trader sees
        // and not on the unrounded middle.
        _price = text.toDouble();
        if (_priceRow) {
            _priceRow->setSymbol(symbol, text);
            // The row seeds itself from what it was opened with until it hears of the symbol
            // change itself, which may come after this page: the field shows the reset now.
            _priceRow->stepper()->setTextByPrice(_price);
        }
    }
    // Told even when the number stayed: the buttons and the tip decide on the new symbol.
    updateMarginTip();
    updateOrderButtons();
}

// Prefers the symbol of the market watch row and asks the session only when the row or its symbol
// is missing. The caller's holder owns the symbol, so the returned pointer must not be used after
// the holder is gone or reassigned.
const mds::Symbol *PlaceOrderLimitStopWidget::guardSymbol(mds::SymbolPtr &holder) const
{
    const QString symbol = _options.viewModel->title();
    if (const SymbolModel *model = symbolMap().find(symbol); model && model->symbol)
        holder = model->symbol;
    else if (_session)
        holder = _session->symbolByName(symbol);
    return holder.get();
}

bool PlaceOrderLimitStopWidget::hasPools() const
{
    return clientHasPools(_session);
}

// With the guard off, base passes through unchanged. With it on, a side stays open only if there
// are pools, its order is not blocked at this price and base allows it. If base is na and only buy
// is blocked, the result is right and sell remains; if base is left and buy is blocked, the result
// is all.
PlaceOrderButtonDisableType PlaceOrderLimitStopWidget::decide(PlaceOrderButtonDisableType base, bool guard,
                                                              const mds::Symbol *symbol, bool pools,
                                                              mds::OrderType orderType, double price)
{
    if (!guard)
        return base;
    // Without a symbol there is no quote to check against, so a guarded ticket closes both sides
    // instead of letting the order through.
    if (!symbol)
        return PlaceOrderButtonDisableType::all;
    const bool buy = pools && !ams::RavlenAMS::isMarketableOrderBlocked(*symbol, mds::OrderSide::buy, orderType, price)
                     && allows(base, mds::OrderSide::buy);
    const bool sell = pools
                      && !ams::RavlenAMS::isMarketableOrderBlocked(*symbol, mds::OrderSide::sell, orderType, price)
                      && allows(base, mds::OrderSide::sell);
    return fromAllowed(buy, sell);
}

PlaceOrderButtonDisableType PlaceOrderLimitStopWidget::effectiveDisableType() const
{
    // A missing session counts as no guard, and only the stop loss and take profit section then
    // limits the buttons.
    const bool guard = _session && _session->guardMarketableOrder();
    if (!guard)
        return _disableType;
    mds::SymbolPtr holder;
    const mds::Symbol *symbol = guardSymbol(holder);
    return decide(_disableType, guard, symbol, hasPools(), orderType(), _price);
}

// Returning true lets the order go on; false stops it and shows a toast. It is static and works
// from the order and the session alone, so it needs no page and reads no page state.
bool PlaceOrderLimitStopWidget::allowedAtConfirm(const CheckedOrder &order, PlaceOrdersSession *session)
{
    // A market ticket's order that its slippage sends as a limit is still the market ticket's:
    // the guard belongs to the pending tickets.
    const mds::OrderType form = order.options.formOrderType.value_or(order.orderType);
    if (form != order.orderType
        || (order.orderType != mds::OrderType::limit && order.orderType != mds::OrderType::stop))
        return true;
    if (!session || !session->guardMarketableOrder())
        return true;
    const bool limit = order.orderType == mds::OrderType::limit;
    const double price = limit ? order.options.limitPrice : order.options.stopPrice;
    // The service core's symbol carries the quote of this moment.
    mds::SymbolPtr symbol = session->symbolByName(order.symbolName);
    if (!symbol)
        symbol = order.symbol;
    // The base is na because only the marketable check is repeated here; the limits reported by
    // the stop loss and take profit section are not part of this decision.
    const PlaceOrderButtonDisableType now = decide(PlaceOrderButtonDisableType::na, true, symbol.get(),
                                                   clientHasPools(session), order.orderType, price);
    // One decision covers both sides, so the answer for the order's own side is picked out. A buy
    // limit passes with left, where just the sell side is closed, and is refused with right.
    const bool allowed = order.side == mds::OrderSide::buy ? OrderLimitStopButton::buyEnabled(now)
                                                           : OrderLimitStopButton::sellEnabled(now);
    if (!allowed)
        UIUtils::showPlatformToast(InputTipUtils::errorTipText(limit ? QStringLiteral("limit_price")
                                                                  : QStringLiteral("stop_price"),
                                                            false));
    return allowed;
}

// Asks effectiveDisableType() again instead of trusting _shownDisableType, since the quote may
// have moved after the buttons were built. For example, right refuses a buy and lets a sell
// through to the view model.
void PlaceOrderLimitStopWidget::placeLimitOrStopOrderAction(mds::OrderSide side)
{
    using T = PlaceOrderButtonDisableType;
    const T now = effectiveDisableType();
    if (now == T::all || now == T::noClickAndHover)
        return;
    if ((side == mds::OrderSide::buy && now == T::right) || (side == mds::OrderSide::sell && now == T::left))
        return;
    _options.viewModel->placeOrderAction(side);
}

// Builds the page from top to bottom. The holders come first as empty boxes, and the calls at the
// end fill them, because the display and the buttons are replaced later while their places in the
// layout stay.
QWidget *PlaceOrderLimitStopWidget::buildWidget()
{
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("placeOrder%1Body").arg(orderLimitStopCode(_options.limitStopType)));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(8);

    _shownSymbol = _options.viewModel->title();
    // A guarded pointer for callbacks that may fire after the page is destroyed: it turns null
    // then, and they do nothing.
    QPointer<PlaceOrderLimitStopWidget> self(this);
    const bool limit = _options.limitStopType == OrderLimitStopType::limit;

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

    _displayHolder = new QWidget(body);
    _displayHolder->setObjectName(QStringLiteral("pendingPriceDisplay"));
    _displayHolder->setFixedHeight(kDisplayHeight);
    auto *displayLayout = new QVBoxLayout(_displayHolder);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_displayHolder);

    // The rows collected here sit below the size input. They are created without a parent and
    // handed over together in the options of the lot widget, so the order of the appends is the
    // order in the list.
    QList<QWidget *> extraRows;
    StepperOperateRowWidget::Options row;
    row.title = translate(limit ? QStringLiteral("limit_price") : QStringLiteral("stop_price"));
    row.symbolName = _shownSymbol;
    row.itemModel = priceItem();
    row.initialContent = row.itemModel ? row.itemModel->content : std::nullopt;
    row.styleType = StepperOperateStyleType::enable;
    // _price has to be set before the buttons are updated, because the guard reads _price while
    // the tip reads the model itself.
    row.onItemChanged = [self](PlaceOrdersItemModel &changed) {
        if (!self)
            return;
        self->_price = changed.doubleValue();
        self->updateMarginTip();
        self->updateOrderButtons();
    };
    // This test must come before the options are moved from. Without a price model there is no
    // row, so every later use of _priceRow checks it for null.
    if (row.itemModel) {
        _priceRow = new StepperOperateRowWidget(std::move(row), _session);
        extraRows << _priceRow;
    }

    _tipHolder = new QWidget;
    _tipHolder->setObjectName(QStringLiteral("pendingMarginTip"));
    auto *tipLayout = new QVBoxLayout(_tipHolder);
    tipLayout->setContentsMargins(0, 0, 0, 0);
    OrderMarginValueTip::Options tip;
    tip.symbolName = _shownSymbol;
    tip.quantityModel = item(PlaceOrdersItemType::quantity);
    tip.serverKind = _serverKind;
    _tip = new OrderMarginValueTip(std::move(tip), _session, _tipHolder);
    tipLayout->addWidget(_tip);
    extraRows << _tipHolder;

    OrderSlTpDoneWidget::Options slTp;
    slTp.symbolName = _shownSymbol;
    slTp.slModel = item(PlaceOrdersItemType::sl);
    slTp.tpModel = item(PlaceOrdersItemType::tp);
    slTp.quantityModel = item(PlaceOrdersItemType::quantity);
    (limit ? slTp.limitPriceModel : slTp.stopPriceModel) = priceItem();
    // The behavior and the price model set just above follow the same tab choice, and the price
    // model of the other kind keeps its default.
    slTp.behaviorType = limit ? BehaviorType::limitEnter : BehaviorType::stopEnter;
    slTp.showIfDoneHeader = true;
    slTp.onExpandChanged = [this](bool expanded) { setHeightFlag(_options.heightModel->slTpOpen, expanded); };
    // Zero means not entered. The height is recalculated only when a value appears or disappears:
    // going from 0 to 1.2 reports a change, going from 1.2 to 1.3 does not.
    slTp.onSlTpChanged = [this](double stopLoss, double takeProfit) {
        PlaceOrderViewHeightModel &height = *_options.heightModel;
        const bool sl = stopLoss != 0;
        const bool tp = takeProfit != 0;
        if (sl == height.stopLossEntered && tp == height.takeProfitEntered)
            return;
        height.stopLossEntered = sl;
        height.takeProfitEntered = tp;
        if (_options.onHeightChanged)
            _options.onHeightChanged();
    };
    slTp.onButtonDisableChanged = [this](PlaceOrderButtonDisableType type) { onButtonDisableChanged(type); };
    slTp.onSideChanged = [this](mds::OrderSide side) { onSideChanged(side); };
    _slTp = new OrderSlTpDoneWidget(std::move(slTp), _session);
    extraRows << _slTp;

    // Time in force and partial fills are offered only for server kind 0; otherwise _optionsRow
    // stays null.
    if (_serverKind == 0) {
        OrderOptionsWidget::Options options;
        options.tifModel = item(PlaceOrdersItemType::tif);
        options.partialFillsModel = item(PlaceOrdersItemType::partialFills);
        options.onExpandChanged = [this](bool expanded) { setHeightFlag(_options.heightModel->optionsOpen, expanded); };
        _optionsRow = new OrderOptionsWidget(std::move(options));
        extraRows << _optionsRow;
    }

    _buttonsHolder = new QWidget;
    _buttonsHolder->setObjectName(QStringLiteral("pendingOrderButtons"));
    _buttonsHolder->setFixedHeight(kButtonsHeight);
    auto *holderLayout = new QVBoxLayout(_buttonsHolder);
    holderLayout->setContentsMargins(0, 8, 0, 0);
    extraRows << _buttonsHolder;

    OrderLotAndSlippageWidget::Options lots;
    lots.symbolName = _shownSymbol;
    lots.extraRows = extraRows;
    lots.onLotValidChanged = [this](bool valid) { onLotValidChanged(valid); };
    lots.quantityModel = item(PlaceOrdersItemType::quantity);
    lots.serverKind = _serverKind;
    _lots = new OrderLotAndSlippageWidget(std::move(lots), _session, body);
    column->addWidget(_lots, 1);

    // These calls need the holders, the tip and _shownSymbol from above. The buttons are built
    // straight from the current decision, and the tip is shown or hidden for the first time.
    buildPriceDisplay();
    buildOrderButtons(effectiveDisableType());
    updateMarginTip();
    return body;
}

void PlaceOrderLimitStopWidget::buildPriceDisplay()
{
    if (!_displayHolder)
        return;
    // The display works on a raw pointer to _priceModel, so the old one is deleted before the
    // model it uses may be released. The member then keeps the new model alive for as long as it
    // is displayed.
    delete _display;
    _priceModel = symbolMap().value(_shownSymbol);
    // A symbol missing from the market watch gets an empty record, so the display still has a
    // model to point at.
    if (!_priceModel)
        _priceModel = std::make_shared<SymbolModel>();
    PlaceOrdersViewWidget::Config config;
    // The quote is for reference here: clicks are disabled and no order callback is set. Orders
    // start from the buttons at the bottom.
    config.disableType = PlaceOrderButtonDisableType::noClickAndHover;
    config.pathMode = MarketCustomPathMode::placeOrder;
    config.showSpread = true;
    _display = new PlaceOrdersViewWidget(_priceModel.get(), std::move(config), _displayHolder);
    _display->setObjectName(QStringLiteral("pendingPlaceOrdersView"));
    _displayHolder->layout()->addWidget(_display);
}

void PlaceOrderLimitStopWidget::buildOrderButtons(PlaceOrderButtonDisableType type)
{
    if (!_buttonsHolder)
        return;
    delete _buttons;
    // Recorded only once the holder exists, so it matches what is on screen. updateOrderButtons()
    // compares against it to skip a rebuild.
    _shownDisableType = type;
    OrderLimitStopButton::Options options;
    options.disableType = type;
    options.limitStopType = _options.limitStopType;
    options.width = 390;
    options.onSideTap = [self = QPointer<PlaceOrderLimitStopWidget>(this)](mds::OrderSide side) {
        if (self)
            self->placeLimitOrStopOrderAction(side);
    };
    _buttons = new OrderLimitStopButton(std::move(options), _buttonsHolder);
    _buttonsHolder->layout()->addWidget(_buttons);
}

void PlaceOrderLimitStopWidget::updateOrderButtons()
{
    // The buttons keep no state: they are made again only when what they allow changes, so a
    // quote that decides the same costs one decision and no widgets.
    const PlaceOrderButtonDisableType now = effectiveDisableType();
    if (_buttons && now == _shownDisableType)
        return;
    buildOrderButtons(now);
}

void PlaceOrderLimitStopWidget::updateMarginTip()
{
    if (!_tip)
        return;
    PlaceOrdersItemModel *quantity = item(PlaceOrdersItemType::quantity);
    // The tip needs server kind 0 and a size other than zero: 0.5 lots show it, while an empty
    // model pointer or a size of 0 hides it.
    const bool shown = _serverKind == 0 && quantity && quantity->doubleValue() != 0;
    _tipHolder->setVisible(shown);
    if (!shown)
        return;
    // The whole option set is built anew on each update, so a field left out here falls back to
    // its default and does not keep its earlier value.
    OrderMarginValueTip::Options tip;
    tip.symbolName = _shownSymbol;
    tip.side = _side;
    tip.quantityModel = quantity;
    PlaceOrdersItemModel *price = priceItem();
    tip.price = price ? price->doubleValue() : 0;
    tip.initialMargin = _options.initialMargin;
    tip.lotSize = _options.lotSize;
    if (PlaceOrdersObserver *state = _options.viewModel->stateObject())
        tip.orderType = state->dataModel.orderType;
    tip.serverKind = _serverKind;
    _tip->setOptions(std::move(tip));
}

// The margin inputs are stored even when the page is not built yet, so the tip has them when
// buildWidget() first updates it.
void PlaceOrderLimitStopWidget::refresh(double initialMargin, int lotSize)
{
    _options.initialMargin = initialMargin;
    _options.lotSize = lotSize;
    if (!body())
        return;
    const QString symbol = _options.viewModel->title();
    if (symbol != _shownSymbol) {
        // Must change before the calls below, since buildPriceDisplay() and updateMarginTip() read
        // the member and not the local name.
        _shownSymbol = symbol;
        _selector->setSymbolName(symbol);
        _lots->setSymbol(symbol);
        _slTp->setSymbol(symbol);
        // Hands over the content the price model has now; this method does not reset the price
        // itself. That is done by resetLimitOrStopPrice() on the symbol event.
        if (_priceRow) {
            PlaceOrdersItemModel *price = priceItem();
            _priceRow->setSymbol(symbol, price ? price->content : std::nullopt);
        }
        buildPriceDisplay();
    }
    // Runs for an unchanged symbol too, because the margin or the lot size may be new.
    updateMarginTip();
    updateOrderButtons();
}

// The order price stays while the quote moves past it, so each quote can open or close a side. The
// tip is skipped while hidden; the buttons are decided in any case.
void PlaceOrderLimitStopWidget::marketDataUpdated()
{
    updateOrderButtons();
    if (_tip && _tipHolder->isVisible())
        _tip->refresh();
    if (_slTp)
        _slTp->marketDataUpdated();
}

// The flag is a reference into the height model and is written before the callback, so a listener
// that reads the model sees the new value.
void PlaceOrderLimitStopWidget::setHeightFlag(bool &flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
}

// _disableType changes only inside the queued call, together with the buttons. Using the page as
// context makes Qt drop the call if the page is destroyed first.
void PlaceOrderLimitStopWidget::onButtonDisableChanged(PlaceOrderButtonDisableType type)
{
    if (type == _disableType)
        return;
    // The section reports while it lays itself out; the buttons follow once it is done.
    QMetaObject::invokeMethod(
        this,
        [this, type] {
            _disableType = type;
            updateOrderButtons();
        },
        Qt::QueuedConnection);
}

// The side is stored at once and only the tip waits for the event loop. A page hidden by then
// skips the update; the next refresh() makes it up with the stored side.
void PlaceOrderLimitStopWidget::onSideChanged(mds::OrderSide side)
{
    if (side == _side)
        return;
    _side = side;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                updateMarginTip();
        },
        Qt::QueuedConnection);
}

// Unlike setHeightFlag(), this does not compare with the old value, so the panel is told on each
// report.
void PlaceOrderLimitStopWidget::onLotValidChanged(bool valid)
{
    _options.heightModel->showMarginRow = valid;
    if (_options.onHeightChanged)
        _options.onHeightChanged();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isVisible())
                updateMarginTip();
        },
        Qt::QueuedConnection);
}
