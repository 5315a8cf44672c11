/*
 * Times how a 20-level depth quote becomes a displayed book: applied to the book that the shared
 * depth subscription already holds, with all levels or just the top ones changing, or built into a
 * new book each time. Every benchmark alternates two prepared quotes, so successive updates
 * differ. The in-place ones clear the singleton, give it a new controller and load the first quote
 * before timing, then clear it again so that no book is left for the next benchmark.
 */
#include <benchmark/benchmark.h>

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/models/symbol_model.h"

#include <ravlen_mds/business/market_data.h>

#include <memory>
#include <vector>

namespace {

constexpr int kLevels = 20;

// Two level-2 quotes of one symbol with 20 levels a side, a tick apart, so every iteration
// changes every level's texts.
std::vector<mds::MarketData> depthQuotes(const mds::SymbolPtr &symbol)
{
    std::vector<mds::MarketData> quotes;
    for (int q = 0; q < 2; ++q) {
        mds::MarketData quote;
        quote.type = mds::MarketDataType::L2;
        quote.symbol = symbol;
        for (int i = 0; i < kLevels; ++i) {
            // The second quote is the first moved by one level: its best bid, 1.08409 for 200,000,
            // equals the first quote's second bid. Compared position by position, every level
            // therefore changes in both price and size. Bids fall and asks rise with i, so the
            // best price comes first.
            const double step = 0.00001 * (i + q);
            quote.bids.push_back({1.08410 - step, 100000.0 * (i + 1 + q), QStringLiteral("LP1")});
            quote.asks.push_back({1.08424 + step, 150000.0 * (i + 1 + q), QStringLiteral("LP2")});
        }
        quotes.push_back(std::move(quote));
    }
    return quotes;
}

mds::SymbolPtr depthSymbol()
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EUR/USD");
    // Five decimals match the 0.00001 step between levels; with fewer, neighbouring prices could
    // round to the same text.
    symbol->priceDecimals = 5;
    symbol->qtyDecimals = 0;
    return symbol;
}

// The subject: the depth symbol's quote applied to the held book in place, figures included.
void BM_DepthQuoteInPlace20Levels(benchmark::State &state)
{
    const mds::SymbolPtr symbol = depthSymbol();
    const std::vector<mds::MarketData> quotes = depthQuotes(symbol);
    DesktopDepthSubscription &depth = DesktopDepthSubscription::instance();
    depth.clear();
    depth.marketController = std::make_unique<MarketController>();
    depth.marketController->symbolName = symbol->code;
    depth.updateSubscribeBs(quotes[0]);
    // Taken after the first quote has filled the book, so these are the addresses the levels
    // should still have after the loop.
    const DepthModel *bids = depth.marketController->market().bids.data();
    const DepthModel *asks = depth.marketController->market().asks.data();
    size_t i = 0;
    for (auto _ : state) {
        // The index is 1 on the first pass, then 0, 1 and so on. Starting at 1 matters because
        // quote 0 is already in the book, and applying it again would change nothing.
        depth.updateSubscribeBs(quotes[++i & 1]);
        benchmark::DoNotOptimize(depth.marketController->bidTotal);
    }
    const Market &book = depth.marketController->market();
    if (book.bids.data() != bids || book.asks.data() != asks || book.bids.size() != size_t(kLevels))
        state.SkipWithError("the book's levels were reallocated");
    depth.clear();
}
BENCHMARK(BM_DepthQuoteInPlace20Levels);

// A busier book's usual quote: the top two levels a side change size, the rest repeat.
void BM_DepthQuoteInPlace20LevelsTopChanges(benchmark::State &state)
{
    const mds::SymbolPtr symbol = depthSymbol();
    std::vector<mds::MarketData> quotes = depthQuotes(symbol);
    // Starts from an exact copy, so that only the sizes raised below differ: bids go from 100,000
    // and 200,000 to 150,000 and 250,000, asks from 150,000 and 300,000 to 400,000 and 550,000.
    // That is 4 of 40 levels, and the next pass sets them back.
    quotes[1] = quotes[0];
    for (int i = 0; i < 2; ++i) {
        quotes[1].bids[size_t(i)].size += 50000.0;
        quotes[1].asks[size_t(i)].size += 250000.0;
    }
    DesktopDepthSubscription &depth = DesktopDepthSubscription::instance();
    depth.clear();
    depth.marketController = std::make_unique<MarketController>();
    depth.marketController->symbolName = symbol->code;
    depth.updateSubscribeBs(quotes[0]);
    size_t i = 0;
    for (auto _ : state) {
        depth.updateSubscribeBs(quotes[++i & 1]);
        benchmark::DoNotOptimize(depth.marketController->bidTotal);
    }
    depth.clear();
}
BENCHMARK(BM_DepthQuoteInPlace20LevelsTopChanges);

// Baseline: the same quote made into a fresh book each time (what replacing the levels costs).
void BM_DepthQuoteFreshBook20Levels(benchmark::State &state)
{
    const mds::SymbolPtr symbol = depthSymbol();
    const std::vector<mds::MarketData> quotes = depthQuotes(symbol);
    size_t i = 0;
    for (auto _ : state) {
        const mds::MarketData &quote = quotes[++i & 1];
        // Declared inside the loop, so creating and destroying every level is part of the measured
        // time. No controller takes part, and the work is limited to converting the levels.
        Market book;
        for (const mds::MDEntry &entry : quote.bids) {
            book.bids.emplace_back();
            book.bids.back()._applyFromSym(entry, symbol->priceDecimals, symbol->qtyDecimals);
        }
        for (const mds::MDEntry &entry : quote.asks) {
            book.asks.emplace_back();
            book.asks.back()._applyFromSym(entry, symbol->priceDecimals, symbol->qtyDecimals);
        }
        benchmark::DoNotOptimize(book);
    }
}
BENCHMARK(BM_DepthQuoteFreshBook20Levels);

} // namespace
