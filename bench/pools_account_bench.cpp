#include <benchmark/benchmark.h>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>

#include <QString>

#include <memory>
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
struct YenBook
{
    YenBook()
    {
        pools.setSymDict(&dict);
        pools.setMDS(nullptr);
        usdJpy = add(QStringLiteral("USD/JPY"), QStringLiteral("USD"), QStringLiteral("JPY"), 150.10, 150.12);
        for (int p = 0; p < kPositions; ++p)
            traded.push_back(add(QStringLiteral("B") + padded(p) + QStringLiteral("/JPY"), QStringLiteral("B") + padded(p),
                                 QStringLiteral("JPY"), 5000, 5002));

        mds::AccountInfo info;
        info.login = "1";
        info.setting.settlCurrency = "USD";
        info.setting.marginRates.required = 0.01;
        info.value.balance = 1e6;
        info.value.margins.required = 1e4;
        pools.onAccountInfo(info);

        std::vector<mds::NetPosition> nets;
        std::vector<mds::Ticket> tickets;
        for (int p = 0; p < kPositions; ++p) {
            mds::NetPosition np;
            np.account = "1";
            np.symbol = traded[size_t(p)];
            np.symbolCode = np.symbol->code;
            np.type = mds::NetPositionType::OpenBuy;
            np.qty = 5000;
            np.openAvgPx = 4990;
            np.openRefPx = 150;
            nets.push_back(np);
            for (int t = 0; t < kTicketsPerPosition; ++t) {
                mds::Ticket ticket;
                ticket.account = "1";
                ticket.tktId = QString::number(p * kTicketsPerPosition + t);
                ticket.symbol = np.symbol;
                ticket.symbolCode = np.symbolCode;
                ticket.side = t % 2 ? mds::OrderSide::sell : mds::OrderSide::buy;
                ticket.openPrice = 4990 + t;
                ticket.openQty = 1000;
                ticket.openConvRate = 150;
                tickets.push_back(ticket);
            }
        }
        pools.onNetPosition(nets);
        pools.onTicket(tickets);
    }

    mds::SymbolPtr add(const QString &code, const QString &base, const QString &term, double bid, double ask)
    {
        auto s = std::make_shared<mds::Symbol>();
        s->index = dict.length();
        s->code = code;
        s->baseCcy = base;
        s->termCcy = term;
        s->secType = mds::SecurityType::FOR;
        s->bid = bid;
        s->ask = ask;
        dict._add(s);
        return s;
    }

    // What the dispatcher does with one shown quote: the symbol's prices, then the pools.
    void quote(const mds::SymbolPtr &symbol, double move)
    {
        symbol->updateBidAsk(symbol->bid + move, symbol->ask + move);
        mds::MarketData md;
        md.symbol = symbol;
        pools.onMarketData(md);
    }

    mds::SymbolDict dict;
    ams::RavlenAMS pools{0};
    mds::SymbolPtr usdJpy;
    std::vector<mds::SymbolPtr> traded;
};

YenBook &yenBook()
{
    static YenBook instance;
    return instance;
}

// One USD/JPY quote: all 300 positions and 1,500 tickets re-valued in the account's currency,
// the account recomputed once (target: median under 10 us).
void BM_PoolsQuoteRevaluesAll300Positions(benchmark::State &state)
{
    YenBook &b = yenBook();
    double move = 0.01;
    for (auto _ : state) {
        b.quote(b.usdJpy, move);
        move = -move;
    }
    const ams::Position *first = b.pools.positionPool().accountPositions("1")->front().get();
    if (first->tickets.size() != size_t(kTicketsPerPosition) || first->floatingPL == 0)
        state.SkipWithError("the positions were not valued");
}
BENCHMARK(BM_PoolsQuoteRevaluesAll300Positions)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline for the above: the same quote with every position's conversion looked up by pair
// names again, as it was before conversions were resolved once per symbol list (the symbol
// dictionary is handed over again, which makes every resolved conversion out of date).
void BM_PoolsQuoteRevaluesAll300PositionsResolvingEachTime(benchmark::State &state)
{
    YenBook &b = yenBook();
    double move = 0.01;
    for (auto _ : state) {
        b.pools.accountPool().setSymDict(&b.dict);
        b.quote(b.usdJpy, move);
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteRevaluesAll300PositionsResolvingEachTime)->Repetitions(5)->ReportAggregatesOnly(true);

// One quote of a traded symbol in the same account: its position (5 tickets) re-valued, the
// account recomputed once; the other 299 positions are not looked at.
void BM_PoolsQuoteOneOf300Positions(benchmark::State &state)
{
    YenBook &b = yenBook();
    double move = 1;
    for (auto _ : state) {
        b.quote(b.traded[123], move);
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteOneOf300Positions)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
