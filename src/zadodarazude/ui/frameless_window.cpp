/*
 * Lets a window without a system title bar be dragged and maximised from one child widget. The
 * window installs itself as event filter on that area, so the area's mouse events pass through
 * eventFilter first. A drag goes to the window manager when it accepts; otherwise _dragging and
 * _pressOffset carry it from press to release.
 */
#include "ui/frameless_window.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

FramelessWindow::FramelessWindow(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}

void FramelessWindow::setDragArea(QWidget *area)
{
    // Unhooks the old area first, so passing the same area again leaves one filter; null ends
    // dragging.
    if (_dragArea)
        _dragArea->removeEventFilter(this);
    _dragArea = area;
    if (area)
        area->installEventFilter(this);
}

void FramelessWindow::centerOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = frameGeometry();
    frame.moveCenter(available.center());
    move(frame.topLeft());
}

void FramelessWindow::toggleMaximized()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

bool FramelessWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _dragArea)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The window manager moves the window where it can (snapping, multi-screen); otherwise
        // we follow the mouse ourselves.
        if (windowHandle() && windowHandle()->startSystemMove())
            return true;
        _dragging = true;
        // The offset is taken from the frame's corner because move() places the frame. Frame at
        // (400,300), press at (500,310): offset (100,10); mouse at (520,330) moves the window to
        // (420,320).
        _pressOffset = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (_dragging && (mouse->buttons() & Qt::LeftButton) && !isMaximized()) {
            move(mouse->globalPosition().toPoint() - _pressOffset);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (_dragging) {
            _dragging = false;
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Ends a drag begun by a press, so later moves don't shift the toggled window.
            _dragging = false;
            toggleMaximized();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
