#include "pools_fixture.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

namespace {

constexpr int kCurrencies = 50;
constexpr int kPositions = 300;
constexpr int kTicketsPerPosition = 5;

// One USD account holding 300 positions of 5 tickets each. Their term currencies are 50
// (T00 ... T49), each converted through its USD pair, so a quote of a USD pair re-values the
// 6 positions that convert through it, and a quote of a traded symbol its own position.
struct Book : bench_pools::AccountBook
{
    Book()
    {
        for (int c = 0; c < kCurrencies; ++c)
            add(QStringLiteral("USD/T%1").arg(c, 2, 10, QLatin1Char('0')), "USD",
                QStringLiteral("T%1").arg(c, 2, 10, QLatin1Char('0')), 100 + c, 100.1 + c);
        for (int p = 0; p < kPositions; ++p)
            traded.push_back(add(QStringLiteral("B%1/T%2").arg(p, 3, 10, QLatin1Char('0')).arg(p % kCurrencies, 2, 10,
                                                                                             QLatin1Char('0')),
                                 QStringLiteral("B%1").arg(p, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("T%1").arg(p % kCurrencies, 2, 10, QLatin1Char('0')), 50, 50.02));
        open(traded, kTicketsPerPosition, 49.9, 0.01, 100);
    }

    std::vector<mds::SymbolPtr> traded;
};

Book &book()
{
    static Book instance;
    return instance;
}

// A quote of a USD pair: 6 positions (30 tickets) re-valued, the account recomputed once (a
// quote only marks the account; it is summed when read, and these read it after every quote).
void BM_PoolsQuoteConversionPair(benchmark::State &state)
{
    Book &b = book();
    const mds::SymbolPtr pair = b.dict.findSymByName(QStringLiteral("USD/T07"));
    double move = 0.01;
    for (auto _ : state) {
        b.quote(pair, move);
        benchmark::DoNotOptimize(b.pools.accountPool().getAccount(QStringLiteral("1")));
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteConversionPair)->Repetitions(9)->ReportAggregatesOnly(true);

// A quote of a traded symbol: its position (5 tickets) re-valued, the account recomputed once.
void BM_PoolsQuoteTradedSymbol(benchmark::State &state)
{
    Book &b = book();
    double move = 0.01;
    for (auto _ : state) {
        b.quote(b.traded[123], move);
        benchmark::DoNotOptimize(b.pools.accountPool().getAccount(QStringLiteral("1")));
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteTradedSymbol)->Repetitions(9)->ReportAggregatesOnly(true);

// Baseline: the same quote with the account recomputed after every re-valued position.
void BM_PoolsQuoteConversionPairPerPositionBaseline(benchmark::State &state)
{
    Book &b = book();
    const mds::SymbolPtr pair = b.dict.findSymByName(QStringLiteral("USD/T07"));
    ams::PositionPool &pool = b.pools.positionPool();
    double move = 0.01;
    for (auto _ : state) {
        pair->updateBidAsk(pair->bid + move, pair->ask + move);
        move = -move;
        for (const auto &position : *pool.accountPositions("1")) {
            if (position->symbol == pair)
                position->onQuote(pair->bid, pair->ask);
            else if (position->conversionSymbol == pair && position->symbol)
                position->onQuote(position->symbol->bid, position->symbol->ask);
            else
                continue;
            pool.updatePositionToAccount(*position);
        }
    }
}
BENCHMARK(BM_PoolsQuoteConversionPairPerPositionBaseline)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
