#include <benchmark/benchmark.h>

#include "business/chart/multi_chart_data_model.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/util/clock.h>

#include <memory>

// The chart page model's per-message routing: one quote fanned out to the panes that show its
// symbol (target under 5 us for four panes; no page, so no script runs), and one history reply
// routed to the pane whose request it answers (under 5 us with four panes), each beside the same
// with a single pane.

namespace {

const QString kSym = QStringLiteral("EUR/USD");

std::unique_ptr<MultiChartDataModel> pageOf(int panes, mds::Clock &clock)
{
    auto charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
    charts->setChartType(panes > 1 ? MultiChartType::quad : MultiChartType::single);
    for (int i = 0; i < panes; ++i) {
        charts->addNewSymbol(i, kSym, QStringLiteral("bench"), false);
        charts->pane(i)->chartData.request =
            mds::ChartRequest(1000 + i, kSym, mds::ChartType::minute, 3, std::nullopt, clock.nowUtc(), 1,
                              QStringLiteral("1"));
    }
    return charts;
}

void BM_MultiChartQuoteToPanes(benchmark::State &state)
{
    mds::ManualClock clock(1'750'000'000'000);
    const std::unique_ptr<MultiChartDataModel> charts = pageOf(int(state.range(0)), clock);
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = kSym;
    mds::MarketData quote;
    quote.symbol = symbol;
    quote.bids.push_back({1.0812, 1, {}});
    quote.asks.push_back({1.0814, 1, {}});
    quote.serverTimeMs = clock.nowMs();  // a drawable quote: no warning line
    for (auto _ : state) {
        charts->updateChartBarData(quote, 1, 3);
        benchmark::ClobberMemory();
    }
    charts->clear();
}
BENCHMARK(BM_MultiChartQuoteToPanes)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// A chunk of one bar for the last pane's request: the walk over the panes and the pane's
// ownership test; the chunk waits in the pane's assembly and is dropped after each run.
void BM_MultiChartHistoryReplyRouting(benchmark::State &state)
{
    mds::ManualClock clock(1'750'000'000'000);
    const int panes = int(state.range(0));
    const std::unique_ptr<MultiChartDataModel> charts = pageOf(panes, clock);
    mds::ChartData reply;
    reply.request = charts->pane(panes - 1)->chartData.request;
    mds::ChartBar bar;
    bar.time = QDateTime::fromMSecsSinceEpoch(1'749'999'940'000, Qt::UTC);
    bar.open = bar.high = bar.low = bar.close = 1.08;
    reply.bars.push_back(bar);
    for (auto _ : state) {
        const auto routed = charts->updateByChartHis(reply);
        benchmark::DoNotOptimize(routed);
        state.PauseTiming();
        charts->pane(panes - 1)->pendingHistory.reset();
        state.ResumeTiming();
    }
    charts->clear();
}
BENCHMARK(BM_MultiChartHistoryReplyRouting)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace
