#pragma once

#include "business/market_watch_controls/widgets/book_expand_list_filter.h"
#include "themes/text_style.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class FilterSearchCommon;
class HoverListItem;
class QLabel;
class QScrollArea;

// The drop-down list of text choices that the books and the order ticket open under a button:
// a column of 30-high rows in a box at most 142 high (the rest scrolls), the row equal to the
// current value marked, a tap reported with the item's index in the full list, and optionally a
// search field that narrows the rows as the user types. It never closes itself: its owner
// removes it (deleteLater) from the selection callback or on a tap outside. Only the rows in view exist as
// widgets, so a list of thousands of symbols opens and filters at once. UI thread.
class BookExpandListWidget final : public QWidget
{
    Q_OBJECT
public:
    enum class Alignment { start, end };

    struct Options {
        QStringList items;                             // translation keys, symbol names or value texts
        BookExpandListFilter::DisplayName displayName;  // symbol lists: shown by display name
        std::optional<TextStyle> textStyle;            // default: primary display-medium, regular face
        std::optional<QString> selectedValue;
        std::function<void(int index, const QString &item)> onSelected;
        bool searchable = false;
        Alignment alignment = Alignment::start;
        int width = 100;
    };

    static constexpr int kRowHeight = 30;
    static constexpr int kMaxHeight = 142;

    explicit BookExpandListWidget(Options options, QWidget *parent = nullptr);

    // True when the item is the selected value: as numbers when both are decimal numerals
    // ("1" matches "1.0"), else as exact texts. No selected value matches no item.
    static bool compareValues(const QString &item, const std::optional<QString> &selected);
    // The box's height for a list of that many items (all of them, not the filtered ones).
    static int boxHeight(qsizetype itemCount);

    // The items on display, in order: the filtered ones when searchable, else all.
    QStringList shownItems() const;
    // The text a row shows for an item of the full list.
    QString rowText(int itemIndex) const;
    FilterSearchCommon *searchField() const { return _search; }
    QScrollArea *scrollArea() const { return _scroll; }
    // The row showing the shown item at that position, scrolled into view; null when out of range.
    QWidget *rowFor(int shownIndex);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Row {
        HoverListItem *item = nullptr;
        QLabel *label = nullptr;
        int shownIndex = -1;
    };

    void setSearchText(const QString &text);
    void layoutRows();
    void restyleRows();
    void pick(int shownIndex);

    Options _options;
    BookExpandListFilter _filter;
    std::vector<int> _shown;  // indexes into the items
    FilterSearchCommon *_search = nullptr;
    QWidget *_searchRow = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QList<Row> _rows;
};
