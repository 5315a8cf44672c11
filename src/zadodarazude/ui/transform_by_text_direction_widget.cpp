#include "ui/transform_by_text_direction_widget.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Draws the widget (with its children) flipped left to right inside its own rectangle, so a
// repaint of the child or of anything inside it is mirrored too.
class MirrorEffect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        // x -> left + right - x (QRectF's right edge is exclusive): a half turn about the
        // vertical axis through the centre.
        painter->translate(bounds.left() + bounds.right(), 0);
        painter->scale(-1, 1);
        painter->drawPixmap(offset, picture);
        painter->restore();
    }
};

} // namespace

TransformByTextDirectionWidget::TransformByTextDirectionWidget(QWidget *child, QWidget *parent)
    : QWidget(parent), _child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_child)
        layout->addWidget(_child);
    follow();
}

bool TransformByTextDirectionWidget::isMirrored() const
{
    return layoutDirection() == Qt::RightToLeft;
}

void TransformByTextDirectionWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        follow();
}

void TransformByTextDirectionWidget::follow()
{
    if (!_child)
        return;
    const bool mirrored = dynamic_cast<MirrorEffect *>(_child->graphicsEffect()) != nullptr;
    if (isMirrored() == mirrored)
        return;
    // The child owns the effect; setting none deletes the old one.
    _child->setGraphicsEffect(isMirrored() ? new MirrorEffect : nullptr);
}
