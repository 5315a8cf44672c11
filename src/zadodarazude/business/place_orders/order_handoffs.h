#pragma once

#include "bridge/bridge_handoffs.h"

// Order entry's side of the bridge's hand-overs: reports and rejects go to the order-message
// manager of the current service client (none: not handled), bulk markers to the bulk notices.
class PlaceOrdersOrderMessages final : public OrderMessageHandoff
{
public:
    void executionReport(const mds::ExecutionAllData &data) override;
    void orderReject(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                     const mds::ReqConfirmInfo *reqInfo) override;
    void bulkCloseNotice(const mds::BulkCloseMarker &marker) override;
    void bulkCancelNotice(const QString &messageId, const QDateTime &time, const QStringList &orderIds,
                          const QString &scope) override;
};

// The pending order registry fed by the order requests' results and the books' snapshots.
class PlaceOrdersPendingOrders final : public PendingOrdersHandoff
{
public:
    void requestAnswered(const mds::RequestResult &result) override;
    void snapshotRequested() override;
    void snapshotArrived() override;
};
