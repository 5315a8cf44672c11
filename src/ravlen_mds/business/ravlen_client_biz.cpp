/*
 * Builds the object graph of one account's service and ties it together. The server kind picks the
 * dispatcher and request API classes; the rest is the same for each kind. Objects are made in
 * dependency order, and links that point back to something built later are set afterwards through
 * setters. The parts hold plain pointers to each other, so their lifetime rests on the member
 * order in the class. stop() ends the service, while clear() empties the parts but keeps them and
 * their links.
 */
#include "ravlen_mds/business/ravlen_client_biz.h"

#include "ravlen_mds/business/account_pools.h"
#include "ravlen_mds/business/mt_basic_biz_handler.h"
#include "ravlen_mds/business/chart/chart_bar_subscribe.h"
#include "ravlen_mds/business/chart/engine/bar_update_engine.h"
#include "ravlen_mds/business/essential_symbol_subscribe.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/business/market_data_service.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/symbol_display_names.h"
#include "ravlen_mds/communication/halvex_client_comm.h"
#include "ravlen_mds/communication/http_requester.h"

namespace mds {

RavlenClientBiz::RavlenClientBiz(BizMsgHandler *appHandler, ClientAppType appType, bool devMode, bool enableL2,
                                 MsgEncryptor *signer, std::shared_ptr<HttpRequester> http, bool accountReady,
                                 int protocol, int quoteThrottleMs, Statistics *statistics,
                                 const QString &serverAddress, const QString &account, const PoolsFactory &makePools)
    : _protocol(protocol), _serverAddress(serverAddress), _account(account), _http(std::move(http))
{
    _marketDataService = std::make_unique<MarketDataService>();
    _symbolDict = std::make_unique<SymbolDict>();
    _barEngine = std::make_unique<BarUpdateEngine>(OHLCPriceMode::b, BarSeriesCache());
    _displayNames = std::make_unique<SymbolDisplayNames>();

    // The pools come before the dispatcher and the API because both take the pointer in their
    // constructors. The factory may return null, which is why later uses of _ams here are guarded.
    _ams = makePools(protocol);

    // Server kind: 4 is MetaTrader 4, below 1 the platform's own server, anything else MetaTrader 5.
    if (protocol == 4)
        _basicBiz = std::make_unique<Mt4BasicBizHandler>(_ams.get(), appHandler, accountReady,
                                                         _marketDataService.get(), quoteThrottleMs, statistics,
                                                         _symbolDict.get());
    else if (protocol < 1)
        _basicBiz = std::make_unique<BasicBizHandler>(_ams.get(), appHandler, accountReady, _marketDataService.get(),
                                                      quoteThrottleMs, statistics, _symbolDict.get());
    else
        _basicBiz = std::make_unique<MTBasicBizHandler>(protocol, _ams.get(), appHandler, accountReady,
                                                        _marketDataService.get(), quoteThrottleMs, statistics,
                                                        _symbolDict.get());
    _basicBiz->setAccount(account);
    _basicBiz->setClientAppType(appType);
    _basicBiz->setEnableL2(enableL2);

    const QString restUrl = QStringLiteral("https://") + serverAddress + QStringLiteral("/rest");
    const QString wsUrl = QStringLiteral("wss://") + serverAddress + QStringLiteral("/ws");
    // The connection takes the dispatcher's pointer, so the dispatcher has to exist by now. It
    // also borrows the requester, which _http keeps alive.
    _comm = std::make_unique<HalvexClientComm>(_http.get(), restUrl, appType != ClientAppType::ravlen7Web, wsUrl,
                                               _basicBiz.get());

    // One API class serves both MetaTrader kinds, whereas the dispatchers above differ between 4
    // and the others.
    if (protocol < 1)
        _api = std::make_unique<HalvexClientAPI>(_ams.get(), _basicBiz.get(), _comm.get(), devMode,
                                                 _marketDataService.get(), signer);
    else
        _api = std::make_unique<MtClientApi>(_ams.get(), _basicBiz.get(), _comm.get(), devMode,
                                             _marketDataService.get(), signer);
    // The dispatcher and the API refer to each other: the API got the dispatcher in its
    // constructor, so the way back can be set no earlier than here.
    _basicBiz->setApi(_api.get());
    _api->setSymDict(_symbolDict.get());

    _symbolSubscribe = std::make_unique<EssentialSymbolSubscribe>(_api.get(), EssentialSymbolDict());
    _basicBiz->setSymbolSubscribe(_symbolSubscribe.get());

    BasicBizHandler *dispatcher = _basicBiz.get();
    BarUpdateEngine *engine = _barEngine.get();
    // The callbacks capture plain pointers. The dispatcher and the engine are declared before
    // _chartBarSubscribe, so they are destroyed after it.
    _chartBarSubscribe = std::make_unique<ChartBarSubscribe>(
        _api.get(), [dispatcher] { return dispatcher->status() == ConnectionStatus::loginDone; },
        [engine](const QString &symbol) { engine->releaseSymbol(symbol); });
    _basicBiz->setChartBarSubscribe(_chartBarSubscribe.get(), _barEngine.get());

    if (_ams) {
        _ams->setSymDict(_symbolDict.get());
        _ams->setApi(_api.get());
        _ams->setMDS(_marketDataService.get());
    }

    // The newest facade takes over the application-wide names, even if an earlier one still
    // exists.
    SymbolDisplayNames::setCurrent(_displayNames.get());
}

RavlenClientBiz::~RavlenClientBiz()
{
    // Runs before the members die, so the global pointer is not left dangling. The comparison
    // spares the names of a newer facade that has taken over in the meantime.
    if (SymbolDisplayNames::current() == _displayNames.get())
        SymbolDisplayNames::setCurrent(nullptr);
}

void RavlenClientBiz::stop()
{
    // The mark comes first, so the dispatcher already counts as stopped while the connection is
    // being closed and the data emptied.
    _basicBiz->setStopped(true);
    _comm->clear();
    clear();
}

// Does not touch the connection; stop() closes that itself. The display names are made current in
// the constructor alone, so a facade that was cleared does not become current again.
void RavlenClientBiz::clear()
{
    _symbolSubscribe->clear();
    _chartBarSubscribe->clear();
    _barEngine->clear();
    _symbolDict->clear();
    _displayNames->clear();
    // A cleared client's names are no one's current names.
    if (SymbolDisplayNames::current() == _displayNames.get())
        SymbolDisplayNames::setCurrent(nullptr);
    if (_ams)
        _ams->reset();
    _marketDataService->clear();
    _basicBiz->clear();
    _api->clear();
}

} // namespace mds
