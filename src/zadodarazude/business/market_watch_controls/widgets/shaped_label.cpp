#include "business/market_watch_controls/widgets/shaped_label.h"

#include "business/market_watch_controls/shaped_text_cache.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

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
    QPainter painter(this);
    drawFrame(&painter);
    const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    painter.setLayoutDirection(direction);
    ShapedTextCache::draw(painter, contentsRect(), int(QStyle::visualAlignment(direction, alignment())), shown);
}
