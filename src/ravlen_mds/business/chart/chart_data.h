#pragma once

#include "ravlen_mds/business/chart/chart_bar.h"
#include "ravlen_mds/business/chart/chart_request.h"

#include <vector>

namespace mds {

// One chart history reply: the request it answers and its bars in the order received.
struct ChartData
{
    ChartRequest request;
    std::vector<ChartBar> bars;

    // Own-server reply: "ChartHisReq" and "ChartDataAry". Throws ReadError on a malformed bar.
    static ChartData from(const Json &message);
    // MetaTrader reply: "ChartHisReq" and "RateInfoAry"; offsetMs brings bar times to UTC.
    static ChartData fromMT(const Json &message, qint64 offsetMs);

    // Exactly one empty bar: the end of the data of a request.
    bool isEndOfReqMark() const;
};

} // namespace mds
