#include <benchmark/benchmark.h>

#include "gui_app.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/trade_detail_data_manager.h"
#include "business/place_orders/trade_detail_data_model.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>

#include <array>
#include <memory>
#include <vector>

// The order ticket's live state as quotes reach it: a quote of the ticket's own symbol (target:
// under 20 us of UI time) beside its floor, the price model's own update; and the quotes of 500
// other symbols that every open ticket hears too (target: under 1 us each) beside theirs, a
// comparison of the names. Direct calls: the bus's delivery is the same for every listener.

namespace {

mds::SymbolPtr benchSymbol(const QString &code)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = code;
    symbol->priceDecimals = 5;
    symbol->pip = 4;
    symbol->lotSize = 100000;
    return symbol;
}

std::array<mds::MarketData, 4> ownQuotes(const mds::SymbolPtr &symbol)
{
    std::array<mds::MarketData, 4> quotes;
    const std::array<int, 4> ticks{1, 3, 2, 0};
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        quotes[i].symbol = symbol;
        quotes[i].bids.push_back({1.08410 + ticks[i] * 0.00001, 1, {}});
        quotes[i].asks.push_back({1.08424 + ticks[i] * 0.00001, 1, {}});
    }
    return quotes;
}

std::vector<mds::MarketData> otherQuotes()
{
    std::vector<mds::MarketData> quotes(500);
    for (std::size_t i = 0; i < quotes.size(); ++i) {
        quotes[i].symbol = benchSymbol(QStringLiteral("SYM%1/USD").arg(i));
        quotes[i].bids.push_back({1.0 + i * 0.001, 1, {}});
        quotes[i].asks.push_back({1.0002 + i * 0.001, 1, {}});
    }
    return quotes;
}

// A ticket on EUR/USD whose state holds the pane's price model, as after a symbol list.
struct OpenTicket {
    mds::SymbolPtr symbol = benchSymbol(QStringLiteral("EUR/USD"));
    TradeDetailDataManager ticket{QStringLiteral("EUR/USD")};
    TradeDetailDataModel *state = nullptr;

    OpenTicket()
    {
        state = ticket.tradeDetailDataModel();
        state->onSymbolDataUpdated({symbol});
    }
    ~OpenTicket() { ticket.clear(); }
};

void BM_TicketStateOwnSymbolQuote(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no application");
        return;
    }
    OpenTicket open;
    const auto quotes = ownQuotes(open.symbol);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(open.state->onMarketDataUpdated(quotes[i++ & 3]));
}
BENCHMARK(BM_TicketStateOwnSymbolQuote);

// Floor: the pane's price model taking the same quotes without the state around it.
void BM_TicketStateOwnSymbolQuoteFloor(benchmark::State &state)
{
    const mds::SymbolPtr symbol = benchSymbol(QStringLiteral("EUR/USD"));
    auto model = SymbolModel::fromSym(symbol);
    const auto quotes = ownQuotes(symbol);
    std::size_t i = 0;
    for (auto _ : state) {
        model->applyQuote(quotes[i++ & 3]);
        benchmark::DoNotOptimize(model->ask());
    }
}
BENCHMARK(BM_TicketStateOwnSymbolQuoteFloor);

void BM_TicketStateOtherSymbolQuote(benchmark::State &state)
{
    if (!bench_gui::ensureGuiApplication()) {
        state.SkipWithError("no application");
        return;
    }
    OpenTicket open;
    const std::vector<mds::MarketData> quotes = otherQuotes();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(open.state->onMarketDataUpdated(quotes[i]));
        i = i + 1 == quotes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_TicketStateOtherSymbolQuote);

// Floor: telling the quote's symbol from the ticket's.
void BM_TicketStateOtherSymbolQuoteFloor(benchmark::State &state)
{
    const QString mine = QStringLiteral("EUR/USD");
    const std::vector<mds::MarketData> quotes = otherQuotes();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quotes[i].symbol->code == mine);
        i = i + 1 == quotes.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_TicketStateOtherSymbolQuoteFloor);

} // namespace
