/*
 * Turns the server's execution reports, rejections and bulk results into notices, sounds and
 * records for the signed-in account. Reports and rejections first settle their entry in the shared
 * pending registry, then end the wait for the request, and only then lead to feedback. Both paths
 * meet in toastOrderMsg, which has the text built, drops repeats, and presents and records the
 * rest. Bulk results go straight to the presenter. A factory picks the handler for the server's
 * protocol.
 */
#include "business/place_orders/place_orders_msg_manager.h"

#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/execution_report_reader.h"
#include "business/place_orders/mt4_place_orders_msg_manager.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_feedback_presenter.h"
#include "business/place_orders/order_notice_texts.h"
#include "business/place_orders/order_pool_lookup.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_session.h"
#include "bridge/business_events.h"
#include "foundation/utils/log.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/util/clock.h>

namespace {

using E = ExecEventMsgType;

// Read afresh at each call, so a change of account counts at once. Without a session it is empty,
// which matches no report that names a login.
QString signedInAccount()
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session ? session->current().account : QString();
}

// No session means no notices.
bool canUpdate()
{
    const PlaceOrdersSession *session = PlaceOrdersSession::filled();
    return session && session->canUpdate();
}

} // namespace

// 4 gives the MT4 handler, 0 and below the base class, and everything else, such as 1 or 5, the MT
// handler. The caller owns the result.
std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol)
{
    if (protocol == 4)
        return std::make_unique<Mt4PlaceOrdersMsgManager>();
    if (protocol < 1)
        return std::make_unique<PlaceOrdersMsgManager>();
    return std::make_unique<MTPlaceOrdersMsgManager>();
}

// ---- the variants

void PlaceOrdersMsgManager::clear()
{
    // The pending orders live in a registry shared by the application, so this empties it for
    // every handler.
    PendingOrderRegistry::instance().clear();
}

bool PlaceOrdersMsgManager::_shouldSkipExecutionData(const mds::ExecutionAllData &data) const
{
    // A report carrying error information gives no notice here, though it has already settled its
    // pending order and ended the wait.
    return data.errInfo.has_value();
}

bool PlaceOrdersMsgManager::_handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &, const mds::ReqConfirmInfo *) const
{
    // False lets the rejection go on to its notice; true would end it there, after the wait has
    // been stopped.
    return false;
}

QDateTime PlaceOrdersMsgManager::noticeTimeFromReport(const QDateTime &serverStamp, int) const
{
    // The same instant expressed in UTC; the second argument plays no part here.
    return serverStamp.toUTC();
}

// ---- execution reports

void PlaceOrdersMsgManager::stopOrderRequest()
{
    // The flag, the overlay and the timer belong to one wait and are ended together, so that no
    // timer is left running for a request already answered.
    TradeManager::instance().isRequestingOrder = false;
    OrderCommonFunction::dismissLoading();
    OrderCommonFunction::stopRequestOrderTimer();
}

void PlaceOrdersMsgManager::_onExecutionDataHandle(const mds::ExecutionAllData &data)
{
    // Comes before the account test, so reports of other accounts reach the registry too.
    PendingOrderRegistry::instance().resolveByExecution(data);
    // The empty test keeps a report without a login from matching the empty account of a missing
    // session.
    const bool own = !data.login.isEmpty() && data.login == signedInAccount();
    if (own)
        stopOrderRequest();
    // Placed after the wait has ended: a session that may not update loses the notice but is not
    // left with a loading overlay.
    if (!canUpdate() || !own || _shouldSkipExecutionData(data))
        return;
    // One report can stand for several events, each shown in the order the reader lists them.
    for (const ExecutionReportReader::ReportStep &step : ExecutionReportReader::reportSteps(data))
        toastOrderMsg(step.event, step.order, data, step.ticketId);
}

