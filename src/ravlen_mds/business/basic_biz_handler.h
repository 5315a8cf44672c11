#pragma once

#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/client_app_type.h"
#include "ravlen_mds/business/connection_status.h"
#include "ravlen_mds/business/account_info.h"
#include "ravlen_mds/business/corp_action.h"
#include "ravlen_mds/business/funding_rate.h"
#include "ravlen_mds/business/quote_display_feed.h"
#include "ravlen_mds/business/server_info.h"
#include "ravlen_mds/business/symbol_group_dict.h"
#include "ravlen_mds/util/json.h"
#include "ravlen_mds/util/message_log_text.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zelk {
struct QuoteRecord;
}

namespace mds {

class AccountPools;
class BizMsgHandler;
class BarUpdateEngine;
class ChartBarSubscribe;
class EssentialSymbolSubscribe;
class HalvexClientAPI;
class MarketDataService;
class QuoteFreshnessTracker;
struct FundingRateItem;
struct MarketData;
class SymbolDict;
struct HalvexErrInfo;
struct LoginInfo;
struct Statistics;
class Timer;

// Dispatches every server message of one service client by type to the pools and the
// application handler. Owned by RavlenClientBiz; UI thread. The MetaTrader variants
// subclass it.
class BasicBizHandler
{
public:
    BasicBizHandler(AccountPools *ams, BizMsgHandler *appHandler, bool accountReady, MarketDataService *mds,
                    int quoteThrottleMs, Statistics *statistics, SymbolDict *symbolDict);
    virtual ~BasicBizHandler();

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
    // One complete server message text from the socket, acknowledged to the server. Never
    // throws: a message that cannot be handled is logged and still acknowledged.
    virtual void onWebsocketData(const QString &text);
    // sbAck false: a message nested in a batch or a "GZip", which its envelope acknowledges.
    void onWebsocketData(const QString &text, bool sbAck);
    void onWebsocketData(const Json &message, bool sbAck);
    // A binary frame: already decoded, with what the log line shows of it (a short message's
    // text, a long one's length only); none for the types that are not logged (quotes, depth).
    virtual void onWebsocketData(const MessageLogText &shown, const Json &decoded);
    // The same with the message's text, or a null text for none.
    void onWebsocketData(const QString &text, const Json &decoded);
    // A binary session's "Q", decoded without a JSON object; handled and acknowledged exactly as
    // onWebsocketData would handle its message. receivedMs: the clock's time the frame came at,
    // also that of the acknowledgement sent at once.
    virtual void onQuote(const zelk::QuoteRecord &quote, qint64 receivedMs);
    // The error rules every inbound message and every refused REST reply pass through:
    // re-login, forced logout, back-office sign-in, certificate and data-not-ready notices.
    // kind is "wsData" for inbound messages and "restData" for replies; context is then
    // {"request", "response", "reqFrom"}.
    virtual void dealWithErrInfo(const HalvexErrInfo &error, const Json &context, std::optional<bool> importCert,
                                 const QString &kind);
    void onWsLogout(ConnectionStatus status = ConnectionStatus::loginOut);
    void updateInitSeq(LoginInitSequences step);
    const LoginInfo *loginInfo() const;
    // Text form in log lines.
    QString name() const;

