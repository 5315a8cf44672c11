/*
 * Turns a filled order form, or the plain figures of a press, into one checked order and sends it
 * to the pools. The form reader fills the options and passes them to placeOrderBy, whose checks
 * run from permission through symbol, size and prices to stop loss and take profit, ending at the
 * first that fails. What passes is frozen into a CheckedOrder beside a snapshot of the session. It
 * then goes out at once or waits behind a confirmation that compares the session again. The
 * sending is a coroutine, so the pools' answer arrives later, through the callback in the options.
 */
#include "business/place_orders/place_orders_command.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/place_orders/order_common_function.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "foundation/utils/number_util.h"
#include "foundation/utils/string_utils.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_util.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/symbol_display_names.h>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>

namespace {

const QString kSymbolIsNull = QStringLiteral("symbol is null.");

// A QCoro task starts running at its call and goes on after its Task object is destroyed, so
// dropping it here does not cancel the send. Nobody awaits the result; it has to leave through the
// callback.
void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);
}

mds::QuoteFreshnessTracker &trackerOr(mds::QuoteFreshnessTracker *tracker)
{
    // Null stands for the application's shared tracker. Both the check and the dialog come through
    // here, so a tracker handed to the command serves both.
    return tracker ? *tracker : mds::QuoteFreshnessTracker::instance();
}

QString sideText(mds::OrderSide side)
{
    return side == mds::OrderSide::buy ? QStringLiteral("OrderSide.buy") : QStringLiteral("OrderSide.sell");
}

// Lots written with 14 decimals and read back: the noise of the typed text's binary form goes
// before it is multiplied by the lot size.
double fourteenDecimals(double lots)
{
    // 0.30000000000000004 is written as 0.30000000000000 and read back as 0.3. A size under half
    // of the fourteenth decimal becomes 0.
    return QString::number(lots, 'f', 14).toDouble();
}

void showAlert(const QString &text)
{
    UIUtils::showPlatformToast(text);
}

void answer(const PlaceOrdersCallBack &callBack, PlaceOrdersCallBackModel model)
{
    // The callback is optional; calling an empty std::function would throw.
    if (callBack)
        callBack(model);
}

