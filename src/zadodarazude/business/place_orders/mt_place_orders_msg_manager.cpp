#include "business/place_orders/mt_place_orders_msg_manager.h"

#include "business/place_orders/order_feedback_presenter.h"
#include "business/place_orders/order_notice_texts.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/req_confirm_info.h>

bool MTPlaceOrdersMsgManager::_shouldSkipExecutionData(const mds::ExecutionAllData &data) const
{
    return data.method != QLatin1String("POST");
}

bool MTPlaceOrdersMsgManager::_handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &error,
                                                          const mds::ReqConfirmInfo *reqInfo) const
{
    if (!reqInfo)
        return false;
    mtMsgTicketRejectRequest(error, *reqInfo);
    return true;
}

QDateTime MTPlaceOrdersMsgManager::noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const
{
    return NoticeTime::fromServerWallClock(serverStamp, offsetMinutes).instant;
}

void MTPlaceOrdersMsgManager::mtMsgTicketRejectRequest(const mds::HalvexErrInfo &error,
                                                       const mds::ReqConfirmInfo &request)
{
    const std::optional<OrderNotice> notice = OrderNoticeTexts::rejectedOpenRequestOf(error, request);
    if (!notice)
        return;
    const QString errorText = mds::HalvexErrInfo::_getErrInfo(error.desc, error.hint);
    Log::i(QStringLiteral("[MTNOTICE] ") + toString(notice->action) + QLatin1Char('/')
           + toString(NoticeOutcome::failed) + QStringLiteral("  ") + notice->sym.value_or(QString())
           + QStringLiteral(" rejected: ") + errorText + QStringLiteral(" (code ") + QString::number(error.code)
           + (error.noErrInfo ? QStringLiteral(", no ErrInfo") : QString()) + QLatin1Char(')'));
    // A notice of no fill: only the order entry message setting holds it back.
    OrderFeedbackPresenter::toastTopMsg(OrderNoticeTexts::rendered(*notice));
}
