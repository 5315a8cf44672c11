/*
 * Positions a loading indicator inside a layer and lets one animation value drive both its
 * vertical slide and its opacity. The layer wraps the indicator in a
 * TransformByTextDirectionWidget and recomputes its geometry whenever the controller's value
 * changes or the layer is resized. The slide is plain arithmetic, added to the aligned resting
 * place. The layer does not run the animation: whoever passes the controller starts and stops it.
 */
#include "ui/loading_animation.h"

#include "ui/transform_by_text_direction_widget.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>

namespace {

double valueOf(const QVariantAnimation *controller)
{
    // The layer holds the controller by a QPointer, which turns null if the controller is
    // destroyed first; 1.0 then means at rest and fully opaque.
    if (!controller)
        return 1.0;
    return std::clamp(controller->currentValue().toDouble(), 0.0, 1.0);
}

// Fills the mask and keeps the indicator at its aligned place plus the slide of the moment.
class AnimatedIndicatorLayer final : public QWidget
{
public:
    AnimatedIndicatorLayer(QWidget *indicator, QVariantAnimation *controller, Qt::Alignment alignment,
                           QWidget *parent)
        : QWidget(parent), _turn(new TransformByTextDirectionWidget(indicator, this)), _opacity(new QGraphicsOpacityEffect),
          _controller(controller), _alignment(alignment)
    {
        setObjectName(QStringLiteral("loadingAnimationLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _turn->setObjectName(QStringLiteral("loadingAnimationIndicator"));
        _turn->setGraphicsEffect(_opacity);
        if (_controller)
            connect(_controller, &QVariantAnimation::valueChanged, this, [this] { place(); });
        // No value change need arrive before the first paint, so the starting place and opacity
        // are set here.
        place();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        const double t = valueOf(_controller);
        const QSize size = _turn->sizeHint().expandedTo(QSize(1, 1)).boundedTo(this->size().expandedTo(QSize(1, 1)));
        // Left and right swap under a right-to-left layout. Top and bottom do not, so they are
        // read from _alignment directly.
        const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), _alignment);
        int x = (width() - size.width()) / 2;
        if (aligned & Qt::AlignLeft)
            x = 0;
        else if (aligned & Qt::AlignRight)
            x = width() - size.width();
        int y = (height() - size.height()) / 2;
        if (_alignment & Qt::AlignTop)
            y = 0;
        else if (_alignment & Qt::AlignBottom)
            y = height() - size.height();
        // At t 0.25 a 40-pixel indicator aligned bottom-centre stands 40 * 0.75 = 30 pixels below
        // its place.
        y += qRound(LoadingAnimation::slideOffset(t, size.height(), _alignment));
        _turn->setGeometry(QRect(QPoint(x, y), size));
        _opacity->setOpacity(t);
    }

    TransformByTextDirectionWidget *_turn;
    QGraphicsOpacityEffect *_opacity;  // owned by _turn
    QPointer<QVariantAnimation> _controller;
    Qt::Alignment _alignment;
};

} // namespace

double LoadingAnimation::slideOffset(double t, double indicatorHeight, Qt::Alignment alignment)
{
    const bool centred = (alignment & Qt::AlignHorizontal_Mask) == Qt::AlignHCenter;
    if (!centred)
        return 0;
    const double remaining = 1.0 - std::clamp(t, 0.0, 1.0);
    if (alignment & Qt::AlignTop)
        return -indicatorHeight * remaining;
    if (alignment & Qt::AlignBottom)
        return indicatorHeight * remaining;
    // Centred both ways, as with the mask's Qt::AlignCenter, nothing slides and only the opacity
    // changes.
    return 0;
}

QWidget *LoadingAnimation::build(QWidget *indicator, QVariantAnimation *controller, Qt::Alignment alignment,
                                 QWidget *parent) const
{
    return new AnimatedIndicatorLayer(indicator, controller, alignment, parent);
}
