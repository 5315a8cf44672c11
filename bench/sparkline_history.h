#pragma once

#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"

#include <QDateTime>

// Answers one sparkline history query as the server does: a day of hourly bars ending at the
// query's end, each bar's prices closeAt(hours back), then the mark that ends the answer.
template <class CloseAt>
void answerDayOfHistory(MarketWatchSparklineDataManager &manager, const mds::ChartRequest &request, CloseAt closeAt)
{
    constexpr qint64 kHourMs = MarketWatchSparklineDataManager::kHourMs;
    mds::ChartData data;
    data.request = request;
    const qint64 end = request.endTime.toMSecsSinceEpoch();
    for (int h = 23; h >= 0; --h) {
        mds::ChartBar bar;
        bar.time = QDateTime::fromMSecsSinceEpoch((end / kHourMs - h) * kHourMs, Qt::UTC);
        bar.open = bar.high = bar.low = bar.close = closeAt(h);
        data.bars.push_back(bar);
    }
    manager._onHistory(data);
    mds::ChartData mark;
    mark.request = request;
    mark.bars.push_back(mds::ChartBar());
    manager._onHistory(mark);
}
