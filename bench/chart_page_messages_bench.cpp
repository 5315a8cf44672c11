#include <benchmark/benchmark.h>

#include "business/chart/multi_chart_data_model.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QString>

#include <memory>

// The chart page's drawings report while a drawing is dragged: the page posts SAVED_DRAWINGS
// about 20 times a second. One message handled by the page model (parse, checks, the shapes'
// text, the drawings tracker and the spaced store write; target under 50 us for 20 shapes),
// beside a plain JSON parse of the same text. The clock moves 50 ms per message, so the store
// is written at most twice a second as in the terminal.

namespace {

QString drawingsMessage(int shapes)
{
    Json list = Json::array();
    for (int i = 0; i < shapes; ++i)
        list.push_back({{"id", "shape-" + std::to_string(i)},
                        {"type", "trend_line"},
                        {"points", Json::array({{{"time", 1750000000 + i * 60}, {"price", 1.0812 + i * 0.0001}},
                                                {{"time", 1750003600 + i * 60}, {"price", 1.0850 + i * 0.0001}}})},
                        {"options", {{"color", "#2962FF"}, {"width", 2}, {"style", 0}, {"visible", true}}}});
    return QString::fromStdString(
        Json{{"key", "SAVED_DRAWINGS"}, {"value", {{"symbol", "EUR/USD"}, {"shapes", list}}}}.dump());
}

void BM_ChartPageSavedDrawingsMessage(benchmark::State &state)
{
    mds::ManualClock clock(1'750'000'000'000);
    auto charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
    const QString message = drawingsMessage(int(state.range(0)));
    for (auto _ : state) {
        charts->onMessageReceived(message);
        clock.advance(50);
    }
    state.counters["batches"] = charts->storeWrites.batches();
    charts->clear();
}
BENCHMARK(BM_ChartPageSavedDrawingsMessage)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ChartPageSavedDrawingsPlainParse(benchmark::State &state)
{
    const std::string message = drawingsMessage(int(state.range(0))).toStdString();
    for (auto _ : state) {
        Json parsed = Json::parse(message);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ChartPageSavedDrawingsPlainParse)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
