#pragma once

#include "simserver/demo_market.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/symbol.h>

#include <array>
#include <cmath>

#include <memory>
#include <vector>

namespace bench_demo {

// The demo market's catalogue as the service holds it after the symbol list.
inline std::vector<mds::SymbolPtr> demoSymbols(int count)
{
    simserver::DemoMarketConfig config;
    config.symbols = count;
    std::vector<mds::SymbolPtr> symbols;
    qint64 index = 0;
    for (const simserver::DemoSymbol &d : simserver::DemoMarket::makeSymbols(config)) {
        auto s = std::make_shared<mds::Symbol>();
        s->index = index++;
        s->code = d.code;
        s->secType = mds::SecurityType(d.secType);
        s->secSubType = d.secSubType;
        s->symbolGroup = d.group;
        s->baseCcy = d.base;
        s->termCcy = d.term;
        s->priceDecimals = d.dec;
        s->pip = d.pip;
        s->bid = d.mid;
        s->ask = d.mid + d.spread;
        s->prevClose = d.prevClose;
        s->lotSize = d.contract;
        symbols.push_back(s);
    }
    return symbols;
}

// Level-1 quotes of each symbol, two sets: up 3 ticks and down 2 ticks from the symbol's prices,
// so that feeding them in turn changes every price every time.
inline std::array<std::vector<mds::MarketData>, 2> steppingQuotes(const std::vector<mds::SymbolPtr> &symbols)
{
    std::array<std::vector<mds::MarketData>, 2> quotes;
    for (int side = 0; side < 2; ++side) {
        for (const mds::SymbolPtr &s : symbols) {
            mds::MarketData q;
            q.type = mds::MarketDataType::L1;
            q.symbol = s;
            const double step = (side == 0 ? 3 : -2) * std::pow(10.0, -s->priceDecimals);
            q.bids = {{s->bid + step, 0, {}}};
            q.asks = {{s->ask + step, 0, {}}};
            q.dayHigh = s->ask * 1.01;
            q.dayLow = s->bid * 0.99;
            q.dayOpen = s->bid;
            q.dayClose = s->bid + step;
            quotes[size_t(side)].push_back(std::move(q));
        }
    }
    return quotes;
}

} // namespace bench_demo
