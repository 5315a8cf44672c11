#pragma once

#include "business/books/trade_event_type.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/server_info.h>

#include <QString>

#include <array>

namespace mds {
struct ExecutionReport;
} // namespace mds

// The derived texts of one execution report, in English and never translated: the kind of trade
// event, the action text with prices, stop loss and take profit, the id shown, the destination
// with the time in force, the side shown and the whole message line. The trade messages are built
// from them. Every member is read-only and computed afresh from the report; the report must
// outlive this view. The server's execution mode (position or ticket booking) is the session's,
// handed in by the caller.
class ExecutionReportExtend final
{
public:
    ExecutionReportExtend(const mds::ExecutionReport &report, mds::ExecutionMode executionMode);
    // The view keeps a reference: a temporary report would be gone before the first read.
    ExecutionReportExtend(mds::ExecutionReport &&, mds::ExecutionMode) = delete;

    struct TradeInfo
    {
        TradeEventType event = TradeEventType::na;
        QString text;
        // False: the trade messages leave the report out.
        bool include = true;

        friend bool operator==(const TradeInfo &, const TradeInfo &) = default;
    };

    // New stop loss, new take profit, old stop loss, old take profit of a ticket report. A pair
    // that is exactly (0, 0) is taken from the prices of its order instead: a ticket's stop loss
    // and take profit are the two prices of its closing threshold order.
    using SlTp = std::array<double, 4>;

    TradeInfo tradeInfoTuple() const;
    SlTp _ticketActionSLTP() const;
    // The event moved money: filled, distributed, allocated or merged.
    bool _dealt() const;
    QString orderActionPriceDesc() const;
    QString orderActionMessage() const;
    // The text of tradeInfoTuple(); empty for a report that is not on a ticket.
    QString ticketActionMessage() const;
    mds::OrderSide displaySide() const;
    // "Order#" and the order id when the server books by position, else "Ticket#" and the ticket id.
    QString fullId() const;
    // "on " and the destination with the time in force; empty for a merge.
    QString execFullDst() const;
    // The whole message line: symbol, action text, destination and, for rejects, the error.
    QString lastMsg() const;

    // The decimals of every price in these texts: the symbol's, but at least 2.
    int priceDecimals() const;

private:
    bool isTicketReport() const;
    bool isRejected() const;
    // The pieces of the texts, with the event worked out once per property.
    QString price(double value) const;
    QString targetText(double stopLoss, double takeProfit) const;
    QString changeText(double oldStopLoss, double oldTakeProfit, double stopLoss, double takeProfit) const;
    QString fillText() const;
    QString pendingText() const;
    TradeInfo ticketTradeInfo() const;
    QString orderActionPriceDesc(TradeEventType event) const;
    QString orderActionMessage(TradeEventType event) const;
    QString execFullDst(TradeEventType event) const;

    const mds::ExecutionReport &_report;
    mds::ExecutionMode _executionMode;
};
