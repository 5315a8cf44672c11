#pragma once

#include "bridge/business_msg_handler.h"

#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/business/ticket.h>

#include <optional>

class MTBusinessMsgHandler : public BusinessMsgHandler
{
public:
    int serverKind() const override { return 5; }

    // The order pool keeps a held order when a record of the same symbol repeats it, so a
    // bridge's changed order (method PUT) would leave the old price and stops in the books.
    void onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest = true, bool ordChange = true,
                     bool ticketModify = false) override;

protected:
    // Puts a pushed change's modified orders into the pools; whether there was one.
    static bool _storeModifiedOrders(const std::vector<mds::Order> &orders, bool isRequest);
};

// MT4 bridges send no confirmation of modifications and cancellations; the book screens learn of
// them from confirmations made here out of the order and execution pushes.
class Mt4BusinessMsgHandler final : public MTBusinessMsgHandler
{
public:
    static constexpr int kTicketModify = 202;
    static constexpr int kOrderModify = 203;
    static constexpr int kOrderCancel = 204;

    int serverKind() const override { return 4; }

    void onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest = true, bool ordChange = true,
                     bool ticketModify = false) override;
    void onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest = true) override;
    void onExecutionData(const mds::ExecutionAllData &data) override;

    // Market 0/1, limit 2/3, stop 4/5 (buy/sell); -1 for other order types.
    static int _mtCmdFromOrder(const mds::Order &order);
    static mds::ReqConfirmInfo syntheticReqConfirm(const mds::Order &order, int type);
    void _emitSyntheticReqConfirm(const mds::Order &order, int type);

private:
    // A copy of the account's ticket as the pools hold it now.
    static std::optional<mds::Ticket> _ticketOf(const QString &account, const QString &ticketId);
};
