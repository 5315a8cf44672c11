#pragma once

#include "simserver/demo_market.h"

#include <ravlen_mds/business/symbol.h>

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

} // namespace bench_demo
