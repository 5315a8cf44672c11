#pragma once

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ticket.h>

#include <QString>

#include <optional>

// What the order feedback reads of the signed-in client's order and position pools: copies, so
// a feedback that changes its order leaves the pools as they are. Without a client, or for an
// empty id, nothing is found. UI thread.
class OrderPoolLookup final
{
public:
    // The account's ticket with this id.
    static std::optional<mds::Ticket> ticketOf(const QString &account, const QString &ticketId);
    static bool holdsTicket(const QString &account, const QString &ticketId);
    // The account's working order with this client order id.
    static std::optional<mds::Order> orderOf(const QString &account, const QString &clOrdId);
    // The cancel or replace request of the account under this client order id.
    static std::optional<mds::Order> replaceOrCancelOrderOf(const QString &account, const QString &clOrdId);
};
