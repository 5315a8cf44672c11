#pragma once

#include <QEvent>
#include <QObject>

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

} // namespace testsupport
