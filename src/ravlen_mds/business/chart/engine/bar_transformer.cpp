/*
 * Builds one bar of a chart interval out of the finer bars in the cache. A time is first mapped to
 * the start of its bucket, and that start then selects the cached parts, which are merged with an
 * optional base bar. Composing and looking up the newest part share the same selection, so both
 * see the same source. No state is kept between calls.
 */
#include "ravlen_mds/business/chart/engine/bar_transformer.h"

#include "ravlen_mds/business/chart/engine/bar_bucket.h"
#include "ravlen_mds/business/chart/engine/bar_series_cache.h"

#include <algorithm>
#include <vector>

namespace mds {

namespace {

// The cached base bars of the interval bucket that starts at start.
std::vector<ChartBar> partsOf(const BarSeriesCache &cache, const QString &symbol, const QString &interval,
                              qint64 start)
{
    if (const std::optional<int> n = BarBucket::intradayMinutes(interval)) {
        const qint64 end = start + qint64(*n) * BarBucket::kMinuteMs;
        // The choice depends on whether a series of this size exists, not on whether it covers
        // this bucket: there is no fallback to minute bars. For n = 5 the range spans 300000 ms,
        // which is one grouped bar or up to five minute bars.
        if (*n > 1 && cache.hasGrouped(symbol, *n))
            return cache.groupedIn(symbol, *n, start, end);
        return cache.minutesIn(symbol, start, end);
    }
    if (interval == QLatin1String("1D"))
        return cache.daysIn(symbol, start, start + BarBucket::kDayMs);
    if (interval == QLatin1String("1W"))
        return cache.daysIn(symbol, start, start + 7 * BarBucket::kDayMs);
    if (interval == QLatin1String("1M"))
        return cache.daysIn(symbol, start, BarBucket::nextMonthStartOf(start));
    return {};
}

} // namespace

std::optional<qint64> BarTransformer::bucketStartOf(const QString &interval, qint64 t)
{
    if (const std::optional<int> n = BarBucket::intradayMinutes(interval))
        return BarBucket::intradayStartOf(t, *n);
    // The time is reduced to its day label first because the week and month functions expect a day
    // start.
    if (BarBucket::isDateInterval(interval))
        return bucketStartFromDayLabel(interval, BarBucket::dayLabelOf(t));
    return std::nullopt;
}

std::optional<qint64> BarTransformer::bucketStartFromDayLabel(const QString &interval, qint64 d)
{
    if (interval == QLatin1String("1D"))
        return d;
    if (interval == QLatin1String("1W"))
        return BarBucket::weekStartOf(d);
    if (interval == QLatin1String("1M"))
        return BarBucket::monthStartOf(d);
    return std::nullopt;
}

std::optional<ChartBar> BarTransformer::compose(qint64 start, const BarSeriesCache &cache, const QString &interval,
                                                const QString &symbol, const std::optional<ChartBar> &baseBar)
{
    const std::vector<ChartBar> parts = partsOf(cache, symbol, interval, start);
    std::optional<ChartBar> base = baseBar;
    // A base bar of another bucket must not leak its prices into this one. The match is exact, so
    // a time inside the bucket but after its start is also dropped.
    if (base && base->time.toMSecsSinceEpoch() != start)
        base.reset();
    if (parts.empty()) {
        if (!base)
            return std::nullopt;
        base->time = QDateTime::fromMSecsSinceEpoch(start, Qt::UTC);
        // With no cached parts the base bar keeps its own prices and volume.
        return base;
    }
    ChartBar bar;
    // The cache may begin in the middle of the bucket, so the base bar's open is preferred over
    // that of the first cached part.
    bar.open = base ? base->open : parts.front().open;
    bar.high = parts.front().high;
    bar.low = parts.front().low;
    for (const ChartBar &part : parts) {
        bar.high = std::max(bar.high, part.high);
        bar.low = std::min(bar.low, part.low);
    }
    if (base) {
        bar.high = std::max(bar.high, base->high);
        bar.low = std::min(bar.low, base->low);
    }
    // Parts are in ascending order, so the last one has the latest close. With a base high of 12
    // and part highs of 10 and 11, the high is 12 while the close still comes from the last part.
    bar.close = parts.back().close;
    bar.volume = 0;  // cached parts do not add up to the bucket's volume
    bar.time = QDateTime::fromMSecsSinceEpoch(start, Qt::UTC);
    return bar;
}

std::optional<ChartBar> BarTransformer::newestPartOf(const BarSeriesCache &cache, const QString &symbol,
                                                     const QString &interval, qint64 start)
{
    const std::vector<ChartBar> parts = partsOf(cache, symbol, interval, start);
    if (parts.empty())
        return std::nullopt;
    return parts.back();
}

} // namespace mds
