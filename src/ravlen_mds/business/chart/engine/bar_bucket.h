#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace mds {

// Time-bucket arithmetic of live bars on milliseconds since 1970-01-01T00:00:00Z, UTC only.
// Remainders are non-negative, so buckets before 1970 stay aligned.
struct BarBucket
{
    static constexpr qint64 kMinuteMs = 60000;
    static constexpr qint64 kDayMs = 86400000;

    static qint64 minuteOf(qint64 t);
    static qint64 dayLabelOf(qint64 t);
    // n-minute buckets restart at UTC midnight.
    static qint64 intradayStartOf(qint64 t, int n);
    // Weeks start on Sunday 00:00 UTC; d is a day start.
    static qint64 weekStartOf(qint64 d);
    static qint64 monthStartOf(qint64 d);
    // The first day of the month after the one of d, 00:00 UTC.
    static qint64 nextMonthStartOf(qint64 d);
    // "1", "5", "15", "30", "60", "240" only.
    static std::optional<int> intradayMinutes(const QString &interval);
    // "1D", "1W", "1M" only.
    static bool isDateInterval(const QString &interval);
};

} // namespace mds
