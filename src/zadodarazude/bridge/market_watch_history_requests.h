#pragma once

#include <QSet>
#include <QtGlobal>

namespace mds {
struct ChartRequest;
}

// The chart history requests sent for the market watch's sparklines: their replies go to the
// market watch, every other history reply to the chart panes. The chart's commands mark a
// request when they send it and forget them all when they are cleared. UI thread.
class MarketWatchHistoryRequests final
{
public:
    static MarketWatchHistoryRequests &instance();

    void mark(qint64 reqId) { _ids.insert(reqId); }
    bool contains(const mds::ChartRequest *request) const;
    void clear() { _ids.clear(); }

private:
    QSet<qint64> _ids;
};