void PlaceOrdersMsgManager::_onExecutionOrdRejectData(const mds::HalvexErrInfo &error,
                                                         const mds::HalvexOrdRejInfo *rejection,
                                                         const mds::ReqConfirmInfo *reqInfo)
{
    PendingOrderRegistry::instance().resolveByRejection(rejection);
    // Being own implies that rejection is not null, which the dereferences after the next return
    // rely on.
    const bool own = rejection && rejection->acct == signedInAccount();
    if (own)
        stopOrderRequest();
    if (!canUpdate() || !own)
        return;
    if (_handleOrdRejectEarlyReturn(error, reqInfo))
        return;
    const QString description = error.descInfo();
    const std::optional<QString> reason = OrderNoticeAdapter::reasonOf(&error);
    ExecEventMsgType event = E::rejectCancel;
    QString text;
    // "1" answers a cancel and "2" a replace. Any other value, or none, keeps the cancel event but
    // shows the rejection's own reason as text.
    const QString respTo = rejection->cxlRejRespTo.value_or(QString());
    if (respTo == QLatin1String("1")) {
        text = QStringLiteral("Cancel request rejected:") + description;
    } else if (respTo == QLatin1String("2")) {
        event = E::rejectReplace;
        text = QStringLiteral("Cancel replace request rejected:") + description;
    } else {
        text = rejection->cxlRejRsn.value_or(QString());
    }
    const std::optional<QDateTime> stamp = ExecutionReportReader::rejectionTimeOf(rejection->txTime);
    // Left invalid when the rejection has no readable time; each use below tests for that.
    const QDateTime time = stamp.value_or(QDateTime());

    std::optional<mds::Order> order = OrderPoolLookup::replaceOrCancelOrderOf(rejection->acct, rejection->clOrdId);
    if (!order) {
        Log::d(QStringLiteral("[MTNOTICE] cancel rejected, original order not found: ") + text);
        // Without the original order there is nothing to build feedback from, so a plain toast is
        // all: no sound and no record. The current time fills in for a missing stamp.
        UIUtils::showToast(OrderNoticeTexts::noticeTextFor(
            QString(), time.isValid() ? time : mds::Clock::instance().nowUtc(), event, false, mds::OrderTagType::na,
            mds::OrderType::na, text, reason, TicketActionType::na, QString()));
        return;
    }
    // The order's own ticket comes first, the referenced one only when that is empty.
    const QString ticketId = order->tktId.isEmpty() ? order->refTktId : order->tktId;
    // A stand-alone data set without a report. The login must be filled in, or toastOrderMsg would
    // drop the feedback as another account's.
    mds::ExecutionAllData data;
    data.login = rejection->acct;
    mds::Order copy = *order;
    copy.time = time.isValid() ? time : QDateTime(QDate(0, 1, 1), QTime(0, 0), Qt::UTC);
    data.order = copy;
    // The event chosen above is used only while the ticket is still held. Otherwise two notices
    // follow, a refused cancel and a refused entry.
    if (OrderPoolLookup::holdsTicket(rejection->acct, ticketId)) {
        toastOrderMsg(event, copy, data, ticketId, description, reason);
    } else {
        toastOrderMsg(E::rejectCancel, copy, data, ticketId, description, reason);
        toastOrderMsg(E::rejectEnter, copy, data, ticketId, description, reason);
    }
}

// ---- order feedback

void PlaceOrdersMsgManager::toastOrderMsg(ExecEventMsgType event, mds::Order order, const mds::ExecutionAllData &data,
                                          const QString &ticketId, const std::optional<QString> &errMsg,
                                          const std::optional<QString> &reason) const
{
    // Nothing comes back for an event that has no feedback, and then nothing below happens. The
    // order is moved in, so later lines read feedback.order.
    const std::optional<OrderFeedback> built =
        OrderNoticeTexts::feedbackOf(this, event, std::move(order), data, ticketId, errMsg, reason);
    if (!built)
        return;
    const OrderFeedback &feedback = *built;
    const std::optional<mds::ExecutionReport> &report = data.report;
    // Fired ahead of the account and repeat tests, so listeners hear of the change even when no
    // notice is shown.
    if (feedback.ticketModified)
        mds::businessEventBus().fire(TicketModifyAction{1, ticketId});
    // Only the signed-in account's feedback goes further.
    if (data.login != signedInAccount())
        return;
    // The same feedback shown moments ago is not shown again.
    if (ExecutionReportReader::alreadyHandled(feedback.journal, data, feedback.order, ticketId))
        return;

    // The order type is known only from a report; feedback for a refused cancel or replace has
    // none.
    OrderFeedbackPresenter::toastTopMsg(feedback.notice, event == E::partFilled || event == E::filled,
                                        report ? std::optional<mds::OrderType>(report->ordType) : std::nullopt,
                                        feedback.shownAction, feedback.stopLoss, feedback.takeProfit);
    // The recorded error text is the one passed in, else the report's description, else empty.
    OrderFeedbackPresenter::recordTradeMessage(
        feedback, data.login,
        errMsg ? *errMsg : (report ? report->errInfo.desc.value_or(QString()) : QString()));
    // The sound. A report of a rejected order fails as a refused cancel or replace does.
    if (errMsg || event != E::rejected)
        OrderFeedbackPresenter::_playSound(errMsg);
    else
        OrderFeedbackPresenter::_playSound(feedback.journal);
}

void PlaceOrdersMsgManager::toastBulkCloseMsg(const mds::BulkCloseMarker &marker)
{
    // Shown as a close, not as a fill, and without an order type. Unlike order feedback it passes
    // no repeat test here and is not recorded.
    OrderFeedbackPresenter::toastTopMsg(OrderNoticeTexts::bulkCloseTextOf(marker), false, std::nullopt,
                                        TicketActionType::close);
}

void PlaceOrdersMsgManager::toastBulkCancelMsg(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                               const QString &scope)
{
    // Leaves the fill flag, order type and action at the presenter's defaults.
    OrderFeedbackPresenter::toastTopMsg(OrderNoticeTexts::bulkCancelTextOf(id, time, orderIds, scope));
}