    // Sign-in waits for the account reply; the account list re-queries only once it settled.
    bool acctInfoSettled() const { return _acctInfoSettled; }
    void setAcctInfoSettled(bool settled) { _acctInfoSettled = settled; }
    // Quotes and depth are acknowledged only when marked "lastMsg" (the sign-in reply's "LessAck").
    bool lessAck() const { return _lessAck; }
    void setLessAck(bool lessAck) { _lessAck = lessAck; }
    // The date at the server now, as a UTC date at 00:00.
    QDateTime currentServerDate() const;
    // Called by the request APIs when they send a symbol-list request.
    void recordSymbolListRequest();
    const QDateTime &symListRequestDate() const { return _symListRequestDate; }
    virtual std::optional<QString> groupKeyOf(const Symbol &symbol) const;
    const SymbolGroupDict &symbolGroupDict() const { return _symbolGroupDict; }
    bool dailyRefreshPending() const { return _dailyRefreshPending; }
    int dailyRefreshRetries() const { return _dailyRefreshRetries; }
    bool initSeqDone() const { return _initSeqDone; }
    void setInitSeqDone(bool done) { _initSeqDone = done; }
    bool symListNeeded() const { return _symListNeeded; }
    void setSymListNeeded(bool needed) { _symListNeeded = needed; }
    void setSymbolSubscribe(EssentialSymbolSubscribe *subscribe) { _symbolSubscribe = subscribe; }
    // Every quote and depth update is recorded there before display coalescing; the
    // application-wide tracker unless a test gives its own.
    void setQuoteFreshness(QuoteFreshnessTracker *tracker) { _freshness = tracker; }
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
    virtual void _onWsExecRp(const Json &message);
    // Answers the reject's own error block.
    HalvexErrInfo _onWsOrdCxlRej(const Json &message);
    virtual void _onReject(const Json &message, const HalvexErrInfo *error);
    // True when a back-office sign-in handles this token error instead of a re-login.
    bool _checkWhetherToLoginBO();
    bool boLoginInFlight() const { return _boLoginInFlight; }
    // (end of trade-message section)

    // --- quote and depth delivery (basic_biz_handler_quotes.cpp); account, history and
    //     corporate-action messages (basic_biz_handler_account.cpp) ---
    // "Q" and "MD" as the dispatch table hands them over.
    void _onQuoteMsg(const Json &message);
    // A read level-1 quote on its way to the pools, the display feed and the application.
    void _onQuote(const MarketData &quote);
    // The day's values a quote message stands for when it carries none itself: the
    // MetaTrader 4 bridge's are counted from its bids. Called for every "Q", before it is read.
    struct QuoteDay {
        double open = 0, high = 0, low = 0, close = 0;
    };
    virtual std::optional<QuoteDay> _quoteDay(const Json &message);
    void _onDepthMsg(const Json &message);
    void _onMarketData(const MarketData &data, bool fromQmd = false);
    // True: at most one quote per symbol per 30 ms reaches the pools and the screens. A change
    // delivers the held quotes, then starts afresh.
    void configureQuoteDisplay(bool enabled);
    // Drops the held quotes; a delivery in progress notices and drops its quote too.
    void resetQuoteDisplay();
    // A socket drop: the held quotes go out now rather than after the dial.
    void flushQuoteDisplay();
    QuoteDisplayFeed &quoteDisplay();
    void _deliverMarketData(const MarketData &data, bool fromQmd);
    void _onCorpActionSchedReq(const Json &message);
    void _onCorpActionSplit(const Json &message);
    std::vector<FundingRateItem> applyFundingRateMsg(const Json &message);
    void _onTradeHisReq(const Json &message);
    void _onDepoWthd(const Json &message);
    void _onUpdateAcctInfo(const Json &message);
    // Account values of an execution message or a deposit: stored and reported like a pushed account.
    void _applyAcctValAndNotify(const AcctValue &value);
    // The synthetic quote at the post-split prices, or none.
    std::optional<MarketData> _applySplitPostPrice(const Json &message);
    AccountInfo *findAccountInfo(const QString &login);
    // The pricing domains the account may switch to: its own and its linked accounts'.
    QSet<QString> getAvailableDomainsForAccount(const QString &login) const;
    // The text trimmed, without one leading "#".
    static QString normalizeSym(const QString &text);

