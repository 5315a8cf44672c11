#pragma once

#include "business/market_watch/state/chart_panel.h"

class MainDataModel;

// The market watch's view of the main window's chart panel: the chart model of the open main
// window, none while there is none.
class SessionScopeHolder;

class MainWindowChartPanel final : public ChartPanel
{
public:
    explicit MainWindowChartPanel(SessionScopeHolder &sessions) : _sessions(sessions) {}
    QSet<QString> paneTitles() override;
    void setSymbols(const QStringList &removed, const QString &expanded) override;
    void changeSymbol(const QString &symbol) override;
    std::optional<State> chartState() override;
    std::vector<MarketWatchSparklineDataManager::ChartRequestSource> chartRequests() override;
    std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>> priorityCharts() override;

private:
    MainDataModel *chartModel() const;

    SessionScopeHolder &_sessions;
};
