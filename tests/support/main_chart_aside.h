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
#include "support/terminal_harness.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch_screen/market_watch_page.h"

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

// The main window's chart set aside for a test that drives chart models of its own. The chart
// goes over the whole window, so the market watch and its sparklines go (they would start their
// paced history requests once no chart pane holds them back), and its panes close, so none of
// their history requests, live-bar holds or quote-driven reloads mixes with the test's; then what was on the wire is answered. False when
// that does not settle in time. The window takes its usual layout back when the object goes.
class MainChartAside final
{
public:
    MainChartAside() = default;
    MainChartAside(const MainChartAside &) = delete;
    MainChartAside &operator=(const MainChartAside &) = delete;
    ~MainChartAside() { restore(); }

    bool setAside(int limitMs = 15000)
    {
        Terminal &terminal = Terminal::instance();
        if (MainIndexPage *main = terminal.mainIndexPage(); main && main->panel() && main->panel()->model()) {
            main->panel()->model()->isBigChart.set(true);
            _bigChart = true;
            if (!spinUntil([&] { return !terminal.marketWatch() || !terminal.marketWatch()->isVisible(); }, limitMs))
                return false;
        }
        // Closed, not removed: an empty chart would take the default symbol again.
        if (MainDataModel *model = mainChartModel())
            for (const auto &[index, pane] : model->charts.multiChart)
                pane->setChartClosed(true);
        return spinUntil([] { return ChartCommand::inFlightCount() == 0; }, limitMs);
    }
    void restore()
    {
        if (!_bigChart)
            return;
        _bigChart = false;
        if (MainIndexPage *main = Terminal::instance().mainIndexPage(); main && main->panel() && main->panel()->model())
            main->panel()->model()->isBigChart.set(false);
    }

private:
    bool _bigChart = false;
};

} // namespace testsupport
