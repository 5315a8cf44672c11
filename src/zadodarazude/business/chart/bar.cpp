/*
 * Turns one market quote into the bar a chart pane draws and into the JSON text its page takes.
 * updateFrom() checks the quote in stages and stops at the first fault in its sides or prices,
 * logging bad prices and times with the quote itself. toMap() holds the shared JSON fields, and
 * toString() adds the interval before writing them out as text.
 */
#include "business/chart/bar.h"

#include "foundation/utils/log.h"
#include "foundation/utils/number_util.h"
#include "state/chart_config.h"

#include <cmath>

namespace {

// 2025-01-01T00:00:00Z: a server time before it is a clock or feed fault, never a live price.
constexpr qint64 kFirstLiveYearMs = 1735689600000;

bool unusable(double price)
{
    return DoubleFit::isZero(price) || !std::isfinite(price);
}

QString textOf(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

QString Bar::_quoteTag(mds::MarketDataType type)
{
    if (type == mds::MarketDataType::L1)
        return QStringLiteral("\"MT\":\"Q\"(L1)");
    return QStringLiteral("\"MT\":\"MD\"(") + mds::toString(type) + QLatin1Char(')');
}

Bar &Bar::updateFrom(const mds::MarketData &quote)
{
    symbol = quote.symbol ? std::optional<QString>(quote.symbol->code) : std::nullopt;
    valid = !quote.bids.empty() && !quote.asks.empty() && symbol;
    if (!valid)
        return *this;
    a = quote.asks.front().price;
    const double bid = quote.bids.front().price;
    close = bid;
    b = bid;
    // The prices are stored before this check so that toString() in the warning shows them; a NaN
    // or infinity is written as null in JSON.
    if (unusable(bid) || unusable(*a)) {
        valid = false;
        Log::d(QStringLiteral("============WARNING!!! Bid or ask in ") + _quoteTag(quote.type)
               + QStringLiteral(" is error! ") + toString() + QLatin1Char('@') + textOf(quote.toJson()));
        return *this;
    }
    if (quote.dayHigh)
        high = *quote.dayHigh;
    if (quote.dayLow)
        low = *quote.dayLow;
    if (quote.dayOpen)
        open = *quote.dayOpen;
    // The bid is finite and not zero by now, so this applies to a negative one: with a bid of -0.5
    // and a dayClose of 1.2, close becomes 1.2 while b stays -0.5.
    if (!(close > 0) && quote.dayClose)
        close = *quote.dayClose;
    time = QDateTime::fromMSecsSinceEpoch(quote.serverTimeMs, Qt::UTC);
    if (quote.serverTimeMs < kFirstLiveYearMs) {
        valid = false;
        Log::d(QStringLiteral("============WARNING!!! Time in ") + _quoteTag(quote.type) + QStringLiteral(" is error! ")
               + toString() + QLatin1Char('@') + textOf(quote.toJson()));
    }
    return *this;
}

Json Bar::toMap() const
{
    Json map = Json::object();
    map["time"] = time.toMSecsSinceEpoch();
    map["volume"] = 0;
    map["as"] = as;
    map["bs"] = bs;
    map["symbol"] = symbol ? Json(symbol->toStdString()) : Json();
    map["a"] = a ? Json(*a) : Json();
    map["b"] = b ? Json(*b) : Json();
    // One zero is enough to leave out both keys, so the page never gets half a range.
    if (!DoubleFit::isZero(high) && !DoubleFit::isZero(low)) {
        map["h"] = high;
        map["l"] = low;
    }
    return map;
}

QString Bar::toString(const ChartConfig *config) const
{
    Json map = toMap();
    map["i"] = config ? Json(config->interval.toStdString()) : Json();
    return textOf(map);
}
