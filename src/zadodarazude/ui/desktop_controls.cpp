/*
 * Draws the small controls shared by the desktop screens and turns mouse events on them into
 * callbacks. Painted controls look up theme colours while painting, whereas fonts and sizes are
 * settled in the constructors. Clickable controls make their picture and label children
 * transparent to the mouse, so the whole control reacts as one surface. Hover repaints a control,
 * swaps its image or floats a bubble in the window; that bubble is not a child of its control and
 * has to be removed explicitly.
 */
#include "ui/desktop_controls.h"

#include "foundation/languages/message_tables.h"
#include "ui/custom_images.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "ui/rect_with_triangle_indicator_painter.h"
#include "foundation/utils/app_utils.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <ravlen_mds/util/clock.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor token(ThemeColor color)
{
    return QColor::fromRgba(QtTheme::instance().tokens()[color]);
}

QColor control(ControlColor color)
{
    return QColor::fromRgba(QtTheme::instance().theme().controls[color]);
}

// Qt sends the release to the widget that got the press, even when the pointer has left it. The
// rectangle test therefore lets a user cancel a click by dragging off the control before letting
// go.
bool isTap(const QWidget *widget, const QMouseEvent *event)
{
    return event->button() == Qt::LeftButton && widget->rect().contains(event->position().toPoint());
}

} // namespace

DesktopStepperIconButton::DesktopStepperIconButton(bool plus, bool enabled, std::function<void()> onTap, int size,
                                                   int glyphSize, QWidget *parent)
    : QWidget(parent), _plus(plus), _onTap(std::move(onTap)), _glyphSize(glyphSize)
{
    setFixedSize(size, size);
    setEnabled(enabled);
    // Makes Qt repaint the button when the mouse enters or leaves; the colour itself follows
    // _hovered.
    setAttribute(Qt::WA_Hover);
}

QColor DesktopStepperIconButton::backgroundColor() const
{
    // The disabled colour wins over hover, so a disabled button looks the same with the mouse over
    // it.
    if (!isEnabled())
        return control(ControlColor::stepperDisabledBg);
    return control(_hovered ? ControlColor::stepperHoverBg : ControlColor::stepperBg);
}

QColor DesktopStepperIconButton::glyphColor() const
{
    return control(isEnabled() ? ControlColor::stepperGlyph : ControlColor::stepperGlyphDisabled);
}

void DesktopStepperIconButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _hovered = true;
    update();
}

void DesktopStepperIconButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _hovered = false;
    update();
}

void DesktopStepperIconButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (isEnabled() && isTap(this, event) && _onTap)
        _onTap();
}

void DesktopStepperIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    // The centre is taken from a QRectF because QRect::center() rounds down: a 20 px button gives
    // 10 here, not 9. With a 12 px glyph the horizontal bar then covers x 4 to 16 and y 9 to 11,
    // and the plus adds the same bar turned upright.
    const QPointF centre = QRectF(rect()).center();
    const double half = _glyphSize / 2.0;
    painter.fillRect(QRectF(centre.x() - half, centre.y() - 1, _glyphSize, 2), glyphColor());
    if (_plus)
        painter.fillRect(QRectF(centre.x() - 1, centre.y() - half, 2, _glyphSize), glyphColor());
}

