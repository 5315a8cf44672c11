/*
 * Sizes, paints and runs a pop-up menu from a list of row items. A row's index, its rectangle and
 * the pointer position are tied together by rowRect and rowAt, which painting and the mouse
 * handlers share. sizeHint adds up the same paddings, icons and gaps that paintEvent later uses
 * up, so a change to one needs the same change in the other, or titles get cut. Hovering has two
 * states: _enteredRow decides when onHover runs and is reset on leaving, while _hoveredTitle
 * decides the highlight and is kept.
 */
#include "business/main/title_bar/widgets/user_setting_widget.h"

#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QBuffer>
#include <QImageReader>

namespace {

// Each length is rounded on its own, so that sizeHint and rowRect, which both multiply the rounded
// row height, agree to the pixel.
int scaled(double value)
{
    return qRound(ScaleNum::scale(value));
}

// Both measuring and painting take their fonts here, so widths from sizeHint hold when the text is
// drawn. Only the pixel size is forced, 13 for titles and 11 for trailing text before scaling.
QFont menuFont(bool mono = false)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    QFont font = ScaleTextStyle::scale(theme.textTheme[int(TextRole::bodyMedium)].value_or(TextStyle{})).toFont();
    font.setPixelSize(scaled(mono ? 11 : 13));
    if (mono) {
        font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Roboto Mono"), QStringLiteral("monospace")});
        // If none of the listed families is installed, the hint lets Qt pick another fixed-width
        // font.
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

// For tokens a theme may leave unset: the fallback is used only when the theme gives no value.
QColor tokenOr(ThemeColor color, Argb fallback)
{
    return QtTheme::qColor(QtTheme::instance().tokens().get(color).value_or(fallback));
}

QImage tintedSvg(const QString &svg, int side, const QColor &color, qreal ratio)
{
    // QBuffer keeps a pointer to this array, so the array has to outlive the reader.
    QByteArray bytes = svg.toUtf8();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "svg");
    // Rendered at device resolution: a side of 16 at ratio 2 is read as 32 pixels, and setting the
    // ratio at the end makes it draw as 16 again, but sharp.
    reader.setScaledSize(QSize(side, side) * ratio);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An SVG that can't be read gives a null image, which can't be painted on; drawing it later
    // simply shows nothing.
    if (image.isNull())
        return image;
    QPainter painter(&image);
    // SourceIn keeps the alpha of the rendered shape and replaces its colour, so the SVG's own
    // colours don't matter.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

// The panel doesn't size itself here, so whoever creates it must apply sizeHint; setItems does
// resize it.
UserSettingWidget::UserSettingWidget(std::vector<SettingWidgetData> items, double minWidth, QWidget *parent)
    : QWidget(parent), _items(std::move(items)), _minWidth(minWidth)
{
    setObjectName(QStringLiteral("userSettingWidget"));
    // Without tracking, Qt sends move events only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoMousePropagation);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, ScaleNum::scale(6));
    shadow->setBlurRadius(ScaleNum::scale(20));
    // The widget takes over the effect. This must come before restyle, which finds the shadow
    // through graphicsEffect().
    setGraphicsEffect(shadow);
    restyle();
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, [this] { restyle(); });
}

// Resetting _enteredRow makes the next pointer move count as entering a row, even at the same
// index. The hovered title is left alone, so a new row with the same title stays highlighted.
void UserSettingWidget::setItems(std::vector<SettingWidgetData> items)
{
    _items = std::move(items);
    _enteredRow = -1;
    updateGeometry();
    resize(sizeHint());
    update();
}

// The shadow is about half opaque (128 of 255) on dark themes and about 12 percent (31 of 255) on
// light ones.
void UserSettingWidget::restyle()
{
    const bool dark = QtTheme::instance().theme().isDark();
    if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(graphicsEffect()))
        shadow->setColor(QColor(0, 0, 0, dark ? 128 : 31));
    update();
}

// The widest row decides, but never below the minimum width. At scale 1, a row with an icon, a
// title 80 wide and a chevron needs 28 + 26 + 80 + 28 = 162, so a minimum of 220 wins. Five rows
// are 2 * 4 + 5 * 34 = 178 high. The width is rounded up so that a fraction lost doesn't shorten
// the longest title.
QSize UserSettingWidget::sizeHint() const
{
    const QFontMetricsF title(menuFont());
    const QFontMetricsF mono(menuFont(true));
    double widest = 0;
    for (const SettingWidgetData &item : _items) {
        double width = 2 * ScaleNum::scale(14);
        if (item.svg || item.icon)
            width += ScaleNum::scale(16 + 10);
        if (item.isSingleChoice)
            width += ScaleNum::scale(16 + 10);
        width += title.horizontalAdvance(translate(item.title));
        if (item.trailingText)
            width += ScaleNum::scale(12) + mono.horizontalAdvance(*item.trailingText);
        if (item.trailingChevron)
            width += ScaleNum::scale(12 + 16);
        widest = std::max(widest, width);
    }
    const int height = 2 * scaled(kPadding) + int(_items.size()) * scaled(kRowHeight);
    return QSize(int(std::ceil(std::max(widest, ScaleNum::scale(_minWidth)))), height);
}

// Rows touch without gaps: at scale 1, row 2 starts at 4 + 2 * 34 = 72 and row 3 at 106.
QRect UserSettingWidget::rowRect(int index) const
{
    return QRect(0, scaled(kPadding) + index * scaled(kRowHeight), width(), scaled(kRowHeight));
}

// Gives -1 over the padding above and below the rows and outside the panel; callers must check
// before indexing.
int UserSettingWidget::rowAt(QPointF position) const
{
    for (int i = 0; i < int(_items.size()); ++i)
        if (rowRect(i).contains(position.toPoint()))
            return i;
    return -1;
}

void UserSettingWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesktopTheme &theme = QtTheme::instance().theme();
    const RavlenTheme &tokens = theme.tokens;
    // Dark themes take the card background directly, even if they set a menu background token.
    const QColor background = theme.isDark() ? QtTheme::qColor(theme.accountCardBackground())
                                             : tokenOr(ThemeColor::menuBg, theme.accountCardBackground());
    const QColor border = tokenOr(ThemeColor::menuBorder, tokens[ThemeColor::borderDefault]);
    const QColor hover = tokenOr(ThemeColor::menuSelectedBg, withOpacity(tokens[ThemeColor::brandPrimary], 0.12));
    const QColor text = tokenOr(ThemeColor::menuText, tokens[ThemeColor::primaryText]);
    const QColor muted = tokenOr(ThemeColor::menuTextMuted, tokens[ThemeColor::textMuted]);
    const QColor danger = tokenOr(ThemeColor::menuDanger, tokens[ThemeColor::error]);
    const QColor iconColor = QtTheme::qColor(tokens[ThemeColor::secondaryText]);

    const double radius = ScaleNum::scale(6);
    QPainterPath outline;
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(outline, background);
    painter.setPen(QPen(border, 1));
    painter.drawPath(outline);
    // Set after the border is drawn, so that row highlights and dividers are cut off at the
    // rounded corners.
    painter.setClipPath(outline);

    const QFont titleFont = menuFont();
    const QFont monoFont = menuFont(true);
    const double pad = ScaleNum::scale(14);
    const int icon = scaled(16);
    for (int i = 0; i < int(_items.size()); ++i) {
        const SettingWidgetData &item = _items[std::size_t(i)];
        const QRect row = rowRect(i);
        if (item.showDivider) {
            const double line = 1;
            painter.fillRect(QRectF(4 * line, row.top() - line / 2, width() - 8 * line, line), border);
        }
        // Matched by title rather than index, so the highlight survives setItems and rows with
        // equal titles light up together.
        if (item.title == _hoveredTitle)
            painter.fillRect(row, hover);
        double x = row.left() + pad;
        // x moves right past the leading parts and end moves left past the trailing ones; the
        // title gets what remains. The + 1 is there because QRect::right() is the last pixel
        // inside. At width 220 and scale 1, an icon and a chevron leave 40 to 178 for the title.
        double end = row.right() + 1 - pad;
        const double iconTop = row.top() + (row.height() - icon) / 2.0;
        if (item.svg) {
            painter.drawImage(QPointF(x, iconTop), tintedSvg(*item.svg, icon, iconColor, devicePixelRatioF()));
            x += icon + ScaleNum::scale(10);
        } else if (item.icon) {
            item.icon->paint(&painter, QRect(int(x), int(iconTop), icon, icon));
            x += icon + ScaleNum::scale(10);
        }
        // The space for the tick is taken whether or not the row is checked, so that titles of
        // choice rows line up.
        if (item.isSingleChoice) {
            if (item.isChecked) {
                QPen pen(text, ScaleNum::scale(1.6));
                pen.setCapStyle(Qt::RoundCap);
                painter.setPen(pen);
                const double c = iconTop;
                painter.drawPolyline(QPolygonF{QPointF(x + icon * 0.15, c + icon * 0.5), QPointF(x + icon * 0.42, c + icon * 0.78),
                                               QPointF(x + icon * 0.88, c + icon * 0.25)});
            }
            x += icon + ScaleNum::scale(10);
        }
        if (item.trailingChevron) {
            QFont chevron = titleFont;
            chevron.setPixelSize(scaled(14));
            painter.setFont(chevron);
            painter.setPen(muted);
            painter.drawText(QRectF(end - icon, row.top(), icon, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("\u203A"));
            end -= icon + ScaleNum::scale(12);
        }
        if (item.trailingText) {
            painter.setFont(monoFont);
            painter.setPen(muted);
            const double w = QFontMetricsF(monoFont).horizontalAdvance(*item.trailingText);
            painter.drawText(QRectF(end - w, row.top(), w, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                             *item.trailingText);
            end -= w + ScaleNum::scale(12);
        }
        painter.setFont(titleFont);
        painter.setPen(item.isDanger ? danger : text);
        const QRectF titleRect(x, row.top(), std::max(0.0, end - x), row.height());
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(titleFont).elidedText(translate(item.title), Qt::ElideRight, titleRect.width()));
    }
}

// Moves within one row are ignored, so onHover runs once per entry. Passing over the padding
// stores -1, and coming back to the same row counts as a new entry.
void UserSettingWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position());
    if (row == _enteredRow)
        return;
    _enteredRow = row;
    if (row < 0)
        return;  // leaving a row changes nothing
    const SettingWidgetData &item = _items[std::size_t(row)];
    _hoveredTitle = item.title;
    update();
    if (item.onHover) {
        // The copy keeps the function alive if _items is replaced while it runs; item must not be
        // used after the call.
        const auto onHover = item.onHover;  // may rebuild the items
        onHover();
    }
}

// Coming back to the same row runs its onHover again, while the highlight stays where it was.
void UserSettingWidget::leaveEvent(QEvent *event)
{
    _enteredRow = -1;
    QWidget::leaveEvent(event);
}

void UserSettingWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// The row under the pointer at release is the one tapped, wherever the press began. Releasing
// outside the rows cancels the click.
void UserSettingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int row = rowAt(event->position());
    if (row < 0 || event->button() != Qt::LeftButton)
        return;
    const auto onTap = _items[std::size_t(row)].onTap;  // the tap may delete this panel
    if (onTap)
        onTap();
}
