#pragma once

#include "business/books/book_panel_title_type.h"
#include "business/main/global_data_manager.h"

#include <ravlen_mds/business/server_info.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// Which tabs the book panel shows and in which order, with their language keys, and who is told
// when the user picks a tab. The tab set is fixed for the life of one panel: a panel made anew
// (after a sign-in) works it out again. Not shared: each panel makes its own and clears it when it
// goes. UI thread.
class BookPanelViewModel final
{
public:
    // What decides the tab set: the session's account.
    using Inputs = GlobalDataManager::AccountFacts;
    using Observer = std::function<void(BookPanelTitleType)>;

    explicit BookPanelViewModel(const Inputs &inputs);

    // The main tabs, laid out from the start of the tab bar, and their keys.
    std::vector<BookPanelTitleType> mainTitleTypes;
    QStringList titleValues;
    // Price alerts, news, economic calendar: laid out at the end of the bar.
    std::vector<BookPanelTitleType> positionedTitleTypes;
    QStringList positionedTitleValues;
    // The main tabs then the positioned ones: the one index space of the tab bar, the pages and
    // the session's selected tab.
    std::vector<BookPanelTitleType> titleTypes;

    // The index of a tab in titleTypes, -1 when the panel has none.
    int indexOf(BookPanelTitleType type) const;
    // The tab a panel opens on: tickets in ticket execution mode, else positions; 0 when the
    // panel has no such tab.
    int initialIndex(mds::ExecutionMode executionMode) const;

    // A callback stored again under its key replaces the old one in its place.
    void addPageChangedObserver(const QString &key, Observer callback);
    void removePageChangedObserver(const QString &key);
    // Tells every observer, in the order they were added, the tab at index; an index outside
    // the tabs tells nobody.
    void pageChangedNotify(int index);
    int observerCount() const { return int(_observers.size()); }

    void clear();

private:
    std::vector<std::pair<QString, Observer>> _observers;
};
