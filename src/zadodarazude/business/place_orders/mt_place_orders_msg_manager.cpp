/*
 * Answers three bridge-specific questions about an order message: whether a report is passed over,
 * whether a refusal is dealt with here, and which instant a server stamp stands for.
 */
#include "business/place_orders/mt_place_orders_msg_manager.h"

#include "business/place_orders/order_common_function.h"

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
    // Without the echoed request there is nothing to build a notice from, so false leaves the
    // refusal to the caller.
    if (!reqInfo)
        return false;
    // True follows even when the helper finds no matching ticket or order and shows nothing.
    OrderCommonFunction::mtMsgTicketRejectRequest(error, *reqInfo);
    return true;
}

QDateTime MTPlaceOrdersMsgManager::noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const
{
    return NoticeTime::fromServerWallClock(serverStamp, offsetMinutes).instant;
}
