/*
 * Decides when a chart pane should query its history again and when it must hold back. Two
 * mechanisms work side by side: a rate-limit backoff that parks one view reload and one load-more
 * until its timer fires or the backoff is cleared, and a reload watchdog that spaces out retries
 * while no answer has arrived. localBuildDetection combines the watchdog with the age of the local
 * bars, returning false when a reload is due. A successful reload must be reported through
 * onReloadChartBarsSuccessfully, or the watchdog goes on asking for retries.
 */
#include "business/chart/chart_detector.h"

#include "state/chart_config.h"
#include "foundation/utils/log.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <exception>

namespace {

constexpr qint64 kFirstBackoffMs = 6000;
constexpr qint64 kMaxBackoffMs = 30000;
constexpr qint64 kHistoryBarOldMs = 60000;

QString timeText(const std::optional<qint64> &ms)
{
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms).toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A held query that throws must not keep the other one from running.
void runSwallowing(const ChartDetector::Action &action, const char *which)
{
    // Calling an empty std::function would throw, and an empty slot is normal here.
    if (!action)
        return;
    const QString prefix =
        QStringLiteral("WARNING!!! ChartDetector backoff drain (") + QLatin1String(which) + QStringLiteral(") threw: ");
    try {
        action();
    } catch (const std::exception &error) {
        Log::w(prefix + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::w(prefix + QStringLiteral("unknown error"));
    }
}

} // namespace

ChartDetector::ChartDetector(mds::Clock &clock)
    : _clock(clock)
{}

ChartDetector::~ChartDetector() = default;

// Without a delay from the server the waits grow as 6, 12, 24 and then 30 seconds, until the count
// is reset. A given delay is used as it is, without the 30-second cap, but still counts as one
// more limit in a row.
void ChartDetector::noteRateLimited(std::optional<qint64> retryAfterMs)
{
    const int n = std::clamp(_consecutiveRateLimits, 0, 5);
    ++_consecutiveRateLimits;
    const qint64 delay = retryAfterMs ? *retryAfterMs : std::min(kFirstBackoffMs << n, kMaxBackoffMs);
    _backoffUntil = _clock.nowMs() + delay;
    // Replacing the timer moves the drain to the new deadline; queries already held stay held
    // until then.
    _backoffTimer = _clock.createTimer([this] { _drainPending(); }, true);
    _backoffTimer->start(delay);
    _firstDeferLogged = false;
}

// Not const, because a deadline that has passed is forgotten here. At the exact deadline the
// backoff is already over.
bool ChartDetector::isInBackoff()
{
    if (!_backoffUntil)
        return false;
    if (_clock.nowMs() < *_backoffUntil)
        return true;
    _backoffUntil.reset();
    return false;
}

qint64 ChartDetector::backoffRemainingMs() const
{
    return _backoffUntil ? std::max<qint64>(0, *_backoffUntil - _clock.nowMs()) : 0;
}

// True means the action was taken over and will run at the drain; on false the caller has to run
// it itself. There is one slot, so a newer view reload replaces the one held before.
bool ChartDetector::enqueueIfBackoff(Action action)
{
    if (!isInBackoff())
        return false;
    _pendingViewReload = std::move(action);
    return true;
}

bool ChartDetector::enqueueLoadMoreIfBackoff(Action action)
{
    if (!isInBackoff())
        return false;
    _pendingLoadMore = std::move(action);
    return true;
}

bool ChartDetector::consumeFirstDeferLog()
{
    if (_firstDeferLogged)
        return false;
    _firstDeferLogged = true;
    return true;
}

// Both slots are emptied before either action runs, so an action that queues itself again is kept
// for the next drain and not wiped by this one.
void ChartDetector::_drainPending()
{
    const Action view = std::exchange(_pendingViewReload, nullptr);
    const Action loadMore = std::exchange(_pendingLoadMore, nullptr);
    runSwallowing(view, "view-reload");
    runSwallowing(loadMore, "loadMore");
}

// The deadline goes before the drain; otherwise the held queries could find the backoff still on
// and be parked again with no timer left to release them.
void ChartDetector::clearBackoff()
{
    _consecutiveRateLimits = 0;
    _backoffUntil.reset();
    _backoffTimer.reset();
    _firstDeferLogged = false;
    _drainPending();
}

// Unlike clearBackoff, this throws the held queries away without running them.
void ChartDetector::cancelBackoff()
{
    _consecutiveRateLimits = 0;
    _backoffUntil.reset();
    _backoffTimer.reset();
    _pendingViewReload = nullptr;
    _pendingLoadMore = nullptr;
    _firstDeferLogged = false;
}

void ChartDetector::markWsReconnect()
{
    reconnectWs = true;
    // A held load-more is discarded, while a held view reload stays for the drain.
    _pendingLoadMore = nullptr;
    // The link is back, so an answer is likely now: a retry far off would leave the pane stale.
    if (!_watchdogIdle && _watchdogNextRetryAt) {
        const qint64 latest = _clock.nowMs() + kReconnectRetryPullInMs;
        // The retry is only ever brought forward; one that is due sooner keeps its time.
        if (*_watchdogNextRetryAt > latest)
            _watchdogNextRetryAt = latest;
    }
}

qint64 ChartDetector::secondsDifferenceBid() const
{
    if (!lastBarPushAt || !chartDataLoadedAt)
        return 0;
    // Whole seconds, cut toward zero: 2500 ms gives 2. Negative when the last push came before the
    // load.
    return (*lastBarPushAt - *chartDataLoadedAt) / 1000;
}

// True means leave things as they are for now, false means reload. A reconnect, a server reset or
// a rate limit forces the question, but fresh bars still fall through to the watchdog check below.
bool ChartDetector::localBuildDetection(const ChartConfig &config, const QString &chartTag, bool resetWebServer)
{
    const qint64 now = _clock.nowMs();
    const QString &interval = config.interval;
    if (reconnectWs || resetWebServer || rateLimit) {
        // Age is compared in whole seconds: with a 60-second interval, bars stored 59,999 ms ago
        // count as 59 and are still fresh. Bars never stored count as stale.
        const bool stale = rateLimit || !chartBarsLocalTime ||
                           (now - *chartBarsLocalTime) / 1000 >= ChartConfig::intervalToSeconds(interval) ||
                           (lastHistoryBarTime && now - *lastHistoryBarTime >= kHistoryBarOldMs);
        if (stale) {
            // A reconnect goes through the watchdog, so repeated calls do not each start a reload.
            // A reset or rate limit alone returns false without arming it.
            if (reconnectWs) {
                const bool wait = _reloadWatchdogShouldWait(now, interval, chartTag);
                if (wait)
                    return true;
            }
            Log::i(QStringLiteral("============") + toString() + u' ' + chartTag + u'@' + timeText(now) +
                   QStringLiteral(", reconnectWs:") + boolText(reconnectWs) + QStringLiteral(", resetWebServer:") +
                   boolText(resetWebServer) + QStringLiteral(", rateLimit:") + boolText(rateLimit) +
                   QStringLiteral(", interval=") + _watchdogInterval.value_or(QStringLiteral("none")) + u'.');
            return false;
        }
    }
    // An unset interval also differs from the given one, so without a running watch for this
    // interval there is nothing to retry.
    if (_watchdogIdle || _watchdogInterval != interval || !_watchdogStartedAt)
        return true;
    return _reloadWatchdogShouldWait(now, interval, chartTag);
}

// The first call for an interval starts a watch and returns false, so the reload goes out at once.
// Later calls return true until the retry time, then false once per retry. A change of interval
// starts over at attempt 0.
bool ChartDetector::_reloadWatchdogShouldWait(qint64 now, const QString &interval, const QString &chartTag)
{
    if (!_watchdogIdle && _watchdogInterval == interval && _watchdogStartedAt) {
        if (!_watchdogNextRetryAt)
            _watchdogNextRetryAt = _reloadWatchdogNextRetryAt(*_watchdogStartedAt);
        if (now < *_watchdogNextRetryAt)
            return true;
        Log::w(
            QStringLiteral("============WARNING! In localBuildDetection, NO response was received from ChartHisReq ") +
            chartTag + u'@' + timeText(now) + QStringLiteral(" within ") +
            QString::number((now - *_watchdogStartedAt) / 1000) + QStringLiteral("s, retryAttempt=") +
            QString::number(_retryAttempt) + u'.');
        // Raised before the next time is computed, so the new wait already uses the longer step.
        ++_retryAttempt;
        _watchdogStartedAt = now;
        _watchdogNextRetryAt = _reloadWatchdogNextRetryAt(now);
        return false;
    }
    _retryAttempt = 0;
    _watchdogStartedAt = now;
    _watchdogInterval = interval;
    _watchdogIdle = false;
    _watchdogNextRetryAt = _reloadWatchdogNextRetryAt(now);
    return false;
}

qint64 ChartDetector::_reloadWatchdogNextRetryAt(qint64 t) const
{
    const int seconds = reloadWatchdogDelaySecondsForTesting ? reloadWatchdogDelaySecondsForTesting(_retryAttempt)
                                                             : _defaultReloadWatchdogDelaySeconds(_retryAttempt);
    return t + qint64(seconds) * 1000;
}

// The base is 12, 24, 48, then 60 seconds, spread by jitter but never above 60. Attempt 0 has
// jitter 4 and span 8, giving 8 to 16 seconds; attempt 3 has jitter 15 and span 15, giving 45 to
// 60.
int ChartDetector::_defaultReloadWatchdogDelaySeconds(int retryAttempt)
{
    const int n = std::clamp(retryAttempt, 0, 5);
    const int base = std::min(12 << n, 60);
    const int jitter = base <= 12 ? 4 : base <= 24 ? 6 : base <= 48 ? 12 : 15;
    const int span = jitter + std::min(jitter, 60 - base);
    // Predictable retry times would let many terminals reconnecting together hit the server in step.
    const int r = int(QRandomGenerator::system()->bounded(quint32(span) + 1));
    return base - jitter + r;
}

void ChartDetector::onReloadChartBarsSuccessfully()
{
    _watchdogIdle = true;
    _watchdogStartedAt.reset();
    _watchdogInterval.reset();
    _watchdogNextRetryAt.reset();
    _retryAttempt = 0;
}

// Forgets the pane's timestamps but leaves a running watch and any backoff alone; clear also ends
// the watch.
void ChartDetector::reset()
{
    lastBarPushAt.reset();
    chartDataLoadedAt.reset();
    lastHistoryBarTime.reset();
    chartBarsLocalTime.reset();
}

void ChartDetector::clear()
{
    reset();
    onReloadChartBarsSuccessfully();
}

QString ChartDetector::toString() const
{
    return QStringLiteral("ChartDetector{lastBarPushAt:") + timeText(lastBarPushAt) +
           QStringLiteral(", chartDataLoadedAt:") + timeText(chartDataLoadedAt) +
           QStringLiteral(", lastHistoryBarTime:") + timeText(lastHistoryBarTime) +
           QStringLiteral(", chartBarsLocalTime:") + timeText(chartBarsLocalTime) + QStringLiteral(", watchdogIdle:") +
           boolText(_watchdogIdle) + QStringLiteral(", retryAttempt:") + QString::number(_retryAttempt) +
           QStringLiteral(", consecutiveRateLimits:") + QString::number(_consecutiveRateLimits) + u'}';
}
