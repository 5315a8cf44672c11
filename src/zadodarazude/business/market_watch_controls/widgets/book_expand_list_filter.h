#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The choices of a drop-down choice list with their lower-cased texts (and display names)
// prepared once, so a keystroke in its search field only runs substring checks: a symbol list
// holds thousands of names. No widgets.
class BookExpandListFilter final
{
public:
    // (item, with its code) to the text shown for it; only symbol lists have one.
    using DisplayName = std::function<QString(const QString &item, bool withCode)>;

    explicit BookExpandListFilter(QStringList items, const DisplayName &displayName = {});

    const QStringList &items() const { return _items; }
    // The display name without code; the item itself without a display-name function.
    QString displayName(int index) const;
    // Indexes into items(), in item order, of every item whose lower-cased text, or
    // lower-cased display name, contains the lower-cased search text; all for an empty text.
    std::vector<int> filter(const QString &searchText) const;
    // The first index of the text in items(), -1 when it is none of them.
    int indexOfFirst(const QString &item) const { return int(_items.indexOf(item)); }

private:
    QStringList _items;
    QStringList _displayNames;  // empty without a display-name function
    QStringList _lowerItems;
    QStringList _lowerNames;
};