DesktopCheckboxIcon::DesktopCheckboxIcon(bool ticked, int size, QWidget *parent, std::optional<int> width,
                                         std::optional<int> height)
    : QWidget(parent), _ticked(ticked)
{
    // width and height each replace size on their own, so the box need not be square.
    setFixedSize(width.value_or(size), height.value_or(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DesktopCheckboxIcon::setTicked(bool ticked)
{
    if (_ticked == ticked)
        return;
    _ticked = ticked;
    update();
}

void DesktopCheckboxIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel of inset puts the 1 px border on pixel centres; without it the antialiased line
    // would blur over two pixels and be cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(control(_ticked ? ControlColor::checkboxBorderOn : ControlColor::checkboxBorderOff), 1));
    painter.setBrush(_ticked ? QBrush(token(ThemeColor::brandPrimary)) : QBrush(Qt::NoBrush));
    painter.drawRect(box);
    if (!_ticked)
        return;
    // The mark is sized from the shorter side, so it fits a box that is not square. For 18 x 18 it
    // is 14.04 px with a stroke of about 1.76 px; a 12 px box would get 1.17 px, which the lower
    // limit raises to 1.5.
    const double mark = std::min(width(), height()) * 0.78;
    const QRectF area(QRectF(rect()).center() - QPointF(mark / 2, mark / 2), QSizeF(mark, mark));
    QPen pen(control(ControlColor::checkboxMark), std::max(1.5, mark / 8));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The three points are fractions of the mark's square: start at the left, down to the low
    // corner, then up to the right end.
    const QPointF points[] = {area.topLeft() + QPointF(mark * 0.15, mark * 0.52),
                              area.topLeft() + QPointF(mark * 0.4, mark * 0.76),
                              area.topLeft() + QPointF(mark * 0.85, mark * 0.26)};
    painter.drawPolyline(points, 3);
}

CommonRadioWidget::CommonRadioWidget(const QString &label, bool selected, std::function<void(bool)> onChanged,
                                     bool enabled, std::optional<TextStyle> textStyle, QWidget *parent)
    : QWidget(parent), _box(new DesktopCheckboxIcon(selected, 18, this)), _label(new QLabel(label, this)),
      _onChanged(std::move(onChanged)), _selected(selected), _enabled(enabled)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    // A caller's style is used as given; otherwise the theme's titleSmall, or an empty style if
    // the theme has none, is switched to the named font family.
    const TextStyle style = textStyle.value_or(
        theme.textTheme[int(TextRole::titleSmall)].value_or(TextStyle{}).withFamily(QStringLiteral("Roboto_Regular")));
    _label->setFont(style.toFont());
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(_box);
    row->addWidget(_label, 1);
    // Disabling goes through _enabled and not QWidget::setEnabled, so the child widgets keep their
    // normal colours and the opacity effect alone shows the state.
    if (!_enabled) {
        // The whole row fades, the box and the label together.
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(paintOpacity());
        setGraphicsEffect(fade);
    }
}

void CommonRadioWidget::setSelected(bool selected)
{
    _selected = selected;
    _box->setTicked(selected);
}

void CommonRadioWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap only reports the wanted value. Neither _selected nor the box changes until the owner
    // calls setSelected, so an owner that refuses the change leaves the row as it was.
    if (_enabled && isTap(this, event) && _onChanged)
        _onChanged(!_selected);
}

CommonLine::CommonLine(QMargins margins, double thickness, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), _margins(margins), _thickness(thickness), _color(color)
{
    // Rounded up so that a fraction of a pixel still gets room: no margins and a thickness of 0.5
    // give a height of 1, not 0.
    setFixedHeight(int(std::ceil(margins.top() + thickness + margins.bottom())));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CommonLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color.value_or(QColor::fromRgba(QtTheme::instance().theme().dividerColor)));
    const QRectF line(_margins.left(), _margins.top(), width() - _margins.left() - _margins.right(), _thickness);
    painter.drawRoundedRect(line, 0.5, 0.5);
}

HoverIconWidget::HoverIconWidget(const QString &image, const QString &hoverImage, QSize imageSize, QMargins padding,
                                 std::function<void()> onTap, std::optional<quint32> tint, QWidget *parent)
    : QWidget(parent), _image(image), _hoverImage(hoverImage), _picture(new CustomWlImage(image, imageSize, this)),
      _onTap(std::move(onTap))
{
    // Padding enlarges the clickable box around the image. A 24 x 24 image with 4 px on each side
    // gives a 32 x 32 box with the image at x 4, y 0, so both vertical paddings end up below it.
    setFixedSize(imageSize.width() + padding.left() + padding.right(),
                 imageSize.height() + padding.top() + padding.bottom());
    _picture->setTint(tint);
    _picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The image sits at the top centre of the box.
    _picture->move((width() - imageSize.width()) / 2, 0);
    setCursor(Qt::PointingHandCursor);
}

QString HoverIconWidget::shownImage() const
{
    return _picture->path();
}

void HoverIconWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _hovered = true;
    _picture->setPath(_hoverImage);
}

void HoverIconWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _hovered = false;
    _picture->setPath(_image);
}

void HoverIconWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (isTap(this, event) && _onTap)
        _onTap();
}

