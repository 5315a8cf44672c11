#include "business/main/stand_ins/chart_stand_ins.h"

#include "business/market_watch/state/trade_view_model_desktop.h"

#include "bridge/business_manager.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

ChartPaneSymbol ChartPaneSymbol::fromSym(const mds::SymbolPtr &symbol)
{
    ChartPaneSymbol pane;
    if (symbol) {
        pane.name = symbol->code;
        pane.symbol = symbol;
        pane.decimals = symbol->priceDecimals;
    }
    return pane;
}

bool ChartPanelSymbols::onEdit(int index, const QString &symbol, MultiChartDataModel &page)
{
    const ChartDataModel *pane = page.pane(index);
    if (pane && pane->sym() == symbol)
        return false;
    if (pane) {
        const QString old = pane->sym();
        bool shownElsewhere = false;
        for (const auto &[i, other] : page.multiChart)
            shownElsewhere = shownElsewhere || (i != index && other->sym() == old);
        if (!shownElsewhere && !old.isEmpty() && old != QLatin1String("--"))
            release(old);
    }
    ++_subscriptions[symbol];
    return true;
}

QString ChartPanelSymbols::onDelete(int index, MultiChartDataModel &page)
{
    const std::unique_ptr<ChartDataModel> pane = page.takePane(index);
    if (!pane)
        return {};
    const QString symbol = pane->sym();
    if (symbol.isEmpty() || symbol == QLatin1String("--"))
        return {};
    release(symbol);
    return symbol;
}

void ChartPanelSymbols::release(const QString &symbol)
{
    const auto it = _subscriptions.find(symbol);
    if (it != _subscriptions.end() && --it->second <= 0)
        _subscriptions.erase(it);
}

QString ChartPanelSymbols::defaultSymbolName(TradeViewModelDesktop *marketWatch) const
{
    // The market watch's shown symbols while it is open, else the symbol dictionary's.
    if (marketWatch && marketWatch->hasExpandedSymbolInUse())
        return {};
    QStringList names;
    if (marketWatch) {
        for (const SymbolModelPtr &row : marketWatch->usedSymbolModels())
            names << row->name();
    } else if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz(); biz && biz->symbolDict()) {
        for (const auto &symbol : biz->symbolDict()->allSymbols())
            if (symbol)
                names << symbol->code;
    }
    if (names.contains(QStringLiteral("EUR/USD")))
        return QStringLiteral("EUR/USD");
    return names.isEmpty() ? QString() : names.front();
}
