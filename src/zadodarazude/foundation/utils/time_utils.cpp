/*
 * Reads date texts, formats date-times through ICU and supplies a few reference dates and clock
 * values. Parsing goes from text through rolledDate to a QDateTime, and formatting goes from a
 * QDateTime through its zone id to an ICU formatter cached per thread. The current time comes from
 * mds::Clock, so replacing that clock changes the results, except for values already fixed. The
 * default offset and the today, first and last day are computed on first request, shared under one
 * mutex and kept until resetForTesting.
 */
#include "time_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/clock.h>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr qint64 kMsPerDay = 86400000;

std::mutex &cacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Each value stays empty until first asked for and then does not change, even when midnight or a
// daylight saving switch passes. Access it with cacheMutex held.
struct FixedAtFirstUse {
    std::optional<int> defaultTimeZone;
    std::optional<QDateTime> today;
    std::optional<QDateTime> firstDay;
    std::optional<QDateTime> lastDay;
};

FixedAtFirstUse &fixed()
{
    static FixedAtFirstUse values;
    return values;
}

QDateTime nowLocal()
{
    return QDateTime::fromMSecsSinceEpoch(mds::Clock::instance().nowMs());
}

// The date year-month-day with month and day rolled over the way calendars roll (month 13 is
// January of the next year, day 0 the last day of the month before). Invalid for year 0.
QDate rolledDate(int year, qint64 month, qint64 day)
{
    const QDate first(year, 1, 1);
    if (!first.isValid())
        return {};
    // Months are added to January 1 and days only afterwards, because addMonths would shorten a
    // day that the target month lacks. February 31, 2023 becomes February 1 plus 30 days, which is
    // March 3.
    return first.addMonths(int(month - 1)).addDays(day - 1);
}

icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    // The ICU buffer need not be terminated, so the length is passed; the QString holds its own
    // copy and can outlive the source.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// The IANA id (or a GMT offset) of the zone whose fields a date-time reads in.
QByteArray zoneIdOf(const QDateTime &date)
{
    const auto fixedOffset = [&date] {
        const int offset = date.offsetFromUtc();
        // The sign is taken off before dividing and written separately: -16200 seconds is 270
        // minutes, which gives "GMT-04:30".
        const int minutes = std::abs(offset) / 60;
        return QStringLiteral("GMT%1%2:%3")
            .arg(QLatin1Char(offset < 0 ? '-' : '+'))
            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
            .arg(minutes % 60, 2, 10, QLatin1Char('0'))
            .toLatin1();
    };
    switch (date.timeSpec()) {
    case Qt::UTC:
        return QByteArrayLiteral("UTC");
    case Qt::OffsetFromUTC:
        return fixedOffset();
    case Qt::TimeZone: {
        // Qt names fixed-offset zones "UTC+08:00", which ICU does not know.
        const QByteArray id = date.timeZone().id();
        return id.startsWith("UTC") && id.size() > 3 ? fixedOffset() : id;
    }
    case Qt::LocalTime:
        break;
    }
    // The zone's name is used here, not its present offset, so ICU can apply the daylight saving
    // rules in force on the formatted date.
    return QTimeZone::systemTimeZoneId();
}

// One formatter per pattern and zone and thread: building one costs tens of microseconds.
icu::SimpleDateFormat *formatterFor(const QString &pattern, const QByteArray &zoneId)
{
    using Key = std::pair<QString, QByteArray>;
    // SimpleDateFormat changes inside while formatting, so threads must not share one; a cache per
    // thread also needs no lock.
    thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> cache;
    const Key key{pattern, zoneId};
    if (auto it = cache.find(key); it != cache.end())
        return it->second.get();
    // Emptying the cache destroys its formatters, so a returned pointer is good only until the
    // next formatterFor call on the same thread. The cache owns it and callers must not delete it.
    if (cache.size() >= 64)
        cache.clear();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale("en_US");
    auto format = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), locale, status);
    // A pattern that ICU rejects is not cached, so the next call with it tries again and returns
    // null again.
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString zone(zoneId.constData(), int32_t(zoneId.size()), US_INV);
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone(zone),
                                                             locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // Proleptic Gregorian like QDate, not the Julian calendar before 1582.
    calendar->setGregorianChange(-1.8e17, status);
    // The formatter takes ownership of the calendar, hence the release(); the calendar has
    // likewise adopted the time zone passed to it.
    format->adoptCalendar(calendar.release());
    return cache.emplace(key, std::move(format)).first->second.get();
}

} // namespace

