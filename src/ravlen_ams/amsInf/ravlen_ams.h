#pragma once

#include <ravlen_mds/business/account_pools.h>

namespace ams {

// The account, position and order pools of one service client, for the server kind it
// was made for (0 own server, 4 MetaTrader 4, otherwise MetaTrader 5). Owned by
// RavlenClientBiz; UI thread.
class RavlenAMS final : public mds::AccountPools
{
public:
    explicit RavlenAMS(int protocol) : _protocol(protocol) {}

    int protocol() const { return _protocol; }

    void setSymDict(mds::SymbolDict *dict) override { _symDict = dict; }
    void setApi(mds::HalvexClientAPI *api) override { _api = api; }
    void setMDS(mds::MarketDataService *mds) override { _mds = mds; }
    void reset(bool resetAccount = true, bool disposeAssetDef = true) override;

    mds::SymbolDict *symDict() const { return _symDict; }
    mds::HalvexClientAPI *api() const { return _api; }
    mds::MarketDataService *mds() const { return _mds; }

private:
    int _protocol;
    mds::SymbolDict *_symDict = nullptr;
    mds::HalvexClientAPI *_api = nullptr;
    mds::MarketDataService *_mds = nullptr;
};

} // namespace ams
