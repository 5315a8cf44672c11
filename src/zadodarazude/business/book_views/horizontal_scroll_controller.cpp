/*
 * Keeps a strip's offset within its extent and emits changed when either of them moves. Jumps and
 * animation steps share setOffset, which clamps and stays silent when nothing changes. Elapsed
 * clock time, not the number of steps, decides how far an animation has come.
 */
#include "business/book_views/horizontal_scroll_controller.h"

#include <QEasingCurve>

#include <algorithm>

namespace {
// About one display frame between animation steps.
constexpr qint64 kStepMs = 16;
} // namespace

HorizontalScrollController::HorizontalScrollController(QObject *parent) : QObject(parent) {}

HorizontalScrollController::~HorizontalScrollController() = default;

void HorizontalScrollController::setMaxScrollExtent(double extent)
{
    extent = std::max(0.0, extent);
    // The first call emits even for an extent of 0, because attached() turns true with it.
    const bool first = !_attached;
    _attached = true;
    if (!first && extent == _maxExtent)
        return;
    _maxExtent = extent;
    if (_offset > _maxExtent)
        _offset = _maxExtent;
    emit changed();
}

void HorizontalScrollController::setOffset(double offset)
{
    offset = std::clamp(offset, 0.0, _maxExtent);
    if (offset == _offset)
        return;
    _offset = offset;
    emit changed();
}

void HorizontalScrollController::jumpTo(double offset)
{
    if (_timer)
        _timer->stop();
    setOffset(offset);
}

// A call during an animation restarts from the present offset. The duration is at least 1, so step
// can divide by it.
void HorizontalScrollController::animateTo(double offset, qint64 durationMs, bool inOut)
{
    _from = _offset;
    _to = offset;
    _inOut = inOut;
    _durationMs = std::max<qint64>(1, durationMs);
    _startMs = mds::Clock::instance().nowMs();
    if (!_timer)
        _timer = mds::Clock::instance().createTimer([this] { step(); }, false);
    _timer->start(kStepMs);
}

void HorizontalScrollController::step()
{
    const double t = std::clamp(double(mds::Clock::instance().nowMs() - _startMs) / double(_durationMs), 0.0, 1.0);
    static const QEasingCurve inOut(QEasingCurve::InOutCubic);
    static const QEasingCurve ease(QEasingCurve::OutCubic);
    // From 100 to 300, half the time gives 200 with inOut and 275 without.
    setOffset(_from + (_to - _from) * (_inOut ? inOut : ease).valueForProgress(t));
    if (t >= 1.0)
        _timer->stop();
}
