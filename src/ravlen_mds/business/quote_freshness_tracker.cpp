/*
 * Judges per symbol code whether quotes have gone quiet. onMarketData stamps the arrival time and
 * keeps the latest gaps between quotes; isPossiblyStale compares the time since the last stamp
 * with a threshold derived from those gaps. While the warning is off no quote is recorded, so
 * isPossiblyStale answers true for a code and callers need warningEnabled as well.
 */
#include "quote_freshness_tracker.h"

#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/util/clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mds {

namespace {

constexpr size_t kMaxGaps = 10;
constexpr qint64 kMinThresholdMs = 15000;
constexpr qint64 kMaxThresholdMs = 300000;

QuoteFreshnessTracker::WarningSwitch &switchSource()
{
    static QuoteFreshnessTracker::WarningSwitch source;
    return source;
}

} // namespace

QuoteFreshnessTracker &QuoteFreshnessTracker::instance()
{
    static QuoteFreshnessTracker tracker(nullptr, &QuoteFreshnessTracker::readWarningSwitch);
    return tracker;
}

bool QuoteFreshnessTracker::readWarningSwitch()
{
    return switchSource() && switchSource()();
}

void QuoteFreshnessTracker::setWarningSwitchSource(WarningSwitch source)
{
    switchSource() = std::move(source);
}

QuoteFreshnessTracker::QuoteFreshnessTracker(Clock *clock, WarningSwitch warningSwitch)
    : _clock(clock), _warningSwitch(std::move(warningSwitch))
{
}

Clock &QuoteFreshnessTracker::clock() const
{
    return _clock ? *_clock : Clock::instance();
}

bool QuoteFreshnessTracker::warningEnabled()
{
    // The answer is kept for the tracker's life and clear() does not drop it, so a source
    // installed after the first call has no effect.
    if (!_enabled) _enabled = _warningSwitch && _warningSwitch();
    return *_enabled;
}

void QuoteFreshnessTracker::onMarketData(const MarketData &quote)
{
    if (!warningEnabled() || !quote.symbol || quote.symbol->code.isEmpty()) return;
    const qint64 now = clock().nowMs();
    _QuoteTiming &timing = _timings[quote.symbol->code];
    if (timing.lastMs) {
        const qint64 gap = now - *timing.lastMs;
        // A clock that stepped back gives a negative gap; it is left out, but the new time is
        // still stored.
        if (gap >= 0) {
            timing.gapsMs.push_back(gap);
            if (timing.gapsMs.size() > kMaxGaps) timing.gapsMs.pop_front();
        }
    }
    timing.lastMs = now;
}

qint64 QuoteFreshnessTracker::_thresholdFor(const _QuoteTiming &timing)
{
    if (timing.gapsMs.empty()) return kMinThresholdMs;
    std::vector<qint64> gaps(timing.gapsMs.begin(), timing.gapsMs.end());
    std::sort(gaps.begin(), gaps.end());
    // With at most 10 gaps, rounding up lands on the last and longest: 10 gaps give ceil(8.55) =
    // 9. A longest gap of 4000 ms makes the threshold 20000 ms; one of 2000 ms gives 10000, raised
    // to 15000.
    const auto index = size_t(std::ceil(double(gaps.size() - 1) * 0.95));
    return std::clamp(5 * gaps[std::min(index, gaps.size() - 1)], kMinThresholdMs, kMaxThresholdMs);
}

bool QuoteFreshnessTracker::isPossiblyStale(const QString &code)
{
    if (code.isEmpty()) return true;
    const auto it = _timings.constFind(code);
    if (it == _timings.cend() || !it->lastMs) return true;
    return clock().nowMs() - *it->lastMs >= _thresholdFor(*it);
}

} // namespace mds
