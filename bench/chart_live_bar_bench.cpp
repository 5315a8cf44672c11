#include <benchmark/benchmark.h>

#include "business/chart/chart_data_model.h"

#include "bridge/business_manager.h"
#include "foundation/utils/app_utils.h"
#include "state/session.h"

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <string>

// What a chart pane does per quote and per bar-engine result, beside the engine's own ingest of
// the same quote in the same run (the baseline):
// - BM_ChartQuoteBarPerPane: one quote of the pane's symbol: the quote bar, the staleness check
//   and the pushChartData script text, without running the script (target under 10 us);
// - BM_ChartLiveBarIngestToPush: one server bar update through the engine to the
//   pushChartBarUpd script text (target under 20 us);
// - BM_ChartLiveBarEngineIngestQuote: the engine's ingest of one quote.
// The counter "us" is the mean time of one step in microseconds; a step over its target fails
// the run.

namespace {

constexpr qint64 kStart = 1'750'000'020'000;  // 2025-06-15, within a minute
const QString kSym = QStringLiteral("EURUSD");

// Signed in, bar updates on, a one-minute pane showing a live series of kSym, while it lives.
class LivePane
{
public:
    LivePane()
    {
        clock.install();
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = QStringLiteral("localhost:8443");
        user.account = QStringLiteral("1001");
        user.password = QStringLiteral("pw");
        user.token = QStringLiteral("tok");
        user.boToken = QStringLiteral("bo");
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        Session::instance().supportBarUpdate = true;
        engine = AppUtils::currentServiceClient()->barEngine();
        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config, clock);
        pane->chartIndex = 1;
        pane->setSym(kSym);
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
        mds::Microtasks::drain();
        pane->chartData.request = mds::ChartRequest(1000, kSym, config.type, config.days, std::nullopt,
                                                    QDateTime::fromMSecsSinceEpoch(kStart, Qt::UTC), 1,
                                                    config.interval);
        pane->updatedTag = QStringLiteral("1@1000");
        pane->liveSince = clock.nowMs();
        mds::ChartBar anchor;
        anchor.time = QDateTime::fromMSecsSinceEpoch(kStart - kStart % 60'000, Qt::UTC);
        anchor.open = anchor.high = anchor.low = anchor.close = 1.1;
        pane->liveBarAnchor = ChartModel::LiveBarAnchor{anchor, kSym, config.interval};
        symbol->code = kSym;
    }
    ~LivePane()
    {
        pane->clear();
        pane.reset();
        Session::instance().supportBarUpdate = false;
        BusinessManager::instance().clear();
        mds::Microtasks::drain();
        Session::instance().userInfo() = UserInfo{};
        mds::Clock::setInstance(nullptr);
    }
    bool ok() const { return engine && Session::instance().canUpdate(); }

    mds::MarketData quote(int i) const
    {
        mds::MarketData q;
        q.type = mds::MarketDataType::L1;
        q.symbol = symbol;
        q.serverTimeMs = kStart + i % 1000;
        const double bid = 1.1 + (i % 50) * 0.00001;
        q.bids = {mds::MDEntry{bid, 1, {}}};
        q.asks = {mds::MDEntry{bid + 0.0002, 1, {}}};
        q.dayHigh = 1.2;
        q.dayLow = 1.0;
        q.dayOpen = 1.1;
        return q;
    }

    mds::ManualClock clock{kStart};
    mds::SymbolPtr symbol = std::make_shared<mds::Symbol>();
    mds::BarUpdateEngine *engine = nullptr;
    std::unique_ptr<ChartDataModel> pane;
};

void meanMicros(benchmark::State &state, const QElapsedTimer &timer, double targetUs)
{
    const double us = double(timer.nsecsElapsed()) / 1e3 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["us"] = us;
    // The runs that only size the next one take a step or a few, cold.
    if (state.iterations() >= 1000 && us > targetUs)
        state.SkipWithError(("a step takes " + std::to_string(us) + " us (at most " + std::to_string(targetUs) + ")").c_str());
}

void BM_ChartQuoteBarPerPane(benchmark::State &state)
{
    LivePane live;
    if (!live.ok()) {
        state.SkipWithError("no signed-in service client");
        return;
    }
    std::vector<mds::MarketData> quotes;
    for (int i = 0; i < 64; ++i)
        quotes.push_back(live.quote(i));
    int i = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        live.pane->updateChartBarData(quotes[i++ & 63], 1, 3);
    benchmark::DoNotOptimize(live.pane->quoteBar);
    meanMicros(state, timer, 10);
}
BENCHMARK(BM_ChartQuoteBarPerPane);

void BM_ChartLiveBarIngestToPush(benchmark::State &state)
{
    LivePane live;
    if (!live.ok()) {
        state.SkipWithError("no signed-in service client");
        return;
    }
    // Updates of the running minute: each goes out at once, none waits for the pacing.
    const qint64 minute = kStart - kStart % 60'000;
    std::vector<mds::ChartBarUpd> updates;
    for (int i = 0; i < 64; ++i) {
        mds::ChartBarUpdItem item;
        item.type = QStringLiteral("m");
        item.time = QDateTime::fromMSecsSinceEpoch(minute, Qt::UTC);
        item.open = 1.1;
        item.high = 1.2;
        item.low = 1.0;
        item.close = 1.1 + i * 0.00001;
        updates.push_back(mds::ChartBarUpd{kSym, 1, {item}});
    }
    std::size_t sent = 0;
    int i = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const mds::BarIngestResult result = live.engine->ingest(updates[i++ & 63]);
        live.pane->pushLiveBar(result.isQuote, result.minuteKey);
        sent += live.pane->lastSentAt.has_value();
    }
    benchmark::DoNotOptimize(sent);
    meanMicros(state, timer, 20);
    if (!live.pane->lastSentBarTime)
        state.SkipWithError("nothing was pushed");
}
BENCHMARK(BM_ChartLiveBarIngestToPush);

void BM_ChartLiveBarEngineIngestQuote(benchmark::State &state)
{
    LivePane live;
    if (!live.ok()) {
        state.SkipWithError("no signed-in service client");
        return;
    }
    mds::ChartBarUpdItem item;
    item.type = QStringLiteral("m");
    item.time = QDateTime::fromMSecsSinceEpoch(kStart - kStart % 60'000, Qt::UTC);
    item.open = item.high = item.low = item.close = 1.1;
    live.engine->ingest(mds::ChartBarUpd{kSym, 1, {item}});
    std::vector<mds::MarketData> quotes;
    for (int i = 0; i < 64; ++i)
        quotes.push_back(live.quote(i));
    int i = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        auto result = live.engine->ingestQmd(quotes[i++ & 63]);
        benchmark::DoNotOptimize(result);
    }
    meanMicros(state, timer, 10);
}
BENCHMARK(BM_ChartLiveBarEngineIngestQuote);

} // namespace
