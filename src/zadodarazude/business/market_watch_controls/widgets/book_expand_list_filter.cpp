/*
 * Lower-cases the items, and their display names when a name function is given, into lists
 * parallel to the item list, so one index addresses an item in each. A search then lower-cases its
 * own text and collects the matching indexes.
 */
#include "book_expand_list_filter.h"

BookExpandListFilter::BookExpandListFilter(QStringList items, const DisplayName &displayName)
    : _items(std::move(items))
{
    _lowerItems.reserve(_items.size());
    for (const QString &item : std::as_const(_items))
        _lowerItems << item.toLower();
    if (!displayName)
        return;
    _displayNames.reserve(_items.size());
    _lowerNames.reserve(_items.size());
    for (const QString &item : std::as_const(_items)) {
        QString name = displayName(item, false);
        // Lower-cased before the move below, which gives the name's text away.
        _lowerNames << name.toLower();
        _displayNames << std::move(name);
    }
}

QString BookExpandListFilter::displayName(int index) const
{
    return _displayNames.isEmpty() ? _items.at(index) : _displayNames.at(index);
}

std::vector<int> BookExpandListFilter::filter(const QString &searchText) const
{
    std::vector<int> rows;
    rows.reserve(std::size_t(_items.size()));
    if (searchText.isEmpty()) {
        for (int i = 0; i < _items.size(); ++i)
            rows.push_back(i);
        return rows;
    }
    const QString lower = searchText.toLower();
    const bool names = !_lowerNames.isEmpty();
    for (int i = 0; i < _items.size(); ++i) {
        // An item matching by both texts is added once: for "eur", a list of "EURUSD" and "GBPUSD"
        // without names gives {0}.
        if (_lowerItems.at(i).contains(lower) || (names && _lowerNames.at(i).contains(lower)))
            rows.push_back(i);
    }
    return rows;
}