    // Accounts seen in this sign-in, by login.
    std::map<QString, AccountInfo> accounts;
    // Its offset is handed to every reader of server times.
    ServerInfo serverInfo;
    CorpActionScheduleStore corpActionStore;
    FundingRateStore fundingRateStore;

protected:
    void _onQuoteDisplayed(const MarketData &quote, const BarIngestResultPtr &result);
    std::unique_ptr<QuoteDisplayFeed> _quoteDisplay;  // created on first use
    QSet<QString> _appliedSplitKeys;  // split actions whose bars were restated in this sign-in
    // A quote or depth for a code outside the symbol list is dropped; the first of each code is
    // logged, up to a bound, so a server streaming them cannot fill the log at the quote rate.
    void _dropUnknownSymbol(const Json &message, const char *body);
    QSet<QString> _unknownQuoteCodes;
    // One answer naming an id twice: the last entry of each id is kept (the pools key by it, and
    // the later entry is the newer state); the earlier ones are dropped and counted in a log line.
    template <class Record>
    void _dropRepeatedIds(std::vector<Record> &records, QString Record::*id, const char *answer)
    {
        QHash<QString, std::size_t> last;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (!(records[i].*id).isEmpty())
                last.insert(records[i].*id, i);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const QString &key = records[i].*id;
            if (!key.isEmpty() && last.value(key) != i)
                continue;
            if (kept != i)
                records[kept] = std::move(records[i]);
            ++kept;
        }
        if (kept == records.size())
            return;
        _log(QStringLiteral("%1: %2 entries whose id came again later in the same answer dropped")
                 .arg(QLatin1String(answer), QString::number(records.size() - kept)),
             true);
        records.resize(kept);
    }

public:
    // (end of quote and account section)

protected:
    // Runs the handler of one decoded message; delayMs becomes the acknowledgement delay of
    // "Q" and "MD" before their handler runs, so a failing quote keeps its throttle.
    virtual void dispatch(const QString &type, const Json &message, const HalvexErrInfo *error, bool &toAck,
                          qint64 &delayMs);
    // Types the own server's table does not name; the bridges handle some.
    virtual void _unhandledWsMsg(const QString &type, const Json &message);
    void onWsLogin(const Json &message);
    void _onWsGetAcctInfo(const Json &message);
    void _onWsSymListReq(const Json &message);
    // Adds the list's symbols to the dictionary and answers them in list order.
    virtual std::vector<SymbolPtr> _parseSymListDict(const Json &message);
    // True when the quotes are so old that the symbol list may never have arrived.
    bool _needToReGetSymbolInfo();
    void _onDailyRefresh();
    void _queryAcctInfoForDailyRefresh();
    void _retryDailyRefreshAcctInfo(const HalvexErrInfo &error);
    // text: the message as received, decoded here when there is no map; shown: what the log line
    // shows of a decoded message that was not received as text.
    void _handleWsData(const QString *text, const Json *map, bool sbAck, const MessageLogText *shown = nullptr);
    void _onMsgAry(const Json &message);
    void _onChartBarUpd(const Json &message);
    // One socket login per dial and token.
    bool claimWsLogin();
    void _log(const QString &text, bool abnormal = false) const;
    // The account query of the login sequence; acctInfoSettled turns true when it settles.
    QCoro::Task<> _queryAccountInfo(QString account);
    QCoro::Task<> _querySymbolList(QString origin);
    QCoro::Task<> _loginToBO();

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
    QuoteFreshnessTracker *_freshness;
    bool _stopped = false;
    ConnectionStatus _status = ConnectionStatus::disconnected;
    bool _networkUp = true;
    bool _initSeqDone = false;
    bool _symListNeeded = true;
    QString _wsLoginKey;
    bool _acctInfoSettled = false;
    bool _lessAck = false;
    QDateTime _symListRequestDate;  // null until the first request
    SymbolGroupDict _symbolGroupDict;
    std::optional<qint64> _lastTokErrorMs;
    bool _boLoginInFlight = false;
    QDate _lastDailyRefreshDate;
    bool _dailyRefreshPending = false;
    int _dailyRefreshRetries = 0;
    std::unique_ptr<Timer> _dailyRefreshRetry;
    // Coroutines still running when the dispatcher is destroyed check it before touching it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace mds
