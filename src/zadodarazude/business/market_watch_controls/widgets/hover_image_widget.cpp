/*
 * Draws an image as a shape in one colour and reports left clicks on it. Entering and leaving flip
 * _hovered and schedule a repaint; paintEvent then asks currentTint for the colour and rebuilds
 * the cached _tinted image if its size or tint no longer match. A theme change is likewise picked
 * up at the next paint.
 */
#include "hover_image_widget.h"

#include "ui/custom_images.h"
#include "themes/skin_service.h"

#include <QMouseEvent>
#include <QPainter>

HoverImageWidget::HoverImageWidget(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options))
{
    setFixedSize(_options.size);
    setCursor(Qt::PointingHandCursor);
}

QColor HoverImageWidget::currentTint() const
{
    if (_options.fixedColor)
        return *_options.fixedColor;
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    if (_hovered)
        return _options.hoverTint.value_or(QColor::fromRgba(theme.scheme.onTertiaryContainer));
    return QColor::fromRgba(theme.tokens.iconAccentTint());
}

void HoverImageWidget::enterEvent(QEnterEvent *event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void HoverImageWidget::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void HoverImageWidget::mousePressEvent(QMouseEvent *event)
{
    // QWidget would ignore the press and pass it to the parent; accepting it brings the release
    // here.
    event->accept();
}

void HoverImageWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the button cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _options.onTap)
        _options.onTap();
}

void HoverImageWidget::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // The cache is in device pixels: a 20 by 20 button at a ratio of 1.5 needs 30 by 30.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    const QRgb tint = currentTint().rgba();
    if (_tinted.isNull() || _tinted.size() != pixels || _tintedWith != tint) {
        const QImage source = CustomWlImage::getImageProvider(_options.image, pixels);
        // The cache is left as it was, so the next paint tries again.
        if (source.isNull())
            return;
        // Source-in: the image's alpha in the tint's colour.
        _tinted = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
        _tinted.fill(Qt::transparent);
        QPainter p(&_tinted);
        p.drawImage(0, 0, source);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(_tinted.rect(), QColor::fromRgba(tint));
        _tintedWith = tint;
    }
    const QImage &tinted = _tinted;
    QPainter painter(this);
    // The two steps map x to width - x: at width 20, 0 goes to 20 and 20 to 0.
    if (_options.mirror && layoutDirection() == Qt::RightToLeft) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(QRectF(rect()), tinted);
}
