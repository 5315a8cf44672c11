/*
 * Draws a small icon tinted by its enabled state and calls back when it is clicked. The start
 * inset sets both the widget's fixed size and, through iconRect(), where the icon is painted.
 * Theme, enabled and layout direction changes only need a repaint, as the colour and position are
 * worked out while painting.
 */
#include "ui/symbol_scrollable_icon_widget.h"

#include "themes/qt_theme.h"
#include "ui/custom_images.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

SymbolScrollableIconWidget::SymbolScrollableIconWidget(double startInset, bool enabled, std::function<void()> onTap,
                                                       QString imagePath, QWidget *parent)
    : QWidget(parent), _startInset(startInset), _onTap(std::move(onTap)), _path(std::move(imagePath))
{
    setEnabled(enabled);
    setCursor(Qt::PointingHandCursor);
    setStartInset(startInset);
    // A skin or brightness change brings other primary and disabled colours.
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { update(); });
}

void SymbolScrollableIconWidget::setStartInset(double inset)
{
    _startInset = inset;
    // Rounded up so a fractional inset never cuts the icon: 4.5 gives a width of 5 + 16 = 21.
    setFixedSize(int(std::ceil(_startInset)) + kIcon, kIcon + 2 * kVerticalPadding);
    update();
}

QRectF SymbolScrollableIconWidget::iconRect() const
{
    const double x = layoutDirection() == Qt::RightToLeft ? width() - _startInset - kIcon : _startInset;
    return QRectF(x, kVerticalPadding, kIcon, kIcon);
}

void SymbolScrollableIconWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the widget cancels the tap.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void SymbolScrollableIconWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange)
        update();
    QWidget::changeEvent(event);
}

void SymbolScrollableIconWidget::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // Asks for the image in device pixels, 24 a side at a ratio of 1.5, so it stays sharp in its
    // 16 pixel box.
    const int side = int(std::lround(kIcon * ratio));
    const QImage source = CustomWlImage::getImageProvider(_path, QSize(side, side));
    if (source.isNull())
        return;
    const DesktopTheme &theme = QtTheme::instance().theme();
    QImage tinted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&tinted);
        // SourceIn keeps the image's alpha and replaces its colour, so only the icon's shape is
        // filled.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), QtTheme::qColor(isEnabled() ? theme.primaryColor : theme.disabledColor));
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(iconRect(), tinted);
}
