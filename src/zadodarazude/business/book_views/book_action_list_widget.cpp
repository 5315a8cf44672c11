#include "business/book_views/book_action_list_widget.h"

#include "themes/skin_service.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

// Holds one row's item and decides which of the pointer events reaching it (or any widget
// inside it) count: a release only after a press here, a double click only after a click here
// on the same row. A retired slot (its row replaced) lets none through.
class BookActionListWidget::Slot final : public QWidget
{
public:
    Slot(int index, QWidget *parent) : QWidget(parent), index(index) {}

    void hold(QWidget *item)
    {
        this->item = item;
        if (item)
            watch(item);
    }

    void retire()
    {
        retired = true;
        hide();
    }

    // Handed to another row: a click on the former row does not open a double click on this one.
    void rebind(int row)
    {
        index = row;
        _clicked = false;
    }

    // A press on the item waits for its release.
    bool pressing() const { return _pressed; }

    int index;
    QPointer<QWidget> item;
    bool retired = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(child);
            return false;
        case QEvent::MouseButtonPress:
            if (retired)
                return true;
            _pressed = true;
            return false;
        case QEvent::MouseButtonRelease:
            if (retired || !_pressed)
                return true;
            // Nested widgets see the release one after the other; the press stays counted
            // until the event has passed them all.
            if (watched == item)
                _pressed = false;
            _clicked = true;
            return false;
        case QEvent::MouseButtonDblClick:
            // The second press of a double click (Qt sends it as a press, then this): it
            // counts only after a click on this same item.
            if (retired || !_clicked) {
                _pressed = false;
                return true;
            }
            _clicked = false;
            _pressed = true;
            return false;
        default:
            return false;
        }
    }

private:
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        for (QObject *child : widget->children())
            if (auto *w = qobject_cast<QWidget *>(child))
                watch(w);
    }

    bool _pressed = false;
    bool _clicked = false;
};

BookActionListWidget::BookActionListWidget(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("bookActionList"));
    if (!(_options.itemHeight > 0) || !std::isfinite(_options.itemHeight))
        _options.itemHeight = 45;
}

BookActionListWidget::~BookActionListWidget() = default;

QWidget *BookActionListWidget::item(int index) const
{
    const auto found = _slots.find(index);
    return found == _slots.end() ? nullptr : found->second->item.data();
}

void BookActionListWidget::retire(Slot *slot)
{
    slot->retire();
    slot->deleteLater();
}

void BookActionListWidget::release(Slot *slot)
{
    // An item that is being pressed is not handed on: its release would act on the new row.
    if (_options.itemBinder && !slot->pressing())
        _spare.push_back(slot);
    else
        retire(slot);
}

BookActionListWidget::Slot *BookActionListWidget::slotFor(int index)
{
    Slot *&slot = _slots[index];
    if (slot)
        return slot;
    if (!_spare.empty()) {
        // After a reset a row takes back the item it had, so the items in view stay in place.
        auto spare = std::find_if(_spare.begin(), _spare.end(), [index](const Slot *s) { return s->index == index; });
        if (spare == _spare.end())
            spare = std::prev(_spare.end());
        slot = *spare;
        _spare.erase(spare);
        slot->rebind(index);
        if (slot->item) {
            _options.itemBinder(slot->item, index);
            ++_binds;
        }
        return slot;
    }
    slot = new Slot(index, this);
    if (_options.itemBuilder) {
        slot->hold(_options.itemBuilder(index, slot));
        ++_builds;
    }
    return slot;
}

void BookActionListWidget::reset(int itemCount)
{
    for (auto &[index, slot] : _slots)
        release(slot);
    _slots.clear();
    _count = std::max(0, itemCount);
    layoutItems();
}

void BookActionListWidget::setItemHeight(double height)
{
    if (!(height > 0) || !std::isfinite(height) || height == _options.itemHeight)
        return;
    _options.itemHeight = height;
    layoutItems();
}

void BookActionListWidget::setOffset(double offset)
{
    if (!std::isfinite(offset))
        return;
    offset = std::max(0.0, offset);
    if (offset == _offset)
        return;
    _offset = offset;
    layoutItems();
}

void BookActionListWidget::refresh()
{
    for (auto &[index, slot] : _slots) {
        if (_options.itemRefresher && slot->item)
            _options.itemRefresher(slot->item, index);
        else if (slot->item)
            slot->item->update();
    }
}

void BookActionListWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void BookActionListWidget::layoutItems()
{
    const double h = _options.itemHeight;
    int first = 0;
    int last = -1;
    if (_count > 0 && height() > 0) {
        first = std::clamp(int(std::floor(_offset / h)), 0, _count - 1);
        last = std::clamp(int(std::floor((_offset + height() - 1) / h)), 0, _count - 1);
    }
    for (auto it = _slots.begin(); it != _slots.end();) {
        if (it->first < first || it->first > last) {
            release(it->second);
            it = _slots.erase(it);
        } else {
            ++it;
        }
    }
    QRegion taps;
    for (int index = first; index <= last; ++index) {
        Slot *slot = slotFor(index);
        const int top = int(std::lround(index * h - _offset));
        const int slotHeight = int(std::lround((index + 1) * h - _offset)) - top;
        slot->setGeometry(0, top, width(), slotHeight);
        if (QWidget *item = slot->item) {
            // At the top centre of its slot, at its fixed or minimum size when its hint says less.
            const QSize hint = item->sizeHint()
                                   .expandedTo(item->minimumSize())
                                   .boundedTo(item->maximumSize())
                                   .boundedTo(QSize(width(), slotHeight))
                                   .expandedTo(QSize(1, 1));
            item->setGeometry((width() - hint.width()) / 2, 0, hint.width(), hint.height());
            taps += item->geometry().translated(slot->pos());
        }
        if (_options.itemDivider)
            taps += QRect(0, top + slotHeight - 1, width(), 1);
        if (slot->isHidden())
            slot->show();
    }
    for (Slot *spare : _spare)
        if (!spare->isHidden())
            spare->hide();
    if (_options.outerDivider)
        taps += QRect(0, int(std::lround(_count * h - _offset)) - 1, width(), 1);
    // Only the items (and the dividers drawn beside them) take pointer events; elsewhere they
    // reach the rows beneath. An empty mask would mean none, so a point outside stands for it.
    setMask(taps.isEmpty() ? QRegion(-1, -1, 1, 1) : taps);
    update();
}

void BookActionListWidget::paintEvent(QPaintEvent *)
{
    if (!_options.itemDivider && !_options.outerDivider)
        return;
    QPainter painter(this);
    const QColor divider = QColor::fromRgba(SkinService::instance().currentTheme().dividerColor);
    const double h = _options.itemHeight;
    if (_options.itemDivider)
        for (const auto &[index, slot] : _slots)
            painter.fillRect(QRectF(0, (index + 1) * h - _offset - 1, width(), 1), divider);
    if (_options.outerDivider)
        painter.fillRect(QRectF(0, _count * h - _offset - 1, width(), 1), divider);
}
