/*
 * Turns wire and storage forms into Qt values and back: time texts, gzip and Base64 packing, HTTP
 * bodies and loosely typed JSON. Bad input mostly gives a default or comes back as it was, but a
 * broken date or clock field in a long enough time text throws ReadError. The number converters
 * rest on two strict text readers, parseIntText and parseDoubleText, and add the fallback to zero
 * themselves. Packed texts and response bodies are both inflated by gunzip, which bounds the
 * output.
 */
#include "ravlen_mds/util/util.h"

#include "ravlen_mds/util/read_error.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>

#include <zlib.h>

#include <cmath>
#include <limits>

namespace mds {

namespace {

// Qt skips year 0 (1 BC is -1); the wire counts it.
int toQtYear(qint64 year) { return int(year <= 0 ? year - 1 : year); }
qint64 toWireYear(int qtYear) { return qtYear < 0 ? qint64(qtYear) + 1 : qtYear; }

// Rounds the quotient down, where C++ division cuts toward zero: floorDiv(-1, 12) is -1, not 0.
// buildTime relies on this to carry backwards into an earlier year or day. b must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 euclidMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

// Builds a time from fields that may lie outside their ranges; excess rolls over into
// the next larger unit as calendar arithmetic does (month 13 = January of the next year).
QDateTime buildTime(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                    qint64 second, qint64 ms, Qt::TimeSpec spec)
{
    // Counted from 0 so that the division carries whole years: month 13 has index 12, giving year
    // + 1 and January; month 0 has index -1, giving year - 1 and December.
    const qint64 monthIndex = month - 1;
    const qint64 wireYear = year + floorDiv(monthIndex, 12);
    const int monthOfYear = int(monthIndex - floorDiv(monthIndex, 12) * 12) + 1;
    const qint64 dayMs = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
    // Hour 25 makes 90000000 ms: one extra day and 3600000 ms left over, so 01:00 on the next day.
    const qint64 extraDays = floorDiv(dayMs, kMsPerDay);
    // Days are added to the first of the month, so day 31 of April becomes 1 May and day 0 the
    // last day of March.
    const QDate date = QDate(toQtYear(wireYear), monthOfYear, 1).addDays(day - 1 + extraDays);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(dayMs - extraDays * kMsPerDay));
    return QDateTime(date, time, spec);
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// A decimal field of a time text; the caller's message says which.
qint64 timeField(const QString &text, qsizetype from, qsizetype count, const char *what)
{
    const std::optional<qint64> value = Util::parseIntText(text.mid(from, count));
    if (!value)
        throw ReadError(std::string("invalid ") + what + " in time text \""
                        + text.toStdString() + "\"");
    return *value;
}

} // namespace

QString toString(ChartType type)
{
    switch (type) {
    case ChartType::daily: return QStringLiteral("ChartType.daily");
    case ChartType::minute: return QStringLiteral("ChartType.minute");
    case ChartType::na: break;
    }
    return QStringLiteral("ChartType.na");
}

ChartType chartTypeFrom(const QString &code)
{
    if (code == QLatin1String("0"))
        return ChartType::daily;
    if (code == QLatin1String("1"))
        return ChartType::minute;
    return ChartType::na;
}

QDateTime Util::utc0()
{
    // Every quote starts from it: built once rather than from a calendar date each time.
    static const QDateTime kUtc0(QDate(toQtYear(0), 1, 1), QTime(0, 0), Qt::UTC);
    return kUtc0;
}

QDateTime Util::dt0() { return QDateTime(QDate(toQtYear(0), 1, 1), QTime(0, 0), Qt::LocalTime); }

QDateTime Util::utc1990() { return QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC); }

QString Util::formatTime(const QDateTime &time, bool withMs)
{
    const QDateTime value = time.isValid() ? time : utc0();
    const QDate date = value.date();
    const QTime clock = value.time();
    QString text = QString::number(toWireYear(date.year())) + twoDigits(date.month())
        + twoDigits(date.day()) + QLatin1Char('-') + twoDigits(clock.hour()) + QLatin1Char(':')
        + twoDigits(clock.minute()) + QLatin1Char(':') + twoDigits(clock.second());
    if (withMs)
        text += QLatin1Char('.') + QStringLiteral("%1").arg(clock.msec(), 3, 10, QLatin1Char('0'));
    return text;
}

QDateTime Util::parseTime(const Json &value, bool isUtc)
{
    const QString text = value.is_string()
        ? QString::fromStdString(value.get_ref<const std::string &>()) : QString();
    if (text.size() < 17)
        return isUtc ? utc0() : dt0();
    // Fields are taken by position only; the separators at 8, 11, 14 and 17 are not checked.
    // Values out of range pass, since buildTime carries the excess.
    const qint64 date = timeField(text, 0, 8, "date");
    const qint64 hour = timeField(text, 9, 2, "hour");
    const qint64 minute = timeField(text, 12, 2, "minute");
    const qint64 second = timeField(text, 15, 2, "second");
    qint64 ms = 0;
    // The rest of the text is a whole count of milliseconds, not a fraction: ".5" means 5 ms.
    // Unlike the fields above, an unreadable count gives 0 instead of an exception.
    if (text.size() > 17)
        ms = parseIntText(text.mid(18)).value_or(0);
    // Millisecond texts longer than a day only roll the date further; keep the arithmetic sane.
    if (ms < -kMsPerDay * 36500 || ms > kMsPerDay * 36500)
        ms = 0;
    // 20240315 splits into 20240315 / 10000 = 2024, 202403 mod 100 = 3 and 20240315 mod 100 = 15.
    return buildTime(date / 10000, euclidMod(date / 100, 100), euclidMod(date, 100), hour, minute, second, ms,
                     isUtc ? Qt::UTC : Qt::LocalTime);
}

