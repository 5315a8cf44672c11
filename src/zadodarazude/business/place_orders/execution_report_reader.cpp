/*
 * Turns a pushed order message into the order events to show. The message's method picks the path:
 * a new request becomes a pending event, while a deletion or update is read from its execution
 * report, with the order taken from the pools where they hold it and completed from the report.
 * The result therefore depends on what the pools hold at the time of the call. The duplicate check
 * is a separate step that remembers feedback in TradeManager.
 */
#include "business/place_orders/execution_report_reader.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/order_pool_lookup.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/execution_all_data.h>

namespace {

using E = ExecEventMsgType;

} // namespace

std::vector<ExecutionReportReader::ReportStep> ExecutionReportReader::reportSteps(const mds::ExecutionAllData &data)
{
    std::vector<ReportStep> steps;
    if (!data.order)
        return steps;
    const mds::Order &info = *data.order;
    QString ticketId = info.tktId.isEmpty() ? info.refTktId : info.tktId;

    // A request still on its way: the pending type picks the event, and with any other type the
    // step is still added, with the event na.
    if (info.method == mds::Method::NEW) {
        ExecEventMsgType event = E::na;
        if (info.execType == mds::ExecType::PendingNew)
            event = E::enter;
        else if (info.execType == mds::ExecType::PendingCancel)
            event = E::cancel;
        else if (info.execType == mds::ExecType::PendingReplace)
            event = E::replace;
        // A replace of a ticket the login does not hold is shown as two steps, first the cancel of
        // the original order and then the replace, both with the same ticket id. If the pools lack
        // the original, the replace stands alone.
        if (event == E::replace && !OrderPoolLookup::holdsTicket(data.login, ticketId))
            if (std::optional<mds::Order> original = OrderPoolLookup::orderOf(info.account, info.origClOrdId))
                steps.push_back({E::cancel, *original, ticketId});
        steps.push_back({event, info, ticketId});
        return steps;
    }
    if (info.method != mds::Method::DEL && info.method != mds::Method::PUT)
        return steps;
    if (!data.report) {
        if (info.method == mds::Method::DEL)
            return steps;
        // An update without a report counts as a finished cancel. The pooled order is preferred
        // and the pushed one stands in when there is none; the ticket id is left empty.
        const QString key = info.clOrdId.isEmpty() ? ticketId : info.clOrdId;
        steps.push_back({E::haveCanceled, OrderPoolLookup::orderOf(info.account, key).value_or(info), QString()});
        return steps;
    }
    const mds::ExecutionReport &report = *data.report;
    // From here on the ticket id is the report's own and no longer the pushed order's.
    ticketId = report.tktId.isEmpty() ? report.refTktId : report.tktId;
    std::optional<mds::Order> pooled =
        OrderPoolLookup::orderOf(report.account, report.clOrdId.isEmpty() ? report.tktId : report.clOrdId);
    // A report under a new client order id B with the original id A still finds the order if the
    // pools hold it under A.
    if (!pooled)
        pooled = OrderPoolLookup::orderOf(report.account, report.origClOrdId);
    mds::Order order = setNewOrder(pooled, report);
    ExecEventMsgType event = E::haveCanceled;
    switch (report.execType) {
    case mds::ExecType::Canceled:
    case mds::ExecType::Replaced:
        event = report.execType == mds::ExecType::Canceled ? E::haveCanceled : E::haveReplaced;
        setReplaceSaveOrder(order, info);
        break;
    case mds::ExecType::Rejected:
        event = E::rejected;
        // A rejection is about the pending replace or cancel request when there is one under this
        // id, so that request takes the place of the order found above.
        if (std::optional<mds::Order> pending = OrderPoolLookup::replaceOrCancelOrderOf(report.account, report.clOrdId))
            order = *pending;
        break;
    case mds::ExecType::Trade:
        event = report.ordStatus == mds::OrderStatus::PartiallyFilled ? E::partFilled : E::filled;
        // When neither side says market, the order is rebuilt from the report alone, so its
        // figures win over the pooled ones: with a pooled price of 1.10 and a reported 1.12, the
        // step shows 1.12.
        if (info.type != mds::OrderType::market && report.ordType != mds::OrderType::market)
            order = setNewOrder(std::nullopt, report);
        break;
    case mds::ExecType::TraceCancel: event = E::cancel; break;
    case mds::ExecType::Allocated: event = E::allocated; break;
    case mds::ExecType::Distributed: event = E::distributed; break;
    case mds::ExecType::Merged: event = E::merged; break;
    default: event = E::haveCanceled; break;
    }
    steps.push_back({event, order, ticketId});
    return steps;
}

