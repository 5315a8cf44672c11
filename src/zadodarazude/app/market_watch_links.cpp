/*
 * Lets the market watch read and steer the chart panes of the open main window. The methods reach
 * the panes through chartModel(), which walks from the current session to its data manager and
 * model, and they do nothing or answer empty when a link is missing. The two sparkline methods
 * also look symbols up in the current client's dictionary.
 */
#include "app/market_watch_links.h"

#include "app/session_scope.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "foundation/utils/app_utils.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

// Looked up anew on each call and not stored, because the session behind the holder can change or
// end.
MainDataModel *MainWindowChartPanel::chartModel() const
{
    GlobalDataManager *session = _sessions.current();
    MainDataManager *manager = session ? session->mainDataManager() : nullptr;
    return manager ? manager->dataModel() : nullptr;
}

QSet<QString> MainWindowChartPanel::paneTitles()
{
    QSet<QString> names;
    if (MainDataModel *model = chartModel())
        for (const QString &name : model->charts.titles())
            names.insert(name);
    return names;
}

void MainWindowChartPanel::setSymbols(const QStringList &removed, const QString &expanded)
{
    if (MainDataModel *model = chartModel())
        model->onSetSymbols(removed, expanded);
}

void MainWindowChartPanel::changeSymbol(const QString &symbol)
{
    if (MainDataModel *model = chartModel())
        model->changeSymbol(symbol);
}

std::optional<ChartPanel::State> MainWindowChartPanel::chartState()
{
    // No model gives nullopt, which callers can tell from an open window whose chart panel is
    // empty.
    MainDataModel *model = chartModel();
    if (!model)
        return std::nullopt;
    return State{model->charts.isEmpty(), int(model->charts.multiChart.size()), int(model->charts.titles().size())};
}

// The open panes' current history requests: a one-hour one feeds the sparkline of its symbol
// instead of a request of the sparklines' own.
std::vector<MarketWatchSparklineDataManager::ChartRequestSource> MainWindowChartPanel::chartRequests()
{
    std::vector<MarketWatchSparklineDataManager::ChartRequestSource> sources;
    MainDataModel *model = chartModel();
    if (!model)
        return sources;
    mds::RavlenClientBiz *biz = AppUtils::currentServiceClient();
    for (const auto &[key, pane] : model->charts.multiChart) {
        const mds::ChartRequest &request = pane->chartData.request;
        // A source needs an open pane, a request that has an id and a symbol name; other panes are
        // passed over.
        if (pane->chartClosed() || request.reqId == 0 || request.sym.isEmpty())
            continue;
        MarketWatchSparklineDataManager::ChartRequestSource source;
        source.priceMode = pane->chartConfig.priceMode;
        source.request = request;
        // Without a client or a dictionary the request is still passed on, with its symbol left
        // unset.
        if (biz && biz->symbolDict())
            source.symbol = biz->symbolDict()->findSymByName(request.sym);
        sources.push_back(std::move(source));
    }
    return sources;
}

std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> MainWindowChartPanel::priorityCharts()
{
    MainDataModel *model = chartModel();
    if (!model)
        return std::nullopt;
    std::map<int, MarketWatchSparklineDataManager::PriorityChart> charts;
    mds::RavlenClientBiz *biz = AppUtils::currentServiceClient();
    for (const auto &[key, pane] : model->charts.multiChart) {
        // A pane showing "--" counts as having no symbol.
        if (pane->chartClosed() || pane->sym().isEmpty() || pane->sym() == QLatin1String("--"))
            continue;
        MarketWatchSparklineDataManager::PriorityChart chart;
        chart.owner = pane.get();
        // Unlike in chartRequests(), a pane with no request yet is still listed, with the request
        // left unset.
        if (pane->chartData.request.reqId != 0)
            chart.request = pane->chartData.request;
        if (biz && biz->symbolDict())
            chart.symbol = biz->symbolDict()->findSymByName(pane->sym());
        charts.emplace(key, std::move(chart));
    }
    return charts;
}
