/*
 * Looks a request's reqId up in the marked set; a null request counts as not marked.
 */
#include "bridge/market_watch_history_requests.h"

#include <ravlen_mds/business/chart/chart_request.h>

MarketWatchHistoryRequests &MarketWatchHistoryRequests::instance()
{
    static MarketWatchHistoryRequests requests;
    return requests;
}

bool MarketWatchHistoryRequests::contains(const mds::ChartRequest *request) const
{
    return request && _ids.contains(request->reqId);
}