QByteArray Util::gzip(const QByteArray &bytes)
{
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // deflateBound covers the worst case, so the single deflate call with Z_FINISH has room for
    // the whole member.
    out.resize(qsizetype(deflateBound(&stream, uLong(bytes.size()))) + 32);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : QByteArray();
}

std::optional<QByteArray> Util::gunzip(const QByteArray &bytes, qsizetype maxBytes, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    if (bytes.isEmpty())
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    QByteArray out;
    char chunk[16384];
    bool ok = false;
    // Inflates in pieces of at most 16 KiB, so the size check runs before each piece is added and
    // out never grows past maxBytes. The total counts over all members.
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof(chunk);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof(chunk) - stream.avail_out);
        // A few hundred kilobytes may stand for gigabytes: stop before holding them.
        if (out.size() + produced > maxBytes) {
            if (tooLarge)
                *tooLarge = true;
            break;
        }
        out.append(chunk, produced);
        if (rc == Z_STREAM_END) {
            // Input left after a member must be another member: inflateReset keeps the read
            // position, and trailing bytes that are not gzip make the next inflate fail, which
            // discards the whole result.
            if (stream.avail_in == 0) {
                ok = true;
                break;
            }
            // Another gzip member follows.
            if (inflateReset(&stream) != Z_OK)
                break;
            continue;
        }
        if (rc != Z_OK)
            break;  // corrupt data, or input ended inside a member (Z_BUF_ERROR)
    }
    inflateEnd(&stream);
    if (!ok)
        return std::nullopt;
    return out;
}

QString Util::compressText(const QString &text)
{
    return QString::fromLatin1(gzip(text.toUtf8()).toBase64());
}

QString Util::decompressText(const QString &text)
{
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 maps non-Latin-1 characters to '?', which Base64 rejects anyway.
    if (!decoded)
        return text;
    const std::optional<QByteArray> raw = gunzip(*decoded);
    if (!raw)
        return text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError means something only after this
    // line. Stateless makes a sequence cut off at the end an error.
    const QString result = utf8.decode(*raw);
    if (utf8.hasError())
        return text;
    return result;
}

bool Util::isGzipped(const QByteArray &bytes)
{
    return bytes.size() > 1 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B;
}

QString Util::gzipDecoder(const QByteArray &body, bool *refused)
{
    if (refused)
        *refused = false;
    if (isGzipped(body)) {
        // A broken gzip body is decoded as it came; the caller's JSON parse then fails.
        bool tooLarge = false;
        if (const std::optional<QByteArray> raw = gunzip(body, kMaxInflatedBytes, &tooLarge))
            return QString::fromUtf8(*raw);
        if (tooLarge) {
            if (refused)
                *refused = true;
            return {};
        }
    }
    return QString::fromUtf8(body);
}

QString Util::logExcerpt(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    // Lengths count UTF-16 units. A text of 5000 with the default limit keeps 4096 and reports 904
    // more; if unit 4096 opens a surrogate pair, it keeps 4095 and reports 905.
    qsizetype cut = maxChars;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;  // never half a character
    return text.left(cut) + QStringLiteral("... (%1 more characters)").arg(text.size() - cut);
}

std::optional<qint64> Util::parseIntText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const bool hex = match.capturedLength(2) > 0;
    bool ok = false;
    // The magnitude is read unsigned, apart from its sign, because the smallest qint64 needs
    // 9223372036854775808, which a qint64 cannot hold. With the base given outright, "010" is ten,
    // not octal.
    const qulonglong magnitude = (hex ? match.captured(2) : match.captured(3)).toULongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    const bool negative = match.captured(1) == QLatin1String("-");
    constexpr qulonglong kMax = qulonglong(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > kMax + 1)
            return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    }
    if (magnitude > kMax)
        return std::nullopt;
    return qint64(magnitude);
}

std::optional<double> Util::parseDoubleText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    // Overflow comes back as infinity with ok false; the text still holds a number.
    if (!ok && !std::isinf(value))
        return std::nullopt;
    return value;
}

QString Util::textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump());
}

// Numbers beyond the range stop at the nearest end, while a text that parseIntText rejects gives
// 0: the number 1e300 becomes the maximum, the text "1e300" becomes 0.
qint64 Util::strToInt(const Json &value)
{
    if (value.is_null())
        return 0;
    // Tested before is_number_integer, which is also true for unsigned values and would let one
    // above the maximum wrap.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n > std::uint64_t(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max() : qint64(n);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            return 0;
        // The literal rounds to 2^63 as a double, the first value that does not fit, hence the >=.
        // Casting it to qint64 would be undefined.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    return parseIntText(textForm(value)).value_or(0);
}

double Util::strToDouble(const Json &value)
{
    if (value.is_null())
        return 0;
    if (value.is_number())
        return value.get<double>();
    return parseDoubleText(textForm(value)).value_or(0);
}

bool Util::evalBool(const Json &value)
{
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() > 0;
    const QString text = textForm(value).toLower();
    if (text.isEmpty())
        return false;
    if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("y"))
        return true;
    // Texts must hold an integer of at least 1: "2" is true, while "0.5" is false although the
    // number 0.5 is true.
    const std::optional<qint64> n = parseIntText(text);
    return n && *n >= 1;
}

// The tolerance is absolute. Above 64 neighbouring doubles are more than 1e-14 apart, so there
// only identical values count as equal.
bool Util::twoEqualNums(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    return std::fabs(a - b) < 1e-14;
}

} // namespace mds
