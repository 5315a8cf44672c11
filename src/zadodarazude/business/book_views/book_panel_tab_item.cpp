/*
 * Paints one tab title with its optional count badge, hover fill and selection marker, and reports
 * a click through a callback. The setters only store state and ask for a repaint when it changed;
 * text, fonts, colours and positions are worked out anew at each use. badgeRect() and paintEvent()
 * each compute the centred position of title and badge, so their font sizes and the gap of 6 must
 * stay the same in both.
 */
#include "business/book_views/book_panel_tab_item.h"

#include "business/book_views/book_panel_tab_measure.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor qc(Argb argb)
{
    return QColor::fromRgba(argb);
}

bool rightToLeft()
{
    return AppConfigs::instance().textDirection == DirectionMode::dRTL;
}

} // namespace

BookPanelTabItem::BookPanelTabItem(QString key, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), _key(std::move(key)), _onTap(std::move(onTap))
{
    setObjectName(_key);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void BookPanelTabItem::setSelected(bool selected)
{
    if (_selected == selected)
        return;
    _selected = selected;
    update();
}

void BookPanelTabItem::setCount(int count)
{
    if (_count == count)
        return;
    _count = count;
    update();
}

QString BookPanelTabItem::title() const
{
    return translate(_key);
}

QString BookPanelTabItem::badgeText() const
{
    // Any count other than 0 has a badge; badgeRect() applies the same test.
    return _count != 0 ? BookPanelTabMeasure::countText(_count) : QString();
}

QRectF BookPanelTabItem::badgeRect() const
{
    if (_count == 0)
        return {};
    const double scale = ScaleNum::scale(1);
    const QFontMetricsF countMetrics(BookPanelTabMeasure::font(MessageTables::instance().locale(), 12 * scale));
    const QFontMetricsF titleMetrics(BookPanelTabMeasure::font(MessageTables::instance().locale(), 15 * scale));
    const double titleWidth = titleMetrics.horizontalAdvance(translate(_key));
    const double badgeWidth = countMetrics.horizontalAdvance(badgeText()) + 10 + 4;
    const double badgeHeight = countMetrics.height() + 4 + 4;
    // Title and badge are centred as one block. In an item 120 wide, a title of 50 and a count
    // text of 8 give a badge of 22 and a block of 78, so the badge starts at 21 + 50 + 6 = 77, or
    // at x 21 right to left.
    const double contentWidth = titleWidth + 6 + badgeWidth;
    const double start = (width() - contentWidth) / 2 + titleWidth + 6;
    const double x = rightToLeft() ? width() - start - badgeWidth : start;
    return QRectF(x, (height() - badgeHeight) / 2, badgeWidth, badgeHeight);
}

void BookPanelTabItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    _hovered = true;
    update();
}

void BookPanelTabItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    _hovered = false;
    update();
}

void BookPanelTabItem::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the item, or with another button, does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
        _onTap();
}

void BookPanelTabItem::paintEvent(QPaintEvent *)
{
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const double scale = ScaleNum::scale(1);
    const QString language = MessageTables::instance().locale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (_hovered)
        p.fillRect(rect(), qc(theme.scheme.outline));

    const QFont titleFont = BookPanelTabMeasure::font(language, 15 * scale);
    // The this-> is needed because the local variable already hides the method inside its own
    // initializer.
    const QString title = this->title();
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    const QRectF badge = badgeRect();
    // Without a badge the gap goes too, and the title is centred alone.
    const double contentWidth = titleWidth + (badge.isEmpty() ? 0 : 6 + badge.width());
    const double start = (width() - contentWidth) / 2;
    const double titleX = rightToLeft() ? width() - start - titleWidth : start;
    p.setFont(titleFont);
    p.setPen(qc(_selected ? theme.tokens[ThemeColor::primaryText] : theme.tokens[ThemeColor::secondaryText]));
    // The extra pixel and TextDontClip keep fractional widths from cutting off the last letter.
    p.drawText(QRectF(titleX, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, title);

    if (!badge.isEmpty()) {
        QPainterPath box;
        // The pen is 2 wide and centred on the path, so moving the path in by 1 keeps the whole
        // stroke inside the badge's rectangle.
        box.addRoundedRect(badge.adjusted(1, 1, -1, -1), 4, 4);
        p.fillPath(box, qc(theme.cardColor));
        p.setPen(QPen(qc(theme.dividerColor), 2));
        p.drawPath(box);
        p.setFont(BookPanelTabMeasure::font(language, 12 * scale));
        p.setPen(qc(theme.primaryColor));
        p.drawText(badge, Qt::AlignCenter, badgeText());
    }

    const int marker = int(std::lround(4 * scale));
    // An unselected item fills with transparent, which leaves the pixels below as they were.
    p.fillRect(QRect(0, height() - marker, width(), marker), _selected ? qc(theme.scheme.outline) : QColor(Qt::transparent));
}
