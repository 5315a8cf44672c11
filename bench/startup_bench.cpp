#include <benchmark/benchmark.h>

#include "app/start_up.h"
#include "ui/first_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <vector>
#include "gui_app.h"

namespace {

using bench_gui::ensureGuiApplication;

// Runs the event loop until done() holds; the benchmark's stand-in for app.exec().
template <class Pred>
void spin(Pred done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double bareWindowToFirstFrameMs()
{
    QElapsedTimer timer;
    timer.start();
    bool painted = false;
    double ms = 0;
    {
        QWidget window;
        window.resize(1280, 800);
        afterFirstFrame(&window, [&] {
            ms = double(timer.nsecsElapsed()) / 1e6;
            painted = true;
        });
        window.show();
        spin([&] { return painted; });
    }
    return ms;
}

} // namespace

// The whole start-up order up to the root window's first frame, against a bare Qt Widgets
// window shown in the same run. Start-up runs once per process (its stores are singletons),
// so one iteration.
static void BM_StartUpToFirstFrame(benchmark::State &state)
{
    if (!ensureGuiApplication()) {
        state.SkipWithError("a core application without widgets exists already");
        return;
    }
    // The first window of the process pays for the platform, fonts and style; the later ones
    // show the warm cost. The ratio is read against the cold one, as start-up is a cold start.
    const double bareColdMs = bareWindowToFirstFrameMs();
    std::vector<double> bare;
    for (int i = 0; i < 5; ++i)
        bare.push_back(bareWindowToFirstFrameMs());
    std::sort(bare.begin(), bare.end());
    const double bareWarmMs = bare[bare.size() / 2];

    QTemporaryDir support;
    double startUpMs = 0;
    for (auto _ : state) {
        StartUp startUp(support.path());
        QElapsedTimer timer;
        timer.start();
        auto running = startUp.start();
        spin([&] { return startUp.firstFrameShown() || startUp.failedStep().has_value(); });
        startUpMs = double(timer.nsecsElapsed()) / 1e6;
        StartUp::drainForExit();
    }
    state.counters["bare_cold_ms"] = bareColdMs;
    state.counters["bare_warm_ms"] = bareWarmMs;
    state.counters["startup_ms"] = startUpMs;
    state.counters["ratio_cold"] = bareColdMs > 0 ? startUpMs / bareColdMs : 0;
}
BENCHMARK(BM_StartUpToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
