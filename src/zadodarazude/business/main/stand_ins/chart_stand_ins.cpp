#include "business/main/stand_ins/chart_stand_ins.h"

#include "business/main/chart_page_server.h"
#include "business/market_watch/state/trade_view_model_desktop.h"

#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

namespace {

QString optionalIndex(std::optional<int> index)
{
    return index ? QString::number(*index) : QStringLiteral("all");
}

} // namespace

int rowsOf(MultiChartType type)
{
    return type == MultiChartType::dualVertical || type == MultiChartType::quad ? 2 : 1;
}

int columnsOf(MultiChartType type)
{
    return type == MultiChartType::dualHorizontal || type == MultiChartType::quad ? 2 : 1;
}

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

void ChartPaneStandIn::clear()
{
    askLine.reset();
    orderLines.clear();
    ticketLines.clear();
    lastPrice.reset();
}

void ChartPaneStandIn::updatePrice(const QString &symbolName, const QString &ask, int askCode, const QString &bid,
                                 int bidCode, int decimals)
{
    if (!pageReady || chartClosed)
        return;
    QString a = ask;
    QString b = bid;
    lastPrice = ChartPrice{symbolName, a.remove(QLatin1Char(',')), askCode, b.remove(QLatin1Char(',')), bidCode, decimals};
}

std::set<QString> MultiChartDataModel::titles() const
{
    std::set<QString> names;
    for (const auto &[index, pane] : panes)
        if (!pane.symbol.isEmpty())
            names.insert(pane.symbol);
    return names;
}

bool MultiChartDataModel::isEmpty() const
{
    const auto first = panes.find(0);
    return panes.empty() || first == panes.end() || first->second.symbol.isEmpty()
           || first->second.symbol == QLatin1String("--");
}

std::optional<QString> MultiChartDataModel::title() const
{
    const auto it = panes.find(focusedIndex);
    if (it == panes.end() || it->second.symbol.isEmpty())
        return std::nullopt;
    return it->second.symbol;
}

void MultiChartDataModel::loadChartUICfg()
{
    journal << QStringLiteral("loadChartUICfg");
    ChartPageServer *chartScreen = ChartPageServer::filled();
    const std::optional<SavedLayout> saved = chartScreen ? chartScreen->savedLayout() : std::nullopt;
    if (!saved)
        return;
    type = saved->type;
    for (const auto &[index, symbol] : saved->panes)
        panes[index].symbol = symbol;
}

void MultiChartDataModel::addNewSymbol(int index, const QString &symbol, const QString &source, bool query)
{
    Q_UNUSED(source);
    panes[index].symbol = symbol;
    journal << QStringLiteral("addNewSymbol %1 %2%3").arg(QString::number(index), symbol,
                                                           query ? QStringLiteral(" query") : QString());
}

void MultiChartDataModel::changeChartSymbol(int index, const QString &symbol, const QString &source,
                                            const std::optional<QString> &interval)
{
    Q_UNUSED(source);
    ChartPaneStandIn &pane = panes[index];
    pane.symbol = symbol;
    pane.chartClosed = false;
    if (interval)
        pane.interval = *interval;
    journal << QStringLiteral("changeChartSymbol %1 %2").arg(QString::number(index), symbol);
}

void MultiChartDataModel::removeChartSymbol(int index, const QString &symbol, bool keepChartSettings)
{
    journal << QStringLiteral("removeChartSymbol %1 %2%3")
                   .arg(QString::number(index), symbol, keepChartSettings ? QStringLiteral(" keep") : QString());
}

void MultiChartDataModel::removeChartFromView(int index)
{
    panes.erase(index);
    journal << QStringLiteral("removeChartFromView %1").arg(index);
}

void MultiChartDataModel::removeAskPriceLine(std::optional<int> index)
{
    for (auto &[i, pane] : panes)
        if (!index || *index == i)
            pane.askLine.reset();
    journal << QStringLiteral("removeAskPriceLine ") + optionalIndex(index);
}

void MultiChartDataModel::removeAllOrderLines(std::optional<int> index)
{
    for (auto &[i, pane] : panes)
        if (!index || *index == i)
            pane.orderLines.clear();
}

void MultiChartDataModel::removeAllTicketLines(std::optional<int> index)
{
    for (auto &[i, pane] : panes)
        if (!index || *index == i)
            pane.ticketLines.clear();
}

void MultiChartDataModel::drawOrderLines(const QString &symbol, const std::vector<ChartPanelOrder> &lines)
{
    for (auto &[i, pane] : panes)
        if (pane.symbol == symbol)
            pane.orderLines = lines;
}

void MultiChartDataModel::drawTicketLines(const QString &symbol, const std::vector<ChartPanelTicket> &lines)
{
    for (auto &[i, pane] : panes)
        if (pane.symbol == symbol)
            pane.ticketLines = lines;
}

void MultiChartDataModel::updateChartLanguage(const QString &value, const QString &source)
{
    language = value;
    journal << QStringLiteral("updateChartLanguage %1 %2").arg(value, source);
}

void MultiChartDataModel::updateChartTheme(const QString &value, const QString &source)
{
    theme = value;
    journal << QStringLiteral("updateChartTheme %1 %2").arg(value, source);
}

void MultiChartDataModel::updateChartBarData(const mds::MarketData &quote, std::optional<int> askCode,
                                             std::optional<int> bidCode)
{
    Q_UNUSED(quote);
    Q_UNUSED(askCode);
    Q_UNUSED(bidCode);
    ++barUpdates;
}

bool ChartPanelSymbols::onEdit(int index, const QString &symbol, MultiChartDataModel &page)
{
    const auto it = page.panes.find(index);
    if (it != page.panes.end() && it->second.symbol == symbol)
        return false;
    if (it != page.panes.end()) {
        const QString old = it->second.symbol;
        bool shownElsewhere = false;
        for (const auto &[i, pane] : page.panes)
            shownElsewhere = shownElsewhere || (i != index && pane.symbol == old);
        if (!shownElsewhere && !old.isEmpty() && old != QLatin1String("--"))
            release(old);
    }
    ++_subscriptions[symbol];
    return true;
}

QString ChartPanelSymbols::onDelete(int index, MultiChartDataModel &page)
{
    const auto it = page.panes.find(index);
    if (it == page.panes.end())
        return {};
    const QString symbol = it->second.symbol;
    page.panes.erase(it);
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

bool ensureChartSymbolAvailable(const QString &symbol)
{
    if (BusinessManager::instance().biz() && !symbol.isEmpty() && BusinessManager::instance().findSymByName(symbol))
        return true;
    ToastUtilsDesktop::show(translate(QStringLiteral("chart_symbol_unavailable")));
    return false;
}
