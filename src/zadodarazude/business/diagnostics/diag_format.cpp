/*
 * Turns loosely typed JSON and journal entries into the strings and numbers of the diagnostics
 * page. Lookups go through member, which answers a null value instead of failing; text and toInt
 * turn that null into an empty string or 0, so lookups can be chained without checks between them.
 * A Row is filled once, from a journal entry or from a map, and its text methods then build the
 * table cells and the copied text from those fields alone.
 */
#include "diag_format.h"

#include <ravlen_mds/communication/client_journal.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <vector>

namespace diag {

namespace {

const Json &nullJson()
{
    // Static because member returns a reference, which must outlive the call even when nothing was
    // found.
    static const Json none;
    return none;
}

// One decimal below 10, none from 10 up, as the page's ratios read.
QString quotient(double value)
{
    // Rounding first: 9.96 shows as "10.0", as the one-decimal rule gives for it.
    return value < 10.0 ? QString::number(value, 'f', 1) : QString::number(std::llround(value));
}

} // namespace

// The result points into map or at the shared null, so it must not be kept longer than map lives.
const Json &member(const Json &map, const char *key)
{
    if (!map.is_object())
        return nullJson();
    const auto it = map.find(key);
    return it == map.end() ? nullJson() : *it;
}

QString text(const Json &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_number_float())
        return QString::number(value.get<double>());
    // Objects and arrays end up here and come out as compact JSON.
    return QString::fromStdString(value.dump());
}

qint64 toInt(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return qint64(std::min<quint64>(value.get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Converting a double beyond the qint64 range is undefined, so NaN, infinities and
        // magnitudes from 9.2e18 up give 0. Otherwise the fraction is cut: 12.9 gives 12.
        return std::isfinite(d) && std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        // After trimming, the whole string must be a decimal integer: " 42 " gives 42, while "42
        // ms" and "4.2" give 0.
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

QString yesNo(const Json &value)
{
    if (value.is_null())
        return {};
    // Only a JSON true reads as yes; a present value of another type, such as 1, reads as no.
    return value.is_boolean() && value.get<bool>() ? QStringLiteral("yes") : QStringLiteral("no");
}

QString bytes(qint64 n)
{
    if (n <= 0)
        return QStringLiteral("0 B");
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n < 1048576)
        return QString::number(n / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(n / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString ratio(qint64 a, qint64 b)
{
    // The zero check also keeps the division below defined. Sizes 3000 and 1200 give "2.5x", 5000
    // and 400 give "13x".
    if (a == 0 || b == 0 || a == b)
        return {};
    return quotient(double(a) / double(b)) + QLatin1Char('x');
}

QString rtt(const Json &value)
{
    if (value.is_null() || !value.is_number())
        return {};
    const qint64 ms = toInt(value);
    if (ms < 0)
        return {};
    return ms == 0 ? QStringLiteral("<1") : QString::number(ms);
}

QString time(const Json &value)
{
    // Absent or unreadable values come back from toInt as 0 and so show as empty rather than as a
    // time in 1970.
    const qint64 ms = toInt(value);
    if (ms < 1)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
}

QString byType(const Json &value)
{
    if (!value.is_object() || value.empty())
        return {};
    std::vector<std::pair<QString, qint64>> counts;
    for (auto it = value.begin(); it != value.end(); ++it)
        counts.emplace_back(QString::fromStdString(it.key()), toInt(it.value()));
    // Largest count first; the stable sort keeps the map's order among equals, so a 2, b 5, c 2
    // reads "b 5, a 2, c 2".
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[type, count] : counts)
        parts.append(type + QLatin1Char(' ') + QString::number(count));
    return parts.join(QStringLiteral(", "));
}

QString serverBuild(const Json &sessionMap)
{
    const Json &server = member(sessionMap, "server");
    if (!server.is_object())
        return {};
    QString out = QStringLiteral("halvex6 ") + text(member(server, "version"));
    const QString built = text(member(server, "built"));
    if (!built.isEmpty())
        out += QStringLiteral(", built ") + built;
    return out;
}

Row Row::of(const mds::JournalEntry &entry)
{
    Row row;
    row.timeMs = entry.timeMs;
    // A kind other than received counts as outgoing.
    row.inbound = entry.kind == mds::JournalKind::received;
    row.type = entry.type;
    row.bytes = entry.bytes;
    row.jsonBytes = entry.jsonBytes;
    row.hex = entry.hex;
    row.json = entry.json;
    row.raw = entry.raw;
    return row;
}

Row Row::ofMap(const Json &map)
{
    Row row;
    row.timeMs = toInt(member(map, "time"));
    row.inbound = text(member(map, "kind")) == QLatin1String("received");
    row.type = text(member(map, "type"));
    row.bytes = toInt(member(map, "bytes"));
    row.jsonBytes = toInt(member(map, "jsonBytes"));
    row.hex = text(member(map, "hex"));
    row.json = text(member(map, "json"));
    const Json &raw = member(map, "raw");
    row.raw = raw.is_boolean() && raw.get<bool>();
    return row;
}

QString Row::timeText() const
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString Row::typeText() const
{
    if (!raw)
        return type;
    return type + (bytes > 0 ? QStringLiteral(" (JSON frame)") : QStringLiteral(" (text)"));
}

QString Row::sizesText() const
{
    // Inside Row the plain name bytes means the field and hides the function, hence the qualifier.
    // With jsonBytes 3000 and bytes 1200 the cell reads "2.9 KB / 1.2 KB = 2.5x".
    QString out = diag::bytes(jsonBytes) + QStringLiteral(" / ") + diag::bytes(bytes);
    const QString r = ratio();
    if (!r.isEmpty())
        out += QStringLiteral(" = ") + r;
    return out;
}

QString Row::hexText() const
{
    return hex.isEmpty() ? QStringLiteral("(text frame, the JSON itself)") : hex;
}

QString Row::copyText() const
{
    // Sizes are plain byte counts here, not the rounded units of sizesText; the JSON follows on a
    // line of its own.
    QString out = timeText() + QLatin1Char(' ') + (inbound ? QStringLiteral("in") : QStringLiteral("out"))
                  + QLatin1Char(' ') + type + QStringLiteral(" json=") + QString::number(jsonBytes)
                  + QStringLiteral(" wire=") + QString::number(bytes);
    const QString r = ratio();
    if (!r.isEmpty())
        out += QStringLiteral(" ratio=") + r;
    if (!hex.isEmpty())
        out += QStringLiteral(" hex=") + hex;
    return out + QLatin1Char('\n') + json;
}

} // namespace diag
