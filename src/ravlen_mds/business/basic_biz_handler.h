#pragma once

#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/client_app_type.h"
#include "ravlen_mds/business/connection_status.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace mds {

class AccountPools;
class BizMsgHandler;
class BarUpdateEngine;
class ChartBarSubscribe;
class EssentialSymbolSubscribe;
class HalvexClientAPI;
class MarketDataService;
struct FundingRateItem;
struct MarketData;
class SymbolDict;
struct HalvexErrInfo;
struct Statistics;

// Dispatches every server message of one service client by type to the pools and the
// application handler. Owned by RavlenClientBiz; UI thread. The MetaTrader variants
// subclass it.
class BasicBizHandler
{
public:
    BasicBizHandler(AccountPools *ams, BizMsgHandler *appHandler, bool accountReady, MarketDataService *mds,
                    int quoteThrottleMs, Statistics *statistics, SymbolDict *symbolDict);
    virtual ~BasicBizHandler() = default;

    // 0 for the platform's own server, else the MetaTrader version.
    virtual int mtVer() const { return 0; }

    void setAccount(const QString &account) { _account = account; }
    const QString &account() const { return _account; }
    void setClientAppType(ClientAppType type) { _clientAppType = type; }
    ClientAppType clientAppType() const { return _clientAppType; }
    void setEnableL2(bool enable) { _enableL2 = enable; }
    bool enableL2() const { return _enableL2; }

    void setApi(HalvexClientAPI *api) { _api = api; }
    HalvexClientAPI *api() const { return _api; }
    Statistics *statistics() const { return _statistics; }

    // Cleared by the network watch while the network is gone; the connection sends and
    // redials only while it is set and the service is not stopped.
    bool networkUp() const { return _networkUp; }
    void setNetworkUp(bool up) { _networkUp = up; }

    // --- what the connection and the request API call ---
    // A status change of the socket: sends the socket login on connected, keeps the
    // status the application sees and reports it.
    virtual void onWebsocketStatus(ConnectionStatus previous, ConnectionStatus current, const QString &reason);
    // One complete server message text from the socket. Throws std::exception when the text
    // is no JSON object: the connection then drops and journals that frame.
    virtual void onWebsocketData(const QString &text);
    // The error handling of a refused request (forced logout, re-login, notices).
    virtual void dealWithErrInfo(const HalvexErrInfo &error, const Json &context, std::optional<bool> importCert,
                                 const QString &kind);
    void onWsLogout(ConnectionStatus status = ConnectionStatus::loginOut);
    void updateInitSeq(LoginInitSequences step);
    bool initSeqDone() const { return _initSeqDone; }
    void setInitSeqDone(bool done) { _initSeqDone = done; }
    bool symListNeeded() const { return _symListNeeded; }
    void setSymListNeeded(bool needed) { _symListNeeded = needed; }
    void setSymbolSubscribe(EssentialSymbolSubscribe *subscribe) { _symbolSubscribe = subscribe; }
    void setChartBarSubscribe(ChartBarSubscribe *subscribe, BarUpdateEngine *engine)
    {
        _chartBarSubscribe = subscribe;
        _barEngine = engine;
    }

    // After stop every inbound message, quote delivery and connect event is a no-op.
    bool stopped() const { return _stopped; }
    void setStopped(bool stopped) { _stopped = stopped; }

    ConnectionStatus status() const { return _status; }
    void setStatus(ConnectionStatus status) { _status = status; }
    bool accountReady() const { return _accountReady; }
    void setAccountReady(bool ready) { _accountReady = ready; }
    int quoteThrottleMs() const { return _quoteThrottleMs; }

    BizMsgHandler *appHandler() const { return _appHandler; }
    AccountPools *ams() const { return _ams; }

    virtual void clear();

    // --- execution, reject and error messages; account, history and corporate-action messages;
    //     certificate rejects and forced logout (basic_biz_handler_trade.cpp) ---
    // (end of trade-message section)

    // --- quote and depth delivery (basic_biz_handler_quotes.cpp); account, history and
    //     corporate-action messages (basic_biz_handler_account.cpp) ---
    // "Q" and "MD" as the dispatch table hands them over.
    void _onQuoteMsg(const Json &message);
    void _onDepthMsg(const Json &message);
    void _onMarketData(const MarketData &data, bool fromQmd = false);
    void _onCorpActionSchedReq(const Json &message);
    void _onCorpActionSplit(const Json &message);
    std::vector<FundingRateItem> applyFundingRateMsg(const Json &message);
    void _onTradeHisReq(const Json &message);
    void _onDepoWthd(const Json &message);
    void _onUpdateAcctInfo(const Json &message);
    // (end of quote and account section)

protected:
    // The dispatch of one decoded message by its "MT". Here only the socket login reply;
    // the full dispatcher overrides it.
    virtual void dispatch(const Json &message);
    void onWsLogin(const Json &message);
    // One socket login per dial and token.
    bool claimWsLogin();

    AccountPools *_ams;
    BizMsgHandler *_appHandler;
    bool _accountReady;
    MarketDataService *_mds;
    int _quoteThrottleMs;
    Statistics *_statistics;
    SymbolDict *_symbolDict;
    QString _account;
    ClientAppType _clientAppType = ClientAppType::na;
    bool _enableL2 = true;
    HalvexClientAPI *_api = nullptr;
    EssentialSymbolSubscribe *_symbolSubscribe = nullptr;
    ChartBarSubscribe *_chartBarSubscribe = nullptr;
    BarUpdateEngine *_barEngine = nullptr;
    bool _stopped = false;
    ConnectionStatus _status = ConnectionStatus::disconnected;
    bool _networkUp = true;
    bool _initSeqDone = false;
    bool _symListNeeded = false;
    QString _wsLoginKey;
};

} // namespace mds
