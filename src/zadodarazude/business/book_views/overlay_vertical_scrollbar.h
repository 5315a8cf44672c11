#pragma once

#include "ui/frame_clock.h"

#include <ravlen_mds/util/clock.h>

#include <QPointer>
#include <QWidget>

#include <memory>

class QScrollBar;

// The thin vertical bar drawn over a book table's body: hidden until the body scrolls, shown at
// once on every scroll, faded out over 300 ms from 1.2 s after the last one. It ignores the
// pointer, and draws nothing while the content fits the view. Its timers run on mds::Clock.
// UI thread.
class OverlayVerticalScrollbar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kWidth = 8;
    static constexpr double kMinThumb = 20;
    static constexpr qint64 kHideAfterMs = 1200;
    static constexpr qint64 kFadeMs = 300;

    // bar: the body's own (hidden) scroll bar, whose range and value it shows.
    explicit OverlayVerticalScrollbar(QScrollBar *bar, QWidget *parent = nullptr);
    ~OverlayVerticalScrollbar() override;

    void setScrollBar(QScrollBar *bar);
    double opacity() const { return _opacity; }
    // The thumb's rectangle for the bar's state now; empty when nothing is drawn.
    QRectF thumbRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scrolled();
    void startFade();
    void fadeFrame();

    QPointer<QScrollBar> _bar;
    QMetaObject::Connection _connection;
    double _opacity = 0;
    qint64 _fadeStartMs = -1;
    std::unique_ptr<mds::Timer> _hideTimer;
    FrameClock::Subscriber _frame{FrameClock::Stage::Views, [this] { fadeFrame(); }};
};
