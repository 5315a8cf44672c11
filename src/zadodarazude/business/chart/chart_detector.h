#pragma once

#include <ravlen_mds/util/clock.h>

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// The rate-limit back-off of one chart pane or one sparkline: after the server refused a history
// request as too frequent, further requests are held for a growing time (6 s doubling to 30 s, or
// the server's own retry time) and the newest held view query and load-more run when it ends or
// a success clears it. UI thread.
class ChartDetector final
{
public:
    using Action = std::function<void()>;

    explicit ChartDetector(mds::Clock &clock = mds::Clock::instance());
    ~ChartDetector();
    ChartDetector(const ChartDetector &) = delete;
    ChartDetector &operator=(const ChartDetector &) = delete;

    bool rateLimit = false;    // the last view reply was a rate-limit refusal
    bool reconnectWs = false;  // the link came back and no view reply succeeded since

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
    // The link came back: a held load-more is stale.
    void markWsReconnect();

private:
    mds::Clock &_clock;
    std::optional<qint64> _backoffUntil;
    int _consecutiveRateLimits = 0;
    std::unique_ptr<mds::Timer> _backoffTimer;
    Action _pendingViewReload;
    Action _pendingLoadMore;
    bool _firstDeferLogged = false;
};
