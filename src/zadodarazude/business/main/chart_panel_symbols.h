#pragma once

#include "business/chart/multi_chart_data_model.h"

#include <QString>
#include <QStringList>

#include <map>

class TradeViewModelDesktop;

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