// Both parameters are taken by value: the coroutine outlives its caller, and the references to the
// options and account below point into these copies in its frame.
QCoro::Task<> sendOrder(CheckedOrder order, OrderSessionSnapshot captured)
{
    const QString tag = PlaceOrdersCommand::logTag(AppConfigs::instance().serverKind);
    const bool market = order.orderType == mds::OrderType::market;
    const PlaceOrderOptions &o = order.options;
    mds::RavlenClientBiz *client = captured.client.data();
    // Null both when the session has no client and when the client's ams() is not a RavlenAMS;
    // either way there is nothing to send through.
    auto *pools = client ? dynamic_cast<ams::RavlenAMS *>(client->ams()) : nullptr;
    if (market)
        Log::i(QStringLiteral("[%1] executePlaceOrderInterFace.market sym=%2 side=%3 qty=%4 login=%5 biz=%6")
                   .arg(tag, order.symbolName, sideText(order.side), QString::number(order.quantity, 'g', 17),
                        captured.account, client ? QStringLiteral("true") : QStringLiteral("false")));
    // OrderType::na is the type left out. Only the four named ones may reach the switch below,
    // whose default sends a market order.
    const bool sendable = pools
                          && (market || order.orderType == mds::OrderType::limit
                              || order.orderType == mds::OrderType::stop
                              || order.orderType == mds::OrderType::threshold);
    if (!sendable) {
        if (market)
            Log::i(QStringLiteral("[%1] marketFuture=false").arg(tag));
        // Nothing went out, so there is nothing to wait five seconds for.
        if (!pools)
            showAlert(translate(QStringLiteral("order_not_sent_no_connection")));
        // The default model has sent false and no result, so ok() reads as a failure.
        answer(o.placeOrdersCallBack, {});
        co_return;
    }
    // Runs before the overlay appears and before the pools are called, and only for an order that
    // passed the test above.
    if (o.onSending)
        o.onSending();
    // The number ties the overlay to this order. It is handed back when the answer is dealt with
    // or the request is ended.
    const quint64 request = OrderCommonFunction::showLoadingWillDismissAfterCustomTime();
    const QString &account = captured.account;
    // The lambda runs on the spot and only picks the call; the task it returns is awaited further
    // down, after the market log line.
    QCoro::Task<ams::OrderResult> call = [&]() {
        switch (order.orderType) {
        case mds::OrderType::limit:
            return pools->placeLimitOrder(account, account, order.side, order.symbol, o.tif, order.quantity,
                                          o.limitPrice, o.sl, o.tp, o.execInst);
        case mds::OrderType::stop:
            return pools->placeStopOrder(account, account, order.side, order.symbol, o.tif, order.quantity,
                                         o.stopPrice, o.sl, o.tp, o.execInst);
        // The argument order differs from the other three calls: execInst stands before the
        // quantity and tif comes last.
        case mds::OrderType::threshold:
            return pools->placeThresholdOrder(account, account, order.side, order.symbol, o.execInst, order.quantity,
                                              o.upperBound, o.lowerBound, o.sl, o.tp, o.tif);
        // Reached by market orders alone, because the sendable test has let through no other type
        // without a case of its own.
        default:
            return pools->placeMarketOrder(account, account, order.side, order.symbol, o.tif, order.quantity,
                                           o.slippage, o.sl, o.tp, o.execInst);
        }
    }();
    if (market)
        Log::i(QStringLiteral("[%1] marketFuture=true").arg(tag));
    // A QPointer turns null when the client is destroyed during the wait. The raw client and pools
    // pointers have no such protection and must not be used after the co_await.
    const QPointer<mds::RavlenClientBiz> sentBy = captured.client;
    const ams::OrderResult result = co_await std::move(call);
    if (market)
        Log::i(QStringLiteral("[%1] marketFuture.then called success=%2 err=%3")
                   .arg(tag, result ? (result->ok ? QStringLiteral("true") : QStringLiteral("false"))
                                    : QStringLiteral("null"),
                        result ? result->message : QStringLiteral("null")));
    // An answer for a session that has ended tells the next one nothing.
    const bool sessionLives = sentBy && !sentBy->basicBiz()->stopped();
    // For an ended session neither branch runs, so the overlay and messages of the next one stay
    // untouched. The caller is still answered below.
    if (sessionLives && result) {
        OrderCommonFunction::dealOrderRestApiCallBack(&*result, request);
    } else if (sessionLives) {
        // The pools sent nothing (no request API): no answer will come to end the overlay.
        OrderCommonFunction::endRequest(request);
        showAlert(translate(QStringLiteral("order_not_sent_no_connection")));
    }
    PlaceOrdersCallBackModel model;
    // Set once the pools have been called, even if they gave no result; a caller wanting success
    // must ask ok(), which needs a result that is ok.
    model.sent = true;
    model.result = result;
    answer(o.placeOrdersCallBack, model);
    // Only an accepted order changes the remembered size; a refused or unanswered one leaves the
    // earlier size in place.
    if (result && result->ok)
        LocalSettings::instance().setLastTradedSize(TradedSize{order.quantity, order.lots});
}

} // namespace

QString PlaceOrdersCommand::logTag(int serverKind)
{
    // Every kind other than 0 and 4 takes the MT5 tag, not just 5.
    if (serverKind == 0)
        return QStringLiteral("RVORD");
    return serverKind == 4 ? QStringLiteral("MT4ORD") : QStringLiteral("MT5ORD");
}

// The three pointers are borrowed and never deleted here. The session must also outlive an open
// confirmation, whose action reads it again.
PlaceOrdersCommand::PlaceOrdersCommand(PlaceOrdersSession *session, TradingGuard *guard,
                                       mds::QuoteFreshnessTracker *tracker)
    : _session(session), _guard(guard), _tracker(tracker)
{
}

