/*
 * Reads funding rows leniently, works out when the next funding is due and keeps the last row for
 * each pair of symbol and provider. A message is turned into items, which are compared with the
 * stored rows; just those that differ are stored and handed back, so repeats cause no work for the
 * caller. Unset times count as 0 milliseconds in comparison, sorting and output.
 */
#include "funding_rate.h"

#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/util/util.h"

#include <algorithm>

namespace mds {

namespace {

// Gives a shared null value for a missing key or for something that is not a map, so the field
// readers need no checks of their own.
const Json &at(const Json &map, const char *key)
{
    static const Json kNull;
    if (!map.is_object()) return kNull;
    const auto it = map.find(key);
    return it == map.end() ? kNull : *it;
}

QString trimmedText(const Json &value)
{
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).trimmed();
    return Util::textForm(value).trimmed();
}

std::optional<QDateTime> timeOf(const Json &value)
{
    const qint64 ms = Util::strToInt(value);
    // Anything below 1 means no time. This matches toJson, which writes 0 for an unset time, so
    // such a field comes back unset.
    if (ms < 1) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

qint64 msOf(const std::optional<QDateTime> &time)
{
    return time ? time->toMSecsSinceEpoch() : 0;
}

QString timeText(const std::optional<QDateTime> &time)
{
    if (!time) return QStringLiteral("null");
    return time->toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace

FundingRateItem FundingRateItem::fromJson(const Json &map)
{
    FundingRateItem item;
    item.symbol = trimmedText(at(map, "Symbol"));
    item.lp = trimmedText(at(map, "LP"));
    item.rate = Util::strToDouble(at(map, "Rate"));
    item.nextFundingTime = timeOf(at(map, "NextFundingTime"));
    // Read as a real number and cut towards zero, so 60.5 becomes 60 minutes.
    item.intervalMin = qint64(Util::strToDouble(at(map, "IntervalMin")));
    item.markPx = Util::strToDouble(at(map, "MarkPx"));
    item.settledRate = Util::strToDouble(at(map, "SettledRate"));
    item.settledTime = timeOf(at(map, "SettledTime"));
    item.updTime = timeOf(at(map, "UpdTime"));
    return item;
}

Json FundingRateItem::toJson() const
{
    Json json = Json::object();
    json["Symbol"] = symbol.toStdString();
    json["LP"] = lp.toStdString();
    json["Rate"] = rate;
    json["NextFundingTime"] = msOf(nextFundingTime);
    json["IntervalMin"] = intervalMin;
    json["MarkPx"] = markPx;
    json["SettledRate"] = settledRate;
    json["SettledTime"] = msOf(settledTime);
    json["UpdTime"] = msOf(updTime);
    return json;
}

bool FundingRateItem::sameAs(const FundingRateItem &other) const
{
    // The numbers are compared exactly, and the update time takes part too: a row that differs in
    // nothing but its update time counts as changed.
    return symbol == other.symbol && lp == other.lp && rate == other.rate
        && msOf(nextFundingTime) == msOf(other.nextFundingTime) && intervalMin == other.intervalMin
        && markPx == other.markPx && settledRate == other.settledRate && msOf(settledTime) == msOf(other.settledTime)
        && msOf(updTime) == msOf(other.updTime);
}

std::optional<QDateTime> FundingRateItem::nextFundingAfter(const QDateTime &time) const
{
    if (!nextFundingTime) return std::nullopt;
    const qint64 next = nextFundingTime->toMSecsSinceEpoch();
    const qint64 t = time.toMSecsSinceEpoch();
    // A time still ahead is already the answer. Without a positive interval there is nothing to
    // step by, and the division below would fail on 0, so the stored time is returned even if it
    // has passed.
    if (next >= t || intervalMin <= 0) return nextFundingTime;
    const qint64 step = intervalMin * 60000;
    const qint64 elapsed = t - next;
    // Rounds up to whole intervals. With an interval of 480 minutes and 1000 minutes elapsed, 1000
    // / 480 is 2 with a remainder, so 3 steps lead to minute 1440. At exactly 960 minutes there is
    // no remainder, and 2 steps give the asked time itself.
    const qint64 steps = elapsed / step + (elapsed % step ? 1 : 0);
    return QDateTime::fromMSecsSinceEpoch(next + steps * step, Qt::UTC);
}

std::optional<qint64> FundingRateItem::countdown(const QDateTime &now) const
{
    const auto next = nextFundingAfter(now);
    if (!next) return std::nullopt;
    // The clamp matters for a row without an interval, whose stored time may lie in the past.
    return std::max<qint64>(0, next->toMSecsSinceEpoch() - now.toMSecsSinceEpoch());
}

QString FundingRateItem::toString() const
{
    return QStringLiteral("FundingRateItem(") + symbol + QLatin1Char('/') + lp + QStringLiteral(" rate=")
        + shortestRealText(rate) + QStringLiteral(" next=") + timeText(nextFundingTime) + QStringLiteral(" upd=")
        + timeText(updTime) + QLatin1Char(')');
}

std::vector<FundingRateItem> FundingRateStore::update(const std::vector<FundingRateItem> &items)
{
    std::vector<FundingRateItem> changed;
    for (const FundingRateItem &item : items) {
        if (item.symbol.isEmpty()) continue;
        // Creates the provider map for a new symbol. A row is then always inserted into it, so no
        // symbol is left with an empty map.
        auto &providers = _rows[item.symbol];
        const auto it = providers.find(item.lp);
        // Compares with what is stored at this moment, including earlier rows of the same batch:
        // an exact duplicate is dropped, a differing row for the same pair is reported again.
        if (it != providers.end() && it->second.sameAs(item)) continue;
        providers.insert_or_assign(item.lp, item);
        changed.push_back(item);
    }
    return changed;
}

std::vector<FundingRateItem> FundingRateStore::updateFromMsg(const Json &message)
{
    const Json &list = at(message, "FundingRate");
    if (!list.is_array()) return {};
    std::vector<FundingRateItem> items;
    items.reserve(list.size());
    for (const Json &row : list) {
        // Elements that are not maps are skipped, so one bad row does not cost the others.
        if (row.is_object()) items.push_back(FundingRateItem::fromJson(row));
    }
    return update(items);
}

std::vector<FundingRateItem> FundingRateStore::bySymbol(const QString &symbol) const
{
    std::vector<FundingRateItem> rows;
    const auto it = _rows.find(symbol);
    if (it == _rows.end()) return rows;
    for (const auto &[lp, item] : it->second) rows.push_back(item);
    std::sort(rows.begin(), rows.end(), [](const FundingRateItem &a, const FundingRateItem &b) {
        // A row without an update time counts as 0 and sorts behind those with a later one. The
        // provider breaks ties, which keeps the order stable between calls.
        const qint64 ta = msOf(a.updTime), tb = msOf(b.updTime);
        return ta != tb ? ta > tb : a.lp < b.lp;
    });
    return rows;
}

std::optional<FundingRateItem> FundingRateStore::latest(const QString &symbol) const
{
    auto rows = bySymbol(symbol);
    if (rows.empty()) return std::nullopt;
    // The rows are sorted newest first, so the front one is the latest.
    return rows.front();
}

int FundingRateStore::length() const
{
    int count = 0;
    // Counts rows, not symbols: two symbols with three providers each give 6.
    for (const auto &[symbol, providers] : _rows) count += int(providers.size());
    return count;
}

} // namespace mds
