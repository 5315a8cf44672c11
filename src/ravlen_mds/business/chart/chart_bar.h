#pragma once

#include "ravlen_mds/util/json.h"

#include <QDateTime>

namespace mds {

// One OHLC bar of chart history or of the live bar engine; a plain value.
struct ChartBar
{
    ChartBar();

    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
    QDateTime time;  // UTC, millisecond precision; Util::utc0() means no time

    // Own-server bar: "t" is "yyyy-MM-dd HH:mm:ss[.SSS]" in UTC. Throws ReadError on a value of the
    // wrong kind or a long enough "t" whose date or time positions are not digits.
    static ChartBar from(const Json &map);
    // MetaTrader bar: "t" counts seconds on the server's clock; offsetMs brings it to UTC.
    static ChartBar fromMT(const Json &map, qint64 offsetMs);

    Json toJson() const;  // {"time": ms since 1970, "open", "high", "low", "close", "volume"}
    Json toMap() const { return toJson(); }
    bool equals(const ChartBar &other) const;
    // No time (year 0) and every value within 1e-14 of zero.
    bool isEmpty() const;
};

} // namespace mds
