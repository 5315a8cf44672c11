/*
 * Reads level-1 and level-2 quotes into MarketData and writes a short JSON form of them. fromL1
 * and fromL2 take JSON messages whose layout depends on the server kind; fromQuote reads an
 * already decoded record and gives up when the general reading has to decide. A quote whose body
 * is missing or whose symbol is unknown comes back without a symbol, so callers must test that
 * before using the rest.
 */
#include "market_data.h"

#include "ravlen_mds/business/record_readers.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"
#include "ravlen_mds/zelk/quote_record.h"
#include "ravlen_mds/zelk/values.h"

namespace mds {

namespace {

// The quote's symbol by its code "s"; a non-text code fails the read.
SymbolPtr symbolOf(const Json &body, const SymbolDict &dict)
{
    const Json *code = records::valueAt(body, "s");
    if (!code) return nullptr;
    if (!code->is_string()) records::wrongKind("s", "a text", *code);
    return dict.findSymByName(std::string_view(code->get_ref<const std::string &>()));
}

// A key without a number leaves the quote's value as it was. The key names are parameters because
// the two server kinds spell them differently.
void readDayValues(MarketData &quote, const Json &map, const char *high, const char *low, const char *open,
                   const char *close)
{
    if (auto v = records::optionalNumber(map, high)) quote.dayHigh = v;
    if (auto v = records::optionalNumber(map, low)) quote.dayLow = v;
    if (auto v = records::optionalNumber(map, open)) quote.dayOpen = v;
    if (auto v = records::optionalNumber(map, close)) quote.dayClose = v;
}

void readLevels(MDLevels &side, const Json &body, const char *key)
{
    // An absent list leaves the side empty. Levels keep the order of the message, which firstBid
    // and firstAsk depend on when they take the front entry.
    const Json *levels = records::optionalList(body, key);
    if (!levels) return;
    side.reserve(levels->size());
    for (const Json &level : *levels) {
        if (!level.is_object()) records::wrongKind(key, "a list of maps", level);
        MDEntry entry;
        // A level without a price or size is still added, with the entry's default for that value.
        if (auto p = records::optionalNumber(level, "p")) entry.price = *p;
        if (auto s = records::optionalNumber(level, "s")) entry.size = *s;
        if (auto m = records::optionalText(level, "m")) entry.text = std::move(*m);
        side.push_back(std::move(entry));
    }
}

Json optionalJson(const std::optional<double> &value)
{
    return value ? Json(*value) : Json();
}

} // namespace

QString toString(MarketDataType type)
{
    // Indexed by the enum's value, so the order here must match the order of MarketDataType.
    static const char *const names[] = {"na", "L1", "L2"};
    return QStringLiteral("MarketDataType.") + QLatin1String(names[int(type)]);
}

MarketData::MarketData() : receiveTimeMs(Clock::instance().nowMs()) {}

MarketData MarketData::fromL1(const Json &message, const SymbolDict &dict, int serverKind, int mtOffsetMinutes)
{
    MarketData quote;
    quote.type = MarketDataType::L1;
    const Json *body = records::optionalMap(message, "Q");
    if (!body) return quote;
    quote.symbol = symbolOf(*body, dict);
    if (!quote.symbol) return quote;

    if (auto bid = records::optionalNumber(*body, "b")) quote.bids.push_back(MDEntry{*bid, 0, {}});
    if (auto ask = records::optionalNumber(*body, "a")) quote.asks.push_back(MDEntry{*ask, 0, {}});

    // For these servers "t" is whole seconds in server-local time, and the offset is subtracted to
    // get UTC. With t = 1700000000 and an offset of 120 minutes, 1700000000000 - 7200000 gives
    // 1699992800000.
    if (serverKind > 0) {
        if (const Json *day = records::optionalMap(*body, "day")) readDayValues(quote, *day, "h", "l", "o", "c");
        const qint64 seconds = records::integer(*body, "t");
        quote.serverTimeMs = seconds * 1000 - qint64(mtOffsetMinutes) * 60000;
    } else {
        // The day values are in the outer message here, not in the "Q" body; fromL2 finds them in
        // its "MD" body.
        readDayValues(quote, message, "high", "low", "open", "close");
        quote.serverTimeMs = records::utcTime(records::valueAt(*body, "t")).toMSecsSinceEpoch();
    }
    return quote;
}

std::optional<MarketData> MarketData::fromQuote(const zelk::QuoteRecord &record, const SymbolDict &dict,
                                                qint64 receiveTimeMs)
{
    using Q = zelk::QuoteRecord;
    // Without the nesting marker the fields stay flat and the message has no "Q" body; a null or
    // absent symbol, extras or echoed keys: the general reading decides those.
    std::optional<MarketData> result;
    // An empty optional means that this record needs the general reading. It differs from a filled
    // result without a symbol, which is returned below when the dictionary does not know the name.
    if (!record.plain() || !record.holds(Q::nestedField) || !record.hasValue(Q::symbolField)) return result;
    // Built in the returned object itself: returning a MarketData would move it into place.
    MarketData &quote = result.emplace(receiveTimeMs);
    quote.type = MarketDataType::L1;
    quote.symbol = dict.findSymByName(std::string_view(record.symbol), record.symbolId);
    if (!quote.symbol) return result;
    if (auto bid = record.price(Q::bid)) quote.bids.push_back(MDEntry{*bid, 0, {}});
    if (auto ask = record.price(Q::ask)) quote.asks.push_back(MDEntry{*ask, 0, {}});
    quote.dayHigh = record.price(Q::high);
    quote.dayLow = record.price(Q::low);
    quote.dayOpen = record.price(Q::open);
    quote.dayClose = record.price(Q::close);
    constexpr qint64 kYear1 = -62135596800000;  // 0001-01-01T00:00:00Z: earlier years take the text reading
    const std::optional<qint64> ms = record.timeMsSinceEpoch();
    // A usable binary time is taken directly. Otherwise the field is turned back into the form the
    // JSON message would have had, so that utcTime decides as it does in fromL1.
    if (ms && *ms >= kYear1) {
        quote.serverTimeMs = *ms;
    } else if (!record.holds(Q::timeField)) {
        // A null pointer stands for a missing "t" key.
        quote.serverTimeMs = records::utcTime(nullptr).toMSecsSinceEpoch();
    } else {
        // Null, empty and out-of-range times are kept apart: JSON null, an empty string, or the
        // formatted time text.
        const Json text = record.isNull(Q::timeField) ? Json()
                          : record.values.timeEmpty  ? Json(std::string())
                                                     : Json(zelk::TimeCodec::format(zelk::FieldType::tsMs, record.values.timeMs));
        quote.serverTimeMs = records::utcTime(&text).toMSecsSinceEpoch();
    }
    return result;
}

MarketData MarketData::fromL2(const Json &message, const SymbolDict &dict, int serverKind)
{
    MarketData quote;
    quote.type = MarketDataType::L2;
    const Json *body = records::optionalMap(message, "MD");
    if (!body) return quote;
    quote.symbol = symbolOf(*body, dict);
    if (!quote.symbol) return quote;

    if (serverKind > 0) {
        if (const Json *day = records::optionalMap(*body, "day")) readDayValues(quote, *day, "h", "l", "o", "c");
    } else {
        readDayValues(quote, *body, "high", "low", "open", "close");
    }
    readLevels(quote.bids, *body, "b");
    readLevels(quote.asks, *body, "a");
    if (auto domain = records::optionalNumber(*body, "domain")) quote.domain = int(*domain);
    // The time is read by utcTime for both server kinds, with no minute offset as in fromL1.
    quote.serverTimeMs = records::utcTime(records::valueAt(*body, "t")).toMSecsSinceEpoch();
    return quote;
}

// Copies absent values as well, so a quote without day values clears those held here;
// readDayValues would keep them.
void MarketData::updateOcHl(const MarketData &other)
{
    dayHigh = other.dayHigh;
    dayLow = other.dayLow;
    dayOpen = other.dayOpen;
    dayClose = other.dayClose;
}

std::optional<double> MarketData::firstBid() const
{
    return bids.empty() ? std::nullopt : std::optional<double>(bids.front().price);
}

std::optional<double> MarketData::firstAsk() const
{
    return asks.empty() ? std::nullopt : std::optional<double>(asks.front().price);
}

// Only the front level of each side is written, and missing prices become null. Both times are UTC
// with milliseconds, so 0 is written as "1970-01-01T00:00:00.000Z".
Json MarketData::toJson() const
{
    Json json = Json::object();
    json["type"] = toString(type).toStdString();
    json["sym"] = symbol ? Json(symbol->code.toStdString()) : Json();
    json["bid"] = optionalJson(firstBid());
    json["ask"] = optionalJson(firstAsk());
    json["h"] = optionalJson(dayHigh);
    json["l"] = optionalJson(dayLow);
    json["o"] = optionalJson(dayOpen);
    json["c"] = optionalJson(dayClose);
    json["st"] = QDateTime::fromMSecsSinceEpoch(serverTimeMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    json["rt"] = QDateTime::fromMSecsSinceEpoch(receiveTimeMs, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    return json;
}

} // namespace mds
