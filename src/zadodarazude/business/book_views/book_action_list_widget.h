#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

// The per-row action items of a book table (modify, cancel, close ...) as one column laid over
// the table's body at its end edge: item i sits beside row i and moves with the body's vertical
// offset. Only the items of the rows in view exist: with a binder, the items of rows scrolled
// out are handed to the rows scrolling in (a fixed pool for the rows in view), else they are
// dropped and made anew. The column takes only the pointer events that land on an item (the
// rest reach the rows beneath). A gesture belongs to the row it began on: when the rows are
// replaced (reset) or its item is handed to another row between a press and its release, or
// between the two clicks of a double click, no item acts. UI thread.
class BookActionListWidget final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        double width = 0;
        // Height of each item's slot; the item sits at its top centre.
        double itemHeight = 45;
        bool outerDivider = false;
        bool itemDivider = false;
        // Makes row index's item as a child of parent.
        std::function<QWidget *(int index, QWidget *parent)> itemBuilder;
        // Binds an item made for another row to row index; the item then acts on that row. Given,
        // items are reused for the rows scrolling in instead of being made for them.
        std::function<void(QWidget *item, int index)> itemBinder;
        // Brings an item in view up to date in place (the book's "actions" update); unset, the
        // items are only repainted.
        std::function<void(QWidget *item, int index)> itemRefresher;
    };

    explicit BookActionListWidget(Options options, QWidget *parent = nullptr);
    ~BookActionListWidget() override;

    int itemCount() const { return _count; }
    double itemHeight() const { return _options.itemHeight; }
    double offset() const { return _offset; }
    // New rows: every item is dropped (a gesture under way on one acts on nothing) and the
    // items in view are made anew.
    void reset(int itemCount);
    void setItemHeight(double height);
    // The body's vertical offset.
    void setOffset(double offset);
    // The "actions" update: the items in view refreshed in place.
    void refresh();

    // The item of row index when it is in view, else null.
    QWidget *item(int index) const;
    int liveItems() const { return int(_slots.size()); }
    // Items made since the list was created, and items handed to another row (tests and
    // benchmarks).
    qint64 builds() const { return _builds; }
    qint64 binds() const { return _binds; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Slot;
    void layoutItems();
    void retire(Slot *slot);
    // Out of its row: kept for another row when items are rebound and no press on it is under
    // way, else retired.
    void release(Slot *slot);
    Slot *slotFor(int index);

    Options _options;
    int _count = 0;
    double _offset = 0;
    std::map<int, Slot *> _slots;
    // Slots out of view, waiting for a row.
    std::vector<Slot *> _spare;
    qint64 _builds = 0;
    qint64 _binds = 0;
};
