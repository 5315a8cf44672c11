/*
 * Turns an existing order into an editable page and the edited page back into a changed order that
 * goes out to the trading backend. The constructor attaches the page model and prefills its items
 * from the order and the current quote. On submit, modifyAction picks the items of the page on
 * screen, buildModifiedOrder checks them and lays them over a clone of the order, and modifyOrder
 * either commits at once or asks for confirmation first. The session is captured as a snapshot
 * before that question and compared afterwards, so an edit goes out only under the session it was
 * made in. Sending itself is a coroutine that answers the caller's callback.
 */
#include "business/place_orders/order_operate_data_manager.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/place_orders/order_common_function.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_text.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_util.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"
#include "ui/view_model_registry.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

namespace {

using T = PlaceOrdersItemType;

const QString kSymbolIsNull = QStringLiteral("symbol is null.");

// Starts work nobody waits for. A QCoro task begins running when it is called, and dropping its
// Task object does not cancel it, so the coroutine runs on to its end by itself.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

void showAlert(const QString &text)
{
    UIUtils::showPlatformToast(text);
}

// Callers may pass an empty callback. Calling an empty std::function would throw, so the test
// belongs here and not at each place that answers.
void answer(const PlaceOrdersCallBack &callBack, PlaceOrdersCallBackModel model)
{
    if (callBack)
        callBack(model);
}

QString logTag()
{
    return PlaceOrdersCommand::logTag(AppConfigs::instance().serverKind);
}

// Lots written with 14 decimals and read back: the noise of the typed text's binary form goes
// before it is multiplied by the lot size.
double fourteenDecimals(double lots)
{
    return QString::number(lots, 'f', 14).toDouble();
}

// An item's number: "," separators dropped; missing, empty or no number ("nan", "1e3") is 0.
double numberOf(const PlaceOrdersItemModel &item)
{
    return PlaceOrdersItemModel::readDecimal(item.content).value_or(0);
}

// The attached symbol's code wins; the code text stored in the order serves only orders that carry
// no symbol.
QString codeOf(const mds::Order &order)
{
    return order.symbol ? order.symbol->code : order.symbolCode;
}

SymbolModel *rowOf(const mds::Order &order)
{
    return symbolMap().find(codeOf(order));
}

// The order's own symbol decides first, then the market watch row. With neither, prices are
// written with 0 decimals.
int priceDecimalsOf(const mds::Order &order, const SymbolModel *row)
{
    if (order.symbol)
        return order.symbol->priceDecimals;
    return row ? row->dec : 0;
}

// The price step of the bounds: the price increment in pips.
double boundStep(int increment, int pipDecimals)
{
    // An increment of 10 with 4 pip decimals gives 10 * 0.0001 = 0.001. Negative decimals count as
    // 0, so the step is then the increment itself.
    return increment * std::pow(0.1, std::max(0, pipDecimals));
}

// Only the first character counts: "1" is GTC, "3" is IOC, "4" is FOK. Missing or empty text, or
// one that starts with anything else, gives na.
mds::TimeInForce tifOf(const std::optional<QString> &content)
{
    // The position in this table is the digit prefill writes into the item, so the entries must
    // keep their order.
    static const mds::TimeInForce byDigit[] = {mds::TimeInForce::na, mds::TimeInForce::GTC, mds::TimeInForce::na2,
                                               mds::TimeInForce::IOC, mds::TimeInForce::FOK};
    const QString text = content.value_or(QString());
    const QChar first = text.isEmpty() ? QChar() : text.at(0);
    return first >= QLatin1Char('0') && first <= QLatin1Char('4') ? byDigit[first.unicode() - '0']
                                                                   : mds::TimeInForce::na;
}

mds::ExecInst execInstOf(const std::optional<QString> &content)
{
    bool ok = false;
    const int value = content.value_or(QString()).trimmed().toInt(&ok);
    // Text that is no number falls to AllOrNone, just as "0" does.
    return ok && value == 1 ? mds::ExecInst::PartialFill : mds::ExecInst::AllOrNone;
}

// The first of the size editor's below-minimum, above-maximum and off-the-step texts.
std::optional<QString> sizeTip(const mds::Symbol &symbol, bool tradeByLots, double lots, double quantity)
{
    // The editor is borrowed as a calculator and no widget is involved. Its mode, value and
    // decimals are set first, then updateInput runs, and only then are the tips asked for.
    LotsQtyEditorDataModel editor(symbol);
    editor.isLots = tradeByLots;
    editor.inputValue = tradeByLots ? lots : quantity;
    // Judged with all its decimals, as the place-order command does: a size between two steps is
    // refused as off the step instead of passing as its rounded neighbour.
    editor.inputDecimals = std::max<qint64>(
        editor.inputDecimals, std::min(StringUtils::calculateDecimalPlaces(fourteenDecimals(*editor.inputValue)), 14));
    editor.unit.clear();
    editor.updateInput();
    std::optional<QString> tip = editor.lessThanMinInputTip();
    if (!tip)
        tip = editor.moreThanMaxInputTip();
    if (!tip)
        tip = editor.inputNotMultipleOfTip();
    return tip;
}

// The confirmation text of the order as it will stand.
QString confirmTextOf(const mds::Order &changed, const QString &symbolName, bool tradeByLots, int serverKind)
{
    const double lotSize =
        OrderCommonFunction::handlingLotSize(changed.symbol ? std::optional(changed.symbol->lotSize) : std::nullopt);
    const bool buy = changed.side == mds::OrderSide::buy;
    // Must follow how buildModifiedOrder stores a stop: below server kind 1 the stop price is in
    // stopPx, otherwise it is in px.
    const double stop = serverKind < 1 ? changed.stopPx : changed.px;
    // The bounds are stored by side, so they are sorted back here. A buy has its upper bound in px
    // and its lower in px2, a sell the other way round; the lower one is passed before the
    // quantity and the upper one last.
    return buildConfirmMessage(tradeByLots, changed.type, changed.side, symbolName, changed.px,
                               buy ? changed.px2 : changed.px, changed.ordQty,
                               fourteenDecimals(changed.ordQty / lotSize), stop, buy ? changed.px : changed.px2);
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references would dangle after the first co_await.
QCoro::Task<> sendModify(mds::Order order, PlaceOrdersCallBack callback, OrderSessionSnapshot captured)
{
    mds::RavlenClientBiz *client = captured.client.data();
    // A missing client and an ams() of another type both end as a null pointer here, so one test
    // covers both.
    auto *pools = client ? dynamic_cast<ams::RavlenAMS *>(client->ams()) : nullptr;
    if (!pools) {
        // Nothing goes out, so there is nothing to hold the overlay five seconds for.
        showAlert(translate(QStringLiteral("order_not_sent_no_connection")));
        answer(callback, {});
        co_return;
    }
    // The number ties the loading overlay to this request; the same number is handed back when the
    // answer arrives or the request is ended.
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    Log::i(QStringLiteral("[%1] modify order %2 type=%3 qty=%4 px=%5 px2=%6 stopPx=%7")
               .arg(logTag(), order.clOrdId, QString::number(int(order.type)), QString::number(order.ordQty, 'g', 17),
                    QString::number(order.px, 'g', 17), QString::number(order.px2, 'g', 17),
                    QString::number(order.stopPx, 'g', 17)));
    // The raw client pointer is used only before the wait. The client may be destroyed while the
    // answer is pending, and this QPointer then reads as null.
    const QPointer<mds::RavlenClientBiz> sentBy = captured.client;
    // The order is moved away here, so anything that needs its fields, such as the log line, has
    // to come before.
    const ams::OrderResult result = co_await pools->modifyOrder(std::move(order));
    // An answer for a session that has ended tells the next one nothing.
    const bool sessionLives = sentBy && !sentBy->basicBiz()->stopped();
    if (sessionLives && result) {
        OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
    } else if (sessionLives) {
        OrderCommonFunction::endRequest(request);
        showAlert(translate(QStringLiteral("order_not_sent_no_connection")));
    }
    // The callback is answered even when the session has ended. The sent flag says only that the
    // request went out; whether it succeeded must be read from result, which may be empty.
    PlaceOrdersCallBackModel model;
    model.sent = true;
    model.result = result;
    answer(callback, model);
}

} // namespace

// Keeps its own copy of the order, which prefill reads and modifyAction later uses as the base of
// the edit.
OrderOperateDataManager::OrderOperateDataManager(QWidget *context, const mds::Order &order, const QString &tagPrefix,
                                                 const QString &symbolCode, std::optional<mds::OrderType> orderType,
                                                 PlaceOrdersSession *session)
    : PlaceOrdersViewModel(tagPrefix, symbolCode), context(context), order(order),
      orderTypes{mds::OrderType::market, mds::OrderType::limit, mds::OrderType::stop},
      behaviors{BehaviorType::marketEnter, BehaviorType::limitEnter, BehaviorType::stopEnter}, _session(session)
{
    attach(symbolCode, BehaviorType::orderModify, orderType);
    // Threshold orders are offered only in position mode. The type must join the list before
    // prefill, which fills just the types listed in orderTypes.
    if (_session && _session->executionMode() == mds::ExecutionMode::position) {
        orderTypes.push_back(mds::OrderType::threshold);
        behaviors.push_back(BehaviorType::threshold);
    }
    prefill();
}

OrderOperateDataManager::~OrderOperateDataManager() = default;

// Null when there is no page model or it is of another type.
OrderOperateDataManager::OrdersOperateModel *OrderOperateDataManager::operateModel() const
{
    return dynamic_cast<OrdersOperateModel *>(_dataManager.data());
}

PlaceOrdersObserver *OrderOperateDataManager::addStateInstance(const QString &symbolName,
                                                               std::optional<BehaviorType> behavior,
                                                               std::optional<mds::OrderType> orderType)
{
    // Every page of this model is an order modify, whatever behaviour its caller names.
    Q_UNUSED(behavior);
    // The registry takes ownership and keeps the model under observerTag(); the returned pointer
    // does not own it.
    return ViewModelRegistry::instance().put(observerTag(), std::make_unique<OrdersOperateModel>(symbolName, orderType));
}

void OrderOperateDataManager::removeStateInstance()
{
    PlaceOrdersViewModel::removeStateInstance();
}

// Writes the order's values into the items of every listed order type, not only the type on
// screen, so another type's page also starts with its values filled in. The values depend on the
// order and the quote, never on the type being looped over, so an item shared by several pages
// gets the same content each time.
void OrderOperateDataManager::prefill()
{
    if (!_dataManager)
        return;
    const SymbolModel *row = rowOf(order);
    const int decimals = priceDecimalsOf(order, row);
    const auto price = [decimals](double value) { return StringUtils::getDecimalPrice(value, decimals, false); };
    // The live row's quote is preferred to the one on the order's symbol; without either it counts
    // as 0.
    const double bid = row ? row->bid() : order.symbol ? order.symbol->bid : 0;
    const double ask = row ? row->ask() : order.symbol ? order.symbol->ask : 0;
    // The starting price for a page whose type differs from the order's own. A limit order
    // switched to stop begins at the middle of bid and ask, as its stopPx is not a price the user
    // chose.
    const QString mid = price((bid + ask) / 2);
    const double lotSize =
        OrderCommonFunction::handlingLotSize(order.symbol ? std::optional(order.symbol->lotSize) : std::nullopt);
    const bool buy = order.side == mds::OrderSide::buy;
    const bool threshold = order.type == mds::OrderType::threshold;
    std::optional<QString> upper;
    std::optional<QString> lower;
    if (threshold) {
        // A buy keeps its upper bound in px, a sell in px2. buildModifiedOrder writes them back
        // the same way, so both places must change together.
        upper = price(buy ? order.px : order.px2);
        lower = price(buy ? order.px2 : order.px);
    } else if (row) {
        // A side without a quote yet (or with a broken one) leaves its bound as it is: a step
        // around 0 would start the page from a lower bound below zero.
        const auto usable = [](double price) { return std::isfinite(price) && price > 0; };
        // With an increment of 10 and 4 pip decimals the step is 0.001: an ask of 1.10000 gives an
        // upper bound of 1.10100, and a bid of 1.09990 a lower bound of 1.09890.
        const double step = boundStep(_session ? _session->priceIncrement() : 1, row->pip);
        if (usable(row->ask()))
            upper = NumberText::toQString(NumberText::toFixed(row->ask() + step, row->dec));
        if (usable(row->bid()))
            lower = NumberText::toQString(NumberText::toFixed(row->bid() - step, row->dec));
    }
    // The quantity can be edited only when the server kind is below 1; on other kinds it is shown
    // but locked.
    const bool ownServer = AppConfigs::instance().serverKind < 1;
    const PlaceOrdersDataModel &model = _dataManager->dataModel;
    const BehaviorType behavior = model.behaviorType().value_or(BehaviorType::orderModify);
    for (const mds::OrderType type : orderTypes) {
        for (const std::shared_ptr<PlaceOrdersItemModel> &item : model.getItemsByBehaviorAndOrderType(behavior, type)) {
            switch (item->type) {
            case T::orderSide:
                // buildModifiedOrder reads "1" as buy and any other content as sell, so these two
                // texts must match it. The side of an existing order stays fixed.
                item->content = buy ? QStringLiteral("1") : QStringLiteral("2");
                item->side = buy ? TradingType::buy : TradingType::sell;
                item->editable = false;
                break;
            case T::quantity:
                // The item holds lots, not units: 50000 units at a lot size of 100000 show as
                // "0.5". buildModifiedOrder multiplies by the lot size again.
                item->content = NumberText::toQString(NumberText::shortest(order.ordQty / lotSize));
                item->editable = ownServer;
                break;
            case T::stopPrice:
                item->content = order.type == mds::OrderType::stop ? price(order.stopPx) : mid;
                break;
            case T::limitPrice:
                item->content = order.type == mds::OrderType::limit ? price(order.px) : mid;
                break;
            case T::sl: item->content = price(order.sl); break;
            case T::tp: item->content = price(order.tp); break;
            case T::slippage: item->content = NumberText::toQString(NumberText::shortest(order.slpg)); break;
            case T::tif: item->content = QString::number(int(order.tif)); break;
            case T::partialFills:
                item->content = order.execInst == mds::ExecInst::PartialFill ? QStringLiteral("1") : QStringLiteral("0");
                break;
            case T::upperBound:
                if (upper)
                    item->content = upper;
                break;
            case T::lowerBound:
                if (lower)
                    item->content = lower;
                break;
            case T::openPrice: break;
            }
        }
    }
}

// False means there is no page model or the input was refused; the rest is up to modifyOrder.
bool OrderOperateDataManager::modifyAction(PlaceOrdersCallBack callback)
{
    if (!_dataManager)
        return false;
    const PlaceOrdersDataModel &model = _dataManager->dataModel;
    // Only the items of the type now on screen are read, so values left on another type's page
    // have no effect.
    const PlaceOrdersItemList items = model.getItemsByBehaviorAndOrderType(
        model.behaviorType().value_or(BehaviorType::orderModify), model.orderType);
    return modifyOrder(order, std::move(callback), model.orderType, items, _session);
}

// Every value starts as the order's own and is replaced only if the page has an item for it, so
// fields the page does not show survive the edit. The checks run before anything is built; the
// first that fails tells the user and returns nothing.
std::optional<mds::Order> OrderOperateDataManager::buildModifiedOrder(const mds::Order &order,
                                                                      std::optional<mds::OrderType> orderType,
                                                                      const PlaceOrdersItemList &items,
                                                                      const SymbolModel &row, bool tradeByLots,
                                                                      int serverKind)
{
    // The order's symbol comes first, then the row's. If both are missing, the size limits further
    // down are not checked.
    const mds::Symbol *symbol = order.symbol ? order.symbol.get() : row.symbol.get();
    const double lotSize =
        OrderCommonFunction::handlingLotSize(symbol ? std::optional(symbol->lotSize) : std::nullopt);
    mds::OrderSide side = order.side;
    double lots = order.ordQty / lotSize;
    double quantity = order.ordQty;
    double stopPrice = order.stopPx;
    double limitPrice = order.px;
    double upperBound = order.px;
    double lowerBound = order.px2;
    double sl = order.sl;
    double tp = order.tp;
    mds::TimeInForce tif = order.tif;
    mds::ExecInst execInst = order.execInst;
    double slippage = order.slpg;
    for (const std::shared_ptr<PlaceOrdersItemModel> &item : items) {
        switch (item->type) {
        case T::orderSide:
            side = item->content == QStringLiteral("1") ? mds::OrderSide::buy : mds::OrderSide::sell;
            break;
        case T::quantity:
            lots = fourteenDecimals(numberOf(*item));
            // Half a lot at a lot size of 100000 becomes 50000 units. The product is fitted to the
            // decimals the symbol's size allows, because the multiplication can bring back binary
            // noise.
            quantity = DoubleFit::precision(lots * lotSize, SymbolUtils::calSizeMaxDecimalBySymbol(symbol));
            break;
        case T::stopPrice: stopPrice = numberOf(*item); break;
        case T::limitPrice: limitPrice = numberOf(*item); break;
        case T::sl: sl = numberOf(*item); break;
        case T::tp: tp = numberOf(*item); break;
        case T::slippage: slippage = numberOf(*item); break;
        case T::upperBound: upperBound = numberOf(*item); break;
        case T::lowerBound: lowerBound = numberOf(*item); break;
        case T::tif: tif = tifOf(item->content); break;
        case T::partialFills: execInst = execInstOf(item->content); break;
        case T::openPrice: break;
        }
    }

    // An empty or unreadable quantity was read as 0, so it is caught here together with a typed
    // zero.
    if (quantity == 0) {
        showAlert(InputTipUtils::errorTipText(tradeByLots ? QStringLiteral("lot_size") : QStringLiteral("trading_quantity")));
        return std::nullopt;
    }
    if (symbol) {
        if (const std::optional<QString> tip = sizeTip(*symbol, tradeByLots, lots, quantity)) {
            UIUtils::showToast(*tip);
            return std::nullopt;
        }
    }
    const bool buy = side == mds::OrderSide::buy;
    // The price stop loss and take profit are judged against. Threshold and na leave it empty,
    // which skips that check.
    std::optional<double> reference;
    switch (orderType.value_or(mds::OrderType::na)) {
    case mds::OrderType::market:
        // A buy is measured against the bid because a long position closes there; a sell is
        // measured against the ask for the same reason.
        reference = buy ? row.bid() : row.ask();
        break;
    case mds::OrderType::limit:
        if (limitPrice == 0) {
            showAlert(InputTipUtils::errorTipText(QStringLiteral("limit_price")));
            return std::nullopt;
        }
        reference = limitPrice;
        break;
    case mds::OrderType::stop:
        if (stopPrice == 0) {
            showAlert(InputTipUtils::errorTipText(QStringLiteral("stop_price")));
            return std::nullopt;
        }
        reference = stopPrice;
        break;
    case mds::OrderType::threshold:
        if (DoubleComparison::equalTo(upperBound, 0)) {
            showAlert(InputTipUtils::errorTipText(QStringLiteral("upper bound")));
            return std::nullopt;
        }
        if (DoubleComparison::equalTo(lowerBound, 0)) {
            showAlert(InputTipUtils::errorTipText(QStringLiteral("lower bound")));
            return std::nullopt;
        }
        // Equal bounds are refused too: the upper one must be strictly above the lower.
        if (DoubleComparison::lessThanOrEqualTo(upperBound, lowerBound)) {
            showAlert(translate(QStringLiteral("invalid_upper_or_lower_bound")));
            return std::nullopt;
        }
        break;
    case mds::OrderType::na:
        break;
    }
    if (reference && !OrderCommonFunction::judgeSlAndTpIsValidOrNot(side, *reference, sl, tp)) {
        showAlert(translate(QStringLiteral("invalid_sl_or_tp")));
        return std::nullopt;
    }

    // Only a missing type becomes market. An explicit na stays na and has its prices zeroed below.
    mds::OrderType type = orderType.value_or(mds::OrderType::market);
    // A slippage turns a market edit into a limit order at the quote of this moment. Only the
    // market page's: an order that carries a slippage edited on its limit, stop or threshold page
    // keeps the type and prices typed there.
    if (type == mds::OrderType::market && slippage > 0) {
        type = mds::OrderType::limit;
        // Stop loss and take profit were already judged against the market quote above; they are
        // not judged again against this limit price.
        limitPrice = row.getBodLimitPriceBySlippage(side, slippage);
    }
    // The clone carries everything not assigned below, such as the order's ids, so the edit still
    // refers to the same order.
    mds::Order changed = order.getClone();
    changed.type = type;
    changed.side = side;
    changed.ordQty = quantity;
    switch (type) {
    case mds::OrderType::threshold:
        changed.stopPx = 0;
        // With bounds 1.2 and 1.1 a buy gets px 1.2 and px2 1.1, a sell px 1.1 and px2 1.2.
        // prefill and confirmTextOf rely on this layout.
        changed.px = buy ? upperBound : lowerBound;
        changed.px2 = buy ? lowerBound : upperBound;
        break;
    case mds::OrderType::limit:
    case mds::OrderType::stop:
        if (serverKind < 1) {
            // Both prices are written whichever type was chosen; one without an item on the page
            // is still the order's own value.
            changed.stopPx = stopPrice;
            changed.px = limitPrice;
        } else {
            // The bridges price a pending order by its one price; the stop price field stays.
            changed.px = type == mds::OrderType::limit ? limitPrice : stopPrice;
        }
        break;
    case mds::OrderType::market:
    case mds::OrderType::na:
        changed.stopPx = 0;
        changed.px = 0;
        break;
    }
    changed.sl = sl;
    changed.tp = tp;
    changed.execInst = execInst;
    changed.tif = tif;
    return changed;
}

// Returns false only when buildModifiedOrder refused the input. True does not mean the edit was
// sent: it also covers a symbol without a row and a confirmation still waiting for its answer. The
// callback is not called for a missing row or for refused input.
bool OrderOperateDataManager::modifyOrder(const mds::Order &order, PlaceOrdersCallBack callback,
                                          std::optional<mds::OrderType> orderType, const PlaceOrdersItemList &items,
                                          PlaceOrdersSession *session, mds::QuoteFreshnessTracker *tracker)
{
    const SymbolModel *row = rowOf(order);
    if (!row) {
        UIUtils::showToast(kSymbolIsNull);
        return true;
    }
    const int serverKind = AppConfigs::instance().serverKind;
    // Without a session, sizes are treated as lots.
    const bool tradeByLots = !session || session->isTradeByLots();
    std::optional<mds::Order> changed = order;
    // An empty item list means the caller's order is already final: it goes on unchanged and
    // without the input checks.
    if (!items.empty()) {
        changed = buildModifiedOrder(order, orderType, items, *row, tradeByLots, serverKind);
        if (!changed)
            return false;
    }
    // The account, client and token the edit goes under are those of this moment.
    const OrderSessionSnapshot captured = session ? session->current() : OrderSessionSnapshot{};
    const QString code = codeOf(order);
    // Tests the page's type, not the type of the changed order. A market edit with slippage has
    // become a limit order by now, yet its price came from the quote, so a stale quote still
    // matters.
    const bool marketPage = orderType == mds::OrderType::market;
    mds::QuoteFreshnessTracker &freshness = tracker ? *tracker : mds::QuoteFreshnessTracker::instance();
    const bool stale = marketPage && DialogUtil::requiresQuoteFreshnessConfirm(code, freshness);
    const bool confirm = session && session->isOrderConfirm();
    // Either reason is enough to ask: the user's confirmation setting or a stale quote. A stale
    // quote asks even when confirmations are off.
    if (!confirm && !stale) {
        commitModifyOrder(*changed, std::move(callback), captured);
        return true;
    }
    MovableAlertParams params;
    // Runs after this function has returned, so the changed order, callback and snapshot are held
    // as copies.
    params.okCallBack = [changed = *changed, callback, captured, session] {
        const OrderSessionSnapshot now = session ? session->current() : OrderSessionSnapshot{};
        // The user may switch account or reconnect while the dialog is open. Sending then would
        // put the edit under a session it was not made for, so it is dropped and the callback gets
        // an empty answer.
        if (!captured.sameAs(now)) {
            Log::i(QStringLiteral("[%1] modify not sent: the session changed while it waited for its confirmation")
                       .arg(logTag()));
            showAlert(translate(QStringLiteral("order_session_changed")));
            answer(callback, {});
            return;
        }
        commitModifyOrder(changed, callback, captured);
    };
    const QString text = confirmTextOf(*changed, row->name().isEmpty() ? code : row->name(), tradeByLots, serverKind);
    // Opening the dialog does not wait for the user; the edit is sent from okCallBack alone. The
    // stale flag decides whether the text carries the quote warning.
    DialogUtilDesktop::openMovableAlertInfoDialog(
        Navigator::root(), DialogUtil::orderContentWithQuoteFreshnessWarning(text, stale, freshness), std::move(params));
    return true;
}

// Takes the session's snapshot at the moment of the call. A caller that had to wait for something
// first should pass its earlier snapshot to the other overload.
void OrderOperateDataManager::commitModifyOrder(const mds::Order &order, PlaceOrdersCallBack callback,
                                                PlaceOrdersSession *session)
{
    commitModifyOrder(order, std::move(callback), session ? session->current() : OrderSessionSnapshot{});
}

void OrderOperateDataManager::commitModifyOrder(const mds::Order &order, PlaceOrdersCallBack callback,
                                                const OrderSessionSnapshot &captured)
{
    // The order and snapshot arrive as references but are copied into the coroutine's parameters,
    // so the caller may let go of them as soon as this returns.
    detach(sendModify(order, std::move(callback), captured));
}

// Empties the type lists as well as the page model, so a later prefill would have no types to
// fill. The copy of the order is kept.
void OrderOperateDataManager::clear()
{
    orderTypes.clear();
    behaviors.clear();
    if (_dataManager)
        _dataManager->cleanup();
    PlaceOrdersViewModel::clear();
}
