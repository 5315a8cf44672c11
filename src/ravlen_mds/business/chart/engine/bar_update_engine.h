#pragma once

#include "ravlen_mds/business/chart/engine/bar_bucket.h"
#include "ravlen_mds/business/chart/engine/bar_series_cache.h"
#include "ravlen_mds/business/chart/engine/bar_transformer.h"
#include "ravlen_mds/business/chart/engine/chart_bar_upd.h"

#include <QString>

#include <optional>
#include <vector>

namespace mds {

struct MarketData;

// The price that drives live bars: the first bid, the first ask, or their mean.
enum class OHLCPriceMode { b, a, ab };

// What one ingestion changed: the items that reached the cache, whether they came from a quote,
// and the bucket keys of the last accepted minute and daily item.
struct BarIngestResult
{
    ChartBarUpd update;
    bool isQuote = false;
    std::optional<qint64> minuteKey;
    std::optional<qint64> dayKey;

    bool isEmpty() const { return !minuteKey && !dayKey; }
    QString toString() const;  // "{sym:<symbol>, minute:<key|null>, day:<key|null>}"
};

// Builds live chart bars from the server's bar updates and from quotes, and composes the bars
// of any chart interval from them. Owned by RavlenClientBiz; UI thread.
class BarUpdateEngine final
{
public:
    explicit BarUpdateEngine(OHLCPriceMode mode = OHLCPriceMode::b, BarSeriesCache cache = {})
        : _cache(std::move(cache)), _mode(mode)
    {
    }

    BarIngestResult ingest(const ChartBarUpd &update);
    std::optional<BarIngestResult> ingestQmd(const MarketData &quote);
    // A quote result as it stands now: items whose bars moved on since are dropped.
    std::optional<BarIngestResult> currentQuoteResult(const BarIngestResult &result) const;
    // One bar per interval bucket after the given time, from the cache.
    std::vector<ChartBar> bucketsAfter(qint64 afterMs, const QString &interval, const QString &symbol) const;
    // The chart's current bar refreshed from the cache; coveredThroughMs is how far the chart's own
    // data reaches.
    std::optional<ChartBar> barAt(qint64 t, const ChartBar &baseBar, std::optional<qint64> coveredThroughMs,
                                  const QString &interval, const QString &symbol) const;
    int applySplit(const QString &symbol, qint64 atMs, double ratio) { return _cache.applySplit(symbol, atMs, ratio); }

    void releaseSymbol(const QString &symbol) { _cache.clearSymbol(symbol); }
    void clear() { _cache.clear(); }

    OHLCPriceMode priceMode() const { return _mode; }
    void setPriceMode(OHLCPriceMode mode) { _mode = mode; }
    BarSeriesCache &cache() { return _cache; }
    const BarSeriesCache &cache() const { return _cache; }

private:
    BarSeriesCache _cache;
    OHLCPriceMode _mode;
};

} // namespace mds
