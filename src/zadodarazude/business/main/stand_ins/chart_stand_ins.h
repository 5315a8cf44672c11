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

// The chart panes' symbol helper: which symbol fills an empty chart, the names the symbol
// pickers offer, and the chart-kind essential subscription of each symbol a pane shows, moved
// with the pane's symbol and released with the last pane that shows it.
class ChartPanelSymbols final
{
public:
    // false when the pane already shows the symbol; else moves or adds the subscription.
    bool onEdit(int index, const QString &symbol, MultiChartDataModel &page);
    // Takes the pane out of the page, cleared; its symbol, or "" when it showed none.
    QString onDelete(int index, MultiChartDataModel &page);
    // marketWatch: the session's market watch, null while none is open. "" while it has an
    // expanded row; "EUR/USD" when listed; else the first row of the list sorted first, the
    // first row shown, or the first of the symbols it does not show.
    QString defaultSymbolName(TradeViewModelDesktop *marketWatch) const;
    // Every row name of the shown lists once, in order of first appearance.
    static QStringList allSymbolNameList(TradeViewModelDesktop *marketWatch);

    // The chart symbols subscribed through this helper, each once.
    const std::map<QString, int> &subscriptions() const { return _subscriptions; }

private:
    void subscribe(const QString &symbol);
    void change(const QString &from, const QString &to);
    void release(const QString &symbol);
    std::map<QString, int> _subscriptions;
};
