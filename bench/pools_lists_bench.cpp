/*
 * Times the loading of an account's complete ticket and net-position lists into empty pools,
 * ending with a read of the account's figures. The input is built once per benchmark and only read
 * afterwards, while each iteration gets a new book, so no pass finds records left by the one
 * before. Building and discarding that book happen with the clock paused. A second benchmark loads
 * the tickets alone, so the gap between the two figures is roughly what the position list adds.
 */
#include "pools_fixture.h"
#include "smoke_run.h"

#include <benchmark/benchmark.h>

#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/ticket.h>

#include <QString>

#include <memory>
#include <vector>

namespace {

// A manager's book: one USD account with n positions, one per symbol, and n tickets, one per
// position, as the sign-in receives them: the full ticket list, then the full net-position list.
struct Lists
{
    explicit Lists(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Zero-padded to five digits: i = 7 gives B00007, traded as B00007/USD.
            const QString base = QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0'));
            auto s = std::make_shared<mds::Symbol>();
            s->index = i;
            s->code = base + QStringLiteral("/USD");
            s->baseCcy = base;
            s->termCcy = QStringLiteral("USD");
            s->secType = mds::SecurityType::FOR;
            s->bid = 1.2;
            s->ask = 1.2002;
            symbols.push_back(s);

            mds::NetPosition np;
            np.account = QStringLiteral("1");
            np.symbol = s;
            np.symbolCode = s->code;
            // Sides follow i separately for positions and tickets: i = 0 is a sold position with a
            // bought ticket, i = 1 a bought position with a sold one.
            np.type = i % 3 ? mds::NetPositionType::OpenBuy : mds::NetPositionType::OpenSell;
            np.qty = 5000;
            np.openAvgPx = 1.19;
            // The term currency is the account's own dollar, so the conversion rate is 1 here and
            // on the ticket.
            np.openRefPx = 1;
            nets.push_back(np);

            mds::Ticket t;
            t.account = QStringLiteral("1");
            t.tktId = QString::number(100000 + i);
            t.symbol = s;
            t.symbolCode = s->code;
            t.side = i % 2 ? mds::OrderSide::sell : mds::OrderSide::buy;
            t.openPrice = 1.19;
            t.openQty = 1000;
            t.openConvRate = 1;
            tickets.push_back(t);
        }
    }
    std::vector<mds::SymbolPtr> symbols;
    std::vector<mds::NetPosition> nets;
    std::vector<mds::Ticket> tickets;
};

struct Fresh : bench_pools::AccountBook
{
    explicit Fresh(const Lists &lists)
    {
        // The dictionary starts empty and the symbols go in by ascending index, so each index
        // equals the dictionary's length when its symbol is added, as in AccountBook::add.
        for (const mds::SymbolPtr &s : lists.symbols)
            dict._add(s);
        mds::AccountInfo info;
        info.login = QStringLiteral("1");
        info.setting.settlCurrency = QStringLiteral("USD");
        info.setting.marginRates.required = 0.01;
        info.value.balance = 1e6;
        pools.onAccountInfo(info);
    }
};

// Both full lists applied on the UI thread, in a fresh pool each time, through to the account's
// figures (target: 10,000 positions with 10,000 tickets under 200 ms).
void BM_PoolsFullTicketAndPositionLists(benchmark::State &state)
{
    const Lists lists(bench_smoke::sized(int(state.range(0)), 1000));
    state.counters["positions"] = double(lists.nets.size());
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Fresh>(lists);
        state.ResumeTiming();
        book->pools.onTicket(lists.tickets, true);
        book->pools.onNetPosition(lists.nets, true);
        benchmark::DoNotOptimize(book->pools.getAccountInfo(QStringLiteral("1")));
        state.PauseTiming();
        // Each position has its own symbol, so n must come out; a dropped or merged one fails the
        // run.
        if (book->pools.positionPool().getAllPositions().size() != lists.nets.size())
            state.SkipWithError("positions missing");
        // Destroyed here while the clock is stopped; left to the end of the scope, the teardown
        // would be timed.
        book.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PoolsFullTicketAndPositionLists)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the ticket list alone, which was already applied ticket by ticket.
void BM_PoolsFullTicketListAlone(benchmark::State &state)
{
    const Lists lists(bench_smoke::sized(int(state.range(0)), 1000));
    // Counts the positions in the input, which equals the ticket count; none are applied here.
    state.counters["positions"] = double(lists.nets.size());
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Fresh>(lists);
        state.ResumeTiming();
        book->pools.onTicket(lists.tickets, true);
        benchmark::DoNotOptimize(book->pools.getAccountInfo(QStringLiteral("1")));
        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PoolsFullTicketListAlone)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
