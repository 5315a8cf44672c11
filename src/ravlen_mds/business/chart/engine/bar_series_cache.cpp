/*
 * Keeps a bounded, ordered history of live bars for each symbol and applies server bars, quotes
 * and splits to it. Server items pass through the upsert methods, which turn the item's time into
 * a bucket key and share one write step that refuses older data. Quotes only adjust a newest bar
 * that such a write has created, so a server bar has to arrive before quotes have any effect. The
 * source time kept beside each bar orders both kinds of write. Reads copy bars out through one
 * range helper, and a symbol without a series reads as empty.
 */
#include "ravlen_mds/business/chart/engine/bar_series_cache.h"

#include "ravlen_mds/business/chart/engine/bar_bucket.h"
#include "ravlen_mds/util/util.h"

#include <algorithm>
#include <cmath>

namespace mds {

namespace {

// The time of a bar in ms, none for the zero time (a bar without a time).
std::optional<qint64> timeOf(const ChartBar &bar)
{
    static const qint64 kZeroMs = Util::utc0().toMSecsSinceEpoch();
    if (!bar.time.isValid())
        return std::nullopt;
    const qint64 ms = bar.time.toMSecsSinceEpoch();
    return ms == kZeroMs ? std::nullopt : std::optional<qint64>(ms);
}

QDateTime utcTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

} // namespace

std::optional<qint64> BarSeriesCache::upsert(Series &series, qint64 key, const ChartBarUpdItem &item, size_t limit)
{
    // Dereferenced without a check because the callers have already refused items without a time.
    const qint64 source = *timeOf(item);
    const auto it = series.find(key);
    // An older write never replaces a newer one; the same time does.
    if (it != series.end() && source < it->second.sourceMs)
        return std::nullopt;
    _CachedBar cached;
    cached.bar = static_cast<const ChartBar &>(item);
    // The bucket start replaces the item's own time, which survives only in sourceMs. A minute
    // item stamped 125000 is stored under key 120000 with bar time 120000 and sourceMs 125000.
    cached.bar.time = utcTime(key);
    cached.sourceMs = source;
    series[key] = cached;
    // The map is ordered by bucket start, so begin() is the oldest bar. A newer 301st minute bar
    // pushes out the earliest one.
    while (series.size() > limit)
        series.erase(series.begin());
    return key;
}

std::optional<qint64> BarSeriesCache::upsertMinute(const QString &symbol, const ChartBarUpdItem &item)
{
    const std::optional<qint64> time = timeOf(item);
    if (symbol.isEmpty() || !time)
        return std::nullopt;
    // operator[] creates the series on first use, so the checks above come first: a refused item
    // leaves no empty series behind.
    return upsert(_minutes[symbol], BarBucket::minuteOf(*time), item, kMinuteLimit);
}

std::optional<qint64> BarSeriesCache::upsertDaily(const QString &symbol, const ChartBarUpdItem &item)
{
    const std::optional<qint64> time = timeOf(item);
    if (symbol.isEmpty() || !time)
        return std::nullopt;
    return upsert(_days[symbol], BarBucket::dayLabelOf(*time), item, kDailyLimit);
}

std::optional<qint64> BarSeriesCache::upsertGrouped(const QString &symbol, int n, const ChartBarUpdItem &item)
{
    const std::optional<qint64> time = timeOf(item);
    // One-minute bars belong in _minutes. Each larger size has its own series, so 5-minute and
    // 15-minute bars never share keys or a limit.
    if (symbol.isEmpty() || !time || n <= 1)
        return std::nullopt;
    return upsert(_grouped[symbol][n], BarBucket::intradayStartOf(*time, n), item, kGroupedLimit);
}

std::vector<ChartBarUpdItem> BarSeriesCache::updateLatestFromQuote(const QString &symbol, qint64 timeMs, double price)
{
    std::vector<ChartBarUpdItem> changed;
    static const qint64 kZeroMs = Util::utc0().toMSecsSinceEpoch();
    // A NaN or infinite price would otherwise be stored as the bar's close.
    if (timeMs == kZeroMs || !std::isfinite(price))
        return changed;
    struct Target {
        QHash<QString, Series> *table;
        qint64 (*keyOf)(qint64 timeMs);
        const char *type;
    };
    // Pairs each table with the function that made its keys and the type letter of its items. The
    // array order puts the minute item first in the result. Grouped bars are not moved by quotes.
    const Target targets[] = {{&_minutes, &BarBucket::minuteOf, "m"}, {&_days, &BarBucket::dayLabelOf, "d"}};
    for (const Target &target : targets) {
        const auto seriesIt = target.table->find(symbol);
        // A split can erase the last bar and leave an empty series, on which rbegin() must not be
        // dereferenced.
        if (seriesIt == target.table->end() || seriesIt->empty())
            continue;
        Series &series = *seriesIt;
        // A quote moves only the newest bar, and only when the server opened it.
        if (series.rbegin()->first != target.keyOf(timeMs))
            continue;
        _CachedBar &cached = series.rbegin()->second;
        // An equal time is refused here, while upsert accepts it, so at the same millisecond the
        // server's bar wins over the quote. With sourceMs 1000, a quote at 1000 is skipped and one
        // at 1001 is applied.
        if (timeMs <= cached.sourceMs)
            continue;
        // Open and volume stay as they were. For a bar with high 10 and low 9, a quote of 10.5
        // makes close and high 10.5 and leaves low at 9.
        cached.bar.close = price;
        cached.bar.high = std::max(cached.bar.high, price);
        cached.bar.low = std::min(cached.bar.low, price);
        cached.sourceMs = timeMs;
        ChartBarUpdItem item;
        static_cast<ChartBar &>(item) = cached.bar;
        // The item carries the quote time instead of the bucket start. It equals the sourceMs just
        // stored, which is what isCurrentQuoteBar compares later.
        item.time = utcTime(timeMs);
        item.type = QString::fromLatin1(target.type);
        changed.push_back(std::move(item));
    }
    return changed;
}

bool BarSeriesCache::isCurrentQuoteBar(const QString &symbol, const ChartBarUpdItem &item) const
{
    const std::optional<qint64> time = timeOf(item);
    if (!time)
        return false;
    // An item that is not a minute item is looked up among the daily bars.
    const Series *series = item.isMinute() ? minuteSeries(symbol) : dailySeries(symbol);
    if (!series)
        return false;
    const qint64 key = item.isMinute() ? BarBucket::minuteOf(*time) : BarBucket::dayLabelOf(*time);
    const auto it = series->find(key);
    if (it == series->end())
        return false;
    const _CachedBar &cached = it->second;
    // Exact comparison of doubles works because the item's values were copied from the cached bar,
    // not recalculated. A later quote changes sourceMs even if the price is the same, so the older
    // item stops matching.
    return cached.sourceMs == *time && cached.bar.open == item.open && cached.bar.close == item.close
           && cached.bar.high == item.high && cached.bar.low == item.low && cached.bar.volume == item.volume;
}

std::vector<ChartBar> BarSeriesCache::range(const Series *series, qint64 from, std::optional<qint64> to)
{
    std::vector<ChartBar> bars;
    // Reversed bounds must stop here: the end iterator could lie before the first one, and the
    // loop would run past it.
    if (!series || (to && from >= *to))
        return bars;
    // lower_bound on the upper limit makes it exclusive. With keys 0, 60000 and 120000, the range
    // from 0 to 120000 yields the first two.
    const auto end = to ? series->lower_bound(*to) : series->end();
    for (auto it = series->lower_bound(from); it != end; ++it)
        bars.push_back(it->second.bar);
    return bars;
}

const BarSeriesCache::Series *BarSeriesCache::minuteSeries(const QString &symbol) const
{
    const auto it = _minutes.constFind(symbol);
    return it == _minutes.constEnd() ? nullptr : &*it;
}

const BarSeriesCache::Series *BarSeriesCache::dailySeries(const QString &symbol) const
{
    const auto it = _days.constFind(symbol);
    return it == _days.constEnd() ? nullptr : &*it;
}

const BarSeriesCache::Series *BarSeriesCache::groupedSeries(const QString &symbol, int n) const
{
    const auto it = _grouped.constFind(symbol);
    if (it == _grouped.constEnd())
        return nullptr;
    const auto sized = it->find(n);
    return sized == it->end() ? nullptr : &sized->second;
}

std::vector<ChartBar> BarSeriesCache::minutesIn(const QString &symbol, qint64 from, qint64 to) const
{
    return range(minuteSeries(symbol), from, to);
}

std::vector<ChartBar> BarSeriesCache::daysIn(const QString &symbol, qint64 from, qint64 to) const
{
    return range(dailySeries(symbol), from, to);
}

std::vector<ChartBar> BarSeriesCache::groupedIn(const QString &symbol, int n, qint64 from, qint64 to) const
{
    return range(groupedSeries(symbol, n), from, to);
}

std::vector<ChartBar> BarSeriesCache::minutesFrom(const QString &symbol, qint64 from) const
{
    return range(minuteSeries(symbol), from, std::nullopt);
}

std::vector<ChartBar> BarSeriesCache::daysFrom(const QString &symbol, qint64 from) const
{
    return range(dailySeries(symbol), from, std::nullopt);
}

std::vector<ChartBar> BarSeriesCache::groupedFrom(const QString &symbol, int n, qint64 from) const
{
    return range(groupedSeries(symbol, n), from, std::nullopt);
}

bool BarSeriesCache::hasGrouped(const QString &symbol, int n) const
{
    return groupedSeries(symbol, n) != nullptr;
}

// Walks the bars in ascending order up to and including cut, and counts the erased bar as touched.
// With ratio 2, a price of 100 becomes 50 and a volume of 1000 becomes 2000. sourceMs is left
// alone, so later writes are still ordered correctly.
int BarSeriesCache::restate(Series &series, qint64 cut, double ratio)
{
    int touched = 0;
    for (auto it = series.begin(); it != series.end() && it->first <= cut;) {
        ++touched;
        if (it->first == cut) {
            // The bar straddles the split; later updates rebuild it.
            it = series.erase(it);
            continue;
        }
        ChartBar &bar = it->second.bar;
        bar.open /= ratio;
        bar.high /= ratio;
        bar.low /= ratio;
        bar.close /= ratio;
        bar.volume *= ratio;
        ++it;
    }
    return touched;
}

// Call it once per split: nothing records that a split was applied, so a repeat would divide the
// earlier bars again.
int BarSeriesCache::applySplit(const QString &symbol, qint64 atMs, double ratio)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative ratios.
    if (symbol.isEmpty() || !(ratio > 0) || ratio == 1)
        return 0;
    int touched = 0;
    if (const auto it = _minutes.find(symbol); it != _minutes.end())
        touched += restate(*it, BarBucket::minuteOf(atMs), ratio);
    if (const auto it = _days.find(symbol); it != _days.end())
        touched += restate(*it, BarBucket::dayLabelOf(atMs), ratio);
    if (const auto it = _grouped.find(symbol); it != _grouped.end()) {
        // Each size needs its own cut. For a split at 00:07 UTC the 5-minute series is cut at
        // 00:05 and the 15-minute series at 00:00.
        for (auto &[n, series] : *it)
            touched += restate(series, BarBucket::intradayStartOf(atMs, n), ratio);
    }
    return touched;
}

void BarSeriesCache::clearSymbol(const QString &symbol)
{
    _minutes.remove(symbol);
    _days.remove(symbol);
    _grouped.remove(symbol);
}

void BarSeriesCache::clear()
{
    _minutes.clear();
    _days.clear();
    _grouped.clear();
}

} // namespace mds