mds::Order ExecutionReportReader::setNewOrder(const std::optional<mds::Order> &given,
                                              const mds::ExecutionReport &report)
{
    if (given) {
        mds::Order order = *given;
        // Fills gaps only: a pooled price of 0 takes the report's 1.12, a pooled 1.10 stays, and a
        // zero in the report changes nothing.
        const auto fill = [](double &mine, double theirs) {
            if (mine == 0 && theirs != 0)
                mine = theirs;
        };
        fill(order.px, report.px);
        fill(order.stopPx, report.stopPx);
        fill(order.lastPx, report.lastPx);
        fill(order.lastQty, report.lastQty);
        fill(order.ordQty, report.ordQty);
        fill(order.lvQty, report.lvQty);
        fill(order.avgPx, report.avgPx);
        fill(order.filledQty, report.cumQty);
        return order;
    }
    mds::Order order;
    order.symbolCode = report.symbolCode;
    order.symbol = report.symbol;
    order.account = report.account;
    order.ordUser = report.ordUser;
    order.origOrdUser = report.origOrdUser;
    order.clOrdId = report.clOrdId;
    order.origClOrdId = report.origClOrdId;
    order.tktId = report.tktId;
    order.refTktId = report.refTktId;
    order.tag = report.orderTag;
    order.tagType = report.tagType;
    order.fillSeqNo = report.fillSeqNo;
    order.settDate = report.settDate;
    order.dealCcy = report.dealCcy;
    order.execDst = report.execDst;
    order.execType = report.execType;
    order.status = report.ordStatus;
    order.side = report.side;
    order.type = report.ordType;
    order.tif = report.tif;
    order.time = report.time;
    order.px = report.px;
    order.px2 = report.px2;
    order.stopPx = report.stopPx;
    order.avgPx = report.avgPx;
    order.ordQty = report.ordQty;
    order.lvQty = report.lvQty;
    order.filledQty = report.cumQty;
    order.lastPx = report.lastPx;
    order.lastQty = report.lastQty;
    order.sl = report.sl;
    order.tp = report.tp;
    return order;
}

void ExecutionReportReader::setReplaceSaveOrder(mds::Order &order, const mds::Order &pushed)
{
    // setNewOrder keeps a pooled order's nonzero px and leaves its px2 alone, so a threshold order
    // takes both prices from the pushed order here.
    if (pushed.type == mds::OrderType::threshold) {
        order.px = pushed.px;
        order.px2 = pushed.px2;
    }
}

std::optional<QDateTime> ExecutionReportReader::rejectionTimeOf(const QString &txTime)
{
    QString stamp = txTime.trimmed();
    stamp.remove(QLatin1Char('/'));
    // Only the first dash, the one between date and time, becomes the "T" that the formats below
    // expect.
    if (const int dash = stamp.indexOf(QLatin1Char('-')); dash >= 0)
        stamp.replace(dash, 1, QLatin1Char('T'));
    stamp += QLatin1Char('Z');
    // The extended form with dashes, or the basic form the server's wire times take.
    QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    for (const char *format : {"yyyyMMdd'T'HH:mm:ss.zzz'Z'", "yyyyMMdd'T'HH:mm:ss'Z'", "yyyyMMdd'T'HH:mm'Z'"}) {
        if (time.isValid())
            break;
        time = QDateTime::fromString(stamp, QLatin1String(format));
    }
    if (!time.isValid())
        return std::nullopt;
    // The quoted Z in the formats is matched as plain text and sets no zone. This call relabels
    // the time as UTC without shifting it: 10:20:30 stays 10:20:30.
    time.setTimeSpec(Qt::UTC);
    return time;
}

QString ExecutionReportReader::dedupIdentityOf(const mds::ExecutionAllData &data, const mds::Order &order,
                                               const QString &ticketId)
{
    for (const QString &candidate : {data.report ? data.report->clOrdId : QString(), order.clOrdId,
                                     data.report ? data.report->tktId : QString(), ticketId})
        if (!candidate.isEmpty())
            return candidate;
    // With no id at all, the feedback is told apart by its journal text and quantities alone.
    return {};
}

bool ExecutionReportReader::alreadyHandled(const QString &journal, const mds::ExecutionAllData &data,
                                           const mds::Order &order, const QString &ticketId)
{
    const std::optional<mds::ExecutionReport> &report = data.report;
    Json key = Json::object();
    key["id"] = dedupIdentityOf(data, order, ticketId).toStdString();
    // The quantities keep successive fills of one order apart: 2 filled with 8 left and then 5
    // filled with 5 left give two keys, so the second is not dropped. When both are zero, the id
    // stands alone.
    if (report && (report->cumQty != 0 || report->lvQty != 0)) {
        key["cumQty"] = report->cumQty;
        key["leaveQty"] = report->lvQty;
    }
    TradeManager &trades = TradeManager::instance();
    // The lookup must come before the add, or each feedback would match its own entry and be
    // suppressed.
    if (trades.orderLatestMessageContain(journal, key)) {
        Log::d(QStringLiteral("Order feedback suppressed as a duplicate within %1s: %2 %3")
                   .arg(QStringLiteral("6"), journal, QString::fromStdString(key.dump())));
        return true;
    }
    trades.orderLatestMessageAdd(journal, key);
    return false;
}
