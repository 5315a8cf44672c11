#include "app/market_watch_links.h"

#include "app/session_scope.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "foundation/utils/app_utils.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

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
    MainDataModel *model = chartModel();
    if (!model)
        return std::nullopt;
    return State{model->charts.isEmpty(), int(model->charts.panes.size()), int(model->charts.titles().size())};
}

// The chart panes do not load history of their own yet, so none shares one; an open pane that
// shows a symbol still holds the sparkline queries back until its start-up limit.
std::vector<MarketWatchSparklineDataManager::ChartRequestSource> MainWindowChartPanel::chartRequests()
{
    return {};
}

std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> MainWindowChartPanel::priorityCharts()
{
    MainDataModel *model = chartModel();
    if (!model)
        return std::nullopt;
    std::map<int, MarketWatchSparklineDataManager::PriorityChart> charts;
    mds::RavlenClientBiz *biz = AppUtils::currentServiceClient();
    for (const auto &[key, pane] : model->charts.panes) {
        if (pane.chartClosed || pane.symbol.isEmpty() || pane.symbol == QLatin1String("-"))
            continue;
        MarketWatchSparklineDataManager::PriorityChart chart;
        chart.owner = &pane;
        if (biz && biz->symbolDict())
            chart.symbol = biz->symbolDict()->findSymByName(pane.symbol);
        charts.emplace(key, std::move(chart));
    }
    return charts;
}
