#pragma once

#include "ravlen_mds/business/chart/chart_bar.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <vector>

namespace mds {

// One bar of a live bar update: "m" a minute (or grouped) bar, "d" a daily bar; other types
// are carried and ignored.
struct ChartBarUpdItem : ChartBar
{
    QString type;

    bool isMinute() const { return type == QLatin1String("m"); }
    bool isDaily() const { return type == QLatin1String("d"); }
    // {"type", "time", "open", "high", "low", "close", "volume", "timeUtc"} for log lines.
    Json toMap() const;
};

// The server's live bar update of one symbol ({"MT":"ChartBarUpd","BarUpd":{...}}), or the
// items a quote changed.
struct ChartBarUpd
{
    QString symbol;
    int interval = 1;  // minutes, never below 1
    std::vector<ChartBarUpdItem> items;

    // Throws ReadError when a bar holds a value of the wrong kind.
    static ChartBarUpd from(const Json &message);
    Json toMap() const;
    QString toString() const;  // "{sym:<symbol>, bars:<count>}"
};

} // namespace mds