// Collects the form's items into options and two size figures, then leaves all checking but the
// symbol lookup to placeOrderBy. The callback is not run when a check refuses the order; it is run
// by the send, or by a confirmed order that is turned back.
void PlaceOrdersCommand::placeOrderByDataModel(const PlaceOrdersDataModel &dataModel, const QString &symbolName,
                                               mds::OrderSide side, PlaceOrdersCallBack placeOrdersCallBack)
{
    SymbolModel *row = symbolMap().find(symbolName);
    if (!row) {
        UIUtils::showToast(kSymbolIsNull);
        return;
    }
    // A form without a behaviour is read as a market depth one.
    const PlaceOrdersItemList items = dataModel.getItemsByBehaviorAndOrderType(
        dataModel.behaviorType().value_or(BehaviorType::marketDepth), dataModel.orderType);
    PlaceOrderOptions options;
    options.placeOrdersCallBack = std::move(placeOrdersCallBack);
    double quantity = 0;
    double lots = 0;
    std::optional<double> slippage;
    bool hasSlippage = false;
    // A row whose symbol is not loaded yet still has a lot size of its own to compute with;
    // placeOrderBy refuses such a row afterwards.
    const double lotSize = OrderCommonFunction::handlingLotSize(row->symbol ? std::optional(row->symbol->lotSize)
                                                                            : row->lotSize);
    const int sizeDecimals = SymbolUtils::calSizeMaxDecimalBySymbol(row->symbol.get());
    // Missing or unreadable text becomes 0, which placeOrderBy treats as "no price" for the limit,
    // stop and bound fields.
    const auto price = [](const PlaceOrdersItemModel &item) { return PlaceOrdersItemModel::readDecimal(item.content).value_or(0); };
    for (const std::shared_ptr<PlaceOrdersItemModel> &item : items) {
        switch (item->type) {
        case PlaceOrdersItemType::orderSide:
            // The form's own side item overrides the side argument: "1" buys and anything else,
            // empty content included, sells.
            side = item->content == QStringLiteral("1") ? mds::OrderSide::buy : mds::OrderSide::sell;
            break;
        case PlaceOrdersItemType::quantity:
            lots = fourteenDecimals(price(*item));
            // With a lot size of 100,000, 0.5 lots give 50,000 units, fitted to the symbol's size
            // decimals. Both figures are passed on, and prepareLotsQty checks that they agree.
            quantity = DoubleFit::precision(lots * lotSize, sizeDecimals);
            // Lets the size check write the smallest allowed size back into the field, but only
            // into one the trader can edit.
            if (item->editable)
                options.minQtyCallback = item->setValue;
            break;
        // The open price takes no part in the order; its case only keeps the switch complete.
        case PlaceOrdersItemType::openPrice:
            break;
        case PlaceOrdersItemType::stopPrice: options.stopPrice = price(*item); break;
        case PlaceOrdersItemType::limitPrice: options.limitPrice = price(*item); break;
        case PlaceOrdersItemType::sl: options.sl = price(*item); break;
        case PlaceOrdersItemType::tp: options.tp = price(*item); break;
        case PlaceOrdersItemType::upperBound: options.upperBound = price(*item); break;
        case PlaceOrdersItemType::lowerBound: options.lowerBound = price(*item); break;
        case PlaceOrdersItemType::slippage:
            hasSlippage = true;
            // Stays empty for unreadable text, which must differ from a typed 0: empty becomes -1
            // below and keeps the order type, while 0 makes a limit order.
            slippage = PlaceOrdersItemModel::readDecimal(item->content, false);
            break;
        case PlaceOrdersItemType::tif: {
            const QString text = item->content.value_or(QStringLiteral("0"));
            // Only the first character counts: "3" gives index 3, IOC. Empty text yields a null
            // QChar, which fails the range test and ends as na.
            const QChar first = text.isEmpty() ? QChar() : text.at(0);
            static const mds::TimeInForce byDigit[] = {mds::TimeInForce::na, mds::TimeInForce::GTC,
                                                       mds::TimeInForce::na2, mds::TimeInForce::IOC,
                                                       mds::TimeInForce::FOK};
            options.tif = first >= QLatin1Char('0') && first <= QLatin1Char('4') ? byDigit[first.unicode() - '0']
                                                                                 : mds::TimeInForce::na;
            break;
        }
        case PlaceOrdersItemType::partialFills: {
            bool ok = false;
            const int value = item->content.value_or(QStringLiteral("0")).trimmed().toInt(&ok);
            // Only a number equal to 1, spaces around it allowed, permits partial fills. Without
            // this item the options keep their default, PartialFill.
            options.execInst = ok && value == 1 ? mds::ExecInst::PartialFill : mds::ExecInst::AllOrNone;
            break;
        }
        }
    }
    mds::OrderType orderType = dataModel.orderType.value_or(mds::OrderType::market);
    // Kept before a slippage can change orderType, so that placeOrderBy still knows a market
    // ticket when it sees a limit order.
    options.formOrderType = orderType;
    // Three cases: no slippage item gives 0 and leaves the type alone, an unreadable one gives -1
    // and does the same, and a readable 0 or more switches to a limit order.
    const double slip = hasSlippage ? slippage.value_or(-1) : 0;
    // A slippage of 0 or more makes a limit order at the quote of this moment, kept as it is until
    // the order is sent.
    if (hasSlippage && slip >= 0) {
        orderType = mds::OrderType::limit;
        // Replaces a limit price read from the form. The side must be final by now, as the price
        // depends on it, which is why this follows the loop.
        options.limitPrice = row->getBodLimitPriceBySlippage(side, slip);
    }
    // Reaches the pools for market orders only; the limit call has no slippage argument, since its
    // price already contains it.
    options.slippage = slip;
    options.needDiaLog = _session && _session->isOrderConfirm();
    placeOrderBy(symbolName, orderType, side, quantity, lots, std::move(options));
}

