#pragma once

#include "business/chart/multi_chart_data_model.h"
#include "support/recording_page.h"

#include <memory>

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

} // namespace testsupport
