#pragma once

#include "ravlen_mds/business/biz_msg_handler.h"

namespace mds {

class HalvexClientAPI;
class MarketDataService;
class SymbolDict;

// What the service core needs of the account, position and order pools. The pools
// library implements it (RavlenAMS); the service core never names that class, which keeps
// the libraries' dependencies one way.
class AccountPools : public BizMsgHandler
{
public:
    virtual void setSymDict(SymbolDict *dict) = 0;
    virtual void setApi(HalvexClientAPI *api) = 0;
    virtual void setMDS(MarketDataService *mds) = 0;
    virtual void reset(bool resetAccount = true, bool disposeAssetDef = true) = 0;
};

} // namespace mds
