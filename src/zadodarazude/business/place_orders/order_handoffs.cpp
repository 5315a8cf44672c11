/*
 * Passes what the bridge reports about orders on to the parts of order entry that act on it.
 * Reports and rejects need the manager made by clientSetUp and are dropped before that call. Bulk
 * notices, ticket close acknowledgements and the end of an order request go through functions that
 * need no manager, and snapshot events go to the shared pending order registry.
 */
#include "business/place_orders/order_handoffs.h"

#include "business/place_orders/order_common_function.h"
#include "business/place_orders/pending_order_registry.h"
#include "business/place_orders/place_orders_msg_manager.h"

PlaceOrdersOrderMessages::PlaceOrdersOrderMessages() = default;

// Defined here because destroying the manager needs its complete type, which the header only
// declares.
PlaceOrdersOrderMessages::~PlaceOrdersOrderMessages() = default;

void PlaceOrdersOrderMessages::clientSetUp(int protocol)
{
    // The assignment destroys the manager of the previous set-up, so a pointer taken earlier from
    // manager() is no longer valid.
    _manager = createPlaceOrdersMsgHandler(protocol);
}

void PlaceOrdersOrderMessages::clientCleared()
{
    if (_manager)
        _manager->clear();
    // No answer of the ended session will end its order request.
    PlaceOrdersMsgManager::stopOrderRequest();
}

void PlaceOrdersOrderMessages::ticketListPushed()
{
    PlaceOrdersMsgManager::stopOrderRequest();
}

void PlaceOrdersOrderMessages::ticketCloseAcknowledged(const mds::Ticket &ticket, mds::TimeInForce tif)
{
    OrderCommonFunction::mtMsgTicketClose(ticket, tif);
}

void PlaceOrdersOrderMessages::executionReport(const mds::ExecutionAllData &data)
{
    if (_manager)
        _manager->_onExecutionDataHandle(data);
}

void PlaceOrdersOrderMessages::orderReject(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                                           const mds::ReqConfirmInfo *reqInfo)
{
    if (_manager)
        _manager->_onExecutionOrdRejectData(error, rejInfo, reqInfo);
}

void PlaceOrdersOrderMessages::bulkCloseNotice(const mds::BulkCloseMarker &marker)
{
    PlaceOrdersMsgManager::toastBulkCloseMsg(marker);
}

void PlaceOrdersOrderMessages::bulkCancelNotice(const QString &messageId, const QDateTime &time,
                                                const QStringList &orderIds, const QString &scope)
{
    PlaceOrdersMsgManager::toastBulkCancelMsg(messageId, time, orderIds, scope);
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
