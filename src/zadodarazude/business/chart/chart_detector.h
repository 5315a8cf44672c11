#pragma once

#include <ravlen_mds/util/clock.h>

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

struct ChartConfig;

// One chart pane's watch over its history (a sparkline uses only the back-off part):
// - the rate-limit back-off: after the server refused a history request as too frequent,
//   further requests are held for a growing time (6 s doubling to 30 s, or the server's own
//   retry time) and the newest held view query and load-more run when it ends or a success
//   clears it;
// - the data-flow times (quote bar pushed, page took data, newest history bar, last hand-over),
//   from which it answers whether the pane's history is stale;
// - the reload watchdog, which spaces out repeated reloads of a pane whose history request gets
//   no answer after a reconnect (8-16 s, then longer, jittered so that panes and terminals do not
//   retry in step).
// The pane model feeds it: noteBarPushed from the quote bar push, noteChartDataLoaded from the
// page's data-loaded message, lastHistoryBarTime from a completed view load, noteBarsHandedOver
// and onReloadChartBarsSuccessfully from the hand-over, rateLimit/reconnectWs from view replies;
// the page wrapper calls markWsReconnect, localBuildDetection and reloadChartView.
// Times are milliseconds since the epoch on the injected clock. UI thread.
class ChartDetector final
{
public:
    using Action = std::function<void()>;
    using DelaySeconds = std::function<int(int retryAttempt)>;

    // Whole seconds between quote-to-chart data beyond which the page view is rebuilt.
    static constexpr qint64 kReloadChartViewLagSeconds = 60;
    // A reconnect pulls a far watchdog retry this close.
    static constexpr qint64 kReconnectRetryPullInMs = 12000;

    explicit ChartDetector(mds::Clock &clock = mds::Clock::instance());
    ~ChartDetector();
    ChartDetector(const ChartDetector &) = delete;
    ChartDetector &operator=(const ChartDetector &) = delete;

    // Data flow; the pane model writes these.
    std::optional<qint64> lastBarPushAt;      // the last quote bar pushed to the page
    std::optional<qint64> chartDataLoadedAt;  // the page last reported that it took chart data
    std::optional<qint64> lastHistoryBarTime; // the newest bar of the last completed view load (UTC)
    std::optional<qint64> chartBarsLocalTime; // the last history (not a load-more) handed to the page
    bool indicatorLoaded = false;             // the page took a history at least once
    bool rateLimit = false;                   // the last view reply was a rate-limit refusal
    bool reconnectWs = false;                 // the link came back and no view reply succeeded since
    bool renderingIncomplete = false;         // the page lagged behind its quotes in the background

    // Stamps with the detector's clock, so that every time it compares comes from one source.
    void noteBarPushed() { lastBarPushAt = _clock.nowMs(); }
    void noteChartDataLoaded() { chartDataLoadedAt = _clock.nowMs(); }
    void noteBarsHandedOver() { chartBarsLocalTime = _clock.nowMs(); }

    // Back-off.
    void noteRateLimited(std::optional<qint64> retryAfterMs = std::nullopt);
    bool isInBackoff();
    qint64 backoffRemainingMs() const;
    bool enqueueIfBackoff(Action action);
    bool enqueueLoadMoreIfBackoff(Action action);
    bool consumeFirstDeferLog();
    void clearBackoff();
    void cancelBackoff();
    void disposeBackoff() { cancelBackoff(); }
    void _drainPending();
    int consecutiveRateLimits() const { return _consecutiveRateLimits; }

    // The link came back: a held load-more is stale, and a far watchdog retry comes closer.
    void markWsReconnect();

    // Whole seconds from the page's last data-loaded report to the last quote bar push.
    qint64 secondsDifferenceBid() const;
    // The page fell so far behind the quotes that only rebuilding it helps.
    bool reloadChartView() const { return secondsDifferenceBid() > kReloadChartViewLagSeconds; }

    // True when the pane's history is in order (or a reload is already under way and the
    // watchdog says to wait), false when it must be reloaded now. chartTag names the pane in
    // the log; resetWebServer: the page server has just moved.
    bool localBuildDetection(const ChartConfig &config, const QString &chartTag, bool resetWebServer = false);
    // The page took a history: the watchdog stops.
    void onReloadChartBarsSuccessfully();
    // Forgets the four data-flow times.
    void reset();
    // reset, and the watchdog stops.
    void clear();

    // Watchdog state (read).
    bool watchdogIdle() const { return _watchdogIdle; }
    const std::optional<QString> &watchdogInterval() const { return _watchdogInterval; }
    std::optional<qint64> watchdogStartedAt() const { return _watchdogStartedAt; }
    std::optional<qint64> watchdogNextRetryAt() const { return _watchdogNextRetryAt; }
    int retryAttempt() const { return _retryAttempt; }

    // The watchdog's delay before retry number retryAttempt: 12 s doubling to 60 s, jittered
    // from the system's secure random source (8-16, 18-30, 36-60, then 45-60 s).
    static int _defaultReloadWatchdogDelaySeconds(int retryAttempt);
    // Replaces the jittered delay in tests; empty means the default.
    DelaySeconds reloadWatchdogDelaySecondsForTesting;

    // One line for the log.
    QString toString() const;

private:
    bool _reloadWatchdogShouldWait(qint64 now, const QString &interval, const QString &chartTag);
    qint64 _reloadWatchdogNextRetryAt(qint64 t) const;

    mds::Clock &_clock;
    std::optional<qint64> _backoffUntil;
    int _consecutiveRateLimits = 0;
    std::unique_ptr<mds::Timer> _backoffTimer;
    Action _pendingViewReload;
    Action _pendingLoadMore;
    bool _firstDeferLogged = false;

    bool _watchdogIdle = true;
    std::optional<QString> _watchdogInterval;
    std::optional<qint64> _watchdogStartedAt;
    std::optional<qint64> _watchdogNextRetryAt;
    int _retryAttempt = 0;
};
