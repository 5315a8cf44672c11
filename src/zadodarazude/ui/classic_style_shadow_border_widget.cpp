/*
 * Draws a rounded frame with a bordered box inside it and keeps one child widget fitted to that
 * box. The colours are not stored: each paint works them out from the current theme and the
 * highlight flag, and a background given at construction takes precedence over the theme's. A
 * theme change or a new highlight therefore needs just a repaint, while a resize places the child
 * again.
 */
#include "ui/classic_style_shadow_border_widget.h"

#include "foundation/extensions/color_utils.h"
#include "themes/qt_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kFrame = 5;
}

ClassicStyleShadowBorderWidget::ClassicStyleShadowBorderWidget(QWidget *child, int width, int height,
                                                               std::optional<QColor> background, bool highlighted,
                                                               QWidget *parent)
    : QWidget(parent), _child(child), _background(background), _highlighted(highlighted)
{
    setFixedSize(width, height);
    if (_child)
        _child->setParent(this);
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void ClassicStyleShadowBorderWidget::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    update();
}

QColor ClassicStyleShadowBorderWidget::frameColor() const
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    if (_highlighted)
        return QtTheme::qColor(theme.scheme.primary);
    return QtTheme::qColor(withOpacity(theme.tokens[ThemeColor::borderDefault], 0.6));
}

QColor ClassicStyleShadowBorderWidget::innerBorderColor() const
{
    const QColor shadow = QtTheme::qColor(QtTheme::instance().theme().controls[ControlColor::shadow]);
    return _highlighted ? ColorUtils::getColorInverse(shadow) : shadow;
}

QColor ClassicStyleShadowBorderWidget::innerBackground() const
{
    return _background.value_or(QtTheme::qColor(QtTheme::instance().theme().scaffoldBg));
}

void ClassicStyleShadowBorderWidget::resizeEvent(QResizeEvent *)
{
    // The inset is one pixel more than the frame, so the child leaves the inner border uncovered:
    // a 200 x 100 widget gives it 188 x 88.
    if (_child)
        _child->setGeometry(rect().adjusted(kFrame + 1, kFrame + 1, -kFrame - 1, -kFrame - 1));
}

void ClassicStyleShadowBorderWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(rect()), kFrame, kFrame);
    painter.fillPath(outer, frameColor());
    const QRectF inner = QRectF(rect()).adjusted(kFrame, kFrame, -kFrame, -kFrame);
    painter.fillRect(inner, innerBackground());
    painter.setPen(QPen(innerBorderColor(), 1));
    // Moved half a pixel in, the 1-pixel pen covers just the outermost pixels of the inner box,
    // the ring the child leaves free.
    painter.drawRect(inner.adjusted(0.5, 0.5, -0.5, -0.5));
}
