#pragma once

#include "bridge/bridge_handoffs.h"

#include <memory>

class PlaceOrdersMsgManager;

// Order entry's side of the bridge's hand-overs. It owns the order-message manager of the
// server kind last set up: made when a service client is set up, told of the sign-out, kept
// until the next set-up. Reports and rejects go to it (none before the first set-up: not
// handled), bulk markers to the bulk notices.
class PlaceOrdersOrderMessages final : public OrderMessageHandoff
{
public:
    PlaceOrdersOrderMessages();
    ~PlaceOrdersOrderMessages() override;

    // The manager of the server kind last set up; none before the first set-up.
    const PlaceOrdersMsgManager *manager() const { return _manager.get(); }

    void clientSetUp(int protocol) override;
    void clientCleared() override;
    void executionReport(const mds::ExecutionAllData &data) override;
    void orderReject(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rejInfo,
                     const mds::ReqConfirmInfo *reqInfo) override;
    void ticketListPushed() override;
    void ticketCloseAcknowledged(const mds::Ticket &ticket, mds::TimeInForce tif) override;
    void bulkCloseNotice(const mds::BulkCloseMarker &marker) override;
    void bulkCancelNotice(const QString &messageId, const QDateTime &time, const QStringList &orderIds,
                          const QString &scope) override;

private:
    std::unique_ptr<PlaceOrdersMsgManager> _manager;
};

// The pending order registry fed by the order requests' results and the books' snapshots.
class PlaceOrdersPendingOrders final : public PendingOrdersHandoff
{
public:
    void requestAnswered(const mds::RequestResult &result) override;
    void snapshotRequested() override;
    void snapshotArrived() override;
};
