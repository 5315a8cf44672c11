#pragma once

#include "business/books/book_panel_title_type.h"

#include <ravlen_mds/util/json.h>

#include <QString>

#include <map>

// The row counts of the book tabs travel on the business bus as
// {"type": "kPlaceOrderBookTabCountAction", "value": {tab key: count}}: the books publish them,
// the session keeps them from the sign-in on, and the tab bar shows them as badges.
inline const QString kBookPanelTabCountAction = QStringLiteral("kPlaceOrderBookTabCountAction");

// Fires the count of one tab on the business bus. UI thread.
void publishBookPanelTabCount(BookPanelTitleType tab, int count);

// Copies the counts of a count event into counts: an event of another shape changes nothing, and
// an entry whose value is not an integer (or does not fit an int) is skipped. True when the event
// was a count event.
bool mergeBookPanelTabCounts(const Json &event, std::map<QString, int> &counts);
