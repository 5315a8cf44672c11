#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

// Clicks go through the window like the platform's would, so the widget under the point (an
// overlay included) is the one that gets them.
namespace uitest {

inline void clickAt(QWidget *window, QPoint pos)
{
    QWindow *handle = window->windowHandle();
    const QPointF global = window->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

// A window whose one page fills it in a flat colour, so anything drawn above it shows in the
// pixels.
class ColourPage final : public QWidget
{
public:
    explicit ColourPage(QColor colour, QWidget *parent = nullptr) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
    }
};

} // namespace uitest
