#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace mds {

// A timer made by a Clock. Callbacks run on the thread that owns the clock (the UI thread);
// destroying the timer cancels it, also from inside its own callback.
class Timer
{
public:
    using Callback = std::function<void()>;
    virtual ~Timer() = default;
    virtual void start(qint64 intervalMs) = 0;  // (re)starts from now
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual qint64 intervalMs() const = 0;
};

// The one seam for time: wall time and timers come from here, so tests move time with
// ManualClock instead of sleeping. Production code reads Clock::instance().
class Clock
{
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;  // milliseconds since 1970-01-01T00:00:00Z
    virtual std::unique_ptr<Timer> createTimer(Timer::Callback callback, bool singleShot) = 0;

    QDateTime nowUtc() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }

    // Awaitable pause of a coroutine; the timer dies with the coroutine frame.
    struct DelayAwaiter {
        Clock &clock;
        qint64 ms;
        std::unique_ptr<Timer> timer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            timer = clock.createTimer([handle] { handle.resume(); }, true);
            timer->start(ms);
        }
        void await_resume() noexcept {}
    };
    DelayAwaiter delay(qint64 ms) { return DelayAwaiter{*this, ms, nullptr}; }

    static Clock &instance();
    // Tests install a ManualClock for their duration; nullptr restores the system clock.
    static void setInstance(Clock *clock);
};

using TimerFactory = Clock;

// Wall time and QTimer-based timers.
class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override;
    std::unique_ptr<Timer> createTimer(Timer::Callback callback, bool singleShot) override;
};

// Test clock: time stands still until advance(); due timers fire inside advance() in
// order of due time, then of start order.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(qint64 startMs = 1733220000000);  // 2024-12-03T10:00:00Z
    ~ManualClock() override;

    qint64 nowMs() const override { return _now; }
    std::unique_ptr<Timer> createTimer(Timer::Callback callback, bool singleShot) override;

    void setNow(qint64 ms) { _now = ms; }
    void advance(qint64 ms);
    int activeTimers() const;
    // Installs itself as Clock::instance() until destroyed.
    void install();

private:
    class ManualTimer;
    struct Entry {
        ManualTimer *timer;
        qint64 due;
        quint64 seq;
    };
    friend class ManualTimer;
    void arm(ManualTimer *timer, qint64 intervalMs);
    void disarm(ManualTimer *timer);
    void forget(ManualTimer *timer);

    qint64 _now;
    quint64 _seq = 0;
    std::map<ManualTimer *, Entry> _armed;
    // Every timer made here and still alive, armed or not: a clock that goes first must let go
    // of them all, or a stopped timer outliving it would reach into the gone clock when it is
    // started, stopped or destroyed.
    std::set<ManualTimer *> _timers;
    bool _installed = false;
};

} // namespace mds
