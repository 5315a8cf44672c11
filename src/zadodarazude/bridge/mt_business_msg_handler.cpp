/*
 * Adjusts pushed orders, tickets and executions before or after the common BusinessMsgHandler sees
 * them. Pushed orders with method PUT are written into the account pools first, and the MT4 class
 * also fires ReqConfirmInfo events that it builds itself. Order and ticket messages with isRequest
 * true skip these extra steps. The pools are reached through BusinessManager on each call.
 */
#include "bridge/mt_business_msg_handler.h"

#include "bridge/bridge_handoffs.h"

#include "bridge/business_manager.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/ticket.h>

#include <algorithm>
#include <cmath>

namespace {

// Null while there is no business client, so callers test the result before using it.
mds::AccountPools *pools()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz ? biz->ams() : nullptr;
}

// Empty, non-numeric or overflowing text gives nullopt and not 0, so a bad id cannot pass for a
// real one.
std::optional<qint64> integerOf(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// An order belongs to an open ticket when its clOrdId equals the ticket's tktId. ams must not be
// null; an account without a ticket list counts as having no match.
bool isOpenTicket(mds::AccountPools *ams, const mds::Order &order)
{
    const std::optional<std::vector<mds::Ticket>> tickets = ams->getAccountTickets(order.account);
    if (!tickets)
        return false;
    return std::any_of(tickets->begin(), tickets->end(),
                       [&order](const mds::Ticket &ticket) { return ticket.tktId == order.clOrdId; });
}

} // namespace

bool MTBusinessMsgHandler::_storeModifiedOrders(const std::vector<mds::Order> &orders, bool isRequest)
{
    mds::AccountPools *ams = pools();
    if (isRequest || !ams)
        return false;
    bool modified = false;
    for (const mds::Order &order : orders) {
        if (order.method == mds::Method::PUT) {
            ams->putOrder(order);
            modified = true;
        }
    }
    return modified;
}

void MTBusinessMsgHandler::onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest, bool ordChange,
                                       bool ticketModify)
{
    // ordChange is raised here but not lowered: without a stored modification the caller's value
    // goes on unchanged.
    if (_storeModifiedOrders(orders, isRequest))
        ordChange = true;
    BusinessMsgHandler::onOpenOrder(orders, isRequest, ordChange, ticketModify);
}

// The side adds 0 for buy and 1 otherwise to an even base, so a sell limit gives 2 + 1 = 3.
int Mt4BusinessMsgHandler::_mtCmdFromOrder(const mds::Order &order)
{
    const int sell = order.side == mds::OrderSide::buy ? 0 : 1;
    switch (order.type) {
    case mds::OrderType::market: return sell;
    case mds::OrderType::limit: return 2 + sell;
    case mds::OrderType::stop: return 4 + sell;
    default: return -1;
    }
}

mds::ReqConfirmInfo Mt4BusinessMsgHandler::syntheticReqConfirm(const mds::Order &order, int type)
{
    mds::Trade trade;
    trade.symbol = order.symbol ? order.symbol->code : order.symbolCode;
    trade.type = type;
    const double multiplier = order.symbol ? order.symbol->lotMultiplier : 1;
    // Whole multiples only: a quantity of 350 with multiplier 100 gives 3. A zero multiplier gives
    // 0 instead of a division by zero, and without a symbol the multiplier is 1.
    trade.volume = multiplier == 0 ? 0 : qint64(std::trunc(order.ordQty / multiplier));
    trade.price = order.px;
    trade.sl = order.sl;
    trade.tp = order.tp;
    trade.cmd = _mtCmdFromOrder(order);
    // Stays empty when the id is not a whole number, as does login below.
    trade.order = integerOf(order.clOrdId);
    trade.tif = mds::TimeInForce::na;
    mds::ReqConfirmInfo info;
    info.trade = trade;
    info.login = integerOf(order.account);
    return info;
}

void Mt4BusinessMsgHandler::_emitSyntheticReqConfirm(const mds::Order &order, int type)
{
    mds::businessEventBus().fire(syntheticReqConfirm(order, type));
}

// Does the storing itself, so that each order is in the pools before its event is fired. It
// therefore calls BusinessMsgHandler directly: going through MTBusinessMsgHandler would put the
// same orders a second time.
void Mt4BusinessMsgHandler::onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest, bool ordChange,
                                        bool ticketModify)
{
    mds::AccountPools *ams = pools();
    if (!isRequest && ams) {
        bool modified = false;
        for (const mds::Order &order : orders) {
            if (order.method == mds::Method::PUT) {
                ams->putOrder(order);
                // The same PUT means two things: 202 when the order's id names an open ticket, 203
                // otherwise.
                _emitSyntheticReqConfirm(order, isOpenTicket(ams, order) ? kTicketModify : kOrderModify);
                modified = true;
            } else if (order.method == mds::Method::DEL && order.type != mds::OrderType::market) {
                // Deleted market orders are left out, as they are no cancelled pending orders;
                // onExecutionData deals with market closes.
                _emitSyntheticReqConfirm(order, kOrderCancel);
            }
        }
        if (modified)
            ordChange = true;
    }
    // The modifications are stored above, each before its confirmation.
    BusinessMsgHandler::onOpenOrder(orders, isRequest, ordChange, ticketModify);
}

void Mt4BusinessMsgHandler::onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest)
{
    // Must come first: the list fired below is read from the pools after the base class has
    // handled the push.
    MTBusinessMsgHandler::onTicket(tickets, isRequest);
    if (!isRequest) {
        mds::AccountPools *ams = pools();
        // Without pools an empty list is fired, so listeners hear of the push either way.
        mds::businessEventBus().fire(ams ? ams->getTicketInfo() : std::vector<mds::Ticket>());
        if (OrderMessageHandoff *orders = OrderMessageHandoff::filled())
            orders->ticketListPushed();
    }
}

void Mt4BusinessMsgHandler::onExecutionData(const mds::ExecutionAllData &data)
{
    // Both the execution and its order must say DEL, and the order must be a market one.
    const bool closeAck = data.method == QLatin1String("DEL") && data.order && data.order->method == mds::Method::DEL
                          && data.order->type == mds::OrderType::market;
    if (closeAck) {
        // The pools still hold the ticket: they hear of the close after this handler.
        const std::optional<mds::Ticket> ticket = _ticketOf(data.order->account, data.order->tktId);
        OrderMessageHandoff *orders = OrderMessageHandoff::filled();
        if (ticket && orders)
            orders->ticketCloseAcknowledged(*ticket, data.order->tif);
    } else if (data.method == QLatin1String("PUT") && data.order && data.order->type == mds::OrderType::market) {
        // A changed market order is reported as a ticket modification, 202.
        _emitSyntheticReqConfirm(*data.order, kTicketModify);
    }
    MTBusinessMsgHandler::onExecutionData(data);
}

// Returns a copy, which stays valid when the pools later drop the ticket. An empty id or an
// unknown account gives nullopt.
std::optional<mds::Ticket> Mt4BusinessMsgHandler::_ticketOf(const QString &account, const QString &ticketId)
{
    mds::AccountPools *ams = pools();
    if (!ams || ticketId.isEmpty())
        return std::nullopt;
    const std::optional<std::vector<mds::Ticket>> tickets = ams->getAccountTickets(account);
    if (!tickets)
        return std::nullopt;
    const auto found = std::find_if(tickets->begin(), tickets->end(),
                                    [&ticketId](const mds::Ticket &ticket) { return ticket.tktId == ticketId; });
    return found == tickets->end() ? std::nullopt : std::optional<mds::Ticket>(*found);
}