int TimeUtils::kDefaultTimeZone()
{
    {
        std::lock_guard lock(cacheMutex());
        if (fixed().defaultTimeZone)
            return *fixed().defaultTimeZone;
    }
    // Minutes east of UTC for New York: -240 in summer, -300 in winter. This runs without the
    // lock, so another thread may get here too; the second check keeps the first stored value, and
    // every caller gets the same one.
    const int offset = isDst() ? -240 : -300;
    std::lock_guard lock(cacheMutex());
    if (!fixed().defaultTimeZone)
        fixed().defaultTimeZone = offset;
    return *fixed().defaultTimeZone;
}

bool TimeUtils::isDst()
{
    static const QTimeZone newYork("America/New_York");
    return newYork.isDaylightTime(mds::Clock::instance().nowUtc());
}

// Moves the instant itself and labels it UTC, so the fields read as the clock at that offset:
// 12:00 UTC with -240 reads 08:00. The result is for display or field access; its epoch value is
// off by the offset.
QDateTime TimeUtils::getServerTimeZoneDateTime(int offsetMinutes)
{
    return QDateTime::fromMSecsSinceEpoch(
        mds::Clock::instance().nowMs() + qint64(offsetMinutes) * 60000, Qt::UTC);
}

// The instant stays the same and only the zone it reads in changes; an unknown zone name gives
// none.
std::optional<QDateTime> TimeUtils::getLocalDateTime(const QDateTime &time, const QString &zone)
{
    const QTimeZone timeZone(zone.toLatin1());
    if (!timeZone.isValid())
        return std::nullopt;
    return time.toTimeZone(timeZone);
}

