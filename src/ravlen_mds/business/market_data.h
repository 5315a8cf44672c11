#pragma once

#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace zelk {
struct QuoteRecord;
}

namespace mds {

class SymbolDict;

enum class MarketDataType { na, L1, L2 };
QString toString(MarketDataType type);  // "MarketDataType.L1"

// One price level of one side of a quote.
struct MDEntry
{
    double price = 0;  // "p"
    double size = 0;   // "s"
    QString text;      // "m"
};

// One quote of one symbol: level 1 ("Q") or level 2 ("MD"), with the day's values.
struct MarketData
{
    MarketData();

    MarketDataType type = MarketDataType::na;
    SymbolPtr symbol;  // shared with the SymbolDict; none when the code is unknown
    int domain = -1;
    QDateTime serverTime;   // Util::utc0() until read
    QDateTime receiveTime;  // Clock time at creation
    std::vector<MDEntry> bids;  // best first, as sent
    std::vector<MDEntry> asks;
    std::optional<double> dayHigh;
    std::optional<double> dayLow;
    std::optional<double> dayOpen;
    std::optional<double> dayClose;

    // {"MT":"Q","Q":{...}}. serverKind 0 is the own server, 4 or 5 MetaTrader, whose "t" counts
    // seconds on a clock mtOffsetMinutes ahead of UTC. Throws ReadError on a value of the wrong kind.
    static MarketData fromL1(const Json &message, const SymbolDict &dict, int serverKind, int mtOffsetMinutes);
    // The same from a binary session's typed quote, for the own server (serverKind 0); none when
    // the record holds more than the typed fields tell (read its toJson() with fromL1 then).
    static std::optional<MarketData> fromQuote(const zelk::QuoteRecord &quote, const SymbolDict &dict);
    // {"MT":"MD","MD":{...}}.
    static MarketData fromL2(const Json &message, const SymbolDict &dict, int serverKind);

    // Copies the day values of another quote, absent ones included.
    void updateOcHl(const MarketData &other);

    std::optional<double> firstBid() const;
    std::optional<double> firstAsk() const;

    // For diagnostic lines.
    Json toJson() const;
};

} // namespace mds
