#pragma once

#include "ravlen_mds/business/biz_msg_handler.h"

#include <QString>

#include <optional>
#include <vector>

namespace mds {

class HalvexClientAPI;
class MarketDataService;
class SymbolDict;
struct NetTicket;

// What an open-order callback changed: the working orders, and a ticket's stop loss or take
// profit (the account's tickets are then republished).
struct OrderChange
{
    bool ordChange = false;
    bool ticketModify = false;
    friend bool operator==(const OrderChange &, const OrderChange &) = default;
};

// What the service core needs of the account, position and order pools. The pools
// library implements it (RavlenAMS); the service core never names that class, which keeps
// the libraries' dependencies one way.
//
// The dispatcher feeds the pools through the BizMsgHandler callbacks onAccountInfo,
// onMarketData, onNetPosition and onTicket before the application's handler sees the same
// data. A pushed account record (isRequest false) is the pools' own object from
// getAccountInfo, written into by the dispatcher, or a new one when the pools have none.
class AccountPools : public BizMsgHandler
{
public:
    virtual void setSymDict(SymbolDict *dict) = 0;
    virtual void setApi(HalvexClientAPI *api) = 0;
    virtual void setMDS(MarketDataService *mds) = 0;
    virtual void reset(bool resetAccount = true, bool disposeAssetDef = true) = 0;

    // The pools' answer to open orders replaces the application's callback of the same name,
    // which the dispatcher calls afterwards with this result.
    virtual OrderChange onOpenOrder(const std::vector<Order> &orders, bool isRequest = true);
    // Accepted and not kept: the pools hold no net tickets.
    virtual void onNetTicket(const std::vector<NetTicket> &tickets);
    // True when the working orders changed.
    virtual bool onExecutionReport(const ExecutionReport &report);
    // A rejected stop-loss/take-profit change of a ticket is rolled back; true when it was.
    virtual bool onTicketRestore(const QString &clOrdId);
    // MetaTrader: rebuilds every position from its tickets as they stand.
    virtual void mtValueUpdateByTickets();

    // The pools' own account record, or null; the dispatcher writes pushed values into it.
    virtual AccountInfo *getAccountInfo(const QString &login);
    // Copies of every ticket of every account.
    virtual std::vector<Ticket> getTicketInfo() const;
    // Copies of the account's tickets; none when the pools have no ticket map for it.
    virtual std::optional<std::vector<Ticket>> getAccountTickets(const QString &account) const;
    // Copies of the account's working orders, in the order they arrived.
    virtual std::vector<Order> getAccountOrders(const QString &account) const;
    // Keeps a copy of the order under its account and client order id as it stands,
    // replacing what was there (the MetaTrader 4 bridge pushes modified orders whole).
    virtual void putOrder(const Order &order);
};

} // namespace mds
