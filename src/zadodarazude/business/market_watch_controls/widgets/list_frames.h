#pragma once

#include <ravlen_mds/util/clock.h>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

// The frames of the market watch list, lent to the widgets that show the same quotes beside it
// (the expanded row, its depth view, the chart panel). Each repaint of the window is a flush of
// the whole window; a widget repainting at its own quotes forced one between every two frames of
// the list. Those widgets instead ask for the next frame here and repaint in it, so that the
// list and they share one flush. The owner of the list calls frame() while the list takes its
// frame; when the list takes none (it is idle or hidden) a frame comes at most kFallbackMs after
// the first request. UI thread.
class ListFrames final : public QObject
{
    Q_OBJECT
public:
    // One millisecond after the list's own frame of 17: a list armed by the same quote goes
    // first, and the widgets' repaints join its flush instead of taking one of their own.
    static constexpr qint64 kFallbackMs = 18;

    explicit ListFrames(QObject *parent = nullptr);
    ~ListFrames() override;

    // Asks for the next frame: framed() follows at the list's next frame, or at the latest
    // kFallbackMs from now.
    void request();
    // Repaints widget at the next frame (a widget gone by then is skipped).
    void update(QWidget *widget);
    bool requested() const { return _requested; }

    // The list takes a frame now; whoever asked since the last one is told.
    void frame();

    // The frames that told anyone, for the tests and the benchmarks.
    int frames() const { return _frames; }

signals:
    // A frame for those that asked; asking again from here asks for the one after.
    void framed();

private:
    std::unique_ptr<mds::Timer> _fallback;
    std::vector<QPointer<QWidget>> _updates;
    std::vector<QPointer<QWidget>> _painting;
    bool _requested = false;
    int _frames = 0;
};
