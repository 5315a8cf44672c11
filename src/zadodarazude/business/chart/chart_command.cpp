#include "business/chart/chart_command.h"

#include <ravlen_mds/business/chart/chart_request.h>

QSet<qint64> &ChartCommand::ids()
{
    static QSet<qint64> registered;
    return registered;
}

bool ChartCommand::isMarketWatchHistoryRequest(const mds::ChartRequest *request)
{
    return request && ids().contains(request->reqId);
}
