#include "ui/frame_clock.h"

#include <algorithm>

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
    if (_requested)
        return;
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
    return _timer && _timer->isActive();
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
    // Nobody waiting: the timer must not wake an idle process for an empty frame.
    if (!_inFrame && _timer && std::all_of(_waiting.begin(), _waiting.end(), [](const auto &w) { return w.empty(); }))
        _timer->stop();
}

void FrameClock::arm()
{
    if (_inFrame)
        return;  // the frame decides at its end whether the timer keeps running
    const mds::Clock *clock = &mds::Clock::instance();
    // A timer of a clock no longer installed (a test's) is made again from the current one.
    if (_timer && _timer->isActive() && _timerClock == clock)
        return;
    _timer = mds::Clock::instance().createTimer([this] { runFrame(); }, false);
    _timerClock = clock;
    _timer->start(kFrameMs);
}

void FrameClock::runFrame()
{
    if (_inFrame)
        return;
    _inFrame = true;
    ++_frames;
    for (auto &waiting : _waiting) {
        // Those asking from here on wait for the next frame; a later stage's joins this one.
        _calling.swap(waiting);
        std::sort(_calling.begin(), _calling.end(),
                  [](const Subscriber *a, const Subscriber *b) { return a->_order < b->_order; });
        for (std::size_t i = 0; i < _calling.size(); ++i) {
            Subscriber *subscriber = _calling[i];
            if (!subscriber)
                continue;
            _calling[i] = nullptr;
            subscriber->_requested = false;
            // A copy: the call may destroy the subscriber.
            const std::function<void()> onFrame = subscriber->_onFrame;
            onFrame();
        }
        _calling.clear();
    }
    _inFrame = false;
    const bool waiting = std::any_of(_waiting.begin(), _waiting.end(), [](const auto &w) { return !w.empty(); });
    if (!waiting) {
        if (_timer)
            _timer->stop();
    } else if (!running() || _timerClock != &mds::Clock::instance()) {
        arm();
    }
}
