#include "ui/frame_clock.h"

#include <algorithm>
#include <limits>

FrameClock::Subscriber::Subscriber(Stage stage, std::function<void()> onFrame)
    : _stage(stage), _order(FrameClock::instance()._nextOrder++), _onFrame(std::move(onFrame))
{
}

FrameClock::Subscriber::~Subscriber()
{
    cancel();
}

void FrameClock::Subscriber::request()
{
    if (_requested && _dueMs < 0)
        return;
    _dueMs = -1;
    if (_requested) {
        FrameClock::instance().arm();
        return;
    }
    _requested = true;
    FrameClock::instance().add(this);
}

void FrameClock::Subscriber::requestAt(qint64 dueMs)
{
    if (_requested && (_dueMs < 0 || _dueMs <= dueMs))
        return;  // a frame as soon or sooner is asked for already
    _dueMs = std::max<qint64>(dueMs, 0);
    if (_requested) {
        FrameClock::instance().arm();
        return;
    }
    _requested = true;
    FrameClock::instance().add(this);
}

void FrameClock::Subscriber::cancel()
{
    if (!_requested)
        return;
    _requested = false;
    FrameClock::instance().remove(this);
}

FrameClock &FrameClock::instance()
{
    static FrameClock clock;
    return clock;
}

bool FrameClock::running() const
{
    return (_timer && _timer->isActive()) || (_wake && _wake->isActive());
}

void FrameClock::add(Subscriber *subscriber)
{
    _waiting[std::size_t(subscriber->_stage)].push_back(subscriber);
    arm();
}

void FrameClock::remove(Subscriber *subscriber)
{
    auto &waiting = _waiting[std::size_t(subscriber->_stage)];
    waiting.erase(std::remove(waiting.begin(), waiting.end(), subscriber), waiting.end());
    std::replace(_calling.begin(), _calling.end(), subscriber, static_cast<Subscriber *>(nullptr));
    arm();
}

void FrameClock::startTimer(std::unique_ptr<mds::Timer> &timer, bool singleShot, qint64 ms)
{
    // A timer of a clock no longer installed (a test's) is made again from the current one; so
    // is one whose clock is gone, which no longer starts.
    const mds::Clock *clock = &mds::Clock::instance();
    if (timer && _timerClock == clock) {
        timer->start(ms);
        if (timer->isActive())
            return;
    }
    if (_timerClock != clock) {
        // Both timers belong to one clock.
        _timer.reset();
        _wake.reset();
        _timerClock = clock;
    }
    timer = mds::Clock::instance().createTimer([this] { runFrame(); }, singleShot);
    timer->start(ms);
}

void FrameClock::arm()
{
    if (_inFrame)
        return;  // the frame decides at its end
    bool next = false;
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const auto &waiting : _waiting)
        for (const Subscriber *subscriber : waiting) {
            if (subscriber->_dueMs < 0)
                next = true;
            else
                earliest = std::min(earliest, subscriber->_dueMs);
        }
    const bool ticking = _timer && _timer->isActive() && _timerClock == &mds::Clock::instance();
    if (next) {
        // Frames at the display's pace; those asked for later come at the first frame from then.
        if (_wake)
            _wake->stop();
        if (!ticking)
            startTimer(_timer, false, kFrameMs);
        return;
    }
    // Nobody asked for the next frame: the timer must not wake an idle process for empty frames.
    if (_timer)
        _timer->stop();
    if (earliest == std::numeric_limits<qint64>::max()) {
        if (_wake)
            _wake->stop();
        return;
    }
    startTimer(_wake, true, std::max<qint64>(earliest - mds::Clock::instance().nowMs(), 0));
}

void FrameClock::runFrame()
{
    if (_inFrame)
        return;
    _inFrame = true;
    ++_frames;
    const qint64 now = mds::Clock::instance().nowMs();
    for (auto &waiting : _waiting) {
        // Those asking from here on wait for the next frame; a later stage's joins this one.
        _calling.clear();
        auto keep = waiting.begin();
        for (Subscriber *subscriber : waiting) {
            if (subscriber->_dueMs <= now)
                _calling.push_back(subscriber);
            else
                *keep++ = subscriber;
        }
        waiting.erase(keep, waiting.end());
        std::sort(_calling.begin(), _calling.end(),
                  [](const Subscriber *a, const Subscriber *b) { return a->_order < b->_order; });
        for (std::size_t i = 0; i < _calling.size(); ++i) {
            Subscriber *subscriber = _calling[i];
            if (!subscriber)
                continue;
            _calling[i] = nullptr;
            subscriber->_requested = false;
            subscriber->_dueMs = -1;
            // A copy: the call may destroy the subscriber.
            const std::function<void()> onFrame = subscriber->_onFrame;
            onFrame();
        }
        _calling.clear();
    }
    _inFrame = false;
    arm();
}
