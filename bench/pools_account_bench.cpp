#include "pools_fixture.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <vector>

namespace {

constexpr int kPositions = 300;
constexpr int kTicketsPerPosition = 5;

QString padded(int n)
{
    return QString::number(n).rightJustified(3, QLatin1Char('0'));
}

// One USD account holding 300 positions of 5 tickets each, every one in a symbol quoted in
// yen (B000/JPY ... B299/JPY), so each converts through USD/JPY: a quote of USD/JPY re-values
// all 300 positions and their 1,500 tickets, and recomputes the account once.
struct YenBook : bench_pools::AccountBook
{
    explicit YenBook(int positions = kPositions)
    {
        usdJpy = add(QStringLiteral("USD/JPY"), QStringLiteral("USD"), QStringLiteral("JPY"), 150.10, 150.12);
        for (int p = 0; p < positions; ++p)
            traded.push_back(add(QStringLiteral("B") + padded(p) + QStringLiteral("/JPY"), QStringLiteral("B") + padded(p),
                                 QStringLiteral("JPY"), 5000, 5002));
        open(traded, kTicketsPerPosition, 4990, 1, 150);
    }

    mds::SymbolPtr usdJpy;
    std::vector<mds::SymbolPtr> traded;
};

YenBook &yenBook()
{
    static YenBook instance;
    return instance;
}

// One USD/JPY quote: all 300 positions and 1,500 tickets re-valued in the account's currency,
// the account recomputed once (target: median under 10 us). A quote only marks the account;
// each bench here reads it through the pool after every quote, as a screen reading the account
// after each quote would, so the account's sums are in every figure.
void BM_PoolsQuoteRevaluesAll300Positions(benchmark::State &state)
{
    YenBook &b = yenBook();
    double move = 0.01;
    for (auto _ : state) {
        b.quote(b.usdJpy, move);
        benchmark::DoNotOptimize(b.pools.accountPool().getAccount(QStringLiteral("1")));
        move = -move;
    }
    const ams::Position *first = b.pools.positionPool().accountPositions("1")->front().get();
    if (first->tickets.size() != size_t(kTicketsPerPosition) || first->floatingPL == 0)
        state.SkipWithError("the positions were not valued");
}
BENCHMARK(BM_PoolsQuoteRevaluesAll300Positions)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline for the above: the same quote with every position's conversion looked up by pair
// names again, as it was before conversions were resolved once per symbol list (the symbol
// dictionary is handed over again, which makes every resolved conversion out of date, and with
// them the index of which positions a quote re-values and the conversions they share).
void BM_PoolsQuoteRevaluesAll300PositionsResolvingEachTime(benchmark::State &state)
{
    YenBook &b = yenBook();
    double move = 0.01;
    for (auto _ : state) {
        b.pools.accountPool().setSymDict(&b.dict);
        b.quote(b.usdJpy, move);
        benchmark::DoNotOptimize(b.pools.accountPool().getAccount(QStringLiteral("1")));
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteRevaluesAll300PositionsResolvingEachTime)->Repetitions(5)->ReportAggregatesOnly(true);

// The 300-position quote over a book of 6 positions (30 tickets), whose records all stay in the first
// level cache between quotes. Its time per position (its whole time, the fixed cost of a quote
// and an account read included, over 6) against the 300-position book's tells whether the
// re-valuation waits on the memory it walks or on its own arithmetic: where the small book is
// no faster per position, laying the records out differently will not move the larger figure.
void BM_PoolsQuoteRevaluesAll6Positions(benchmark::State &state)
{
    static YenBook b(6);
    double move = 0.01;
    for (auto _ : state) {
        b.quote(b.usdJpy, move);
        benchmark::DoNotOptimize(b.pools.accountPool().getAccount(QStringLiteral("1")));
        move = -move;
    }
    if (b.pools.positionPool().accountPositions("1")->front()->floatingPL == 0)
        state.SkipWithError("the positions were not valued");
}
BENCHMARK(BM_PoolsQuoteRevaluesAll6Positions)->Repetitions(5)->ReportAggregatesOnly(true);

// One quote of a traded symbol in the same account: its position (5 tickets) re-valued, the
// account recomputed once; the other 299 positions are not looked at.
void BM_PoolsQuoteOneOf300Positions(benchmark::State &state)
{
    YenBook &b = yenBook();
    double move = 1;
    for (auto _ : state) {
        b.quote(b.traded[123], move);
        benchmark::DoNotOptimize(b.pools.accountPool().getAccount(QStringLiteral("1")));
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteOneOf300Positions)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
