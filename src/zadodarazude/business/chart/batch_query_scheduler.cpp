/*
 * Runs submitted actions one at a time with a minimum gap between their starts. submit() runs an
 * action directly when it can; otherwise the action joins a queue that a one-shot timer empties,
 * one entry per tick. _lastFiredAt is shared by both paths, so the gap also holds between a direct
 * run and a queued one.
 */
#include "business/chart/batch_query_scheduler.h"

#include <algorithm>

BatchQueryScheduler::BatchQueryScheduler(int minGapMs, mds::Clock &clock) : _minGapMs(minGapMs), _clock(clock) {}

bool BatchQueryScheduler::_canFireNow() const
{
    if (!_queue.empty() || _drainTimer)
        return false;
    return !_lastFiredAt || _clock.nowMs() - *_lastFiredAt >= _minGapMs;
}

void BatchQueryScheduler::submit(int key, Action run)
{
    if (_canFireNow()) {
        _lastFiredAt = _clock.nowMs();
        run();
        return;
    }
    // A replaced key loses its place: the new action goes to the back of the queue.
    std::erase_if(_queue, [key](const Pending &p) { return p.key == key; });
    _queue.push_back(Pending{key, std::move(run)});
    _ensureDrain();
}

void BatchQueryScheduler::_ensureDrain()
{
    if (_drainTimer || _queue.empty())
        return;
    // With a gap of 300 ms and a last start 100 ms ago the wait is 200 ms; after 400 ms it would
    // be -100, which is raised to 0.
    const qint64 wait = _lastFiredAt ? std::max<qint64>(0, _minGapMs - (_clock.nowMs() - *_lastFiredAt)) : 0;
    startDrain(wait);
}

void BatchQueryScheduler::startDrain(qint64 waitMs)
{
    _drainTimer = _clock.createTimer([this] { _drainOne(); }, true);
    _drainTimer->start(waitMs);
}

void BatchQueryScheduler::_drainOne()
{
    // The timer object dies here, inside its own callback, which the clock allows.
    _drainTimer.reset();
    if (_queue.empty())
        return;
    Pending next = std::move(_queue.front());
    _queue.pop_front();
    _lastFiredAt = _clock.nowMs();
    // Started before the action runs, so a submission from inside it queues behind the rest.
    if (!_queue.empty())
        startDrain(_minGapMs);
    next.run();
    if (!_drainTimer && !_queue.empty())
        startDrain(_minGapMs);
}

void BatchQueryScheduler::cancelFor(int key)
{
    std::erase_if(_queue, [key](const Pending &p) { return p.key == key; });
    if (_queue.empty())
        _drainTimer.reset();
}

void BatchQueryScheduler::cancelAll()
{
    _queue.clear();
    _drainTimer.reset();
    _lastFiredAt.reset();
}
