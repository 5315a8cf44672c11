#pragma once

#include <QColor>
#include <QWidget>

// A list row that lights up under the mouse: its one child centred in a box whose background
// is the hover colour while the pointer is over the box (the child included) and transparent
// otherwise. UI thread.
class HoverListItem final : public QWidget
{
    Q_OBJECT
public:
    HoverListItem(QWidget *child, QColor hoverColor, QWidget *parent = nullptr);

    QWidget *child() const { return _child; }
    bool isHovered() const { return _hovered; }
    QColor backgroundColor() const { return _hovered ? _hoverColor : QColor(Qt::transparent); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_child;
    QColor _hoverColor;
    bool _hovered = false;
};
