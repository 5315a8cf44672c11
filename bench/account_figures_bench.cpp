#include <benchmark/benchmark.h>

#include "business/main/asset_account_info.h"
#include "business/main/asset_view_model.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/util/clock.h>

#include <QString>

namespace {

constexpr int kQuotesPerMs = 5;  // 5,000 quotes a second
constexpr int kSimulatedMs = 1000;

// What an account panel does per recompute: the figures of the account turned into texts.
QString recomputeFigures(const mds::AccountInfo &info)
{
    QString out;
    out += AssetAccountValueFormat::formatValue(QString::number(info.value.balance, 'f', 2));
    out += AssetAccountValueFormat::formatValue(QString::number(info.calculated.equity, 'f', 2));
    out += AssetAccountValueFormat::formatValue(QString::number(info.calculated.floatingPL, 'f', 2));
    out += AssetAccountValueFormat::formatValue(QString::number(info.calculated.freeMargin, 'f', 2));
    out += AssetAccountValueFormat::formatValue(QString::number(info.calculated.marginLevel * 100, 'f', 2));
    out += AssetAccountInfo::leverageRatio(info);
    return out;
}

mds::AccountInfo sampleAccount()
{
    mds::AccountInfo info;
    info.value.balance = 1234567.89;
    info.calculated.equity = 1250001.25;
    info.calculated.floatingPL = -15433.36;
    info.calculated.freeMargin = 987654.32;
    info.calculated.marginLevel = 12.3456;
    info.calculated.leverage = 100;
    return info;
}

// One simulated second of 5,000 quotes through the account figures feed on the test clock: the
// feed coalesces them to one recompute per frame. Counter: recomputes in that second (target:
// at most 60).
void BM_AccountFiguresCoalesced(benchmark::State &state)
{
    mds::ManualClock clock;
    clock.install();
    const mds::AccountInfo info = sampleAccount();
    AssetViewModel feed;
    int recomputes = 0;
    feed.onUpdate = [&](const mds::AccountInfo *, const auto &, bool) {
        ++recomputes;
        benchmark::DoNotOptimize(recomputeFigures(info));
    };
    for (auto _ : state) {
        recomputes = 0;
        for (int ms = 0; ms < kSimulatedMs; ++ms) {
            for (int q = 0; q < kQuotesPerMs; ++q)
                feed.noteQuote();
            clock.advance(1);
        }
        benchmark::DoNotOptimize(recomputes);
    }
    state.counters["recomputes_per_s"] = recomputes;
    state.SetItemsProcessed(state.iterations() * kQuotesPerMs * kSimulatedMs);
}
BENCHMARK(BM_AccountFiguresCoalesced)->Unit(benchmark::kMillisecond);

// Baseline: the same second with one recompute per quote, as an uncoalesced feed would run.
void BM_AccountFiguresEveryQuote(benchmark::State &state)
{
    mds::ManualClock clock;
    clock.install();
    const mds::AccountInfo info = sampleAccount();
    int recomputes = 0;
    for (auto _ : state) {
        recomputes = 0;
        for (int ms = 0; ms < kSimulatedMs; ++ms) {
            for (int q = 0; q < kQuotesPerMs; ++q) {
                ++recomputes;
                benchmark::DoNotOptimize(recomputeFigures(info));
            }
            clock.advance(1);
        }
        benchmark::DoNotOptimize(recomputes);
    }
    state.counters["recomputes_per_s"] = recomputes;
    state.SetItemsProcessed(state.iterations() * kQuotesPerMs * kSimulatedMs);
}
BENCHMARK(BM_AccountFiguresEveryQuote)->Unit(benchmark::kMillisecond);

} // namespace
