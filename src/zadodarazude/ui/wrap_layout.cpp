/*
 * Flows items into rows with one routine, arrange(), that both measures and places.
 * heightForWidth() runs it dry and setGeometry() runs it for real, so the height promised for a
 * width matches the rows placed at that width. The layout owns its items from addItem() until
 * takeAt() hands them out, and the destructor deletes the rest.
 */
#include "ui/wrap_layout.h"

#include <QWidget>

#include <algorithm>

namespace {

// The height an item takes at width w.
int heightAt(const QLayoutItem *item, int w)
{
    return item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
}

} // namespace

WrapLayout::WrapLayout(QWidget *parent, int spacing) : QLayout(parent), _spacing(spacing) {}

WrapLayout::~WrapLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

int WrapLayout::count() const
{
    return int(_items.size());
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    return {};
}

bool WrapLayout::hasHeightForWidth() const
{
    return true;
}

int WrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::minimumSize() const
{
    QSize size;
    // The largest single minimum, not the sum, as each item can have a row to itself.
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::sizeHint() const
{
    // One row of everything: what it would like given all the room.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes between items only: hints of 40, 50 and 60 with spacing 6 give 162.
        width += (width > 0 ? _spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom()).expandedTo(minimumSize());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = 0;
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        // The lower bound is capped at the row width because std::clamp needs low <= high. With a
        // hint of 300, a minimum of 80 and a row of 200, w is 200.
        const int w = std::clamp(item->sizeHint().width(), std::min(item->minimumSize().width(), area.width()),
                                 std::max(area.width(), 1));
        // With a row of 200 and spacing 6, widths 90 and 90 start at 0 and 96; a 50 would start at
        // 192 and end at 242, so it wraps.
        if (x > 0 && x + w > area.width()) {
            x = 0;
            y += rowHeight + _spacing;
            rowHeight = 0;
        }
        const int h = heightAt(item, w);
        if (apply) {
            // x counts from the row's leading edge. QRect::right() is the last pixel inside, hence
            // the + 1.
            const int left = rtl ? area.right() + 1 - x - w : area.x() + x;
            item->setGeometry(QRect(left, y, w, h));
        }
        x += w + _spacing;
        rowHeight = std::max(rowHeight, h);
    }
    // y started below the top margin, so both margins are counted even without items.
    return y + rowHeight - rect.y() + m.bottom();
}
