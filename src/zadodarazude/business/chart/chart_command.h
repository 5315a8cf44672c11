#pragma once

#include <QSet>

namespace mds {
struct ChartRequest;
}

// Chart history requests issued on behalf of the market-watch sparklines. Their replies go to
// the market watch, not to the chart page. UI thread.
class ChartCommand final
{
public:
    ChartCommand() = delete;

    static void registerMarketWatchRequest(qint64 reqId) { ids().insert(reqId); }
    static void unregisterMarketWatchRequest(qint64 reqId) { ids().remove(reqId); }
    static bool isMarketWatchHistoryRequest(const mds::ChartRequest *request);

private:
    static QSet<qint64> &ids();
};
