/*
 * Draws an icon button and shows its tip in a bubble that is a child of the window, so it can
 * reach beyond the button's box. Enter and leave events both go through setHovered, which repaints
 * and shows or hides the tip. showTip measures the text, asks placeBubble for the position and
 * makes a new bubble each time; hideTip deletes it.
 */
#include "business/book_views/hover_image_tip_widget.h"

#include "state/app_configs.h"
#include "themes/skin_service.h"
#include "ui/custom_images.h"
#include "ui/rect_with_triangle_indicator_painter.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <limits>

namespace {

constexpr double kGrow = 1.5;
constexpr double kBubbleAbove = 40;
// Half of the pointer's width of 16 set in TipBubble::paintEvent; the two must change together.
constexpr double kTriangleHalf = 8;

QColor qc(Argb argb)
{
    return QColor::fromRgba(argb);
}

// Used both to measure and to paint the tip, so that the text fits its bubble.
QFont tipFont()
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const auto &style = theme.textTheme[int(TextRole::bodySmall)];
    return style ? style->toFont() : QFont();
}

// The tip's bubble: the box with its pointer below, the tip centred in it.
class TipBubble final : public QWidget
{
public:
    TipBubble(QString tip, std::optional<double> triangleStart, QWidget *parent)
        : QWidget(parent), _tip(std::move(tip)), _triangleStart(triangleStart)
    {
        setObjectName(QStringLiteral("hoverTipBubble"));
        // Mouse events pass through to what lies below, so the bubble does not take the hover from
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopTheme &theme = SkinService::instance().currentTheme();
        RectWithTriangleIndicatorPainter painter;
        painter.centered = !_triangleStart.has_value();
        painter.triangleStartX = _triangleStart.value_or(0);
        painter.radius = 0;
        painter.triangleWidth = 16;
        painter.triangleHeight = 8;
        painter.color = qc(theme.dividerColor);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSizeF box(width(), height() - painter.triangleHeight);
        painter.paint(p, box);
        p.setFont(tipFont());
        p.setPen(qc(theme.tokens[ThemeColor::primaryText]));
        p.drawText(QRectF(QPointF(0, 0), box), Qt::AlignCenter, _tip);
    }

private:
    QString _tip;
    std::optional<double> _triangleStart;
};

} // namespace

// An icon 20 wide at 100 with a bubble of 60 starts it at 80. On a screen of 130 that would end at
// 140, so it starts at 60 with the pointer at 42, whose middle is 60 + 42 + 8 = 110, the icon's
// middle. With the icon at 5 the start would be -15, so it becomes 5 with the pointer at 2.
HoverImageTipWidget::Placement HoverImageTipWidget::placeBubble(double x0, double iconWidth, double bubbleWidth,
                                                              double screenWidth, bool rightToLeft)
{
    Placement placement;
    placement.start = x0 + (iconWidth - bubbleWidth) / 2;
    // Right-to-left keeps the bubble centred over the icon, without moving it into the screen.
    if (rightToLeft)
        return placement;
    // The end is tested first, so a bubble that would cross both edges ends with the icon.
    if (placement.start + bubbleWidth > screenWidth) {
        placement.start = x0 + iconWidth - bubbleWidth;
        placement.triangleStart = bubbleWidth - iconWidth / 2 - kTriangleHalf;
    } else if (placement.start < 0) {
        placement.start = x0;
        placement.triangleStart = iconWidth / 2 - kTriangleHalf;
    }
    return placement;
}

HoverImageTipWidget::HoverImageTipWidget(Options options, QWidget *parent) : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("hoverImageTip"));
    setCursor(Qt::PointingHandCursor);
    if (!_options.tip.isEmpty())
        setAccessibleName(_options.tip);
    setEnabled(true);
    // The widget itself stays enabled; painting and taps read the option instead.
    setProperty("disabledTip", _options.disabled);
    setFixedSize(sizeHint());
}

HoverImageTipWidget::~HoverImageTipWidget()
{
    // The bubble is the window's child and would otherwise outlive the button.
    hideTip();
}

QSize HoverImageTipWidget::sizeHint() const
{
    // Rounded up to whole pixels: 16 + 1.5 gives a box of 18.
    return QSize(int(std::ceil(_options.width + kGrow)), int(std::ceil(_options.height + kGrow)));
}

void HoverImageTipWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void HoverImageTipWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void HoverImageTipWidget::setHovered(bool hovering)
{
    if (hovering == _hovering)
        return;
    _hovering = hovering;
    update();
    if (hovering)
        showTip();
    else
        hideTip();
}

void HoverImageTipWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the box does nothing, so a press can be abandoned by dragging away.
    if (event->button() == Qt::LeftButton && !_options.disabled && rect().contains(event->position().toPoint())
        && _options.onTap)
        _options.onTap();
}

void HoverImageTipWidget::showTip()
{
    if (_options.tip.isEmpty())
        return;
    hideTip();
    QWidget *host = window();
    // Leaves 10 on each side of the text.
    const double bubbleWidth = QFontMetricsF(tipFont()).horizontalAdvance(_options.tip) + 20;
    const QPoint topLeft = mapTo(host, QPoint(0, 0));
    // A window without a width yet counts as endless, so the bubble is not moved from its end.
    const double screenWidth = host->width() > 0 ? host->width() : std::numeric_limits<double>::infinity();
    const bool rtl = AppConfigs::instance().textDirection == DirectionMode::dRTL;
    const Placement placement = placeBubble(topLeft.x(), width(), bubbleWidth, screenWidth, rtl);
    auto *bubble = new TipBubble(_options.tip, placement.triangleStart, host);
    // 10 is room around the text, and the 8 added below is the pointer's height that paintEvent
    // takes off again. A font 16 high gives a bubble of 34, which ends 6 above the icon.
    const double textHeight = QFontMetricsF(tipFont()).height() + 10;
    bubble->setGeometry(int(std::lround(placement.start)), int(std::lround(topLeft.y() - kBubbleAbove)),
                        int(std::ceil(bubbleWidth)), int(std::ceil(textHeight + 8)));
    bubble->show();
    bubble->raise();
    _bubble = bubble;
}

void HoverImageTipWidget::hideTip()
{
    // The guarded pointer is null if the window has already deleted the bubble.
    if (_bubble)
        delete _bubble.data();
    _bubble = nullptr;
}

void HoverImageTipWidget::paintEvent(QPaintEvent *)
{
    const double w = _options.width + (_hovering ? kGrow : 0);
    const double h = _options.height + (_hovering ? kGrow : 0);
    // Centred in the fixed box: an icon of 16 in 18 sits at 1, and at 0.25 once grown to 17.5.
    const QRectF target((width() - w) / 2, (height() - h) / 2, w, h);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_options.disabled)
        p.setOpacity(0.5);
    if (_options.matchTextDirection && AppConfigs::instance().textDirection == DirectionMode::dRTL) {
        // Maps x to width - x. The target is centred, so only the picture flips and its place
        // stays.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    const qreal ratio = devicePixelRatioF();
    // Asked for in device pixels, so an icon of 16 at a ratio of 2 is requested at 32 and stays
    // sharp.
    QImage image = CustomWlImage::getImageProvider(_options.imagePath, (target.size() * ratio).toSize());
    if (!image.isNull()) {
        // Tinted with the accent token.
        QPainter tint(&image);
        // Keeps the picture's alpha and replaces its colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), qc(SkinService::instance().currentTheme().tokens.iconAccentTint()));
    }
    p.drawImage(target, image);
}
