#pragma once

#include <ravlen_mds/util/clock.h>

#include <functional>
#include <memory>

// A one-shot timer for screen refreshes: when it fires it forgets its timer and runs the
// callback only while the session may update (or when forced), so a refresh scheduled
// before a sign-out never touches a signed-out screen. Owned by its caller; UI thread.
class TimerCanUpdate final
{
public:
    using Callback = std::function<void()>;

    TimerCanUpdate(qint64 durationMs, Callback callback, bool force = false);
    ~TimerCanUpdate();
    TimerCanUpdate(const TimerCanUpdate &) = delete;
    TimerCanUpdate &operator=(const TimerCanUpdate &) = delete;

    void cancel();
    bool isActive() const;

private:
    void fire();

    Callback _callback;
    bool _force;
    std::unique_ptr<mds::Timer> _timer;
};
