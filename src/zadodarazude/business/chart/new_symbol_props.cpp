/*
 * Builds the setSymbol argument for the chart page and writes it as JSON. The form method copies
 * the bars and settings, lets mergeLiveTail lay live bars over the end of the history, and asks
 * the filled chart session for the symbol's details. The finished value is then independent of its
 * sources, and toJson turns it into text without changing it. The append helpers all add to one
 * growing UTF-8 string, which becomes a QString only at the very end.
 */
#include "business/chart/new_symbol_props.h"

#include "business/chart/chart_session.h"

#include "state/app_configs.h"
#include "state/chart_config.h"

#include <ravlen_mds/business/order_enums.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <string>

namespace {

// JSON text of a string: quotes, backslashes and control characters escaped.
void appendJsonText(std::string &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xE2 would be negative,
            // pass the test and be escaped by mistake. Bytes from 0x80 up are copied as they are,
            // so multi-byte characters stay whole.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The shortest text that reads back as the same double; a value that is no number goes as 0,
// which JSON can carry.
void appendNumber(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    // The shortest form of a double needs at most 24 characters, so the buffer is not outgrown.
    // Unlike printf, to_chars ignores the locale and always writes a point, as JSON requires.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

void appendInteger(std::string &out, qint64 value)
{
    // The longest qint64 text has 20 characters, sign included.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

} // namespace

std::optional<QString> NewSymbolProps::titleAliasOf(const mds::Symbol *symbol)
{
    if (!symbol)
        return std::nullopt;
    QString name = symbol->displayName();
    // Compared before the replacements below, so a name equal to the code counts as no alias even
    // when it holds an apostrophe.
    if (name == symbol->code)
        return std::nullopt;
    name.replace(QLatin1Char('\''), QChar(0x2019));
    name.replace(QChar(0x2028), QLatin1Char(' '));
    name.replace(QChar(0x2029), QLatin1Char(' '));
    return name;
}

NewSymbolProps NewSymbolProps::form(const mds::ChartData &chartData, const ChartConfig &config, bool hasMore,
                                    std::optional<qint64> reqId, const std::vector<mds::ChartBar> &tail, int pushCount)
{
    NewSymbolProps props;
    props.hasMore = hasMore;
    props.symbol = chartData.request.sym;
    props.interval = config.interval;
    props.history = tail.empty() ? chartData.bars : mergeLiveTail(chartData.bars, tail);
    props.chartType = int(config.seriesType);
    // Push 3 answering request 42 gives "3@42"; without a request id it gives "3@null".
    props.updatedTag = QString::number(pushCount) + QLatin1Char('@')
                       + (reqId ? QString::number(*reqId) : QStringLiteral("null"));
    // Without a filled session or a known symbol the pointer stays null: there is no alias,
    // symbolType stays none and digit keeps its default of 5.
    const ChartSession *session = ChartSession::filled();
    const mds::SymbolPtr symbol = session ? session->symbolByName(props.symbol) : nullptr;
    props.displayName = titleAliasOf(symbol.get());
    if (symbol) {
        props.digit = symbol->priceDecimals;
        props.symbolType = AppConfigs::instance().serverKind == 0
                               ? QString::fromLatin1(mds::securityTypeName(symbol->secType).data(),
                                                   qsizetype(mds::securityTypeName(symbol->secType).size()))
                               : symbol->group;
    }
    return props;
}

// Each tail bar is compared with the current end of the merged list, so a bar appended from the
// tail can itself be widened by the next one. With a last bar of high 10, low 8, close 9, a tail
// bar of the same time with high 11, low 9, close 10 gives high 11, low 8, close 10. The tail has
// to be oldest first: after a bar at 120000 ms, one at 60000 is dropped.
std::vector<mds::ChartBar> NewSymbolProps::mergeLiveTail(const std::vector<mds::ChartBar> &history,
                                                         const std::vector<mds::ChartBar> &tail)
{
    std::vector<mds::ChartBar> merged = history;
    for (const mds::ChartBar &bar : tail) {
        const qint64 t = bar.time.toMSecsSinceEpoch();
        if (!merged.empty() && merged.back().time.toMSecsSinceEpoch() == t) {
            mds::ChartBar &last = merged.back();
            mds::ChartBar widened;
            widened.time = last.time;
            widened.open = last.open;
            // Open and volume stay those of the history bar; the tail's volume is not added.
            widened.volume = last.volume;
            widened.high = std::max(last.high, bar.high);
            widened.low = std::min(last.low, bar.low);
            widened.close = bar.close;
            last = widened;
        } else if (merged.empty() || merged.back().time.toMSecsSinceEpoch() < t) {
            merged.push_back(bar);
        }
    }
    return merged;
}

QString NewSymbolProps::toJson() const
{
    std::string out;
    // An estimate that spares repeated regrowth: 1000 bars reserve 110160 bytes. Longer text still
    // fits, as the string grows when needed.
    out.reserve(160 + history.size() * 110);
    out += "{\"symbol\":";
    appendJsonText(out, symbol);
    if (displayName) {
        out += ",\"displayName\":";
        appendJsonText(out, *displayName);
    }
    out += ",\"symbolType\":";
    if (symbolType)
        appendJsonText(out, *symbolType);
    else
        out += "null";
    out += ",\"interval\":";
    appendJsonText(out, interval);
    out += ",\"chart_type\":";
    appendInteger(out, chartType);
    out += hasMore ? ",\"hasMore\":true" : ",\"hasMore\":false";
    out += ",\"digit\":";
    appendInteger(out, digit);
    out += ",\"history\":[";
    bool first = true;
    for (const mds::ChartBar &bar : history) {
        // The comma goes before each bar but the first, so an empty history gives a valid "[]".
        out += first ? "{\"time\":" : ",{\"time\":";
        first = false;
        appendInteger(out, bar.time.toMSecsSinceEpoch());
        out += ",\"open\":";
        appendNumber(out, bar.open);
        out += ",\"high\":";
        appendNumber(out, bar.high);
        out += ",\"low\":";
        appendNumber(out, bar.low);
        out += ",\"close\":";
        appendNumber(out, bar.close);
        out += ",\"volume\":";
        appendNumber(out, bar.volume);
        out += '}';
    }
    out += "],\"updatedTag\":";
    appendJsonText(out, updatedTag);
    out += '}';
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}
