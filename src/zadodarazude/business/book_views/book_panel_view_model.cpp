/*
 * Builds the tab lists once, in the constructor, from the account's server kind, execution mode
 * and assets flag. The index lookups and the page notice all go by the joined list, main tabs
 * first, so an index means the same tab to each of them. Observers sit in a plain list by key,
 * which keeps the order they were added in.
 */
#include "business/book_views/book_panel_view_model.h"

#include <algorithm>

BookPanelViewModel::BookPanelViewModel(const Inputs &inputs)
{
    using T = BookPanelTitleType;
    positionedTitleTypes = {T::priceAlert, T::news, T::economic};
    if (inputs.serverKind >= 1) {
        // The bridges book by tickets, whatever the mode says, and have no assets book.
        mainTitleTypes = {T::order, T::ticket, T::history};
    } else if (inputs.executionMode == mds::ExecutionMode::ticket) {
        mainTitleTypes = {T::order, T::ticket, T::position, T::message, T::account};
        if (inputs.showAssets)
            mainTitleTypes.push_back(T::assets);
        mainTitleTypes.push_back(T::history);
    } else {
        mainTitleTypes = {T::order, T::position, T::message, T::account};
        if (inputs.showAssets)
            mainTitleTypes.push_back(T::assets);
    }
    for (T type : mainTitleTypes)
        titleValues << bookPanelTitleValue(type);
    for (T type : positionedTitleTypes)
        positionedTitleValues << bookPanelTitleValue(type);
    titleTypes = mainTitleTypes;
    // Joined only after both lists are complete: with five main tabs, the first positioned tab has
    // index 5.
    titleTypes.insert(titleTypes.end(), positionedTitleTypes.begin(), positionedTitleTypes.end());
}

int BookPanelViewModel::indexOf(BookPanelTitleType type) const
{
    const auto it = std::find(titleTypes.begin(), titleTypes.end(), type);
    return it == titleTypes.end() ? -1 : int(it - titleTypes.begin());
}

int BookPanelViewModel::initialIndex(mds::ExecutionMode executionMode) const
{
    // With a server kind of 1 or more there is no position tab, so outside ticket mode indexOf
    // gives -1 and the panel opens on index 0, the order tab.
    const int index = indexOf(executionMode == mds::ExecutionMode::ticket ? BookPanelTitleType::ticket
                                                                           : BookPanelTitleType::position);
    return std::max(index, 0);
}

void BookPanelViewModel::addPageChangedObserver(const QString &key, Observer callback)
{
    for (auto &[existing, observer] : _observers)
        if (existing == key) {
            // Replaced in place, so the observer keeps its turn in the notice order.
            observer = std::move(callback);
            return;
        }
    _observers.emplace_back(key, std::move(callback));
}

void BookPanelViewModel::removePageChangedObserver(const QString &key)
{
    std::erase_if(_observers, [&key](const auto &entry) { return entry.first == key; });
}

void BookPanelViewModel::pageChangedNotify(int index)
{
    if (index < 0 || index >= int(titleTypes.size()))
        return;
    const BookPanelTitleType type = titleTypes[std::size_t(index)];
    // An observer may add or remove observers while it is told: the ones present now are told.
    const auto observers = _observers;
    // Runs over the copy, so an observer removed during the round is still called in it; an empty
    // callback is passed over.
    for (const auto &[key, observer] : observers)
        if (observer)
            observer(type);
}

void BookPanelViewModel::clear()
{
    mainTitleTypes.clear();
    positionedTitleTypes.clear();
    titleValues.clear();
    positionedTitleValues.clear();
    titleTypes.clear();
    _observers.clear();
}
