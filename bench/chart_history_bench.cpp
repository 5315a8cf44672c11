/*
 * Times the two ends of a chart's history path on synthetic one-minute bars: taking in a chunked
 * reply, and writing a series out as text. One helper makes the bars for all three benchmarks,
 * outside the timed loops. The reply benchmark feeds a new pane in a fixed order: the request, the
 * chunks, then a closing one-bar reply. The two text benchmarks use identical bars, so their times
 * compare directly.
 */
#include <benchmark/benchmark.h>

#include "business/chart/chart_model.h"
#include "business/chart/new_symbol_props.h"

#include <ravlen_mds/util/clock.h>

#include <vector>

// A pane's history reply: 20 chunks of 1,000 bars joined and merged into the history (the target
// is under 10 ms), and the setSymbol argument of 10,000 bars (under 15 ms) beside a plain JSON
// dump of the same bars in the same run. The page is absent, so only the model's work is timed.

namespace {

class Pane final : public ChartModel
{
public:
    explicit Pane(mds::Clock &clock) : ChartModel(ChartConfig{}, clock) { chartIndex = 1; }
};

// Prices repeat every 97 bars: i = 96 opens at 1.0896, i = 97 at 1.08 again. Each bar keeps low <
// open < close < high.
std::vector<mds::ChartBar> barsFrom(qint64 start, int count)
{
    std::vector<mds::ChartBar> bars;
    bars.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        mds::ChartBar bar;
        bar.time = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60'000, Qt::UTC);
        bar.open = 1.08 + (i % 97) * 0.0001;
        bar.high = bar.open + 0.0004;
        bar.low = bar.open - 0.0003;
        bar.close = bar.open + 0.0001;
        bars.push_back(bar);
    }
    return bars;
}

void BM_ChartHistoryReplyOf20ChunksOf1000Bars(benchmark::State &state)
{
    mds::ManualClock clock(1'750'000'000'000);
    std::vector<std::vector<mds::ChartBar>> chunks;
    // Chunks join without gap or overlap: chunk 0 ends at 1,700,059,940,000 and chunk 1 starts one
    // minute later, at 1,700,060,000,000.
    for (int c = 0; c < 20; ++c)
        chunks.push_back(barsFrom(1'700'000'000'000 + qint64(c) * 1000 * 60'000, 1000));
    for (auto _ : state) {
        // A new pane per pass keeps one pass's history out of the next; its construction is timed
        // too.
        Pane pane(clock);
        mds::ChartRequest request(1000, QStringLiteral("EURUSD"), mds::ChartType::minute, 3, std::nullopt,
                                  clock.nowUtc(), 1, QStringLiteral("1"));
        // Set before the first chunk, so the pane holds the same request that its replies carry.
        pane.chartData.request = request;
        for (const auto &chunk : chunks)
            pane.updateByChartHis(mds::ChartData{request, chunk});
        pane.updateByChartHis(mds::ChartData{request, {mds::ChartBar()}});
        benchmark::DoNotOptimize(pane.pendingHistory);
    }
}
BENCHMARK(BM_ChartHistoryReplyOf20ChunksOf1000Bars)->Unit(benchmark::kMillisecond);

void BM_ChartSetSymbolArgumentOf10000Bars(benchmark::State &state)
{
    mds::ChartData data;
    data.request.sym = QStringLiteral("EURUSD");
    data.bars = barsFrom(1'700'000'000'000, 10'000);
    ChartConfig config;
    for (auto _ : state) {
        const NewSymbolProps props = NewSymbolProps::form(data, config, true, 42, {}, 1);
        QString text = props.toJson();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ChartSetSymbolArgumentOf10000Bars)->Unit(benchmark::kMillisecond);

void BM_ChartBarsPlainJsonDumpOf10000Bars(benchmark::State &state)
{
    const std::vector<mds::ChartBar> bars = barsFrom(1'700'000'000'000, 10'000);
    for (auto _ : state) {
        // The tree is rebuilt in each pass, so converting the bars is timed along with the dump.
        Json list = Json::array();
        for (const mds::ChartBar &bar : bars)
            list.push_back(bar.toJson());
        std::string text = list.dump();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ChartBarsPlainJsonDumpOf10000Bars)->Unit(benchmark::kMillisecond);

} // namespace
