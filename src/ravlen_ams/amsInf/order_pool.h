#pragma once

#include "ravlen_ams/amsInf/insertion_map.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/order.h>

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace mds {
struct ExecutionReport;
}

namespace ams {

class PositionPool;

// The working orders of the accounts and the orders announced as pending cancel or replace,
// keyed "<account>:<client order id>" in insertion order. Stores copies and hands out
// copies. Changes only through the order events and clear(). UI thread.
class OrderPool final
{
public:
    // A remaining quantity at or below this share of the order's size counts as filled:
    // fills of fractional sizes leave rounding dust (0.3 - 0.1 - 0.2 is not 0).
    static constexpr double kQtyTolerance = 1e-14;

    static QString key(const QString &account, const QString &clOrdId);

    std::optional<mds::Order> getOrder(const QString &account, const QString &clOrdId) const;
    std::optional<mds::Order> getReplaceAndCancelOrder(const QString &account, const QString &clOrdId) const;
    std::optional<mds::Order> getClosingOrder(const QString &account, const QString &ticketId) const;
    // What getClosingOrder gives for every account and ticket id that has one, keyed by
    // (account, ticket id); valid until the orders change.
    QHash<std::pair<QString, QString>, const mds::Order *> closingOrders() const;
    std::vector<mds::Order> getAccountOrders(const QString &account) const;

    bool onNewOrder(const mds::Order &order);
    bool onNewReplaceAndCancelOrder(const mds::Order &order);
    bool onOrderCancellation(const mds::Order &order);
    bool onOrderExecution(const mds::Order &order);
    // Writes a copy under the order's key, as it stands (the MetaTrader 4 handler keeps its
    // modified orders so).
    void putOrder(const mds::Order &order);
    void clear();

    // The records of an open-order answer (isRequest) or push; positions receive the pending
    // stop-loss/take-profit changes of their tickets.
    mds::OrderChange onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest, PositionPool &positions);
    bool onExecutionReport(const mds::ExecutionReport &report);

    const InsertionMap<mds::Order> &orders() const { return _orders; }
    const InsertionMap<mds::Order> &pendingOrders() const { return _pendingOrders; }

private:
    static bool storeNew(InsertionMap<mds::Order> &map, const mds::Order &order);

    InsertionMap<mds::Order> _orders;
    InsertionMap<mds::Order> _pendingOrders;
};

} // namespace ams
