#pragma once

#include <ravlen_mds/util/clock.h>

#include <QObject>

#include <memory>

// The offset of a horizontal strip that scrolls: what the strip shows and what its arrows step.
// Attached once the strip has been laid out (it knows its extent); offsets are clamped to
// 0..maxScrollExtent. Animations run on mds::Clock timers, so a test clock drives them.
// UI thread.
class HorizontalScrollController final : public QObject
{
    Q_OBJECT
public:
    explicit HorizontalScrollController(QObject *parent = nullptr);
    ~HorizontalScrollController() override;

    bool attached() const { return _attached; }
    double offset() const { return _offset; }
    double maxScrollExtent() const { return _maxExtent; }

    // The strip's layout: the content's width beyond the viewport's (0 when it fits).
    void setMaxScrollExtent(double extent);
    // Jumps (an animation in flight stops).
    void jumpTo(double offset);
    // Moves to offset over durationMs, easing in and out (ease-in-out when inOut, else ease).
    void animateTo(double offset, qint64 durationMs, bool inOut = true);
    bool animating() const { return _timer && _timer->isActive(); }

signals:
    void changed();

private:
    void setOffset(double offset);
    void step();

    bool _attached = false;
    double _offset = 0;
    double _maxExtent = 0;
    double _from = 0;
    double _to = 0;
    qint64 _startMs = 0;
    qint64 _durationMs = 0;
    bool _inOut = true;
    std::unique_ptr<mds::Timer> _timer;
};