// Each refusal below shows its message and returns without running the order's callback.
void PlaceOrdersCommand::placeOrderBy(const QString &symbolName, mds::OrderType orderType, mds::OrderSide side,
                                      double quantity, double lots, PlaceOrderOptions options)
{
    // Asked first, so that a trader without permission sees no size or price message.
    if (_guard && _guard->refused())
        return;
    SymbolModel *row = symbolMap().find(symbolName);
    if (!row || !row->symbol) {
        UIUtils::showToast(kSymbolIsNull);
        return;
    }
    // Without a session the size is taken in lots.
    const bool tradeByLots = !_session || _session->isTradeByLots();
    const std::optional<_PreparedOrderInput> size =
        prepareLotsQty(*row, tradeByLots, options.minQtyCallback, quantity, lots);
    if (!size)
        return;
    // The checked pair replaces the arguments, because a figure passed as 0 may have been worked
    // out from the other.
    quantity = size->quantity;
    lots = size->lots;

    const bool buy = side == mds::OrderSide::buy;
    std::optional<double> reference;
    switch (orderType) {
    case mds::OrderType::market:
        // A bought position is closed at the bid and a sold one at the ask, so stop loss and take
        // profit are measured from there and not from the entry price.
        reference = buy ? row->bid() : row->ask();
        break;
    case mds::OrderType::limit:
        // 0 is the default of the option and means that no price was given.
        if (options.limitPrice == 0)
            return showAlert(InputTipUtils::errorTipText(QStringLiteral("limit_price"), false));
        reference = options.limitPrice;
        break;
    case mds::OrderType::stop:
        if (options.stopPrice == 0)
            return showAlert(InputTipUtils::errorTipText(QStringLiteral("stop_price"), false));
        reference = options.stopPrice;
        break;
    case mds::OrderType::threshold:
        if (options.upperBound == 0)
            return showAlert(InputTipUtils::errorTipText(QStringLiteral("upper bound"), false));
        if (options.lowerBound == 0)
            return showAlert(InputTipUtils::errorTipText(QStringLiteral("lower bound"), false));
        // Equal bounds are refused too: 1.10 over 1.10 leaves no range between them.
        if (DoubleComparison::lessThanOrEqualTo(options.upperBound, options.lowerBound))
            return showAlert(translate(QStringLiteral("invalid_upper_or_lower_bound")));
        reference = buy ? row->bid() : row->ask();
        break;
    case mds::OrderType::na:
        break;
    }
    // Without a reference price, as for OrderType::na, stop loss and take profit are not judged.
    if (reference && !OrderCommonFunction::judgeSlAndTpIsValidOrNot(side, *reference, options.sl, options.tp))
        return showAlert(translate(QStringLiteral("invalid_sl_or_tp")));

    // Staleness is a property of the market ticket the trader pressed, even when a slippage sends
    // it as a limit order.
    const bool marketForm = options.formOrderType.value_or(orderType) == mds::OrderType::market;
    // The tracker is asked for market tickets only. A caller that gives no formOrderType is judged
    // by the order type itself.
    const bool stale = marketForm && DialogUtil::requiresQuoteFreshnessConfirm(symbolName, trackerOr(_tracker));

    CheckedOrder order;
    order.orderType = orderType;
    order.side = side;
    order.symbol = row->symbol;
    order.symbolName = symbolName;
    order.quantity = quantity;
    order.lots = lots;
    // The local options are moved from here on; later lines must read order.options.
    order.options = std::move(options);
    // The account, client and token the order goes under are those of this moment.
    const OrderSessionSnapshot captured = _session ? _session->current() : OrderSessionSnapshot{};
    // A stale quote forces the confirmation even when the account has switched confirmations off.
    if (!order.options.needDiaLog && !stale) {
        executePlaceOrderInterFace(order, captured);
        return;
    }
    const QString content = buildConfirmMessage(tradeByLots, orderType, side, symbolName, order.options.limitPrice,
                                                order.options.lowerBound, quantity, lots, order.options.stopPrice,
                                                order.options.upperBound);
    PlaceOrdersSession *session = _session;
    // The lambda copies the order, snapshot and gate and does not capture this, so the command may
    // be gone when "yes" is pressed. A gate set after this point does not affect the open dialog.
    auto action = [order, captured, session, gate = _confirmGate] {
        const OrderSessionSnapshot now = session ? session->current() : OrderSessionSnapshot{};
        // Compared before the gate is asked: an order checked under one session must not go out
        // after a switch to another.
        if (!captured.sameAs(now)) {
            Log::i(QStringLiteral("[%1] order not sent: the session changed while it waited for its confirmation")
                       .arg(logTag(AppConfigs::instance().serverKind)));
            showAlert(translate(QStringLiteral("order_session_changed")));
            answer(order.options.placeOrdersCallBack, {});
            return;
        }
        if (gate && !gate(order)) {
            Log::i(QStringLiteral("[%1] order not sent: refused again at its confirmation")
                       .arg(logTag(AppConfigs::instance().serverKind)));
            answer(order.options.placeOrdersCallBack, {});
            return;
        }
        executePlaceOrderInterFace(order, captured);
    };
    // For other tickets the missing name means that the dialog carries no stale-quote warning.
    confirmAndExecute(std::move(action), marketForm ? std::optional(symbolName) : std::nullopt, content, _tracker);
}

