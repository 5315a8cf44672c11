#pragma once

#include "business/place_orders/order_notice.h"

#include <ravlen_mds/business/order.h>

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace mds {
struct ExecutionAllData;
struct ExecutionReport;
} // namespace mds

// Reads what the trading server reports of the account's orders: which order events one
// execution report stands for and which order each is about, the time of a cancel/replace
// rejection, and whether the same feedback was handled moments ago. Reads the pools; keeps no
// state of its own (the recent feedback lives in TradeManager). UI thread.
class ExecutionReportReader final
{
public:
    // One order event of a report: the event, the order it is about, the ticket id.
    struct ReportStep
    {
        ExecEventMsgType event;
        mds::Order order;
        QString ticketId;
    };
    // The events of one report, in the order they are shown; none for a report without order
    // information, a deletion without a report or a method that reports nothing.
    static std::vector<ReportStep> reportSteps(const mds::ExecutionAllData &data);

    // The order a report describes: the given one with its zero figures filled from the report,
    // or one built from the report alone.
    static mds::Order setNewOrder(const std::optional<mds::Order> &order, const mds::ExecutionReport &report);
    static void setReplaceSaveOrder(mds::Order &order, const mds::Order &pushed);
    // A rejection's transaction time ("yyyyMMdd-HH:mm:ss.SSS", slashes allowed) as a UTC time.
    static std::optional<QDateTime> rejectionTimeOf(const QString &txTime);

    // The id a feedback is remembered by: the first of the report's client order id, the order's,
    // the report's ticket id and the given ticket id that is not empty.
    static QString dedupIdentityOf(const mds::ExecutionAllData &data, const mds::Order &order,
                                   const QString &ticketId);
    // True when the same journal text of the same order (and, for a report with quantities,
    // the same fill state) was handled moments ago; otherwise it is remembered and false.
    static bool alreadyHandled(const QString &journal, const mds::ExecutionAllData &data, const mds::Order &order,
                               const QString &ticketId);
};