namespace {

// The bubble of a HoverBubbleWidget: a rounded box with a pointer under it, sized to its text.
class HoverBubble final : public QWidget
{
public:
    // Measures the text first, because the widget's fixed size and the position chosen in
    // showBubble both depend on it.
    HoverBubble(const QString &message, QWidget *parent) : QWidget(parent), _message(message)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const DesktopTheme &theme = QtTheme::instance().theme();
        _style = ScaleTextStyle::scale(theme.primaryTextTheme[int(TextRole::bodySmall)].value_or(TextStyle{})
                                           .withSize(13)
                                           .withColor(theme.tokens[ThemeColor::primaryText]));
        // The huge rectangle keeps the text from being wrapped, so a line ends only where the
        // message itself has a line break.
        const QRectF text = QFontMetricsF(_style.toFont()).boundingRect(QRectF(0, 0, 1e6, 1e6), 0, message);
        // _bubbleSize is the rounded box alone. The widget is taller by 6 for the pointer and 10
        // for the shadow, which is moved down by 2 and blurred by 8; these values pass through
        // ScaleNum like the paddings.
        _bubbleSize = QSizeF(text.width() + ScaleNum::scale(20), text.height() + ScaleNum::scale(10));
        setFixedSize(int(std::ceil(_bubbleSize.width())),
                     int(std::ceil(_bubbleSize.height() + ScaleNum::scale(6) + ScaleNum::scale(10))));
    }
    QSizeF bubbleSize() const { return _bubbleSize; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const DesktopTheme &theme = QtTheme::instance().theme();
        QColor fill = QColor::fromRgba(theme.dividerColor);
        if (theme.isDark()) {
            // Black at 20 % laid over the divider colour.
            fill = QColor::fromRgbF(fill.redF() * 0.8, fill.greenF() * 0.8, fill.blueF() * 0.8, fill.alphaF());
        }
        RectWithTriangleIndicatorPainter frame;
        frame.centered = true;
        frame.radius = ScaleNum::scale(4);
        frame.triangleWidth = ScaleNum::scale(12);
        frame.triangleHeight = ScaleNum::scale(6);
        frame.color = fill;
        frame.shadow = RectWithTriangleIndicatorPainter::Shadow{
            QColor(0, 0, 0, theme.isDark() ? 71 : 41), QPointF(0, ScaleNum::scale(2)), ScaleNum::scale(8)};
        QPainter painter(this);
        frame.paint(painter, _bubbleSize);
        painter.setFont(_style.toFont());
        painter.setPen(QColor::fromRgba(_style.color.value_or(0xFFFFFFFF)));
        // Centred in the box without the pointer and shadow strip, which would otherwise pull the
        // text down.
        painter.drawText(QRectF(QPointF(0, 0), _bubbleSize), int(Qt::AlignCenter), _message);
    }

private:
    QString _message;
    TextStyle _style;
    QSizeF _bubbleSize;
};

} // namespace

HoverBubbleWidget::HoverBubbleWidget(QWidget *child, const QString &message, QWidget *parent)
    : QWidget(parent), _child(child), _message(message)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

HoverBubbleWidget::~HoverBubbleWidget()
{
    // The bubble's parent is the window, so it would stay on screen after this control if it were
    // not removed here.
    removeBubble();
}

void HoverBubbleWidget::setMessage(const QString &message)
{
    if (_message == message)
        return;
    _message = message;
    if (!_bubble)
        return;
    // Shown again after this frame, measured for the new text.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because the mouse may have left since the call was queued, and a
            // removed bubble must not come back. Using this as the context drops the call if the
            // control is destroyed first.
            if (_bubble) {
                removeBubble();
                showBubble();
            }
        },
        Qt::QueuedConnection);
}

void HoverBubbleWidget::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!_bubble)
        showBubble();
}

void HoverBubbleWidget::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    removeBubble();
}

void HoverBubbleWidget::showBubble()
{
    OverlayHost *host = OverlayHost::of(this);
    // Without an overlay host the bubble goes into the control's own top-level window.
    QWidget *window = host ? host->window() : this->window();
    auto *bubble = new HoverBubble(_message, window);
    // A control that is not visible has no useful place to map, so it counts as a point of zero
    // width at the window's origin.
    const QPoint anchor = isVisible() ? mapTo(window, QPoint(0, 0)) : QPoint(0, 0);
    const double controlWidth = isVisible() ? width() : 0;
    // Centres the box over the control and may go negative: a 40 px control at x 10 with a 100 px
    // bubble gives -20.
    const double x = anchor.x() + (controlWidth - bubble->bubbleSize().width()) / 2;
    // At scale 1 the box ends 12 px above the control and the pointer fills 6 of them, leaving a
    // gap of 6. For a control at y 200 and a 26 px box the bubble starts at 162.
    const double y = anchor.y() - bubble->bubbleSize().height() - ScaleNum::scale(12);
    bubble->move(int(std::lround(x)), int(std::lround(y)));
    bubble->show();
    bubble->raise();
    _bubble = bubble;
}

