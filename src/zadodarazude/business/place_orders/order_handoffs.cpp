#include "business/place_orders/order_handoffs.h"

#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "bridge/business_manager.h"

namespace {

OwnPlaceOrdersMsgManager *manager()
{
    return dynamic_cast<OwnPlaceOrdersMsgManager *>(BusinessManager::instance().placeOrdersMsgManager());
}

} // namespace

void PlaceOrdersOrderMessages::executionReport(const mds::ExecutionAllData &data)
{
    if (OwnPlaceOrdersMsgManager *m = manager())
        m->_onExecutionDataHandle(data);
}

void PlaceOrdersOrderMessages::orderReject(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                                           const mds::ReqConfirmInfo *reqInfo)
{
    if (OwnPlaceOrdersMsgManager *m = manager())
        m->_onExecutionOrdRejectData(error, rejInfo, reqInfo);
}

void PlaceOrdersOrderMessages::bulkCloseNotice(const mds::BulkCloseMarker &marker)
{
    OwnPlaceOrdersMsgManager::toastBulkCloseMsg(marker);
}

void PlaceOrdersOrderMessages::bulkCancelNotice(const QString &messageId, const QDateTime &time,
                                                const QStringList &orderIds, const QString &scope)
{
    OwnPlaceOrdersMsgManager::toastBulkCancelMsg(messageId, time, orderIds, scope);
}

void PlaceOrdersPendingOrders::requestAnswered(const mds::RequestResult &result)
{
    PendingOrderRegistry::instance().onAck(&result);
}

void PlaceOrdersPendingOrders::snapshotRequested()
{
    PendingOrderRegistry::instance().markSnapshotRequested();
}

void PlaceOrdersPendingOrders::snapshotArrived()
{
    PendingOrderRegistry::instance().reconcileWithSnapshot();
}
