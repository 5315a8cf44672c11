#pragma once

#include "ravlen_ams/amsInf/account_pool.h"
#include "ravlen_ams/amsInf/asset_definition.h"
#include "ravlen_ams/amsInf/order_pool.h"
#include "ravlen_ams/amsInf/position_pool.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace ams {

// The account manager of one signed-in service client: the account, position and order
// pools for the server kind it was made for (0 or below the platform's own server, 4
// MetaTrader 4, any other value MetaTrader 5) and the asset definitions. The dispatcher feeds
// it before the application's handler sees the same data. Owned by RavlenClientBiz; callers
// get copies of orders and tickets and read the live positions and accounts. UI thread.
class RavlenAMS final : public mds::AccountPools
{
public:
    explicit RavlenAMS(int serverKind);
    ~RavlenAMS() override;

    int serverKind() const { return _serverKind; }
    int protocol() const { return _serverKind; }

    // Wiring, done by the owner before any data or order call arrives.
    void setSymDict(mds::SymbolDict *dict) override { _symDict = dict; }
    void setApi(mds::HalvexClientAPI *api) override { _api = api; }
    void setMDS(mds::MarketDataService *mds) override;
    mds::SymbolDict *symDict() const { return _symDict; }
    mds::HalvexClientAPI *api() const { return _api; }
    mds::MarketDataService *mds() const { return _mds; }

    // --- callbacks of the dispatcher ---
    void onMarketData(const mds::MarketData &quote) override;
    void onAccountInfo(const mds::AccountInfo &info, bool isRequest = true) override;
    void onNetPosition(const std::vector<mds::NetPosition> &positions, bool isRequest = true) override;
    void onTicket(const std::vector<mds::Ticket> &tickets, bool isRequest = true) override;
    void onNetTicket(const std::vector<mds::NetTicket> &tickets) override;
    mds::OrderChange onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest = true) override;
    bool onExecutionReport(const mds::ExecutionReport &report) override;
    bool onTicketRestore(const QString &clOrdId) override;
    void mtValueUpdateByTickets() override;

    // --- look-ups ---
    mds::AccountInfo *getAccountInfo(const QString &login) override;
    std::vector<mds::Ticket> getTicketInfo() const override;
    std::optional<std::vector<mds::Ticket>> getAccountTickets(const QString &account) const override;
    std::vector<mds::Order> getAccountOrders(const QString &account) const override;
    // The dictionary's symbol, or a foreign-exchange placeholder of that name.
    mds::SymbolPtr findSymbolByName(const QString &name) const;
    void setShowByLot(bool flag);

    // Sign-out empties everything; switching the books to another account of the same
    // sign-in keeps the accounts and the asset definitions.
    void reset(bool resetAccount = true, bool disposeAssetDef = true) override;

    AccountPool &accountPool() const { return *_accountPool; }
    PositionPool &positionPool() const { return *_positionPool; }
    OrderPool &orderPool() const { return *_orderPool; }
    // Null after a reset that disposed it.
    AssetDefinitionManager *assetDefinitionManager() const { return _assetDefinitionManager.get(); }

private:
    // The account the request API names as signed in, when the pool holds it.
    mds::AccountInfo *currentAccount() const;

    int _serverKind;
    mds::SymbolDict *_symDict = nullptr;
    mds::HalvexClientAPI *_api = nullptr;
    mds::MarketDataService *_mds = nullptr;
    std::unique_ptr<AssetDefinitionManager> _assetDefinitionManager;
    std::unique_ptr<AccountPool> _accountPool;
    std::unique_ptr<PositionPool> _positionPool;
    std::unique_ptr<OrderPool> _orderPool;
};

} // namespace ams
