#pragma once

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace mds {

class Clock;
struct MarketData;

// Tells order entry whether a symbol's quote may be stale, from the rhythm of that symbol's own
// quotes: stale once the time since the last quote reaches five times its longest recent gap,
// clamped to 15 s .. 300 s. One per application, fed with every raw quote; UI thread only.
class QuoteFreshnessTracker final
{
public:
    using WarningSwitch = std::function<bool()>;

    // The application-wide tracker; its switch is the edition's stale-quote warning setting,
    // installed with setWarningSwitchSource (off until then).
    static QuoteFreshnessTracker &instance();
    static void setWarningSwitchSource(WarningSwitch source);
    // The installed source's answer now; false without a source.
    static bool readWarningSwitch();

    // Time from clock (nullptr: Clock::instance() at each use); the switch read once from warningSwitch.
    QuoteFreshnessTracker(Clock *clock, WarningSwitch warningSwitch);

    bool warningEnabled();
    void onMarketData(const MarketData &quote);
    bool isPossiblyStale(const QString &code);
    // Forgets every symbol's quote times (a new sign-in, a lost link, a sign-out).
    void clear() { _timings.clear(); }
    int trackedCount() const { return int(_timings.size()); }

private:
    struct _QuoteTiming {
        std::optional<qint64> lastMs;
        std::deque<qint64> gapsMs;  // at most 10, oldest first
    };
    static qint64 _thresholdFor(const _QuoteTiming &timing);

    Clock &clock() const;

    Clock *_clock;
    WarningSwitch _warningSwitch;
    std::optional<bool> _enabled;
    QHash<QString, _QuoteTiming> _timings;
};

} // namespace mds
