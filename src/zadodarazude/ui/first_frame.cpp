/*
 * Runs a callback once after a widget's next paint. A watcher object owned by the widget filters
 * its events, and the first paint event queues the callback on the event loop, so destroying the
 * widget beforehand cancels it.
 */
#include "ui/first_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class FirstFrameWatch final : public QObject
{
public:
    FirstFrameWatch(QWidget *widget, std::function<void()> callback)
        : QObject(widget), _callback(std::move(callback))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            watched->removeEventFilter(this);
            // The filter runs before the paint; the callback waits until the frame is done.
            QTimer::singleShot(0, this, [this] {
                // The callback is moved to a local and deletion requested first, because the
                // callback may destroy the widget and this watcher with it; no member is touched
                // afterwards.
                auto callback = std::move(_callback);
                deleteLater();
                if (callback)
                    callback();
            });
        }
        // False lets the event go on, so the widget still paints.
        return false;
    }

private:
    std::function<void()> _callback;
    bool _seen = false;
};

} // namespace

void afterFirstFrame(QWidget *widget, std::function<void()> callback)
{
    if (widget)
        new FirstFrameWatch(widget, std::move(callback));
}
