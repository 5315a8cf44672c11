#include <benchmark/benchmark.h>

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>

namespace {

constexpr qint64 kStartMs = 1733220000000;  // 2024-12-03T10:00:00Z, a minute start

mds::MarketData quoteAt(const mds::SymbolPtr &symbol, qint64 timeMs, double bid)
{
    mds::MarketData quote;
    quote.symbol = symbol;
    quote.serverTimeMs = timeMs;
    quote.bids.push_back(mds::MDEntry{bid, 1, {}});
    quote.asks.push_back(mds::MDEntry{bid + 0.0002, 1, {}});
    return quote;
}

} // namespace

// One quote moving the newest minute and daily bar: the per-quote cost on the quote road. Read it
// against BM_ParseQuoteJson.
static void BM_BarEngineIngestQuote(benchmark::State &state)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    mds::BarUpdateEngine engine;
    mds::ChartBarUpd update;
    update.symbol = symbol->code;
    for (const char *type : {"m", "d"}) {
        mds::ChartBarUpdItem item;
        item.type = QString::fromLatin1(type);
        item.time = QDateTime::fromMSecsSinceEpoch(kStartMs, Qt::UTC);
        item.open = item.high = item.low = item.close = 1.085;
        update.items.push_back(item);
    }
    engine.ingest(update);
    // Quotes stay inside the minute so every one moves both bars.
    std::vector<mds::MarketData> quotes;
    for (int i = 0; i < 50000; ++i)
        quotes.push_back(quoteAt(symbol, kStartMs + 1 + i, 1.085 + (i % 7) * 1e-5));
    size_t next = 0;
    for (auto _ : state) {
        if (next == quotes.size()) {
            state.PauseTiming();
            engine.ingest(update);  // the server's bar again: source time back at the minute start
            next = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(engine.ingestQmd(quotes[next++]));
    }
}
BENCHMARK(BM_BarEngineIngestQuote);
