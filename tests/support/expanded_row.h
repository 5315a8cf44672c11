#pragma once

#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "support/spin.h"

#include <QWidget>

namespace testsupport {

// The market watch's expanded row on page once it shows with its size editor, waited for up to
// timeoutMs; null when none did.
inline MarketWatchSymbolDetailCell *awaitExpandedRow(QWidget *page, int timeoutMs = 10000)
{
    MarketWatchSymbolDetailCell *found = nullptr;
    spinUntil([&] {
        for (MarketWatchRowsView *view : page->findChildren<MarketWatchRowsView *>())
            if (auto *row = qobject_cast<MarketWatchSymbolDetailCell *>(view->expandedRow());
                row && row->isVisible() && row->editorData())
                found = row;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

} // namespace testsupport
