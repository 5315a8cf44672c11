/*
 * Keeps the chart subscriptions in step with the symbols that the chart panes show. Panes can
 * share a symbol, so onEdit() and onDelete() first ask whether another pane still shows the old
 * one, and give it up only when none does. Each change goes to the subscription service, when
 * there is one, and to the local _subscriptions record. The rest picks a starting symbol and
 * collects symbol names from the market watch lists.
 */
#include "business/main/chart_panel_symbols.h"

#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"

#include "bridge/business_manager.h"

#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

namespace {

mds::EssentialSymbolSubscribe *chartSubscriptions()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz ? biz->symbolSubscribe() : nullptr;
}

bool shownByAnotherPane(const MultiChartDataModel &page, int index, const QString &symbol)
{
    // The pane at index is left out, because it is the one about to change; empty slots are
    // skipped.
    for (const auto &[i, other] : page.multiChart)
        if (i != index && other && other->sym() == symbol)
            return true;
    return false;
}

} // namespace

// Expects the pane to still hold its old symbol, and adjusts subscriptions only: the pane itself
// is not given the new symbol here. False means that it already shows it.
bool ChartPanelSymbols::onEdit(int index, const QString &symbol, MultiChartDataModel &page)
{
    const ChartDataModel *pane = page.pane(index);
    if (pane && pane->sym() == symbol)
        return false;
    // If panes 0 and 1 both show A and pane 0 moves to B, A is still needed and B is added. If
    // pane 1 shows C instead, A is exchanged for B. An index without a pane also just adds.
    if (pane && !shownByAnotherPane(page, index, pane->sym()))
        change(pane->sym(), symbol);
    else
        subscribe(symbol);
    return true;
}

QString ChartPanelSymbols::onDelete(int index, MultiChartDataModel &page)
{
    // Takes the pane out of the page and owns it from here, so it is destroyed on return.
    const std::unique_ptr<ChartDataModel> pane = page.takePane(index);
    if (!pane)
        return {};
    // Copied before clear(), since the name is needed afterwards for the release and the return
    // value.
    const QString symbol = pane->sym();
    // An empty name or "--" stands for no symbol, so there is nothing to release and the caller
    // gets an empty text.
    if (symbol.isEmpty() || symbol == QLatin1String("--"))
        return {};
    pane->clear();
    if (!shownByAnotherPane(page, index, symbol))
        release(symbol);
    return symbol;
}

void ChartPanelSymbols::subscribe(const QString &symbol)
{
    if (mds::EssentialSymbolSubscribe *subs = chartSubscriptions())
        subs->addSymName(symbol, mds::EssentialSymbolType::chart);
    // Recorded even when the service is not there; the value is always 1, so this is a set of
    // names and not a count of panes.
    _subscriptions[symbol] = 1;
}

void ChartPanelSymbols::change(const QString &from, const QString &to)
{
    if (mds::EssentialSymbolSubscribe *subs = chartSubscriptions())
        subs->change(from, to, mds::EssentialSymbolType::chart);
    _subscriptions.erase(from);
    _subscriptions[to] = 1;
}

void ChartPanelSymbols::release(const QString &symbol)
{
    if (mds::EssentialSymbolSubscribe *subs = chartSubscriptions())
        subs->removeSymName(symbol, mds::EssentialSymbolType::chart);
    _subscriptions.erase(symbol);
}

// Order of choice: "EUR/USD" in the used lists, the first row of the list whose index() is 1, the
// first row met, and then the same order over the unused lists. The result is empty when nothing
// is found or when the market watch reports an expanded symbol in use.
QString ChartPanelSymbols::defaultSymbolName(TradeViewModelDesktop *marketWatch) const
{
    if (!marketWatch) {
        // No market watch yet: the dictionary's symbols in its order.
        QStringList names;
        if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz(); biz && biz->symbolDict())
            for (const auto &symbol : biz->symbolDict()->allSymbols())
                if (symbol)
                    names << symbol->code;
        if (names.contains(QStringLiteral("EUR/USD")))
            return QStringLiteral("EUR/USD");
        return names.isEmpty() ? QString() : names.front();
    }
    if (marketWatch->hasExpandedSymbolInUse())
        return {};
    QString first;
    QString preferred;
    bool seen = false;
    // One walk over lists: "EUR/USD" at once, else what the walk remembered.
    auto walk = [&](const std::vector<TradeListModelPtr> &lists) -> std::optional<QString> {
        for (const TradeListModelPtr &list : lists) {
            if (!list)
                continue;
            for (const SymbolModelPtr &row : list->symbolModels) {
                const QString name = row ? row->symbolName.value_or(QString()) : QString();
                if (name == QLatin1String("EUR/USD"))
                    return name;
                if (!seen) {
                    first = name;
                    seen = true;
                }
            }
            // Remembers the front row of the list with index() 1, which outranks the first row
            // met. If list 0 starts with A and list 1 with B, and neither has "EUR/USD", B is
            // chosen.
            if (!list->symbolModels.empty() && list->index() == 1 && preferred.isEmpty() && list->symbolModels.front())
                preferred = list->symbolModels.front()->symbolName.value_or(QString());
        }
        return std::nullopt;
    };
    if (const std::optional<QString> found = walk(marketWatch->usedTradeList()))
        return *found;
    if (!preferred.isEmpty())
        return preferred;
    if (!first.isEmpty())
        return first;
    // Both remembered names are empty at this point; resetting the flag lets the second walk
    // record a first row of its own.
    seen = false;
    if (const std::optional<QString> found = walk(marketWatch->unUseTradeList()))
        return *found;
    return !preferred.isEmpty() ? preferred : first;
}

QStringList ChartPanelSymbols::allSymbolNameList(TradeViewModelDesktop *marketWatch)
{
    QStringList names;
    if (!marketWatch)
        return names;
    for (const TradeListModelPtr &list : marketWatch->usedTradeList()) {
        if (!list)
            continue;
        for (const SymbolModelPtr &row : list->symbolModels) {
            const QString name = row ? row->symbolName.value_or(QString()) : QString();
            // Keeps the order of first appearance over all used lists. Rows without a name share a
            // single empty entry.
            if (!names.contains(name))
                names << name;
        }
    }
    return names;
}
