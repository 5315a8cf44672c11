#pragma once

#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "foundation/utils/context_slot.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// What the market watch needs of the main window's chart panel, which sits above it.
class ChartPanel : public ContextSlot<ChartPanel>
{
public:
    struct State {
        bool isEmpty = true;
        int panes = 0;
        int titles = 0;
    };

    virtual ~ChartPanel() = default;
    // The symbol names the chart panes show.
    virtual QSet<QString> paneTitles() = 0;
    // Panes showing a removed symbol are cleared; expanded (empty: none) becomes the default.
    virtual void setSymbols(const QStringList &removed, const QString &expanded) = 0;
    // The current chart shows symbol.
    virtual void changeSymbol(const QString &symbol) = 0;
    // The chart page's state; none while the main window has no chart page.
    virtual std::optional<State> chartState() = 0;
    // What the sparkline loader learns of the chart panes: the panes' current history requests
    // of shown or starred symbols (their one-hour history is shared), and the open panes that
    // show a symbol (none while the main window has no chart data; sparkline queries wait for
    // them to load).
    virtual std::vector<MarketWatchSparklineDataManager::ChartRequestSource> chartRequests() = 0;
    virtual std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> priorityCharts() = 0;
};
