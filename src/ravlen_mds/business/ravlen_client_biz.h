#pragma once

#include "ravlen_mds/business/client_app_type.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace mds {

class AccountPools;
class BarUpdateEngine;
class BasicBizHandler;
class BizMsgHandler;
class ChartBarSubscribe;
class EssentialSymbolSubscribe;
class HalvexClientAPI;
class HalvexClientComm;
class HttpRequester;
class MarketDataService;
class MsgEncryptor;
class SymbolDict;
class SymbolDisplayNames;
struct Statistics;

// The trading service of one signed-in account on one server address: builds and wires
// the market data service, symbols, bar engine, display names, pools, dispatcher,
// connection, request API and subscriptions for the server kind. Owned by
// BusinessManager; UI thread. A stopped facade is never reused.
class RavlenClientBiz final : public QObject
{
    Q_OBJECT
public:
    // The pools come from the caller, built for the same server kind: the pools library
    // sits above this one.
    using PoolsFactory = std::function<std::unique_ptr<AccountPools>(int protocol)>;

    RavlenClientBiz(BizMsgHandler *appHandler, ClientAppType appType, bool devMode, bool enableL2,
                    MsgEncryptor *signer, std::shared_ptr<HttpRequester> http, bool accountReady, int protocol,
                    int quoteThrottleMs, Statistics *statistics, const QString &serverAddress,
                    const QString &account, const PoolsFactory &makePools);
    ~RavlenClientBiz() override;

    MarketDataService *marketDataService() const { return _marketDataService.get(); }
    HalvexClientAPI *api() const { return _api.get(); }
    AccountPools *ams() const { return _ams.get(); }
    BasicBizHandler *basicBiz() const { return _basicBiz.get(); }
    SymbolDict *symbolDict() const { return _symbolDict.get(); }
    EssentialSymbolSubscribe *symbolSubscribe() const { return _symbolSubscribe.get(); }
    ChartBarSubscribe *chartBarSubscribe() const { return _chartBarSubscribe.get(); }
    BarUpdateEngine *barEngine() const { return _barEngine.get(); }
    SymbolDisplayNames *displayNames() const { return _displayNames.get(); }
    HalvexClientComm *comm() const { return _comm.get(); }

    int protocol() const { return _protocol; }
    const QString &account() const { return _account; }
    const QString &serverAddress() const { return _serverAddress; }

    // Marks the dispatcher stopped, closes the connection, then clear().
    void stop();
    void clear();

private:
    int _protocol;
    QString _serverAddress;
    QString _account;
    std::shared_ptr<HttpRequester> _http;
    // Declaration order is destruction order in reverse: users of an object die first.
    std::unique_ptr<MarketDataService> _marketDataService;
    std::unique_ptr<SymbolDict> _symbolDict;
    std::unique_ptr<BarUpdateEngine> _barEngine;
    std::unique_ptr<SymbolDisplayNames> _displayNames;
    std::unique_ptr<AccountPools> _ams;
    std::unique_ptr<BasicBizHandler> _basicBiz;
    std::unique_ptr<HalvexClientComm> _comm;
    std::unique_ptr<HalvexClientAPI> _api;
    std::unique_ptr<EssentialSymbolSubscribe> _symbolSubscribe;
    std::unique_ptr<ChartBarSubscribe> _chartBarSubscribe;
};

} // namespace mds
