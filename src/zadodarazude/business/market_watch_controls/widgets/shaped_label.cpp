/*
 * Paints a plain single-line text through ShapedTextCache and leaves anything else to QLabel.
 * paintEvent first rules out what the cached path does not handle. For a repaint that covers only
 * part of the contents it then works out where the text lies, and stops if none of it is touched.
 * The measured advance is kept between paints for that test.
 */
#include "business/market_watch_controls/widgets/shaped_label.h"

#include "business/market_watch_controls/shaped_text_cache.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <cmath>

void ShapedLabel::paintEvent(QPaintEvent *event)
{
    const QString &shown = text();
    if (shown.isEmpty() || !isEnabled() || frameWidth() != 0 || margin() != 0 || indent() > 0 || wordWrap()
        || textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))
        || buddy() || hasSelectedText() || textInteractionFlags() != Qt::LinksAccessibleByMouse
        || shown.contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(event);
        return;
    }
    // visualAlignment resolves leading and trailing to real sides for this direction, so
    // AlignRight below means the right edge.
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int align = int(QStyle::visualAlignment(direction, alignment()));
    const QRect box = contentsRect();
    if (!event->rect().contains(box)) {
        // A repaint of part of the label (what lies under it changed) that misses the columns
        // its text may reach paints nothing of its own: glyphs stay within their advance but
        // for a few pixels.
        if (_advance < 0 || _measured != shown || _measuredFont != font()) {
            _measured = shown;
            _measuredFont = font();
            _advance = QFontMetricsF(font()).horizontalAdvance(shown);
        }
        constexpr int kReach = 4;
        const int w = int(std::ceil(_advance));
        int left = box.left();
        if (align & Qt::AlignRight)
            left = box.right() + 1 - w;
        else if (align & Qt::AlignHCenter)
            left = box.left() + (box.width() - w) / 2;
        // With w 40 and left 10 the strip tested spans x 6 to 54. Testing the region, not its
        // bounding rect, keeps dirty pieces on either side of the text from counting.
        if (!event->region().intersects(QRect(left - kReach, 0, w + 2 * kReach + 1, height())))
            return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    painter.setLayoutDirection(direction);
    ShapedTextCache::draw(painter, box, align, shown);
}
