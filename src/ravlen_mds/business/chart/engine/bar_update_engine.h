#pragma once

#include <QString>

namespace mds {

// The price that drives live bars: the first bid, the first ask, or their mean.
enum class OHLCPriceMode { b, a, ab };

// Cached bar series per symbol and interval.
class BarSeriesCache final
{
public:
    void clear() {}
};

// Builds live chart bars from quotes and bar updates. Owned by RavlenClientBiz; UI thread.
class BarUpdateEngine final
{
public:
    BarUpdateEngine(OHLCPriceMode mode, BarSeriesCache cache) : _mode(mode), _cache(std::move(cache)) {}

    OHLCPriceMode priceMode() const { return _mode; }
    void setPriceMode(OHLCPriceMode mode) { _mode = mode; }
    void releaseSymbol(const QString &symbol) { (void)symbol; }
    void clear() { _cache.clear(); }

private:
    OHLCPriceMode _mode;
    BarSeriesCache _cache;
};

} // namespace mds
