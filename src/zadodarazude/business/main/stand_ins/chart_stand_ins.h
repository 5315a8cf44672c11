#pragma once

#include "business/chart/multi_chart_data_model.h"

#include <ravlen_mds/business/symbol.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mds {
struct MarketData;
} // namespace mds

class TradeViewModelDesktop;

// What the main window keeps beside the chart page model until the market watch's row model
// and the chart panel land: each pane's prices, the symbol that fills an empty chart and each
// pane's symbol count. UI thread.

// The prices of one pane's symbol as the chart shows them: the stand-in for the market watch's
// row model until that lands. Direction codes: 1 up, 2 none, 3 down. A quote sets the figures
// and codes; the texts are made from the figures at the frame that shows them.
struct ChartPaneSymbol
{
    QString name;
    mds::SymbolPtr symbol;
    QString askText;
    QString bidText;
    double ask = 0;
    std::optional<double> bid;  // none before the first bid
    int askCode = 2;
    int bidCode = 2;
    int decimals = 0;

    static ChartPaneSymbol fromSym(const mds::SymbolPtr &symbol);
    friend bool operator==(const ChartPaneSymbol &, const ChartPaneSymbol &) = default;
};

// The chart panes' symbol helper: which symbol fills an empty chart, and each pane's chart
// subscription of its symbol (counted here until the chart screen subscribes for real).
class ChartPanelSymbols final
{
public:
    // false when the pane already shows the symbol; else moves or adds the subscription.
    bool onEdit(int index, const QString &symbol, MultiChartDataModel &page);
    // Takes the pane out of the page, cleared; its symbol, or "" when it showed none.
    QString onDelete(int index, MultiChartDataModel &page);
    // marketWatch: the session's market watch, null while none is open.
    QString defaultSymbolName(TradeViewModelDesktop *marketWatch) const;

    // Live chart subscriptions by symbol.
    const std::map<QString, int> &subscriptions() const { return _subscriptions; }

private:
    void release(const QString &symbol);
    std::map<QString, int> _subscriptions;
};
