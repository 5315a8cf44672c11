#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The trading server's time zone, server date texts and date formatting. Dates format with
// Unicode LDML patterns in en_US whatever the user's language. "Now" comes from mds::Clock.
class TimeUtils final
{
public:
    TimeUtils() = delete;

    // Server offset in minutes used while no service client exists: -240 while New York keeps
    // daylight saving time at the first read, else -300; fixed for the rest of the run.
    static int kDefaultTimeZone();
    // Whether America/New_York is in daylight saving time now.
    static bool isDst();
    // Now shifted by offsetMinutes, as a UTC date-time whose fields read as the server's clock.
    static QDateTime getServerTimeZoneDateTime(int offsetMinutes);
    // The same instant in the IANA zone; none when the zone is unknown.
    static std::optional<QDateTime> getLocalDateTime(const QDateTime &time, const QString &zone);
    // The date formatted with an LDML pattern (en_US) in the date-time's own zone.
    static QString getFormatTimeByDate(const QDateTime &date, const QString &pattern);
    static QString getFormatDate(const QDateTime &date, const QString &pattern)
    {
        return getFormatTimeByDate(date, pattern);
    }
    // Local midnight of a lenient "MM/dd/yyyy" text (out-of-range fields roll over); none and
    // one log line when the text cannot be read.
    static std::optional<QDateTime> getOptionalDateTime(const QString &text);
    // A server date text ("yyyyMMdd-HH:mm:ss[.f]", or the date as "yyyy/MM/dd") re-formatted;
    // the text unchanged when it does not parse.
    static QString getSpecialFormatTimeByDateString(
        const QString &text, const QString &format = QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    // Milliseconds since the epoch of a server date text, 0 when it does not parse.
    static qint64 getSpecialTimeStampByDateString(const QString &text);
    static qint64 getCurrentTimeStampUs();

    // The bounds of the calendar date pickers, fixed at their first use: now, local midnight
    // of today's month and day three years back, and of today's day number a month ahead
    // (a day the month lacks rolls into the next one).
    static QDateTime kToday();
    static QDateTime kFirstDay();
    static QDateTime kLastDay();

    // A server date text as a date-time (local time unless it names a zone); none otherwise.
    static std::optional<QDateTime> _parseSpecialDateString(const QString &text);
    // An ISO-8601 date-time: basic or extended date, optional time after " " or "T" with an
    // optional fraction, optional "Z" or offset (then UTC). Fields out of range roll over.
    static std::optional<QDateTime> parseIsoDateTime(const QString &text);

    // Forgets the values fixed at first use; tests only.
    static void resetForTesting();
};

// Whole-unit differences x - other, truncated toward zero; 0 when other is none.
namespace DateTimeExtension {

qint64 millisecondsDifference(const QDateTime &x, const std::optional<QDateTime> &other);
qint64 secondsDifference(const QDateTime &x, const std::optional<QDateTime> &other);
qint64 minutesDifference(const QDateTime &x, const std::optional<QDateTime> &other);
qint64 hoursDifference(const QDateTime &x, const std::optional<QDateTime> &other);

} // namespace DateTimeExtension
