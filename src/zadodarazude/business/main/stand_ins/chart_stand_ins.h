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

// What the main window keeps beside the chart page model until the market watch's row model
// lands: each pane's prices. UI thread.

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
