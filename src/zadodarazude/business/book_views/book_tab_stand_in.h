#pragma once

#include "ui/keep_alive_page_state.h"

#include <QString>

// A clearly minimal page for a book tab whose view is not built yet: the tab's key as its text
// and object name. Each tab's view replaces it. The history tab's stand-in counts the searches
// the panel asks of it when the tab is picked. UI thread.
class BookTabStandIn final : public KeepAlivePageState
{
    Q_OBJECT
public:
    explicit BookTabStandIn(QString key, QWidget *parent = nullptr);
    const QString &key() const { return _key; }
    // The history page's search on entering its tab.
    void exposedSearchAction() { ++_searches; }
    int searches() const { return _searches; }

protected:
    QWidget *buildWidget() override;

private:
    QString _key;
    int _searches = 0;
};
