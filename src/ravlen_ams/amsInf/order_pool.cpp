/*
 * Keeps the working orders in step with the server from two sources. Order records come through
 * onOpenOrder and can add or remove orders; execution reports come through onExecutionReport and
 * only fill or remove orders already held. Both end in the same small event methods, which find an
 * order by its account and client order id and return whether _orders changed. Orders announced as
 * pending replace or cancel go to a second map, which only clear() empties.
 */
#include "ravlen_ams/amsInf/order_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"

#include <ravlen_mds/business/execution_report.h>

#include <algorithm>
#include <cmath>

namespace ams {

QString OrderPool::key(const QString &account, const QString &clOrdId)
{
    return account + QLatin1Char(':') + clOrdId;
}

std::optional<mds::Order> OrderPool::getOrder(const QString &account, const QString &clOrdId) const
{
    const mds::Order *held = _orders.find(key(account, clOrdId));
    return held ? std::optional(held->getClone()) : std::nullopt;
}

std::optional<mds::Order> OrderPool::getReplaceAndCancelOrder(const QString &account, const QString &clOrdId) const
{
    const mds::Order *held = _pendingOrders.find(key(account, clOrdId));
    return held ? std::optional(held->getClone()) : std::nullopt;
}

std::optional<mds::Order> OrderPool::getClosingOrder(const QString &account, const QString &ticketId) const
{
    for (const auto &[k, order] : _orders)
        if (order.account == account && order.tktType == mds::TicketType::toClose && order.tktId == ticketId)
            return order.getClone();
    return std::nullopt;
}

// Does in one pass what getClosingOrder does with a scan per ticket. The values point into _orders
// and are not clones, so nothing may add or remove orders while the result is in use.
QHash<std::pair<QString, QString>, const mds::Order *> OrderPool::closingOrders() const
{
    QHash<std::pair<QString, QString>, const mds::Order *> result;
    for (const auto &[k, order] : _orders) {
        if (order.tktType != mds::TicketType::toClose)
            continue;
        const std::pair<QString, QString> at{order.account, order.tktId};
        if (!result.contains(at))  // the first in insertion order, as getClosingOrder finds it
            result.insert(at, &order);
    }
    return result;
}

std::vector<mds::Order> OrderPool::getAccountOrders(const QString &account) const
{
    // The colon belongs to the prefix: without it account "12" would also match the keys of
    // account "123".
    const QString prefix = account + QLatin1Char(':');
    std::vector<mds::Order> result;
    for (const auto &[k, order] : _orders)
        if (k.startsWith(prefix))
            result.push_back(order.getClone());
    return result;
}

// Stores a clone only for a new or cancel/replace message. A held order with the same key and
// symbol stays, which protects its filled quantity and average price from a repeated record; under
// a different symbol the new order takes its place.
bool OrderPool::storeNew(InsertionMap<mds::Order> &map, const mds::Order &order)
{
    if (order.msgType != mds::OrderMsgType::TypeNew && order.msgType != mds::OrderMsgType::TypeCancelReplace)
        return false;
    const QString k = key(order.account, order.clOrdId);
    // Repeated announcements of a held order do not replace it.
    if (const mds::Order *held = map.find(k); held && held->symbol == order.symbol)
        return false;
    map.put(k, order.getClone());
    return true;
}

bool OrderPool::onNewOrder(const mds::Order &order)
{
    return storeNew(_orders, order);
}

bool OrderPool::onNewReplaceAndCancelOrder(const mds::Order &order)
{
    return storeNew(_pendingOrders, order);
}

bool OrderPool::onOrderCancellation(const mds::Order &order)
{
    return _orders.erase(key(order.account, order.clOrdId));
}

// Here ordQty is what is left to fill, not the original size. An order for 3 filled by 2 at 10
// holds filledQty 2, avgPx 10 and ordQty 1; a further 1 at 13 gives (10 * 2 + 13 * 1) / 3 = 11 and
// leaves 0, so it is erased.
bool OrderPool::onOrderExecution(const mds::Order &order)
{
    const QString k = key(order.account, order.clOrdId);
    mds::Order *held = _orders.find(k);
    if (!held)
        return false;
    const double filled = held->filledQty + order.lastQty;
    held->avgPx = filled != 0 ? (held->avgPx * held->filledQty + order.lastPx * order.lastQty) / filled : 0;
    held->filledQty = filled;
    held->ordQty -= order.lastQty;
    // Done when nothing is left to fill, rounding dust of fractional fills included.
    const double size = std::max(1.0, std::abs(held->ordQty + held->filledQty));
    // The tolerance grows with the order's size but never drops below that of size 1. A remainder
    // below zero also counts as done. The erase comes last because held points into the map.
    if (held->ordQty <= kQtyTolerance * size)
        _orders.erase(k);
    return true;
}

// Unlike storeNew, checks neither the message type nor a held order, so it overwrites.
void OrderPool::putOrder(const mds::Order &order)
{
    _orders.put(key(order.account, order.clOrdId), order.getClone());
}

void OrderPool::clear()
{
    _orders.clear();
    _pendingOrders.clear();
}

mds::OrderChange OrderPool::onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest,
                                        PositionPool &positions)
{
    mds::OrderChange change;
    // An answer to a request is the full list, so both maps are emptied for all accounts first.
    // That counts as a change even when the answer holds no orders.
    if (isRequest) {
        clear();
        change.ordChange = true;
    }
    for (const mds::Order &record : orders) {
        const mds::ExecType execType = record.execType;
        const bool pending = execType == mds::ExecType::PendingNew || execType == mds::ExecType::PendingReplace
            || execType == mds::ExecType::PendingCancel;
        if (!isRequest && pending) {
            // A pending record may name its ticket in either field; refTktId is used only when
            // tktId is empty.
            const QString &ticketId = record.tktId.isEmpty() ? record.refTktId : record.tktId;
            if (positions.isContainedTicket(record.account, ticketId))
                change.ticketModify = positions.onTicketExecution(record);
        }

        bool changed = false;
        // The method decides what happens to the record. A pending replace or cancel goes to the
        // second map and does not count as a change of the working orders.
        switch (record.method) {
        case mds::Method::DEL:
            changed = _orders.erase(key(record.account, record.clOrdId));
            break;
        case mds::Method::PUT:
            changed = onNewOrder(record);
            break;
        case mds::Method::NEW:
            if (execType == mds::ExecType::New || execType == mds::ExecType::PendingNew)
                changed = onNewOrder(record);
            else if (execType == mds::ExecType::PendingReplace || execType == mds::ExecType::PendingCancel)
                onNewReplaceAndCancelOrder(record);
            break;
        case mds::Method::NA:
        case mds::Method::POST:
            break;
        }
        change.ordChange = change.ordChange || changed;
    }
    return change;
}

