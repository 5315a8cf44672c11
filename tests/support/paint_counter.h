#pragma once

#include <ravlen_mds/util/clock.h>

#include <QEvent>
#include <QObject>

#include <vector>

namespace testsupport {

// Counts the paint events of the widgets it is installed on, to show which widgets a change
// repaints.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Notes the clock's time of each paint event of the widgets it is installed on, to show when a
// change is painted.
class PaintTimes final : public QObject
{
public:
    std::vector<qint64> atMs;
    const mds::Clock *clock = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            atMs.push_back(clock->nowMs());
        return false;
    }
};

} // namespace testsupport
