#pragma once

#include "business/place_orders/place_orders_msg_manager.h"

// The MetaTrader bridges: only POST reports speak, a refused request the bridge echoes gets the
// bridge's own failure notice, times are the server's wall clock, and no ticket action word is
// shown.
class MTPlaceOrdersMsgManager : public PlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 5; }
    bool _shouldSkipExecutionData(const mds::ExecutionAllData &data) const override;
    bool _handleOrdRejectEarlyReturn(const mds::HalvexErrInfo &error, const mds::ReqConfirmInfo *reqInfo) const override;
    QDateTime noticeTimeFromReport(const QDateTime &serverStamp, int offsetMinutes) const override;
    bool showsTicketAction() const override { return false; }
};