void PlaceOrdersCommand::executePlaceOrderInterFace(const CheckedOrder &order, const OrderSessionSnapshot &captured)
{
    // Runs up to the first real wait before returning, so an order that cannot be sent has already
    // answered its callback by then.
    detach(sendOrder(order, captured));
}

// Takes units, lots or both, with 0 meaning "not given", and judges the size through the same
// editor model a size field uses, in the unit the account trades by.
std::optional<_PreparedOrderInput> prepareLotsQty(const SymbolModel &symbolModel, bool tradeByLots,
                                                  const std::function<void(double)> &minQtyCallback,
                                                  double quantity, double lots)
{
    const QString inputAlert = InputTipUtils::errorTipText(
        tradeByLots ? QStringLiteral("lot_size") : QStringLiteral("trading_quantity"), false);
    // The finite tests are needed beside the sign tests, because NaN compares false with
    // everything and would pass them.
    if (!symbolModel.symbol || !std::isfinite(quantity) || !std::isfinite(lots) || quantity < 0 || lots < 0) {
        showAlert(inputAlert);
        return std::nullopt;
    }
    const mds::Symbol &symbol = *symbolModel.symbol;
    const double lotSize = OrderCommonFunction::handlingLotSize(symbol.lotSize);
    const int decimals = SymbolUtils::calSizeMaxDecimalBySymbol(&symbol);
    // A caller whose two figures name different sizes: which one it meant is not known.
    if (quantity != 0 && lots != 0
        && !DoubleComparison::equalTo(DoubleFit::precision(lots * lotSize, decimals),
                                      DoubleFit::precision(quantity, decimals))) {
        Log::w(QStringLiteral("order size refused: quantity and lots disagree"));
        showAlert(inputAlert);
        return std::nullopt;
    }
    LotsQtyEditorDataModel editor(symbol);
    editor.isLots = tradeByLots;
    if (tradeByLots) {
        // Only the binary noise of the division goes: lots rounded to the size decimals would be
        // checked in place of the quantity that is sent (1,500 units as 0.02 lots of a 1,000 step).
        if (lots == 0)
            lots = fourteenDecimals(quantity / lotSize);
        // With a lot size of 100,000, 1,500 units given alone are judged as 0.015 lots.
        editor.inputValue = lots;
    } else {
        // Units are worked out from lots only in this mode: 0.5 lots of 100,000 give 50,000.
        if (quantity == 0)
            quantity = DoubleFit::precision(lotSize * lots, decimals);
        editor.inputValue = quantity;
    }
    // The editor reads its input rounded to the decimals a trader can type into it; this size
    // may carry more, and is sent as it stands. It is judged with all its decimals, so a size
    // between two steps is refused as off the step instead of passing as its rounded neighbour.
    const double given = fourteenDecimals(*editor.inputValue);
    // 0.015 needs three decimals, so an editor set to two is widened to three. The maximum never
    // narrows the editor, and 14 matches the digits kept above.
    editor.inputDecimals = std::max<qint64>(editor.inputDecimals,
                                            std::min(StringUtils::calculateDecimalPlaces(given), 14));
    editor.unit.clear();
    // Value, decimals and unit must be set before this call, and the tips asked after it.
    editor.updateInput();
    if (const std::optional<QString> tip = editor.lessThanMinInputTip()) {
        UIUtils::showToast(*tip);
        // The minimum is handed over in the unit that was judged, lots or units.
        if (minQtyCallback)
            minQtyCallback(tradeByLots ? editor.minLots : editor.minQty);
        return std::nullopt;
    }
    // One message at most: the step is looked at only when the maximum is respected.
    std::optional<QString> tip = editor.moreThanMaxInputTip();
    if (!tip)
        tip = editor.inputNotMultipleOfTip();
    if (tip) {
        UIUtils::showToast(*tip);
        return std::nullopt;
    }
    // A quantity still 0 is refused, which in lots mode includes lots given without units, as
    // nothing there derives the units.
    if (quantity != 0)
        return _PreparedOrderInput{quantity, lots};
    showAlert(inputAlert);
    return std::nullopt;
}

