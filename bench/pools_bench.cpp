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

constexpr int kCurrencies = 50;
constexpr int kPositions = 300;
constexpr int kTicketsPerPosition = 5;

// One USD account holding 300 positions of 5 tickets each. Their term currencies are 50
// (T00 ... T49), each converted through its USD pair, so a quote of a USD pair re-values the
// 6 positions that convert through it, and a quote of a traded symbol its own position.
struct Book
{
    Book()
    {
        pools.setSymDict(&dict);
        pools.setMDS(nullptr);
        for (int c = 0; c < kCurrencies; ++c)
            add(QStringLiteral("USD/T%1").arg(c, 2, 10, QLatin1Char('0')), "USD",
                QStringLiteral("T%1").arg(c, 2, 10, QLatin1Char('0')), 100 + c, 100.1 + c);
        for (int p = 0; p < kPositions; ++p)
            traded.push_back(add(QStringLiteral("B%1/T%2").arg(p, 3, 10, QLatin1Char('0')).arg(p % kCurrencies, 2, 10,
                                                                                             QLatin1Char('0')),
                                 QStringLiteral("B%1").arg(p, 3, 10, QLatin1Char('0')),
                                 QStringLiteral("T%1").arg(p % kCurrencies, 2, 10, QLatin1Char('0')), 50, 50.02));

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
            np.openAvgPx = 49.9;
            np.openRefPx = 100;
            nets.push_back(np);
            for (int t = 0; t < kTicketsPerPosition; ++t) {
                mds::Ticket ticket;
                ticket.account = "1";
                ticket.tktId = QString::number(p * kTicketsPerPosition + t);
                ticket.symbol = np.symbol;
                ticket.symbolCode = np.symbolCode;
                ticket.side = t % 2 ? mds::OrderSide::sell : mds::OrderSide::buy;
                ticket.openPrice = 49.9 + 0.01 * t;
                ticket.openQty = 1000;
                ticket.openConvRate = 100;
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

    // What the dispatcher does with one shown quote.
    void quote(mds::MarketData &md, double move)
    {
        md.symbol->updateBidAsk(md.symbol->bid + move, md.symbol->ask + move);
        pools.onMarketData(md);
    }

    mds::SymbolDict dict;
    ams::RavlenAMS pools{0};
    std::vector<mds::SymbolPtr> traded;
};

Book &book()
{
    static Book instance;
    return instance;
}

// A quote of a USD pair: 6 positions (30 tickets) re-valued, the account recomputed once.
void BM_PoolsQuoteConversionPair(benchmark::State &state)
{
    Book &b = book();
    mds::MarketData md;
    md.symbol = b.dict.findSymByName(QStringLiteral("USD/T07"));
    double move = 0.01;
    for (auto _ : state) {
        b.quote(md, move);
        move = -move;
    }
}
BENCHMARK(BM_PoolsQuoteConversionPair)->Repetitions(9)->ReportAggregatesOnly(true);

// A quote of a traded symbol: its position (5 tickets) re-valued, the account recomputed once.
void BM_PoolsQuoteTradedSymbol(benchmark::State &state)
{
    Book &b = book();
    mds::MarketData md;
    md.symbol = b.traded[123];
    double move = 0.01;
    for (auto _ : state) {
        b.quote(md, move);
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
