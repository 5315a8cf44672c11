#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

// A plain area whose left-button release inside it is a tap: the press is taken so that what
// lies under the area does not react to it.
class TapArea : public QWidget
{
public:
    using QWidget::QWidget;
    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};
