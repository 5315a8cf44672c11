#include <benchmark/benchmark.h>

#include "gui_app.h"
#include "support/offline_session.h"

#include "business/chart/multi_chart_data_model.h"
#include "business/chart/server/local_web_server.h"
#include "business/chart/widgets/chart_widget_wrapper.h"
#include "foundation/utils/app_assets.h"
#include "foundation/utils/app_utils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <optional>

// The chart page wrapper in the browser engine, offscreen, on the system clock: the page
// recovering from a port the engine refuses (the server stopped, checked 500 ms later on a new
// port, the page reloaded there) against a plain forced reload at the same address.

namespace {

bool waitUntil(const std::function<bool()> &done, int limitMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// A signed-in page model shown through the wrapper, its page ready.
struct ReadyWrapper
{
    std::unique_ptr<MultiChartDataModel> model;
    std::unique_ptr<ChartWidgetWrapper> wrapper;
    QString error;

    ReadyWrapper()
    {
        if (!bench_gui::ensureGuiApplication()) {
            error = QStringLiteral("needs the application object");
            return;
        }
        if (AppAssets::path(QStringLiteral("web/chart/index.html")).isEmpty()) {
            error = QStringLiteral("the chart page is not built");
            return;
        }
        testsupport::signInOffline();
        std::optional<QString> address;
        auto starting = [](std::optional<QString> &out) -> QCoro::Task<> {
            out = co_await LocalWebServerManager::_instance().start();
        }(address);
        if (!waitUntil([&] { return address.has_value(); })) {
            error = QStringLiteral("the page server did not start");
            return;
        }
        AppUtils::instance().chartServerBaseUrl = *address;
        model = std::make_unique<MultiChartDataModel>();
        wrapper = std::make_unique<ChartWidgetWrapper>(*model);
        wrapper->resize(1280, 800);
        wrapper->show();
        if (!ready())
            error = QStringLiteral("the page did not report ready");
    }
    ~ReadyWrapper()
    {
        wrapper.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (model)
            model->clear();
        model.reset();
        LocalWebServerManager::_instance().stopServer(true);
        AppUtils::instance().chartServerBaseUrl.clear();
        testsupport::signOutOffline();
    }
    bool ready() { return waitUntil([&] { return model->chartReady() && model->wrapperLoaded(); }); }
};

// From the engine's refusal of an unsafe port to CHART_READY on the port the server moved to.
// Target: median under 3 s (of which 500 ms is the wait before the server is checked).
void BM_ChartPageWrapper_UnsafePortToReadyOnNewPort(benchmark::State &state)
{
    ReadyWrapper page;
    if (!page.error.isEmpty()) {
        state.SkipWithError(page.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        AppUtils::instance().chartServerBaseUrl = QStringLiteral("http://127.0.0.1:6000");
        page.wrapper->_onRestartWebServer(true);
        if (!waitUntil([&] { return page.wrapper->retryPending(); })) {
            state.SkipWithError("no unsafe-port failure");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        if (!waitUntil([&] { return !page.wrapper->retryPending(); }) || !page.ready()) {
            state.SkipWithError("no CHART_READY on the new port");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_ChartPageWrapper_UnsafePortToReadyOnNewPort)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

// Baseline: a forced reload of the ready page at its own address, to CHART_READY.
void BM_ChartPageWrapper_Baseline_ForcedReloadToReady(benchmark::State &state)
{
    ReadyWrapper page;
    if (!page.error.isEmpty()) {
        state.SkipWithError(page.error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        page.wrapper->_onRestartWebServer(true);
        if (!page.ready()) {
            state.SkipWithError("no CHART_READY");
            break;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_ChartPageWrapper_Baseline_ForcedReloadToReady)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

} // namespace
