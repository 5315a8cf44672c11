// The per-quote sparkline update with 500 leased symbols, beside a bare bar update (the floor)
// and the same road with the pricing scope read again on every quote (what the cached scope
// saves). Frames publish every 500 quotes, inside the timing.

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "sparkline_history.h"

#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <benchmark/benchmark.h>

#include <QHash>

#include <map>
#include <memory>
#include <vector>

namespace {

// One round of quotes takes each of these symbols once, so this count also sets how many quotes
// fall between two publishes.
constexpr int kSymbols = 500;
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kStart = 1'797'330'600'000;  // 2026-12-15T10:30:00Z

// The result is taken by value, so the coroutine frame owns it, and nothing is awaited, so the
// task finishes without an event loop.
QCoro::Task<mds::RequestResult> accepted(mds::RequestResult result)
{
    co_return result;
}

// The lambdas given to the manager capture this, so the fixture must stay at one address. The
// manager is declared last and so destroyed first, while the clock, symbols and rows it was given
// still exist.
struct SparklineFixture {
    mds::ManualClock clock{kStart};
    QHash<QString, mds::SymbolPtr> symbols;
    std::vector<std::shared_ptr<SymbolModel>> rows;
    std::vector<mds::ChartRequest> sent;
    std::vector<mds::MarketData> quotes;
    std::unique_ptr<MarketWatchSparklineDataManager> manager;

    SparklineFixture()
    {
        SparklineEnvironment env;
        env.canExecuteCommands = [] { return true; };
        env.client = []() -> const void * { return reinterpret_cast<const void *>(quintptr(1)); };
        env.signInName = [] { return QStringLiteral("user1"); };
        env.hostUrl = [] { return QStringLiteral("host1"); };
        env.tradingAccount = [] { return QStringLiteral("user1"); };
        env.pricingDomain = [](const QString &) { return QStringLiteral("domain:7"); };
        env.symbol = [this](const QString &name) { return symbols.value(name); };
        env.priceMode = [] { return mds::OHLCPriceMode::b; };
        env.isShown = [](const SymbolModel &model) { return model.isUsed; };
        // Only records the request and reports success with an empty object. The bars come later,
        // when the constructor answers each recorded request.
        env.queryChart = [this](mds::ChartRequest request) {
            sent.push_back(request);
            return accepted({true, {}, Json::object()});
        };
        manager = std::make_unique<MarketWatchSparklineDataManager>(
            [] { return std::vector<MarketWatchSparklineDataManager::ChartRequestSource>{}; },
            [] { return std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>>(
                     std::map<int, MarketWatchSparklineDataManager::PriorityChart>{}); },
            env, clock);
        for (int i = 0; i < kSymbols; ++i) {
            const QString name = QStringLiteral("SYM%1").arg(i);
            auto symbol = std::make_shared<mds::Symbol>();
            symbol->code = name;
            symbols.insert(name, symbol);
            auto row = std::make_shared<SymbolModel>();
            row->symbolName = name;
            rows.push_back(row);
            // The lease gets a raw pointer; the shared pointer in rows keeps the model alive.
            manager->lease(row.get());
        }
        // Every symbol's own history: 24 hourly bars, then the end mark.
        clock.advance(500);
        // Requests arrive in sent while the manual clock moves, so this steps simulated time, with
        // no real waiting, until there are as many as symbols.
        while (sent.size() < std::size_t(kSymbols))
            clock.advance(1500);
        // The closes fall from 1.123 at 23 hours back to 1.1 in the newest bar.
        for (const mds::ChartRequest &request : sent) {
            answerDayOfHistory(*manager, request, [](int h) { return 1.1 + h * 0.001; });
        }
        // Publishes what the history left pending, so the first timed frame does not pay for it.
        manager->flushPublishes();
        for (int i = 0; i < kSymbols; ++i) {
            mds::MarketData q;
            q.type = mds::MarketDataType::L1;
            q.symbol = symbols.value(QStringLiteral("SYM%1").arg(i));
            q.bids.push_back(mds::MDEntry{1.2, 1, {}});
            q.asks.push_back(mds::MDEntry{1.21, 1, {}});
            quotes.push_back(q);
        }
    }
};

// Built on first use and shared by both quote benchmarks, so leasing and history loading happen
// once, outside the timed loops.
SparklineFixture &fixture()
{
    static SparklineFixture shared;
    return shared;
}

void runQuotes(benchmark::State &state, bool rescope)
{
    SparklineFixture &f = fixture();
    qint64 t = f.clock.nowMs();
    std::size_t i = 0;
    for (auto _ : state) {
        mds::MarketData &q = f.quotes[i];
        q.serverTimeMs = ++t;
        // The price depends on the symbol alone, from 1.2 up to 1.200499 for the last one. From
        // one round to the next only the server time changes, by 1 ms a quote.
        q.bids.front().price = 1.2 + double(i) * 1e-6;
        if (rescope)
            f.manager->invalidateScope();
        f.manager->_onQuote(q);
        if (++i == f.quotes.size()) {
            i = 0;
            f.manager->flushPublishes();  // one frame
        }
    }
    // The clock stands still during the loop. Moving it to the last quote's time lets the next run
    // carry on from there, so server times never go back.
    f.clock.setNow(t);
    state.SetItemsProcessed(state.iterations());
}

void BM_SparklineQuote500(benchmark::State &state)
{
    runQuotes(state, false);
}
BENCHMARK(BM_SparklineQuote500);

void BM_SparklineQuote500ScopePerQuote(benchmark::State &state)
{
    runQuotes(state, true);
}
BENCHMARK(BM_SparklineQuote500ScopePerQuote);

// Floor: the hourly bucket update alone on a bar kept in a map.
void BM_SparklineBucketOnly(benchmark::State &state)
{
    std::map<qint64, mds::ChartBar> bars;
    qint64 t = kStart;
    double price = 1.2;
    for (auto _ : state) {
        // Integer division rounds down to the hour: the first quote, 1 ms after 10:30, lands in
        // the 10:00 bucket, and a new bar starts after 1,800,000 quotes.
        mds::ChartBar &bar = bars[++t / kHour * kHour];
        bar.high = std::max(bar.high, price);
        bar.low = std::min(bar.low, price);
        bar.close = price;
        price += 1e-6;
        benchmark::DoNotOptimize(bar);
    }
}
BENCHMARK(BM_SparklineBucketOnly);

} // namespace