void HoverBubbleWidget::removeBubble()
{
    // Deletion waits for the event loop, but the pointer is cleared at once, so bubble() returns
    // null and showBubble can run straight after. The QPointer also becomes null by itself if the
    // window destroys the bubble first.
    if (_bubble)
        _bubble->deleteLater();
    _bubble = nullptr;
}

SkinCircleGlyph::SkinCircleGlyph(const QString &fallbackImage, int diameter, QWidget *parent)
    : QWidget(parent), _fallback(new CustomWlImage(fallbackImage, QSize(diameter, diameter), this))
{
    setFixedSize(diameter, diameter);
    _fallback->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Runs once now and again on each theme change, so exactly one of the fallback image and the
    // painted circle is in use.
    const auto follow = [this] { _fallback->setVisible(!QtTheme::instance().tokens().get(ThemeColor::iconAccentTint)); };
    follow();
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, follow);
}

bool SkinCircleGlyph::drawsCircle() const
{
    // isHidden reports the explicit hide made by follow; isVisible would also be false while the
    // glyph's window is not yet shown.
    return _fallback->isHidden();
}

void SkinCircleGlyph::paintEvent(QPaintEvent *)
{
    const RavlenTheme &tokens = QtTheme::instance().tokens();
    const OptArgb accent = tokens.get(ThemeColor::iconAccentTint);
    // Without the accent token the fallback child supplies the picture and nothing is painted
    // behind it.
    if (!accent)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(*accent));
    painter.drawEllipse(QRectF(rect()));
    // The blocked sign: a ring with a diagonal bar, 0.7 of the diameter.
    const double icon = width() * 0.7;
    const QRectF area(QRectF(rect()).center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon));
    QPen pen(QColor::fromRgba(tokens[ThemeColor::textOnBrand]), icon / 10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double inset = icon * 0.12;
    const QRectF ring = area.adjusted(inset, inset, -inset, -inset);
    painter.drawEllipse(ring);
    // 0.7071 is the cosine of 45 degrees, so the bar's ends land on the ring. For a diameter of 75
    // the icon is 52.5, the ring 39.9 wide and d about 14.1.
    const double d = ring.width() / 2 * 0.7071;
    painter.drawLine(ring.center() + QPointF(-d, d), ring.center() + QPointF(d, -d));
}

NoDataWidget::NoDataWidget(const std::optional<QString> &message, QWidget *parent)
    : QWidget(parent), _message(new QLabel(message.value_or(translate(QStringLiteral("no_data_default"))), this))
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    auto *column = new QVBoxLayout(this);
    // Equal stretches above and below keep the glyph and message in the middle of whatever height
    // the widget gets.
    column->addStretch(1);
    auto *glyph = new SkinCircleGlyph(QStringLiteral("assets/images/app_images/no_data.png"), 75, this);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    _message->setObjectName(QStringLiteral("noDataMessage"));
    _message->setFont(theme.textTheme[int(TextRole::displayLarge)].value_or(TextStyle{}).toFont());
    _message->setAlignment(Qt::AlignCenter);
    column->addWidget(_message, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QString NoDataWidget::message() const
{
    return _message->text();
}

AppVersionLabel::AppVersionLabel(std::optional<TextStyle> style, Qt::Alignment alignment, QWidget *parent)
    : QLabel(QStringLiteral("v") + AppUtils::instance().getAboutVersion(), parent)
{
    setObjectName(QStringLiteral("appVersionLabel"));
    setAlignment(alignment);
    if (style)
        setFont(style->toFont());
}

void AppVersionLabel::tap()
{
    const qint64 now = mds::Clock::instance().nowMs();
    // The window starts at its first tap and does not slide with later ones. After a start at
    // 10000 ms a tap at 15000 still counts, while one at 15001 starts a new window with a count of
    // 1.
    if (now - _windowStartMs > 5000) {
        _count = 0;
        _windowStartMs = now;
    }
    ++_count;
    if (_count > 7) {
        // Reset before the route opens and even when there are no pages, so the next opening takes
        // eight more taps.
        _count = 0;
        if (Pages *pages = Pages::filled())
            pages->openNamedRoute(QString::fromLatin1(kDiagnosticsRoute));
    }
}

void AppVersionLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (isTap(this, event))
        tap();
}
