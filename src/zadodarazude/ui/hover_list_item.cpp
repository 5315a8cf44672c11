/*
 * Centres one child in a row and fills the row behind it with the hover colour while the pointer
 * is inside. Enter and leave set the flag that paintEvent reads.
 */
#include "ui/hover_list_item.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QPainter>

HoverListItem::HoverListItem(QWidget *child, QColor hoverColor, QWidget *parent)
    : QWidget(parent), _child(child), _hoverColor(hoverColor)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (_child)
        layout->addWidget(_child, 0, 0, Qt::AlignCenter);
}

void HoverListItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (_hovered)
        return;
    _hovered = true;
    update();
}

void HoverListItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!_hovered)
        return;
    _hovered = false;
    update();
}

void HoverListItem::paintEvent(QPaintEvent *)
{
    // Qt paints a parent before its children, so the colour stays behind the child.
    if (!_hovered)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), _hoverColor);
}
