#pragma once

#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/chart/chart_command.h"
#include "business/chart/multi_chart_data_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_view_model.h"
#include "support/recording_page.h"
#include "support/spin.h"

#include <memory>
#include <vector>

namespace testsupport {

// A chart page model on a recording page, loaded and ready, so every page call of the page and
// of the panes made from now on is recorded; the stored chart settings are not pushed.
inline std::shared_ptr<RecordingPage> attachRecordingPage(MultiChartDataModel &charts)
{
    auto page = std::make_shared<RecordingPage>();
    charts.chartController(page);
    charts.setWrapperLoaded(true);
    charts.setChartReady(true);
    page->clear();
    return page;
}

// The symbol a pane shows, or "<none>" without a pane there.
inline QString paneSymbol(const MultiChartDataModel &charts, int index)
{
    const ChartDataModel *pane = charts.pane(index);
    return pane ? pane->sym() : QStringLiteral("<none>");
}

// The signed-in session's main window chart model, or null.
inline MainDataModel *mainChartModel()
{
    AppContext *context = AppContext::current();
    GlobalDataManager *session = context ? context->sessionScope().current() : nullptr;
    MainDataManager *manager = session ? session->mainDataManager() : nullptr;
    return manager ? manager->dataModel() : nullptr;
}

// The main window's chart set aside for a test that drives chart models of its own: its panes
// leave the page (their stored settings stay), so none of their history requests, live-bar
// holds or quote-driven reloads mixes with the test's; then what they had on the wire is
// answered. False when that does not settle in time.
inline bool setMainChartAside(int limitMs = 15000)
{
    if (MainDataModel *model = mainChartModel()) {
        std::vector<int> indexes;
        for (const auto &[index, pane] : model->charts.multiChart)
            indexes.push_back(index);
        for (const int index : indexes)
            model->onSymbolDelete(index, true);
    }
    return spinUntil([] { return ChartCommand::inFlightCount() == 0; }, limitMs);
}

} // namespace testsupport
