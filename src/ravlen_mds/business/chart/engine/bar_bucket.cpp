/*
 * Maps a UTC time in milliseconds to the start of the minute, intraday, day, week or month bucket
 * it falls in, and tells intraday interval names from date-based ones. The week function moves by
 * whole days only, so it needs a midnight value to return a midnight.
 */
#include "ravlen_mds/business/chart/engine/bar_bucket.h"

#include <QDate>
#include <QDateTime>

namespace mds {

namespace {

// Non-negative remainder, so times before 1970 fall into the bucket that starts before them.
qint64 floorMod(qint64 t, qint64 m)
{
    // The remainder keeps the sign of t: -1 % 60000 is -1, which becomes 59999 and puts -1 in the
    // minute starting at -60000.
    const qint64 r = t % m;
    return r < 0 ? r + m : r;
}

QDate dateOf(qint64 d)
{
    return QDateTime::fromMSecsSinceEpoch(d, Qt::UTC).date();
}

qint64 startOfDate(const QDate &date)
{
    return QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

qint64 BarBucket::minuteOf(qint64 t)
{
    return t - floorMod(t, kMinuteMs);
}

qint64 BarBucket::dayLabelOf(qint64 t)
{
    return t - floorMod(t, kDayMs);
}

qint64 BarBucket::intradayStartOf(qint64 t, int n)
{
    const qint64 size = qint64(n) * kMinuteMs;
    // Buckets count from midnight UTC: 10:07 is minute 607, and with n = 240 that gives 607 / 240
    // = 2, so the start is 08:00. n must not be 0.
    return dayLabelOf(t) + floorMod(t, kDayMs) / size * size;
}

qint64 BarBucket::weekStartOf(qint64 d)
{
    const int isoWeekday = dateOf(d).dayOfWeek();  // Monday 1 ... Sunday 7
    // Weeks start on Sunday: the remainder turns its 7 into 0, while Wednesday goes back 3 days.
    return d - qint64(isoWeekday % 7) * kDayMs;
}

qint64 BarBucket::monthStartOf(qint64 d)
{
    const QDate date = dateOf(d);
    return startOfDate(QDate(date.year(), date.month(), 1));
}

qint64 BarBucket::nextMonthStartOf(qint64 d)
{
    const QDate date = dateOf(d);
    return startOfDate(QDate(date.year(), date.month(), 1).addMonths(1));
}

std::optional<int> BarBucket::intradayMinutes(const QString &interval)
{
    static const int kMinutes[] = {1, 5, 15, 30, 60, 240};
    for (const int n : kMinutes) {
        if (interval == QString::number(n))
            return n;
    }
    return std::nullopt;
}

bool BarBucket::isDateInterval(const QString &interval)
{
    return interval == QLatin1String("1D") || interval == QLatin1String("1W") || interval == QLatin1String("1M");
}

} // namespace mds
