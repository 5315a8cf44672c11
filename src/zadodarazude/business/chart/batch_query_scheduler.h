#pragma once

#include <ravlen_mds/util/clock.h>

#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Spaces history queries at least minGapMs apart so bursts stay under the server's rate limit.
// Work is submitted under a key; a newer submission of a key replaces its waiting one. The chart
// page owns one (300 ms), the sparkline data manager another (1500 ms). UI thread.
class BatchQueryScheduler final
{
public:
    using Action = std::function<void()>;

    explicit BatchQueryScheduler(int minGapMs, mds::Clock &clock = mds::Clock::instance());

    // Runs the action inside the call when the gap allows and nothing waits; else queues it.
    void submit(int key, Action run);
    void cancelFor(int key);
    // Drops everything and forgets the last start, so the next submission runs at once.
    void cancelAll();

    int minGapMs() const { return _minGapMs; }
    int waiting() const { return int(_queue.size()); }
    bool draining() const { return bool(_drainTimer); }

private:
    struct Pending {
        int key = 0;
        Action run;
    };
    bool _canFireNow() const;
    void _ensureDrain();
    void _drainOne();
    void startDrain(qint64 waitMs);

    int _minGapMs;
    mds::Clock &_clock;
    std::deque<Pending> _queue;
    std::optional<qint64> _lastFiredAt;
    std::unique_ptr<mds::Timer> _drainTimer;
};
