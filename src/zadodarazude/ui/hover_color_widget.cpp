/*
 * Paints a box in one of two colours and swaps its two contents as the mouse enters and leaves.
 * Enter and leave both go through setHovered, which flips the flag, switches the contents and asks
 * for a repaint; paintEvent then reads the colour from the flag. Margin lies outside the painted
 * box and padding inside it, and contentRect takes off both to place the contents.
 */
#include "ui/hover_color_widget.h"

#include "themes/qt_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

HoverColorWidget::HoverColorWidget(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    if (_options.width)
        setFixedWidth(*_options.width);
    if (_options.height)
        setFixedHeight(*_options.height);
    for (QWidget *content : {_options.child, _options.hoverChild}) {
        if (content) {
            content->setParent(this);
            // The box takes the clicks; the content only shows.
            content->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    // An explicit hide, so that showing the box doesn't show this child along with it.
    if (_options.hoverChild)
        _options.hoverChild->hide();
    placeChildren();
}

void HoverColorWidget::setColors(QColor color, QColor hoverColor)
{
    _options.color = color;
    _options.hoverColor = hoverColor;
    update();
}

QSize HoverColorWidget::sizeHint() const
{
    // A 40x16 child with padding 5 and margin 2 on each side gives 54x30. A fixed width or height
    // replaces the sum and so already includes both.
    QSize content = _options.child ? _options.child->sizeHint() : QSize(0, 0);
    content += QSize(_options.padding.left() + _options.padding.right() + _options.margin.left() + _options.margin.right(),
                     _options.padding.top() + _options.padding.bottom() + _options.margin.top() + _options.margin.bottom());
    return {_options.width.value_or(content.width()), _options.height.value_or(content.height())};
}

void HoverColorWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void HoverColorWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void HoverColorWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // letting go outside the box is no tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _options.onTap)
        _options.onTap();
}

void HoverColorWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (_options.onDoubleTap)
        _options.onDoubleTap();
    else
        QWidget::mouseDoubleClickEvent(event);
}

void HoverColorWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect box = rect().marginsRemoved(_options.margin);
    painter.fillRect(box, currentColor());
    if (_options.border) {
        QPen pen(_options.border->color);
        pen.setWidthF(_options.border->width);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen stroke is centred on its path. Moving the path in by half the width (0.5 for width
        // 1) keeps the whole border inside the box.
        const double half = _options.border->width / 2;
        painter.drawRect(QRectF(box).adjusted(half, half, -half, -half));
    } else if (_options.bottomDivider) {
        painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1),
                         QColor::fromRgba(QtTheme::instance().theme().dividerColor));
    }
}

void HoverColorWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void HoverColorWidget::setHovered(bool hovered)
{
    // Only a real change goes on, so a repeated enter or leave costs no repaint.
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    if (_options.hoverChild) {
        _options.hoverChild->setVisible(hovered);
        if (_options.child)
            _options.child->setVisible(!hovered);
    }
    update();
}

QRect HoverColorWidget::contentRect() const
{
    return rect().marginsRemoved(_options.margin).marginsRemoved(_options.padding);
}

void HoverColorWidget::placeChildren()
{
    const QRect area = contentRect();
    // Places the hidden content too, so setHovered can swap the two without a new layout.
    for (QWidget *content : {_options.child, _options.hoverChild}) {
        if (!content)
            continue;
        // A plain widget without a layout has an invalid size hint; it gets its minimum size, or
        // the whole area if either minimum dimension is zero. The result never exceeds the area.
        QSize size = content->sizeHint();
        if (!size.isValid())
            size = content->minimumSize().isEmpty() ? area.size() : content->minimumSize();
        size = size.boundedTo(area.size());
        content->setGeometry(QStyle::alignedRect(layoutDirection(), _options.alignment, size, area));
    }
}
