/*
 * Supplies the current time and timers, either from Qt or from a clock moved by hand.
 * Clock::instance() returns the installed clock, or a system clock built on first use when none is
 * set. A ManualClock keeps one entry per running timer: start() files it with a due time, stop()
 * removes it, and advance() picks the earliest one due, moves the time there and runs its
 * callback. Timer and clock point at each other, so whichever is destroyed first detaches itself
 * from the other.
 */
#include "ravlen_mds/util/clock.h"

#include <QTimer>

#include <algorithm>

namespace mds {
namespace {

Clock *g_clock = nullptr;

class QtTimer final : public Timer
{
public:
    QtTimer(Callback callback, bool singleShot) : _timer(new QTimer)
    {
        _timer->setSingleShot(singleShot);
        _timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_timer, &QTimer::timeout, _timer, [cb = std::move(callback)] { cb(); });
    }
    ~QtTimer() override
    {
        // The callback may be the one destroying us: let Qt finish its emission first.
        _timer->stop();
        // The QTimer lives on until the event loop deletes it; with the connection cut, nothing
        // can reach the callback in between.
        _timer->disconnect();
        _timer->deleteLater();
    }
    // QTimer takes an int: 3,000,000,000 ms becomes 2,147,483,647, and a negative interval becomes
    // 0.
    void start(qint64 intervalMs) override { _timer->start(int(std::clamp<qint64>(intervalMs, 0, INT_MAX))); }
    void stop() override { _timer->stop(); }
    bool isActive() const override { return _timer->isActive(); }
    qint64 intervalMs() const override { return _timer->interval(); }

private:
    QTimer *_timer;
};

} // namespace

Clock &Clock::instance()
{
    static SystemClock system;
    return g_clock ? *g_clock : system;
}

void Clock::setInstance(Clock *clock)
{
    g_clock = clock;
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

std::unique_ptr<Timer> SystemClock::createTimer(Timer::Callback callback, bool singleShot)
{
    return std::make_unique<QtTimer>(std::move(callback), singleShot);
}

class ManualClock::ManualTimer final : public Timer
{
public:
    ManualTimer(ManualClock *clock, Callback callback, bool singleShot)
        : clock(clock), callback(std::move(callback)), singleShot(singleShot)
    {
    }
    ~ManualTimer() override
    {
        if (clock)
            clock->forget(this);
    }
    void start(qint64 ms) override
    {
        interval = std::max<qint64>(ms, 0);
        if (clock)
            clock->arm(this, interval);
    }
    void stop() override
    {
        if (clock)
            clock->disarm(this);
    }
    bool isActive() const override { return clock && clock->_armed.count(const_cast<ManualTimer *>(this)); }
    qint64 intervalMs() const override { return interval; }

    ManualClock *clock;
    Callback callback;
    bool singleShot;
    qint64 interval = 0;
};

ManualClock::ManualClock(qint64 startMs) : _now(startMs) {}

ManualClock::~ManualClock()
{
    for (ManualTimer *timer : _timers)
        timer->clock = nullptr;
    if (_installed)
        Clock::setInstance(nullptr);
}

void ManualClock::install()
{
    Clock::setInstance(this);
    _installed = true;
}

std::unique_ptr<Timer> ManualClock::createTimer(Timer::Callback callback, bool singleShot)
{
    auto timer = std::make_unique<ManualTimer>(this, std::move(callback), singleShot);
    _timers.insert(timer.get());
    return timer;
}

void ManualClock::arm(ManualTimer *timer, qint64 intervalMs)
{
    // A restart replaces the timer's entry, and the fresh number puts it behind others due at the
    // same moment.
    _armed[timer] = Entry{timer, _now + intervalMs, _seq++};
}

void ManualClock::disarm(ManualTimer *timer)
{
    _armed.erase(timer);
}

void ManualClock::forget(ManualTimer *timer)
{
    _armed.erase(timer);
    _timers.erase(timer);
}

int ManualClock::activeTimers() const
{
    return int(_armed.size());
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = _now + std::max<qint64>(ms, 0);
    for (;;) {
        const Entry *next = nullptr;
        for (const auto &[timer, entry] : _armed) {
            if (entry.due > target)
                continue;
            if (!next || entry.due < next->due || (entry.due == next->due && entry.seq < next->seq))
                next = &entry;
        }
        if (!next)
            break;
        ManualTimer *timer = next->timer;
        // setNow() may have moved the time past this due time; an overdue timer then fires without
        // turning the clock back.
        _now = std::max(_now, next->due);
        // The entry is settled before the callback runs, so a stop() or start() made there holds.
        // A repeating timer counts from its due time: started at 0 with interval 10, advance(25)
        // fires it at 10 and 20 and leaves 30. The minimum step of 1 keeps a zero interval from
        // looping forever.
        if (timer->singleShot)
            _armed.erase(timer);
        else
            _armed[timer] = Entry{timer, next->due + std::max<qint64>(timer->interval, 1), _seq++};
        // Copy: the callback may destroy the timer.
        const Timer::Callback callback = timer->callback;
        callback();
    }
    _now = target;
}

} // namespace mds
