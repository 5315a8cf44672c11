#pragma once

#include "ravlen_mds/util/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace mds {

// Kinds of chart bars; the position is the kind code a chart request writes.
enum class ChartType { daily, minute, na };

QString toString(ChartType type);
ChartType chartTypeFrom(const QString &code);

// Static helpers of the service library: the wire time texts, the packing of values kept
// on the device, the response decoder of the HTTP client and tolerant converters of
// loosely typed JSON values. Their exact results are part of the wire and storage formats.
//
// Qt has no year 0: the proleptic year 0 (1 BC) is Qt's year -1. Times keep Qt's
// numbering; the texts read and write the year as the wire does (0 for 1 BC).
class Util final
{
public:
    Util() = delete;

    // 0000-01-01T00:00:00Z: "never", and the time of an empty chart bar.
    static QDateTime utc0();
    // 0000-01-01T00:00:00 in the device's time zone.
    static QDateTime dt0();
    // 1990-01-01T00:00:00Z.
    static QDateTime utc1990();

    // "yyyyMMdd-HH:mm:ss" with ".SSS" when withMs, from the fields in the time's own zone.
    static QString formatTime(const QDateTime &time, bool withMs);
    // Reads a time text; a non-text or a text under 17 characters gives utc0 (isUtc) or dt0.
    // Throws ReadError when a date or time field of a long enough text is not an integer.
    static QDateTime parseTime(const Json &value, bool isUtc = false);

    // UTF-8, gzip, standard Base64.
    static QString compressText(const QString &text);
    // The reverse of compressText; any failure gives the input back unchanged.
    static QString decompressText(const QString &text);

    // The body text of an HTTP response: gunzipped when it starts with the gzip magic,
    // then UTF-8 with malformed sequences replaced.
    // A body that would inflate past kMaxInflatedBytes is refused: the text is empty and
    // refused (when given) is set.
    static QString gzipDecoder(const QByteArray &body, bool *refused = nullptr);
    static bool isGzipped(const QByteArray &bytes);

    // One gzip member of the bytes (REST bodies, packed texts).
    static QByteArray gzip(const QByteArray &bytes);
    // What any gzip data from outside may inflate to: as much as a binary frame may.
    static constexpr qsizetype kMaxInflatedBytes = qsizetype(16) << 20;
    // All gzip members of the bytes; none when the bytes are not complete gzip data or would
    // inflate past maxBytes (then tooLarge, when given, is set and inflating stops there).
    static std::optional<QByteArray> gunzip(const QByteArray &bytes, qsizetype maxBytes = kMaxInflatedBytes,
                                            bool *tooLarge = nullptr);

    // At most maxChars of a text for a log line, with the number of characters left out.
    static QString logExcerpt(const QString &text, qsizetype maxChars = kLogExcerptChars);
    static constexpr qsizetype kLogExcerptChars = 4096;

    static qint64 strToInt(const Json &value);
    static double strToDouble(const Json &value);
    static bool evalBool(const Json &value);
    static bool twoEqualNums(double a, double b);

    // The integer a whole text holds (white space around it, optional sign, "0x" for
    // hexadecimal), none when it holds none or overflows.
    static std::optional<qint64> parseIntText(const QString &text);
    // The decimal real a whole text holds (white space around it, optional exponent).
    static std::optional<double> parseDoubleText(const QString &text);
    // A non-text JSON value's text form: numbers as written, true/false, maps and lists dumped.
    static QString textForm(const Json &value);
};

} // namespace mds