// The text shows the date's own zone, with month and day names in English. An invalid date or an
// unusable pattern gives an empty text.
QString TimeUtils::getFormatTimeByDate(const QDateTime &date, const QString &pattern)
{
    if (!date.isValid())
        return {};
    icu::SimpleDateFormat *format = formatterFor(pattern, zoneIdOf(date));
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

std::optional<QDateTime> TimeUtils::getOptionalDateTime(const QString &text)
{
    // Lenient "MM/dd/yyyy": each field takes the digits found, separators are required,
    // whatever follows the year is ignored.
    qint64 fields[3] = {0, 0, 0};
    qsizetype at = 0;
    bool readable = true;
    for (int field = 0; field < 3 && readable; ++field) {
        if (field > 0) {
            if (at >= text.size() || text.at(at) != u'/') {
                readable = false;
                break;
            }
            ++at;
        }
        const qsizetype start = at;
        // Nine digits keep each field within an int. isDigit also accepts digits of other scripts,
        // for which subtracting '0' would give a wrong number, hence the ASCII test.
        while (at < text.size() && at - start < 9 && text.at(at).isDigit()
               && text.at(at).unicode() < 128)
            fields[field] = fields[field] * 10 + (text.at(at++).unicode() - u'0');
        readable = at > start;
    }
    // The fields come in the order month, day, year. "13/1/2023" rolls over to January 1, 2024,
    // and a year typed as "24" is the year 24.
    const QDate date = readable ? rolledDate(int(fields[2]), fields[0], fields[1]) : QDate();
    if (!date.isValid()) {
        Log::d(QStringLiteral("date format error\uff1a") + text);
        return std::nullopt;
    }
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

std::optional<QDateTime> TimeUtils::_parseSpecialDateString(const QString &text)
{
    static const QRegularExpression slashDatePrefix(QStringLiteral("^(\\d{4})/(\\d{2})/(\\d{2})"));
    QString s = text;
    // Removing the slashes gives the compact form that parseIsoDateTime reads, and a dash before
    // the time then becomes a space: "2024/03/05-10:20" ends up as "20240305 10:20".
    if (const auto m = slashDatePrefix.match(s); m.hasMatch())
        s.replace(0, 10, m.captured(1) + m.captured(2) + m.captured(3));
    if (const qsizetype dash = s.indexOf(u'-'); dash >= 0)
        s[dash] = u' ';
    return parseIsoDateTime(s);
}

std::optional<QDateTime> TimeUtils::parseIsoDateTime(const QString &s)
{
    // The year may take up to six digits but gives some back when month and day need them, so
    // "20240305" splits into 2024, 03 and 05.
    static const QRegularExpression iso(QStringLiteral(
        "^([+-]?\\d{4,6})-?(\\d\\d)-?(\\d\\d)"
        "(?:[ T](\\d\\d)(?::?(\\d\\d)(?::?(\\d\\d)(?:[.,](\\d+))?)?)?"
        "( ?[zZ]| ?([-+])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const auto m = iso.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    // A group that took no part in the match is empty and converts to 0, so a missing hour, minute
    // or second counts as zero.
    const auto number = [&m](int group) { return m.captured(group).toLongLong(); };
    const QDate date = rolledDate(int(number(1)), number(2), number(3));
    if (!date.isValid())
        return std::nullopt;
    const QString fraction = m.captured(7);
    // Padding and then cutting to three digits turns ".5" into 500 ms and ".123456" into 123 ms,
    // without rounding.
    const qint64 ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toLongLong();
    qint64 msOfDay = ((number(4) * 60 + number(5)) * 60 + number(6)) * 1000 + ms;
    // The pattern does not limit hours or minutes, so the excess is carried into the date: 25:30
    // on December 31 becomes 01:30 on January 1.
    const QDate day = date.addDays(msOfDay / kMsPerDay);
    msOfDay %= kMsPerDay;
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    if (m.captured(8).isEmpty())
        return QDateTime(day, time, Qt::LocalTime);
    QDateTime utc(day, time, Qt::UTC);
    if (!m.captured(9).isEmpty()) {
        const qint64 offsetMinutes = number(10) * 60 + number(11);
        // An offset ahead of UTC is subtracted: 10:00+08:00 becomes 02:00 UTC. The result is in
        // UTC and no longer knows the offset it was written with.
        utc = utc.addSecs((m.captured(9) == QLatin1String("-") ? 1 : -1) * offsetMinutes * 60);
    }
    return utc;
}

// A text that cannot be parsed comes back unchanged, so the caller still has something to show.
QString TimeUtils::getSpecialFormatTimeByDateString(const QString &text, const QString &format)
{
    const auto date = _parseSpecialDateString(text);
    return date ? getFormatTimeByDate(*date, format) : text;
}

// An unreadable text gives 0, which is also the value of the epoch itself, so callers cannot tell
// the two apart.
qint64 TimeUtils::getSpecialTimeStampByDateString(const QString &text)
{
    const auto date = _parseSpecialDateString(text);
    return date ? date->toMSecsSinceEpoch() : 0;
}

qint64 TimeUtils::getCurrentTimeStampUs()
{
    // nowMs has no finer unit than the millisecond, so with the system clock the time is read
    // directly. Any other clock is respected, and its result ends in three zeros.
    if (dynamic_cast<mds::SystemClock *>(&mds::Clock::instance())) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    }
    return mds::Clock::instance().nowMs() * 1000;
}

// Keeps the time of day of the first call, so it is not midnight; kFirstDay and kLastDay use only
// its date.
QDateTime TimeUtils::kToday()
{
    std::lock_guard lock(cacheMutex());
    if (!fixed().today)
        fixed().today = nowLocal();
    return *fixed().today;
}

QDateTime TimeUtils::kFirstDay()
{
    // kToday takes the same non-recursive mutex, so it has to return before the lock below is
    // taken; calling it under the lock would block the thread on itself.
    const QDate today = kToday().date();
    std::lock_guard lock(cacheMutex());
    if (!fixed().firstDay)
        fixed().firstDay = QDateTime(rolledDate(today.year() - 3, today.month(), today.day()),
                                     QTime(0, 0), Qt::LocalTime);
    return *fixed().firstDay;
}

QDateTime TimeUtils::kLastDay()
{
    const QDate today = kToday().date();
    std::lock_guard lock(cacheMutex());
    // Month 13 in December rolls into January, and a missing day rolls onward: from January 31,
    // 2023 the result is March 3.
    if (!fixed().lastDay)
        fixed().lastDay = QDateTime(rolledDate(today.year(), today.month() + 1, today.day()),
                                    QTime(0, 0), Qt::LocalTime);
    return *fixed().lastDay;
}

void TimeUtils::resetForTesting()
{
    std::lock_guard lock(cacheMutex());
    // The formatter caches and the New York zone are left alone, as they do not depend on the
    // clock.
    fixed() = {};
}

namespace DateTimeExtension {

// Positive when x is the later one. A missing other gives 0, the same as two equal times.
qint64 millisecondsDifference(const QDateTime &x, const std::optional<QDateTime> &other)
{
    return other ? x.toMSecsSinceEpoch() - other->toMSecsSinceEpoch() : 0;
}

qint64 secondsDifference(const QDateTime &x, const std::optional<QDateTime> &other)
{
    // Integer division drops the remainder towards zero, here and in the two functions below:
    // -1500 ms gives -1 second.
    return millisecondsDifference(x, other) / 1000;
}

qint64 minutesDifference(const QDateTime &x, const std::optional<QDateTime> &other)
{
    return millisecondsDifference(x, other) / 60000;
}

qint64 hoursDifference(const QDateTime &x, const std::optional<QDateTime> &other)
{
    // Counts elapsed time, not clock readings, so a daylight saving switch between the two does
    // not distort it; 90 minutes give 1.
    return millisecondsDifference(x, other) / 3600000;
}

} // namespace DateTimeExtension
