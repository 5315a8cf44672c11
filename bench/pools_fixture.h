#pragma once

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/ticket.h>

#include <QString>

#include <memory>
#include <vector>

namespace bench_pools {

// One USD account in the own server's pools, its symbols in a dictionary of their own, and
// what the dispatcher does with a shown quote. The pools benchmarks build their books on it.
struct AccountBook
{
    AccountBook()
    {
        pools.setSymDict(&dict);
        pools.setMDS(nullptr);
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

    // The account "1" in dollars, then one bought position per symbol of 5,000 units, each
    // with ticketsPerPosition tickets of 1,000 alternately bought and sold, opened step apart
    // from openPrice; refRate is the opening conversion rate of all of them.
    void open(const std::vector<mds::SymbolPtr> &symbols, int ticketsPerPosition, double openPrice, double step,
              double refRate)
    {
        mds::AccountInfo info;
        info.login = "1";
        info.setting.settlCurrency = "USD";
        info.setting.marginRates.required = 0.01;
        info.value.balance = 1e6;
        info.value.margins.required = 1e4;
        pools.onAccountInfo(info);

        std::vector<mds::NetPosition> nets;
        std::vector<mds::Ticket> tickets;
        int id = 0;
        for (const mds::SymbolPtr &symbol : symbols) {
            mds::NetPosition np;
            np.account = "1";
            np.symbol = symbol;
            np.symbolCode = symbol->code;
            np.type = mds::NetPositionType::OpenBuy;
            np.qty = 5000;
            np.openAvgPx = openPrice;
            np.openRefPx = refRate;
            nets.push_back(np);
            for (int t = 0; t < ticketsPerPosition; ++t) {
                mds::Ticket ticket;
                ticket.account = "1";
                ticket.tktId = QString::number(id++);
                ticket.symbol = symbol;
                ticket.symbolCode = symbol->code;
                ticket.side = t % 2 ? mds::OrderSide::sell : mds::OrderSide::buy;
                ticket.openPrice = openPrice + step * t;
                ticket.openQty = 1000;
                ticket.openConvRate = refRate;
                tickets.push_back(ticket);
            }
        }
        pools.onNetPosition(nets);
        pools.onTicket(tickets);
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
};

} // namespace bench_pools
