/*
 * Draws a thin bar over a table body from the range and value of a QScrollBar, without taking
 * input. Each value change goes to scrolled(), which shows the bar in full and restarts the wait;
 * the timer then calls startFade(), and fadeFrame() asks for frame after frame until the opacity
 * is 0. A _fadeStartMs of -1 means that no fade is running.
 */
#include "business/book_views/overlay_vertical_scrollbar.h"

#include "themes/skin_service.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

OverlayVerticalScrollbar::OverlayVerticalScrollbar(QScrollBar *bar, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayVerticalScrollbar"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setScrollBar(bar);
}

OverlayVerticalScrollbar::~OverlayVerticalScrollbar() = default;

void OverlayVerticalScrollbar::setScrollBar(QScrollBar *bar)
{
    if (bar == _bar)
        return;
    disconnect(_connection);
    _bar = bar;
    if (bar)
        _connection = connect(bar, &QScrollBar::valueChanged, this, &OverlayVerticalScrollbar::scrolled);
    update();
}

void OverlayVerticalScrollbar::scrolled()
{
    _opacity = 1;
    // A scroll during a fade has to stop it, or the next frame would lower the opacity again.
    _fadeStartMs = -1;
    _frame.cancel();
    update();
    if (!_hideTimer)
        _hideTimer = mds::Clock::instance().createTimer([this] { startFade(); }, true);
    _hideTimer->start(kHideAfterMs);
}

void OverlayVerticalScrollbar::startFade()
{
    _fadeStartMs = mds::Clock::instance().nowMs();
    _frame.request();
}

void OverlayVerticalScrollbar::fadeFrame()
{
    if (_fadeStartMs < 0)
        return;
    const qint64 elapsed = mds::Clock::instance().nowMs() - _fadeStartMs;
    // Opacity follows elapsed time, not the number of frames: 150 ms gives 0.5, and 300 ms or more
    // gives 0 and ends the requests.
    _opacity = std::clamp(1.0 - double(elapsed) / double(kFadeMs), 0.0, 1.0);
    if (_opacity > 0)
        _frame.request();
    else
        _fadeStartMs = -1;
    update();
}

QRectF OverlayVerticalScrollbar::thumbRect() const
{
    if (!_bar || _bar->maximum() <= _bar->minimum())
        return {};
    const double H = height();
    const double V = _bar->pageStep();
    const double M = _bar->maximum() - _bar->minimum();
    if (H <= 0 || V <= 0)
        return {};
    // With a view of 400, a range of 1200 and a page step of 400, the thumb is 400 / 1600 * 400 =
    // 100 long; at value 600 it starts at 0.5 * 300 = 150. The inner min keeps the lower bound
    // from passing the upper one in a view under 20 high, which std::clamp does not allow.
    const double length = std::clamp(V / (M + V) * H, std::min(kMinThumb, H), H);
    const double f = std::clamp(double(_bar->value() - _bar->minimum()) / M, 0.0, 1.0);
    const double x = layoutDirection() == Qt::RightToLeft ? 0 : width() - kWidth;
    return QRectF(x, f * (H - length), kWidth, length);
}

void OverlayVerticalScrollbar::paintEvent(QPaintEvent *)
{
    if (_opacity <= 0)
        return;
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    const QColor color = QColor::fromRgba(SkinService::instance().currentTheme().tokens[ThemeColor::scrollbarThumb]);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(_opacity);
    QColor track = color;
    track.setAlphaF(track.alphaF() * 0.15);
    painter.fillRect(QRectF(thumb.left(), 0, kWidth, height()), track);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(thumb, 4, 4);
}
