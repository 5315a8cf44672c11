#include "timer_can_update.h"

#include "state/session.h"

TimerCanUpdate::TimerCanUpdate(qint64 durationMs, Callback callback, bool force)
    : _callback(std::move(callback)), _force(force)
{
    _timer = mds::Clock::instance().createTimer([this] { fire(); }, true);
    _timer->start(durationMs);
}

TimerCanUpdate::~TimerCanUpdate() = default;

void TimerCanUpdate::cancel()
{
    _timer.reset();
}

bool TimerCanUpdate::isActive() const
{
    return _timer && _timer->isActive();
}

void TimerCanUpdate::fire()
{
    // The callback may destroy this object: take what it needs first. Destroying the timer
    // from inside its own callback is allowed.
    _timer.reset();
    if (!_force && !Session::instance().canUpdate())
        return;
    if (const Callback callback = _callback)
        callback();
}
