#include "business/place_orders/widgets/tap_line.h"

#include <QMouseEvent>

TapLine::TapLine(std::function<void()> onTap, QWidget *parent) : QWidget(parent), _onTap(std::move(onTap)) {}

void TapLine::mousePressEvent(QMouseEvent *event)
{
    event->accept();  // so that the release comes here and counts as a tap
}

void TapLine::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // The tap may delete this line (a rebuild of its owner): keep nothing of it after the call.
    const std::function<void()> onTap = _onTap;
    if (onTap)
        onTap();
}
