/*
 * Supplies neutral default answers for the optional calls of the pools, so that the dispatcher can
 * make them without asking what an implementation supports. An implementation overrides those it
 * serves; setSymDict, setApi, setMDS and reset have no default and must be written.
 */
#include "ravlen_mds/business/account_pools.h"

#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/ticket.h"

namespace mds {

// Without pools nothing is kept, so nothing changes.

OrderChange AccountPools::onOpenOrder(const std::vector<Order> &orders, bool isRequest)
{
    Q_UNUSED(orders);
    Q_UNUSED(isRequest);
    return {};
}

void AccountPools::onNetTicket(const std::vector<NetTicket> &tickets)
{
    Q_UNUSED(tickets);
}

bool AccountPools::onExecutionReport(const ExecutionReport &report)
{
    Q_UNUSED(report);
    return false;
}

bool AccountPools::onTicketRestore(const QString &clOrdId)
{
    Q_UNUSED(clOrdId);
    return false;
}

void AccountPools::mtValueUpdateByTickets() {}

AccountInfo *AccountPools::getAccountInfo(const QString &login)
{
    Q_UNUSED(login);
    return nullptr;
}

std::vector<Ticket> AccountPools::getTicketInfo() const
{
    return {};
}

// Nullopt says that there is no ticket map for the account, which a caller can tell from a map
// that is merely empty.
std::optional<std::vector<Ticket>> AccountPools::getAccountTickets(const QString &account) const
{
    Q_UNUSED(account);
    return std::nullopt;
}

std::vector<Order> AccountPools::getAccountOrders(const QString &account) const
{
    Q_UNUSED(account);
    return {};
}

void AccountPools::putOrder(const Order &order)
{
    Q_UNUSED(order);
}

} // namespace mds
