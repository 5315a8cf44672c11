/*
 * Turns order and ticket requests into calls on the client API. The place methods build an order,
 * and cancelOrder and modifyOrder start from the order pool's copy; these all end in _placeOrder,
 * which picks the API call from msgType and, for new orders, type. modifyTicket goes through
 * _placeOrder or cancelOrder for tickets on the own server and calls the API directly for the
 * others. An empty result means no request was sent, while an unknown order or ticket in the
 * cancel and modify methods gives an error result.
 */
#include "ravlen_ams/amsInf/ravlen_ams.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ticket.h>

#include <cmath>

namespace ams {

using mds::OrderMsgType;
using mds::OrderSide;
using mds::OrderType;
using mds::RequestResult;

namespace {

// Every order the terminal creates is routed to this execution destination.
const QString kExecDst = QStringLiteral("ZOZE");

// Fills what the four opening order types share. Prices and slippage are left to the caller, since
// their meaning depends on the type.
mds::Order newOpeningOrder(const QString &user, const QString &account, OrderSide side, mds::SymbolPtr symbol,
                           mds::TimeInForce tif, double quantity, double sl, double tp, mds::ExecInst execInst,
                           OrderType type)
{
    mds::Order order;
    order.msgType = OrderMsgType::TypeNew;
    order.type = type;
    order.ordUser = user;
    order.account = account;
    order.side = side;
    // The code must be read before symbol is moved from below. With a null symbol the code stays
    // unset here, and _placeOrder tries a lookup by code.
    if (symbol)
        order.symbolCode = symbol->code;
    order.symbol = std::move(symbol);
    order.ordQty = quantity;
    order.tif = tif;
    order.execInst = execInst;
    order.sl = sl;
    order.tp = tp;
    order.execDst = kExecDst;
    // An opening order belongs to no ticket yet; modifyTicket fills both fields differently when
    // it closes one.
    order.tktId = QString();
    order.tktType = mds::TicketType::toOpen;
    return order;
}

} // namespace

QCoro::Task<OrderResult> RavlenAMS::placeMarketOrder(QString user, QString account, OrderSide side,
                                                     mds::SymbolPtr symbol, mds::TimeInForce tif, double quantity,
                                                     double slippage, double sl, double tp, mds::ExecInst execInst)
{
    mds::Order order = newOpeningOrder(user, account, side, std::move(symbol), tif, quantity, sl, tp, execInst,
                                       OrderType::market);
    order.slpg = slippage;
    // This method is no coroutine itself: it moves the order into the coroutine frame of
    // _placeOrder and hands on that task, so nothing refers to a local after the return.
    return _placeOrder(std::move(order));
}

QCoro::Task<OrderResult> RavlenAMS::placeLimitOrder(QString user, QString account, OrderSide side,
                                                    mds::SymbolPtr symbol, mds::TimeInForce tif, double quantity,
                                                    double price, double sl, double tp, mds::ExecInst execInst)
{
    mds::Order order = newOpeningOrder(user, account, side, std::move(symbol), tif, quantity, sl, tp, execInst,
                                       OrderType::limit);
    order.px = price;
    return _placeOrder(std::move(order));
}

QCoro::Task<OrderResult> RavlenAMS::placeStopOrder(QString user, QString account, OrderSide side,
                                                   mds::SymbolPtr symbol, mds::TimeInForce tif, double quantity,
                                                   double stopPrice, double sl, double tp, mds::ExecInst execInst)
{
    mds::Order order = newOpeningOrder(user, account, side, std::move(symbol), tif, quantity, sl, tp, execInst,
                                       OrderType::stop);
    // The trigger goes into stopPx, not px, because _placeOrder reads stopPx for stop orders.
    order.stopPx = stopPrice;
    return _placeOrder(std::move(order));
}

QCoro::Task<OrderResult> RavlenAMS::placeThresholdOrder(QString user, QString account, OrderSide side,
                                                        mds::SymbolPtr symbol, mds::ExecInst execInst,
                                                        double quantity, double upperBound, double lowerBound,
                                                        double sl, double tp, mds::TimeInForce tif)
{
    mds::Order order = newOpeningOrder(user, account, side, std::move(symbol), tif, quantity, sl, tp, execInst,
                                       OrderType::threshold);
    // The first trigger is the one the market reaches first coming from the entry side.
    const bool buy = side == OrderSide::buy;
    // With bounds 1.12 and 1.08, a buy gets px 1.12 and px2 1.08, and a sell gets the reverse.
    order.px = buy ? upperBound : lowerBound;
    order.px2 = buy ? lowerBound : upperBound;
    return _placeOrder(std::move(order));
}

// The order is taken by value because the coroutine may outlive the caller's variable while it
// awaits the API. cancelComment matters only to the cancel branch. New orders are sent as given,
// whereas cancel and replace read the order pool again and need the order to be there still.
QCoro::Task<OrderResult> RavlenAMS::_placeOrder(mds::Order order, std::optional<QString> cancelComment)
{
    mds::HalvexClientAPI *api = _api;
    if (!api)
        co_return std::nullopt;
    // Callers may supply only a code. The lookup comes before the switch so that the new-order
    // calls get the symbol it found.
    if (!order.symbol)
        order.symbol = findSymbolByName(order.symbolCode);

    switch (order.msgType) {
    case OrderMsgType::TypeNew:
        switch (order.type) {
        case OrderType::market: {
            const RequestResult result = co_await api->placeMarketOrder(
                order.account, order.comment, order.side, order.symbol, order.execDst, order.ordQty, order.slpg,
                order.sl, order.tp, order.execInst, order.tktId, order.tktType, order.tif);
            co_return OrderResult(result);
        }
        case OrderType::limit: {
            const RequestResult result = co_await api->placeLimitOrder(
                order.account, order.comment, order.side, order.symbol, order.execDst, order.ordQty, order.px,
                order.slpg, order.sl, order.tp, order.execInst, order.tktId, order.tktType, order.tif);
            co_return OrderResult(result);
        }
        case OrderType::stop: {
            const RequestResult result = co_await api->placeStopOrder(
                order.account, order.comment, order.side, order.symbol, order.execDst, order.ordQty, order.stopPx,
                order.sl, order.tp, order.execInst, order.tktId, order.tktType, order.tif);
            co_return OrderResult(result);
        }
        case OrderType::threshold: {
            const RequestResult result = co_await api->placeThresholdOrder(
                order.account, order.comment, order.side, order.symbol, order.execDst, order.ordQty, order.px,
                order.px2, order.sl, order.tp, order.execInst, order.tktId, order.tktType, order.tif);
            co_return OrderResult(result);
        }
        // The break leaves only the inner switch; the co_return after it keeps an untyped new
        // order from running on into the cancel branch.
        case OrderType::na:
            break;
        }
        co_return std::nullopt;

    case OrderMsgType::TypeCancel: {
        // The lookup uses origClOrdId, where cancelOrder stored the id of the order to cancel. A
        // caller that sets only clOrdId would not find its order.
        const std::optional<mds::Order> working = _orderPool->getOrder(order.account, order.origClOrdId);
        if (!working)
            co_return std::nullopt;
        // The pool's values replace the caller's, so the cancel request describes the order as it
        // stands now. If it was filled or removed since cancelOrder looked, the lookup above has
        // already ended the call.
        order.type = working->type;
        order.side = working->side;
        order.ordQty = working->ordQty;
        order.symbol = working->symbol ? working->symbol : findSymbolByName(working->symbolCode);
        order.execDst = working->execDst;
        order.tif = working->tif;
        order.orgTag = working->tag;
        // No comment stays an absent value and does not become an empty JSON string.
        std::optional<Json> comment;
        if (cancelComment)
            comment = Json(cancelComment->toStdString());
        const RequestResult result = co_await api->cancelOrder(std::move(order), std::move(comment));
        co_return OrderResult(result);
    }

    case OrderMsgType::TypeCancelReplace: {
        // Unlike a cancel, a replace is looked up by clOrdId, which modifyOrder leaves unchanged.
        std::optional<mds::Order> working = _orderPool->getOrder(order.account, order.clOrdId);
        if (!working)
            co_return std::nullopt;
        // Only the fields listed here can be changed. Side, account, ticket link and the rest keep
        // the pool's values, so a new editable field must be added both here and in modifyOrder or
        // it is silently dropped.
        working->type = order.type;
        working->ordQty = order.ordQty;
        working->px = order.px;
        working->px2 = order.px2;
        working->stopPx = order.stopPx;
        working->slpg = order.slpg;
        working->sl = order.sl;
        working->tp = order.tp;
        working->execInst = order.execInst;
        working->tif = order.tif;
        if (!working->symbol)
            working->symbol = findSymbolByName(working->symbolCode);
        const RequestResult result = co_await api->replaceOrder(order.account, order.comment, std::move(*working));
        co_return OrderResult(result);
    }

    default:
        co_return std::nullopt;
    }
}

// Only the account, clOrdId, ordUser and symbol of the passed order are used; the rest comes from
// the pool's copy. The requesting user is recorded as orgUser, leaving the copy's own ordUser
// intact.
QCoro::Task<OrderResult> RavlenAMS::cancelOrder(mds::Order order, std::optional<QString> comment)
{
    std::optional<mds::Order> copy = _orderPool->getOrder(order.account, order.clOrdId);
    if (!copy)
        co_return OrderResult(mds::HalvexClientAPI::customErrorBizApiRet3(QStringLiteral("Order does not exist")));
    copy->msgType = OrderMsgType::TypeCancel;
    copy->orgUser = order.ordUser;
    // For an order with id A1, origClOrdId becomes A1, and that is the key _placeOrder searches
    // by.
    copy->origClOrdId = order.clOrdId;
    // A symbol on the caller's order only fills a gap in the copy. Without one, the copy's symbol
    // is looked up afresh by code.
    if (!order.symbol)
        copy->symbol = findSymbolByName(copy->symbolCode);
    else if (!copy->symbol)
        copy->symbol = order.symbol;
    const OrderResult result = co_await _placeOrder(std::move(*copy), std::move(comment));
    co_return OrderResult(result);
}

// Edits are laid over the pool's copy, so fields the caller cannot change keep their values.
// _placeOrder then fetches the working order again and applies the same edits to that newer state.
QCoro::Task<OrderResult> RavlenAMS::modifyOrder(mds::Order order)
{
    std::optional<mds::Order> copy = _orderPool->getOrder(order.account, order.clOrdId);
    if (!copy)
        co_return OrderResult(mds::HalvexClientAPI::customErrorBizApiRet3(QStringLiteral("Order does not exist")));
    copy->msgType = OrderMsgType::TypeCancelReplace;
    copy->type = order.type;
    copy->px = order.px;
    copy->px2 = order.px2;
    copy->stopPx = order.stopPx;
    copy->ordQty = order.ordQty;
    copy->tif = order.tif;
    copy->slpg = order.slpg;
    copy->tp = order.tp;
    copy->sl = order.sl;
    copy->execInst = order.execInst;
    const OrderResult result = co_await _placeOrder(std::move(*copy));
    co_return OrderResult(result);
}

// Sets a ticket's stop loss and take profit by one of two routes chosen by mtVersion. Below 1, a
// separate closing order carries both levels and is created, replaced or cancelled as needed;
// otherwise the levels are sent as a change to the position.
QCoro::Task<OrderResult> RavlenAMS::modifyTicket(QString account, QString ticketId, double sl, double tp)
{
    const mds::Ticket *held = _positionPool->getTicket(account, ticketId);
    if (!held)
        co_return OrderResult(mds::HalvexClientAPI::customErrorBizApiRet3(QStringLiteral("Ticket does not exist")));
    // The pool may drop the ticket while a request is out; work on a copy.
    const mds::Ticket ticket = held->getClone();

    if (ticket.mtVersion < 1) {
        // On the own server stop loss and take profit are one closing threshold order.
        std::optional<mds::Order> closing = _orderPool->getClosingOrder(ticket.account, ticket.tktId);
        // With no closing order yet, one is built for the ticket's whole open quantity. It is tied
        // to the ticket by tktId and marked toClose, and stays in force until cancelled.
        if (!closing) {
            mds::Order order;
            order.msgType = OrderMsgType::TypeNew;
            order.type = OrderType::threshold;
            // Closing takes the opposite side: a sell ticket is closed by a buy, and a ticket of
            // any other side by a sell.
            order.side = ticket.side == OrderSide::sell ? OrderSide::buy : OrderSide::sell;
            order.ordQty = ticket.openQty;
            order.ordUser = account;
            order.account = account;
            order.symbol = ticket.symbol ? ticket.symbol : findSymbolByName(ticket.symbolCode);
            order.symbolCode = order.symbol ? order.symbol->code : ticket.symbolCode;
            // In a closing order px is the stop loss and px2 the take profit, whichever side the
            // ticket has. The replace branch below must keep the same layout, or the two levels
            // would trade places.
            order.px = sl;
            order.px2 = tp;
            order.execDst = kExecDst;
            order.tif = mds::TimeInForce::GTC;
            order.execInst = mds::ExecInst::PartialFill;
            order.tktId = ticketId;
            order.tktType = mds::TicketType::toClose;
            const OrderResult result = co_await _placeOrder(std::move(order));
            co_return OrderResult(result);
        }
        // With neither level above zero the closing order has no purpose and is cancelled. One
        // level is enough to keep it: sl 0 and tp 1.12 go on to the replace with px 0 and px2
        // 1.12.
        if (!(sl > 0) && !(tp > 0)) {
            const OrderResult result = co_await cancelOrder(std::move(*closing));
            co_return OrderResult(result);
        }
        // This order came from the pool, so it still has the clOrdId that _placeOrder needs to
        // find it. Quantity and time in force stay as they were.
        closing->msgType = OrderMsgType::TypeCancelReplace;
        closing->type = OrderType::threshold;
        closing->px = sl;
        closing->px2 = tp;
        closing->execInst = mds::ExecInst::PartialFill;
        const OrderResult result = co_await _placeOrder(std::move(*closing));
        co_return OrderResult(result);
    }

    // The bridges modify the position itself.
    mds::HalvexClientAPI *api = _api;
    if (!api)
        co_return std::nullopt;
    mds::Order order;
    // The ticket id travels in the order id field. The call bypasses _placeOrder, whose replace
    // branch wants a matching entry in the order pool, while this id names a position.
    order.clOrdId = ticketId;
    order.px = ticket.openPrice;
    order.sl = sl;
    order.tp = tp;
    const RequestResult result = co_await api->replaceOrder(account, QString(), std::move(order));
    co_return OrderResult(result);
}

// Tells whether a limit or stop order would execute at once at the current quote. Other order
// types are never blocked here, while a limit or stop order without a clear side always is.
bool RavlenAMS::isMarketableOrderBlocked(const mds::Symbol &symbol, OrderSide side, OrderType orderType, double price)
{
    if (orderType != OrderType::limit && orderType != OrderType::stop)
        return false;
    if (side != OrderSide::buy && side != OrderSide::sell)
        return true;
    const bool buy = side == OrderSide::buy;
    const double quote = buy ? symbol.ask : symbol.bid;
    // Without a usable price or quote the order cannot be shown to be safe.
    if (!std::isfinite(price) || !(price > 0) || !std::isfinite(quote) || !(quote > 0))
        return true;
    // Equality counts as marketable. With the ask at 1.1000, a buy limit at 1.1000 or 1.1050 is
    // blocked and one at 1.0950 is not.
    if (orderType == OrderType::limit)
        return buy ? price >= quote : price <= quote;
    // Stops mirror limits: with the ask at 1.1000, a buy stop at 1.0990 has already been reached
    // and is blocked, while one at 1.1010 still waits.
    return buy ? price <= quote : price >= quote;
}

} // namespace ams
