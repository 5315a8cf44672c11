#include "business/chart/chart_detector.h"

#include "common/utils/log.h"

#include <algorithm>
#include <exception>

namespace {

constexpr qint64 kFirstBackoffMs = 6000;
constexpr qint64 kMaxBackoffMs = 30000;

void runSwallowing(const ChartDetector::Action &action)
{
    if (!action)
        return;
    try {
        action();
    } catch (const std::exception &error) {
        Log::w(QStringLiteral("ChartDetector held action failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        Log::w(QStringLiteral("ChartDetector held action failed"));
    }
}

} // namespace

ChartDetector::ChartDetector(mds::Clock &clock) : _clock(clock) {}

ChartDetector::~ChartDetector() = default;

void ChartDetector::noteRateLimited(std::optional<qint64> retryAfterMs)
{
    const int n = std::clamp(_consecutiveRateLimits, 0, 5);
    ++_consecutiveRateLimits;
    const qint64 delay = retryAfterMs ? *retryAfterMs : std::min(kFirstBackoffMs << n, kMaxBackoffMs);
    _backoffUntil = _clock.nowMs() + delay;
    _backoffTimer = _clock.createTimer([this] { _drainPending(); }, true);
    _backoffTimer->start(delay);
    _firstDeferLogged = false;
}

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

void ChartDetector::_drainPending()
{
    const Action view = std::exchange(_pendingViewReload, nullptr);
    const Action loadMore = std::exchange(_pendingLoadMore, nullptr);
    runSwallowing(view);
    runSwallowing(loadMore);
}

void ChartDetector::clearBackoff()
{
    _consecutiveRateLimits = 0;
    _backoffUntil.reset();
    _backoffTimer.reset();
    _firstDeferLogged = false;
    _drainPending();
}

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
    _pendingLoadMore = nullptr;
}