// Copies the report into a temporary order that carries the key and the last fill, then passes it
// to the matching event method.
bool OrderPool::onExecutionReport(const mds::ExecutionReport &report)
{
    mds::Order order;
    order.account = report.account;
    order.ordUser = report.ordUser;
    order.orgUser = report.origOrdUser;
    order.clOrdId = report.clOrdId;
    order.origClOrdId = report.origClOrdId;
    order.tktId = report.tktId;
    order.symbol = report.symbol;
    order.symbolCode = report.symbolCode;
    order.side = report.side;
    order.type = report.ordType;
    order.execType = report.execType;
    order.status = report.ordStatus;

    switch (report.execType) {
    case mds::ExecType::New:
        // The order itself arrives as an order record.
        order.msgType = mds::OrderMsgType::TypeNew;
        order.px = report.px;
        order.stopPx = report.stopPx;
        order.ordQty = report.ordQty;
        return false;
    case mds::ExecType::Canceled:
        order.msgType = mds::OrderMsgType::TypeCancelConfirm;
        // A cancel may have an id of its own, so the original id, when given, names the order to
        // remove. Without one the report's own id is used.
        if (!report.origOrdUser.isEmpty())
            order.ordUser = report.origOrdUser;
        if (!report.origClOrdId.isEmpty())
            order.clOrdId = report.origClOrdId;
        return onOrderCancellation(order);
    case mds::ExecType::Replaced:
        // The replaced order leaves; its successor arrives as an order record.
        order.msgType = mds::OrderMsgType::TypeCancelConfirm;
        order.ordUser = report.origOrdUser;
        order.clOrdId = report.origClOrdId;
        return onOrderCancellation(order);
    case mds::ExecType::Rejected:
        order.msgType = mds::OrderMsgType::TypeNewReject;
        return onOrderCancellation(order);
    case mds::ExecType::Trade:
        // Any other status on a trade report leaves the held quantities alone.
        if (report.ordStatus != mds::OrderStatus::Filled && report.ordStatus != mds::OrderStatus::PartiallyFilled)
            return false;
        order.msgType = mds::OrderMsgType::TypeNewConfirm;
        order.lastPx = report.lastPx;
        order.lastQty = report.lastQty;
        return onOrderExecution(order);
    default:
        return false;
    }
}

} // namespace ams
