#include <benchmark/benchmark.h>

#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "business/market_watch/models/decimal_formats.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "demo_symbols.h"

#include <simserver/demo_market.h>

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ravlen_bench";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // lives for the whole run
}

using bench_demo::demoSymbols;

// Half the symbols shown, twenty favourites and a saved order in two groups.
Json demoDocument(const std::vector<mds::SymbolPtr> &symbols)
{
    Json shown = Json::array();
    Json favourites = Json::array();
    Json forex = Json::array();
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::string name = symbols[i]->code.toStdString();
        if (i % 2 == 0)
            shown.push_back(name);
        if (i % 25 == 0)
            favourites.push_back(name);
        if (symbols[i]->symbolGroup == QStringLiteral("Forex") && forex.size() < 30)
            forex.push_back(name);
    }
    std::reverse(forex.begin(), forex.end());
    return Json{{"default_symbol_list", shown},
                {"fav_symbol_list", favourites},
                {"user_symbol_order", {{"Forex", forex}, {"Stocks", Json::array({"LOVA", "BARK"})}}}};
}

// The market watch with no service client: nothing is requested or subscribed.
struct MarketWatch {
    explicit MarketWatch(int count) : symbols(demoSymbols(count))
    {
        ensureApplication();
        AppConfigs::instance().serverKind = 0;
        Session::instance().newLoginProcess = true;
        vm = std::make_unique<TradeListViewModel>(nullptr);
        TradeManager::instance().boSymbolRet = true;
    }
    ~MarketWatch()
    {
        vm->clear();
        symbolMap().clear();
        TradeManager::instance().clear();
        TradeSymbolStorageV2Manager::instance().reset();
    }
    void build() { vm->_parseNetworkData(demoDocument(symbols), symbols); }

    std::vector<mds::SymbolPtr> symbols;
    std::unique_ptr<TradeListViewModel> vm;
};

} // namespace

// A decoded quote reaching its row: look-up in symbolMap, update, and every text the row shows.
static void BM_QuoteToRowModel(benchmark::State &state)
{
    MarketWatch watch(int(state.range(0)));
    watch.build();
    const auto quotes = bench_demo::steppingQuotes(watch.symbols);
    std::size_t i = 0;
    int side = 0;
    for (auto _ : state) {
        watch.vm->onMarketData(quotes[side][i]);
        if (++i == quotes[side].size()) {
            i = 0;
            side ^= 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Formats are made once per count of decimals, never per quote.
    state.counters["formats"] = DecimalFormats::instance().size();
}
BENCHMARK(BM_QuoteToRowModel)->Arg(500)->Unit(benchmark::kMicrosecond);

// As BM_QuoteToRowModel with the shown sections' rows listed in a list's row model, as the
// market watch has them: each quote marks its row, and a frame every 170 quotes (10,000
// quotes/s at 60 frames/s) takes the marked rows and tells them to a view-less model.
static void BM_QuoteToListedRow(benchmark::State &state)
{
    MarketWatch watch(int(state.range(0)));
    watch.build();
    QuoteFlashClock flashClock;
    MarketWatchRowModel rows(&flashClock);
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    for (const TradeListModelPtr &section : watch.vm->usedTradeList) {
        items.push_back(section);
        items.insert(items.end(), section->symbolModels.begin(), section->symbolModels.end());
    }
    rows.setItems(items);
    const auto quotes = bench_demo::steppingQuotes(watch.symbols);
    constexpr int kQuotesPerFrame = 170;
    std::size_t i = 0;
    int side = 0;
    int inFrame = 0;
    for (auto _ : state) {
        watch.vm->onMarketData(quotes[side][i]);
        if (++inFrame == kQuotesPerFrame) {
            inFrame = 0;
            rows.flush();
        }
        if (++i == quotes[side].size()) {
            i = 0;
            side ^= 1;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rows"] = double(items.size());
    state.counters["rows_told_per_frame"] = rows.flushes() > 0 ? double(rows.rowsTold()) / rows.flushes() : 0;
}
BENCHMARK(BM_QuoteToListedRow)->Arg(500)->Unit(benchmark::kMicrosecond);

// Baseline: the text of one price with the cached format.
static void BM_FormatOnePrice(benchmark::State &state)
{
    const DecimalFormatter &format = DecimalFormats::instance().get(5);
    double price = 1.08412;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format.format(price));
        price += 0.00001;
    }
}
BENCHMARK(BM_FormatOnePrice)->Unit(benchmark::kMicrosecond);

// The sections of a whole symbol list: rows, symbolMap, used and unused sections, favourites,
// the saved order and the section sort.
static void BM_BuildSections(benchmark::State &state)
{
    MarketWatch watch(int(state.range(0)));
    for (auto _ : state)
        watch.build();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildSections)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Baseline: only the row models of the same list.
static void BM_MakeRows(benchmark::State &state)
{
    MarketWatch watch(int(state.range(0)));
    for (auto _ : state) {
        std::vector<SymbolModelPtr> rows;
        rows.reserve(watch.symbols.size());
        for (const mds::SymbolPtr &s : watch.symbols)
            rows.push_back(SymbolModel::fromSym(s));
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_MakeRows)->Arg(5000)->Unit(benchmark::kMillisecond);
