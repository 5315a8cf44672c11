#pragma once

#include "ui/frame_clock.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

// The frames of the widgets that show the same quotes beside the market watch list (the
// expanded row, its depth view, the chart panel). Each repaint of the window is a flush of the
// whole window; a widget repainting at its own quotes forced one between every two frames of the
// list. Those widgets instead ask for the next frame here and repaint in it, in the views' stage
// of the frame clock: after the list has taken its rows in the same frame, so that the list and
// they share one flush. UI thread.
class ListFrames final : public QObject
{
    Q_OBJECT
public:
    explicit ListFrames(QObject *parent = nullptr);
    ~ListFrames() override;

    // Asks for the next frame: framed() follows at the frame clock's next frame.
    void request();
    // Repaints widget at the next frame (a widget gone by then is skipped).
    void update(QWidget *widget);
    bool requested() const { return _frame.requested(); }

    // Takes the frame now for whoever asked since the last one (the frame clock calls it; tests
    // take one without moving the clock).
    void frame();

    // The frames that told anyone, for the tests and the benchmarks.
    int frames() const { return _frames; }

signals:
    // A frame for those that asked; asking again from here asks for the one after.
    void framed();

private:
    void takeFrame();

    std::vector<QPointer<QWidget>> _updates;
    std::vector<QPointer<QWidget>> _painting;
    FrameClock::Subscriber _frame{FrameClock::Stage::Views, [this] { takeFrame(); }};
    int _frames = 0;
};
