#pragma once

#include "ravlen_mds/business/basic_biz_handler.h"

namespace mds {

// MetaTrader 5 bridge dispatcher; mtVer is the server kind it was made for.
class MTBasicBizHandler : public BasicBizHandler
{
public:
    MTBasicBizHandler(int mtVer, AccountPools *ams, BizMsgHandler *appHandler, bool accountReady,
                      MarketDataService *mds, int quoteThrottleMs, Statistics *statistics, SymbolDict *symbolDict)
        : BasicBizHandler(ams, appHandler, accountReady, mds, quoteThrottleMs, statistics, symbolDict), _mtVer(mtVer)
    {
    }
    int mtVer() const override { return _mtVer; }

private:
    int _mtVer;
};

// MetaTrader 4 bridge dispatcher.
class Mt4BasicBizHandler final : public MTBasicBizHandler
{
public:
    Mt4BasicBizHandler(AccountPools *ams, BizMsgHandler *appHandler, bool accountReady, MarketDataService *mds,
                       int quoteThrottleMs, Statistics *statistics, SymbolDict *symbolDict)
        : MTBasicBizHandler(4, ams, appHandler, accountReady, mds, quoteThrottleMs, statistics, symbolDict)
    {
    }
};

} // namespace mds
