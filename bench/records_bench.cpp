#include <benchmark/benchmark.h>

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/quote_display_feed.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <memory>
#include <string>
#include <vector>

using namespace mds;

namespace {

constexpr int kSymbols = 10000;

std::string codeOf(int i) { return "SYM" + std::to_string(i) + "/USD"; }

// Own-server symbol-list rows, the shape of "CfgSymAry".
Json symbolRows(int count)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        rows.push_back(Json{{"sym", codeOf(i)}, {"secType", 3}, {"secSubType", "5"}, {"marginedCCY", "USD"},
                            {"bodBid", 1.1}, {"eodBid", 1.2}, {"eodAsk", 1.3}, {"prevClose", "1.15"},
                            {"contractSz", "100000"}, {"lotSize", 1000}, {"minimumLot", 0.01}, {"minQty", 1000},
                            {"maxQty", 5000000}, {"qtyDec", 2}, {"dec", 5}, {"pip", 4}, {"symbolGroup", "FX"}});
    }
    return rows;
}

void readSymbolList(const Json &rows, SymbolDict &dict)
{
    qint64 index = 0;
    for (const Json &row : rows) dict._add(std::make_shared<Symbol>(index++, row));
}

const SymbolDict &fullDict()
{
    static const SymbolDict dict = [] {
        SymbolDict d;
        readSymbolList(symbolRows(kSymbols), d);
        return d;
    }();
    return dict;
}

Json levelOneMessage(int i)
{
    return Json{{"MT", "Q"},
                {"Q", {{"s", codeOf(i)}, {"b", 1.08512}, {"a", 1.08515}, {"t", "20241203-10:11:12.345"}}},
                {"high", 1.09}, {"low", 1.07}, {"lastMsg", true}};
}

} // namespace

// Subject: a parsed "Q" message into its MarketData (symbol look-up among 10,000, prices, day
// values, server time). Target: at most 1 us.
static void BM_ReadLevelOneQuote(benchmark::State &state)
{
    const SymbolDict &dict = fullDict();
    const Json message = levelOneMessage(4321);
    for (auto _ : state) benchmark::DoNotOptimize(MarketData::fromL1(message, dict, 0, 0));
}
BENCHMARK(BM_ReadLevelOneQuote);

// Baseline: the symbol look-up alone.
static void BM_LookUpQuoteSymbol(benchmark::State &state)
{
    const SymbolDict &dict = fullDict();
    const std::string code = codeOf(4321);
    for (auto _ : state) benchmark::DoNotOptimize(dict.findSymByName(std::string_view(code)));
}
BENCHMARK(BM_LookUpQuoteSymbol);

// Subject: a symbol list of 10,000 rows into a SymbolDict. Target: at most 150 ms.
static void BM_ReadSymbolList10k(benchmark::State &state)
{
    const Json rows = symbolRows(kSymbols);
    for (auto _ : state) {
        SymbolDict dict;
        readSymbolList(rows, dict);
        benchmark::DoNotOptimize(dict.length());
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
}
BENCHMARK(BM_ReadSymbolList10k)->Unit(benchmark::kMillisecond);

// Baseline: copying the same rows as JSON.
static void BM_CopySymbolRows10k(benchmark::State &state)
{
    const Json rows = symbolRows(kSymbols);
    for (auto _ : state) {
        Json copy = rows;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySymbolRows10k)->Unit(benchmark::kMillisecond);

// Subject: the throttled display feed, one quote per add over N active symbols with the test
// clock moving 1 ms every 100 quotes; the time per quote must not grow with N.
static void BM_DisplayFeedThrottled(benchmark::State &state)
{
    const int symbols = int(state.range(0));
    ManualClock clock;
    clock.install();
    std::vector<MarketData> quotes;
    for (int i = 0; i < symbols; ++i) {
        MarketData quote;
        quote.symbol = fullDict().findSymByName(std::string_view(codeOf(i)));
        quote.bids.push_back({1.1, 0, {}});
        quotes.push_back(quote);
    }
    qint64 delivered = 0;
    QuoteDisplayFeed feed([&delivered](const MarketData &, const BarIngestResultPtr &) { ++delivered; }, &clock);
    feed.configure(true);
    size_t next = 0;
    for (auto _ : state) {
        feed.add(quotes[next]);
        if (++next == quotes.size()) next = 0;
        if (next % 100 == 0) clock.advance(1);
    }
    benchmark::DoNotOptimize(delivered);
    state.counters["delivered"] = double(delivered);
}
BENCHMARK(BM_DisplayFeedThrottled)->Arg(100)->Arg(10000);

// Baseline: the same quotes with the feed unthrottled (straight to the sink).
static void BM_DisplayFeedUnthrottled(benchmark::State &state)
{
    MarketData quote;
    quote.symbol = fullDict().findSymByName(std::string_view(codeOf(1)));
    quote.bids.push_back({1.1, 0, {}});
    qint64 delivered = 0;
    QuoteDisplayFeed feed([&delivered](const MarketData &, const BarIngestResultPtr &) { ++delivered; });
    for (auto _ : state) feed.add(quote);
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_DisplayFeedUnthrottled);
