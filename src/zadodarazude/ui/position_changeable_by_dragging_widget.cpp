/*
 * Keeps a child widget at a start and top offset inside a larger layer and lets the user drag it
 * by its own background. The two offsets hold the position: drags and window shrinks adjust them,
 * childRect() turns them into geometry and placeChild() applies it. An event filter on the child
 * drives the drag, while presses that reach the layer itself go to the outside-tap callback.
 */
#include "ui/position_changeable_by_dragging_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// The offsets are read from _options because options has already been moved from; this relies on
// _options being declared before _x and _y.
PositionChangeableByDraggingWidget::PositionChangeableByDraggingWidget(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _x(std::max(_options.initialStart, 0.0)),
      _y(_options.initialTop)
{
    setObjectName(QStringLiteral("positionChangeableByDragging"));
    if (QWidget *child = _options.child) {
        child->setParent(this);
        child->setFixedSize(_options.childWidth, _options.childHeight);
        // Presses on the child's own background (not on its buttons) start a drag.
        child->installEventFilter(this);
        // setParent() hides a widget, so it has to be shown again.
        child->show();
    }
    placeChild();
}

QRect PositionChangeableByDraggingWidget::childRect() const
{
    // In a right-to-left layer 1000 wide, an offset of 20 puts a child 300 wide at left 680, so
    // its right edge stays put when its width changes.
    const int left = layoutDirection() == Qt::RightToLeft ? int(width() - _x - _options.childWidth) : int(_x);
    return {left, int(_y), _options.childWidth, _options.childHeight};
}

void PositionChangeableByDraggingWidget::setChildSize(QSize size)
{
    _options.childWidth = size.width();
    _options.childHeight = size.height();
    if (_options.child)
        _options.child->setFixedSize(size);
    placeChild();
    update();
}

void PositionChangeableByDraggingWidget::dragBy(QPointF delta)
{
    // In right-to-left layouts a move to the right brings the child nearer its start edge, so the
    // offset shrinks.
    const double dx = layoutDirection() == Qt::RightToLeft ? -delta.x() : delta.x();
    // At most the far edge first, then at least 0: a child wider than the area stays at 0.
    _x = std::max(std::min(_x + dx, double(width() - _options.childWidth)), 0.0);
    _y = std::max(std::min(_y + delta.y(), double(height() - _options.childHeight)), 0.0);
    placeChild();
    update();
}

bool PositionChangeableByDraggingWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _options.child)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        _dragging = true;
        // Global, because the child moves under the pointer and local coordinates would shift with
        // it.
        _lastGlobal = mouse->globalPosition();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!_dragging || !(mouse->buttons() & Qt::LeftButton))
            break;
        const QPointF now = mouse->globalPosition();
        dragBy(now - _lastGlobal);
        // Updated even when dragBy() clamped the move, so the child follows at once when the
        // pointer turns back from an edge.
        _lastGlobal = now;
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (_dragging) {
            _dragging = false;
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PositionChangeableByDraggingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void PositionChangeableByDraggingWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (_options.onOutsideTap) {
        // Edges included: a press on the child's last pixel row or column still counts as inside.
        const QRectF child = QRectF(childRect());
        const QPointF p = event->position();
        const bool inside = p.x() >= child.left() && p.x() <= child.right() + 1 && p.y() >= child.top()
                            && p.y() <= child.bottom() + 1;
        _options.onOutsideTap(inside);
    }
}

void PositionChangeableByDraggingWidget::paintEvent(QPaintEvent *)
{
    if (!_options.dimColor)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), *_options.dimColor);
}

void PositionChangeableByDraggingWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Corrects the offsets first, since placeChild() only applies them.
    keepReachable();
    placeChild();
}

void PositionChangeableByDraggingWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        placeChild();
}

void PositionChangeableByDraggingWidget::keepReachable()
{
    // The window's size, not this layer's: the layer may be laid out before the window is.
    const QSize safe = window() ? window()->size() : size();
    // In a window 800 wide an offset of 750 comes back to 680; in one 100 wide the limit would be
    // -20, so 0 is used.
    if (_x > safe.width() - kReachable)
        _x = std::max(safe.width() - kReachable, 0);
    if (_y > safe.height() - kReachable)
        _y = std::max(safe.height() - kReachable, 0);
    update();
}

void PositionChangeableByDraggingWidget::placeChild()
{
    if (_options.child)
        _options.child->setGeometry(childRect());
}
