#pragma once

#include "ravlen_mds/util/json.h"
#include "ravlen_mds/util/util.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace mds {

// A chart history query and its two request texts (own server, MetaTrader bridge).
struct ChartRequest
{
    ChartRequest() = default;
    ChartRequest(qint64 reqId, QString sym, ChartType type, int days, std::optional<QDateTime> startTime,
                 QDateTime endTime, int groupSize, QString interval);

    qint64 reqId = 0;
    QString sym;
    ChartType type = ChartType::na;
    int days = 0;
    std::optional<QDateTime> startTime;
    QDateTime endTime;
    int groupSize = 1;       // minutes per bar (minute requests) or days per bar (daily requests)
    QString interval;        // "1" ... "240", "1D", "1W", "1M"; empty when not given
    std::optional<bool> hasMore;
    bool subsBarUpdate = false;  // "subs_bar_update": the server feeds live bars for this request
    qint64 refOffset = 0;

    QString toString() const;
    QString toMTString(bool withEnd) const;

    // Reads the "ChartHisReq" object echoed in a reply; a missing or null map gives the
    // request of an unknown query (end time now).
    static ChartRequest from(const Json &map);

    // Same query: id, symbol, kind, days, group size and interval.
    bool sameRequest(const ChartRequest *other) const;
    bool sameRequest(const ChartRequest &other) const { return sameRequest(&other); }
};

} // namespace mds