QString buildConfirmMessage(bool tradeByLots, mds::OrderType orderType, mds::OrderSide side, const QString &symbolName,
                            double limitPrice, double lowerBound, double quantity, double lots, double stopPrice,
                            double upperBound)
{
    const bool buy = side == mds::OrderSide::buy;
    const QString type = translate(buy ? QStringLiteral("buy_first_upper") : QStringLiteral("sell_first_upper"));
    QString size = StringUtils::getThousandthStyle(quantity);
    // The singular holds up to and including 1: 0.5 and 1 take "Lot", 1.5 takes "Lots". The units
    // follow the lots.
    if (tradeByLots)
        size = StringUtils::getThousandthStyle(lots) + QLatin1Char(' ')
               + (lots > 1 ? QStringLiteral("Lots") : QStringLiteral("Lot")) + QLatin1Char(' ') + size;
    const QString symbol = mds::displayNameOf(symbolName, true);
    if (orderType == mds::OrderType::market)
        return LanguageUtils::formatString(translate(QStringLiteral("place_order_at_market_tip")),
                                           {{QStringLiteral("type"), type},
                                            {QStringLiteral("lots"), size},
                                            {QStringLiteral("symbol"), symbol}});
    // The limit wording is the starting point, replaced below for stop and threshold orders.
    QString tradeType = translate(QStringLiteral("limit_lower"));
    QString price = StringUtils::getThousandthStyle(limitPrice);
    if (orderType == mds::OrderType::stop) {
        tradeType = translate(QStringLiteral("stop_lower"));
        price = StringUtils::getThousandthStyle(stopPrice);
    } else if (orderType == mds::OrderType::threshold) {
        tradeType = LanguageUtils::lowerEngLan();
        const QString upper = StringUtils::getThousandthStyle(upperBound);
        const QString lower = StringUtils::getThousandthStyle(lowerBound);
        // A buy names the upper bound first and a sell the lower: 1.2/1.1 against 1.1/1.2.
        price = buy ? upper + QLatin1Char('/') + lower : lower + QLatin1Char('/') + upper;
    }
    return LanguageUtils::formatString(translate(QStringLiteral("place_order_at_price_tip")),
                                       {{QStringLiteral("type"), type},
                                        {QStringLiteral("lots"), size},
                                        {QStringLiteral("symbol"), symbol},
                                        {QStringLiteral("price"), price},
                                        {QStringLiteral("priceType"), translate(QStringLiteral("limit_price"))},
                                        {QStringLiteral("tradeType"), tradeType}});
}

void confirmAndExecute(std::function<void()> action, const std::optional<QString> &symbolName, const QString &content,
                       mds::QuoteFreshnessTracker *tracker)
{
    mds::QuoteFreshnessTracker &freshness = trackerOr(tracker);
    // Decided again as the dialog opens: a quote may have gone quiet since the check.
    const bool stale = symbolName && DialogUtil::requiresQuoteFreshnessConfirm(*symbolName, freshness);
    MovableAlertParams params;
    // The action is attached to the OK button alone, and its own session and gate checks run at
    // that press.
    params.okCallBack = std::move(action);
    DialogUtilDesktop::openMovableAlertInfoDialog(
        Navigator::root(), DialogUtil::orderContentWithQuoteFreshnessWarning(content, stale, freshness),
        std::move(params));
}
