#include <benchmark/benchmark.h>

#include "business/chart/chart_model.h"

#include <QElapsedTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// The text of a chart page call: a pane's call with a history of 10,000 bars as its JSON
// argument against a plain JSON dump of the same bars, timed in the same run (the call text may
// take at most 1.5 times the dump), and the price push that every quote of a shown symbol makes.
// Run with the launcher's heap setting (docs/development.md): without it the fresh pages of
// every megabyte buffer dominate both figures.

namespace {

class Pane final : public ChartModel
{
public:
    Pane() { chartIndex = 2; }
};

Json bars(int count)
{
    Json list = Json::array();
    const qint64 start = 1'700'000'000'000;
    for (int i = 0; i < count; ++i) {
        const double o = 1.08 + (i % 97) * 0.0001;
        list.push_back(Json{{"symbol", "EUR/USD"},
                            {"i", "1"},
                            {"time", start + qint64(i) * 60'000},
                            {"o", o},
                            {"h", o + 0.0004},
                            {"l", o - 0.0003},
                            {"c", o + 0.0001},
                            {"volume", 0},
                            {"updatedTag", "t-1700000000000-2"}});
    }
    return list;
}

QString callText(const Pane &pane, const Json &list)
{
    return pane.windowFunctionScript(QStringLiteral("pushChartBarUpd"), QString::fromStdString(list.dump()));
}

void BM_ChartPageCallOf10000Bars(benchmark::State &state)
{
    const Pane pane;
    const Json list = bars(10'000);
    std::vector<qint64> plain;
    std::vector<qint64> call;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::string dumped = list.dump();
        benchmark::DoNotOptimize(dumped);
        plain.push_back(timer.nsecsElapsed());
        timer.restart();
        QString text = callText(pane, list);
        benchmark::DoNotOptimize(text);
        call.push_back(timer.nsecsElapsed());
    }
    std::sort(plain.begin(), plain.end());
    std::sort(call.begin(), call.end());
    const double ratio = double(call[call.size() / 2]) / double(plain[plain.size() / 2]);
    state.counters["plain_ms"] = double(plain[plain.size() / 2]) / 1e6;
    state.counters["call_ms"] = double(call[call.size() / 2]) / 1e6;
    state.counters["ratio"] = ratio;
    if (ratio > 1.5)
        state.SkipWithError(("the call text takes " + std::to_string(ratio) + " times the plain dump (at most 1.5): "
                             + std::to_string(state.counters["call_ms"].value) + " ms against "
                             + std::to_string(state.counters["plain_ms"].value) + " ms")
                                .c_str());
}
BENCHMARK(BM_ChartPageCallOf10000Bars)->Unit(benchmark::kMillisecond)->Iterations(30);

// One price push as a pane forms it, up to the hand-over to the web view (here none, so only the
// text is made). Target: under 2 us.
void BM_ChartPushABPriceCallText(benchmark::State &state)
{
    Pane pane;
    pane.setWrapperLoaded(true);
    pane.setChartReady(true);
    const std::optional<QString> symbol = QStringLiteral("EUR/USD");
    const std::optional<QString> ask = QStringLiteral("1,084.57");
    const std::optional<QString> bid = QStringLiteral("1,084.42");
    for (auto _ : state)
        pane.updatePrice(symbol, ask, 1, bid, 3, 5);
    benchmark::DoNotOptimize(pane.lastAskAt);
}
BENCHMARK(BM_ChartPushABPriceCallText)->Unit(benchmark::kMicrosecond);

} // namespace
