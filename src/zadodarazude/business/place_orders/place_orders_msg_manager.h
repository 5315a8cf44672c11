#pragma once

#include "business/place_orders/order_notice.h"

#include <ravlen_mds/business/order.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace mds {
struct BulkCloseMarker;
struct ExecutionAllData;
struct HalvexErrInfo;
struct HalvexOrdRejInfo;
struct ReqConfirmInfo;
} // namespace mds

// What the trading server reports of the account's orders, turned into what the user sees: the
// pending request settled, the order-in-progress state ended, the report read as order events
// (ExecutionReportReader), then for each event its texts (OrderNoticeTexts), the check against
// the feedback handled moments ago, and the toast, trade message and sound
// (OrderFeedbackPresenter). This one speaks for the platform's own server; the MetaTrader
// bridges' variants change what the overridable members say. The order-message receiver keeps
// the one of the signed-in server kind (PlaceOrdersOrderMessages). UI thread.
class PlaceOrdersMsgManager
{
public:
    virtual ~PlaceOrdersMsgManager() = default;

    virtual int serverKind() const { return 0; }
    // The sign-out: what is kept of the account's pending orders goes.
    void clear();

    // ---- execution-report handling
    void _onExecutionDataHandle(const mds::ExecutionAllData &data);
    void _onExecutionOrdRejectData(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejection,
                                   const mds::ReqConfirmInfo *reqInfo);
    // Ends the order-in-progress state.
    static void stopOrderRequest();

    // ---- order feedback
    // Builds and shows the feedback of one event, as this server kind tells it.
    void toastOrderMsg(ExecEventMsgType event, mds::Order order, const mds::ExecutionAllData &data,
                       const QString &ticketId, const std::optional<QString> &errMsg = std::nullopt,
                       const std::optional<QString> &reason = std::nullopt) const;
    static void toastBulkCloseMsg(const mds::BulkCloseMarker &marker);
    static void toastBulkCancelMsg(const QString &id, const QDateTime &time, const QStringList &orderIds,
                                   const QString &scope);

    // ---- what the variants change
    virtual bool _shouldSkipExecutionData(const mds::ExecutionAllData &data) const;
    virtual bool _handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo *reqInfo) const;
    virtual QDateTime noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const;
    virtual bool showsTicketAction() const { return true; }
};

// 4 gives the MetaTrader 4 manager, below 1 the own-server one, anything else MetaTrader 5.
std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol);
