#pragma once

#include "ravlen_mds/business/login_info.h"
#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/request_result.h"
#include "ravlen_mds/communication/halvex_client_comm.h"
#include "ravlen_mds/util/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mds {

class AccountPools;
class BasicBizHandler;
class BizMsgHandler;
class HalvexClientComm;
class MarketDataService;
class MsgEncryptor;
class SymbolDict;
class Timer;
struct HalvexErrInfo;
struct ChartRequest;
struct Symbol;
struct TradeHistoryRequest;

// A request text that must be signed again for REST: (ok, error text, text to send).
struct RestFallbackResult
{
    bool ok = false;
    QString error;
    QString text;
};
using RestFallback = std::function<QCoro::Task<RestFallbackResult>()>;

// The request API of the platform's own server for one service client: every request goes
// through _postRequest (binary session when one is up, else REST) and comes back as a
// RequestResult; it also signs in and keeps the session signed in. Owned by RavlenClientBiz;
// UI thread. MtClientApi is the MetaTrader variant.
class HalvexClientAPI
{
public:
    static constexpr int kLoginSite = 500;
    static constexpr int kSocketLoginSite = 571;

    HalvexClientAPI(AccountPools *ams, BasicBizHandler *basicBiz, HalvexClientComm *comm, bool devMode,
                    MarketDataService *mds, MsgEncryptor *signer);
    virtual ~HalvexClientAPI();

    virtual bool isMt() const { return false; }
    bool devMode() const { return _devMode; }
    MsgEncryptor *signer() const { return _signer; }
    // Requests go unsigned from now on with none; the signer stays owned by its maker.
    void setSigner(MsgEncryptor *signer) { _signer = signer; }
    HalvexClientComm *comm() const { return _comm; }
    BasicBizHandler *basicBiz() const { return _basicBiz; }
    LoginInfo &loginInfo() { return _loginInfo; }
    const LoginInfo &loginInfo() const { return _loginInfo; }

    // The device and application record sent with the first login.
    void setClientInfo(Json info) { _clientInfo = std::move(info); }
    const Json &clientInfo() const { return _clientInfo; }

    struct PostOptions {
        QString frm;
        bool printRestLog = false;
        bool requiresLoginFirst = true;
        QString responseType;
        RestFallback restFallback;
        bool viaSocket = true;
    };
    QCoro::Task<RequestResult> _postRequest(QString text, PostOptions options);
    QCoro::Task<RequestResult> _postRequest(QString text) { return _postRequest(std::move(text), PostOptions{}); }
    RequestResult _resultOfReply(const QString &text, Json reply, const QString &frm, bool onSocket = false);

    static RequestResult customSuccessBizApiRet3();
    static RequestResult customErrorBizApiRet3(const QString &error = {});
    QString getCurrentUser() const;
    BizMsgHandler *msgHandler() const;
    void supportsGZip(bool gzip);
    void changeSessToken(const QString &token);
    virtual void clear();
    static QString gzipBase64Decode(const QString &text);
    void wsCallbackHaveReceivePongMsg();
    // nowMs: the clock's time now, for an acknowledgement sent at once (a delayed one reads it then).
    void ackWebsocketMsg(qint64 delayMs, qint64 nowMs);
    // The fingerprint "<client type>-<site>-<UTC HHmmssSSS>" as a JSON string literal.
    QString getFingerprint(int site) const;

    // --- sign-in ---
    QCoro::Task<RequestResult> login(QString password, QString account, int wlInfoVer = 0, QString frm = {});
    QCoro::Task<RequestResult> loginSuccessAndInitWS(RequestResult result);
    SendResult loginToWebsocket();
    std::optional<SendResult> wsLoginBlockedByRestLogin() const;
    void adoptServerVersion(const Json &reply);
    QCoro::Task<RequestResult> reLogin();
    QCoro::Task<> resetDataAndReLogin();
    static qint64 reLoginRetryDelayMs(int failures, bool foreground);
    void changeLoginUser() { _loginInfo.login = QStringLiteral("123"); }
    bool reLoginInProgress() const { return _reLoginInProgress; }
    int reLoginFailures() const { return _reLoginFailures; }
    bool loginInFlight() const { return _loginFlight != nullptr; }

    QCoro::Task<RequestResult> _signAndPostRequest(QString text, QString frm, std::optional<QString> password = {},
                                                   bool requiresLoginFirst = true, QString responseType = {});
    struct SignedRequestText {
        QString err;
        bool ok = false;
        QString text;
    };
    QCoro::Task<SignedRequestText> _signedRequestText(QString text, std::optional<QString> password,
                                                      std::optional<QString> signedText = {});

    // The first-leg "Login" request text (password already hashed when a signer is set).
    QString loginRequestText(const QString &account, const QString &password, int wlInfoVer) const;
    // The websocket "Login" of the second leg.
    virtual QString socketLoginText() const;

    // --- subscriptions and queries (halvex_client_api_queries.cpp) ---
    // Streams and data of the own server; the MetaTrader variant overrides some. Each sends one
    // request through _postRequest and reports only whether it was taken: the data arrives as
    // pushed messages.
    virtual QCoro::Task<RequestResult> subscribeMarketDataBatchRequest(QStringList symbols, bool toUnsubscribe = false);
    // Level-1 subscribe of every symbol of the symbol dictionary; fire and forget.
    virtual void reSubscribeSym();
    // Level 2, counted per symbol: only the first subscribe and the last unsubscribe reach the server.
    QCoro::Task<RequestResult> subscribeMarketData(std::shared_ptr<Symbol> symbol, bool toUnsubscribe = false);
    virtual QCoro::Task<RequestResult> subscribeChartBarUpdate(QString symbol, bool subscribe);
    virtual QCoro::Task<RequestResult> subscribeNews();
    virtual QCoro::Task<RequestResult> subscribeEconomicCalendar();
    virtual QCoro::Task<RequestResult> corpActionSchedReq(std::optional<QString> startTime = {});
    virtual QCoro::Task<RequestResult> changePricingDomain(QString domain);
    virtual QCoro::Task<RequestResult> queryChart(ChartRequest request, bool printRestLog = false, QString frm = {},
                                                  bool loadMore = false);
    virtual QCoro::Task<RequestResult> querySymbolList(QString frm);
    virtual QCoro::Task<RequestResult> queryOpenOrders(QString account);
    virtual QCoro::Task<RequestResult> queryNetPosition(QString account);
    // serverDate as "yyyy/MM/dd".
    virtual QCoro::Task<RequestResult> queryTickets(QString account, QString serverDate);
    virtual QCoro::Task<RequestResult> queryTradeHistory(TradeHistoryRequest request);
    virtual QCoro::Task<RequestResult> queryAccountInfo(QString account);

    // One level-2 subscription of a symbol: requests of one symbol go one after the other, and a
    // state made under another token, dial or level-2 generation is stale.
    struct _L2SubscriptionState;
    struct _L2Pending;
    QCoro::Task<RequestResult> _subscribeL2(std::shared_ptr<Symbol> symbol, bool toUnsubscribe);
    bool _l2StateCurrent(const Symbol &symbol, const std::shared_ptr<_L2SubscriptionState> &state) const;
    // The symbols reSubscribeSym subscribes; the facade sets the pools' dictionary.
    void setSymDict(SymbolDict *dict) { _symDict = dict; }

private:
    QCoro::Task<RequestResult> _sendL2Subscription(std::shared_ptr<Symbol> symbol,
                                                   std::shared_ptr<_L2SubscriptionState> state,
                                                   std::shared_ptr<_L2Pending> before, bool toUnsubscribe);
    QString _tokenField() const;
    SymbolDict *_symDict = nullptr;

public:
    // (end of subscriptions and queries)

    // --- order and ticket requests (halvex_client_api_orders.cpp) ---
    // Trading commands go signed when the edition has a signer; the result only says whether the
    // server took the request, the outcome arrives as an execution report or a reject. The
    // MetaTrader variant overrides the order operations.
    virtual QCoro::Task<RequestResult> placeMarketOrder(QString account, QString comment, OrderSide side,
                                                        SymbolPtr symbol, QString execDst, double qty, double slippage,
                                                        double sl, double tp, ExecInst execInst, QString tktNo,
                                                        TicketType tktType, TimeInForce tif);
    virtual QCoro::Task<RequestResult> placeLimitOrder(QString account, QString comment, OrderSide side,
                                                       SymbolPtr symbol, QString execDst, double qty, double price,
                                                       double slippage, double sl, double tp, ExecInst execInst,
                                                       QString tktNo, TicketType tktType, TimeInForce tif);
    virtual QCoro::Task<RequestResult> placeStopOrder(QString account, QString comment, OrderSide side,
                                                      SymbolPtr symbol, QString execDst, double qty, double stopPx,
                                                      double sl, double tp, ExecInst execInst, QString tktNo,
                                                      TicketType tktType, TimeInForce tif);
    // Always the own server's form, also on the MetaTrader bridges.
    virtual QCoro::Task<RequestResult> placeThresholdOrder(QString account, QString comment, OrderSide side,
                                                           SymbolPtr symbol, QString execDst, double qty, double price,
                                                           double price2, double sl, double tp, ExecInst execInst,
                                                           QString tktNo, TicketType tktType, TimeInForce tif);
    // order: the pool's order with the changed fields copied in.
    virtual QCoro::Task<RequestResult> replaceOrder(QString account, QString comment, Order order);
    // order.origClOrdId names the order to cancel; comment is written as its JSON encoding.
    virtual QCoro::Task<RequestResult> cancelOrder(Order order, std::optional<Json> comment = std::nullopt);
    QCoro::Task<RequestResult> mergeTickets(QString account, SymbolPtr symbol, QStringList tktNos);
    QCoro::Task<RequestResult> sendEnclosedMsg(QString account, QString id, QString event, QString msg);
    QCoro::Task<RequestResult> bulkCloseMarker(QString account, QString id, QString scope, QStringList tktNos);
    QCoro::Task<RequestResult> changePassword(QString currentPwd, QString newPwd, bool investor);
    QCoro::Task<RequestResult> transferCertificate(QString certB64, QString transferPwd);
    QCoro::Task<RequestResult> importCertificate(QString transferPwd);

    // Request texts, apart from sending (the order body's "txTime" is the order's time).
    QString newOrderRequestText(const Order &order, int site) const;
    QString replaceOrderRequestText(QString account, QString comment, Order &order) const;
    QString cancelOrderRequestText(const Order &order, const std::optional<Json> &comment) const;
    // (end of order and ticket requests)

protected:
    virtual HalvexErrInfo errInfoOf(const Json &errInfo) const;
    // The own server's requests carry the fingerprint; the MetaTrader forms do not.
    virtual bool sendsFingerprint() const { return true; }

private:
    struct LoginFlight;
    QCoro::Task<> _runLogin(std::shared_ptr<LoginFlight> flight, std::shared_ptr<LoginFlight> after);
    QCoro::Task<RequestResult> _loginOnce(QString frm, QString password, QString account, int wlInfoVer);
    // The compact login on the socket: dials, sends the signed compact text and reads its answer.
    QCoro::Task<RequestResult> _loginOverSocket(QString frm, QString password, QString compact, QString account);
    // The host and port of the socket the sign-in dials, as kept in the set of refusals.
    QString _socketLoginHost() const;

public:
    // Whether a login answer shows that the server cannot read a compact login.
    bool _cannotReadCompactLogin(const Json &reply) const;

private:
    QCoro::Task<> _runReLogin();
    void _onReLoginSettled(bool ok);
    void _log(const QString &text, bool abnormal = false) const;
    void _ackLater(qint64 delayMs);  // an acknowledgement sent after delayMs

    AccountPools *_ams;
    BasicBizHandler *_basicBiz;
    HalvexClientComm *_comm;
    bool _devMode;
    MarketDataService *_mds;
    MsgEncryptor *_signer;
    Json _clientInfo = Json::object();
    LoginInfo _loginInfo;
    std::map<QString, std::shared_ptr<_L2SubscriptionState>> _l2States;  // level-2 subscriptions by symbol

    std::shared_ptr<LoginFlight> _loginFlight;
    bool _reLoginInProgress = false;
    std::unique_ptr<Timer> _reLoginRetry;
    int _reLoginFailures = 0;
    std::vector<std::unique_ptr<Timer>> _ackTimers;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Request forms of the MetaTrader bridges: no fingerprint, errors in the "EC"/"Desc" form.
class MtClientApi final : public HalvexClientAPI
{
public:
    using HalvexClientAPI::HalvexClientAPI;
    bool isMt() const override { return true; }

    QCoro::Task<RequestResult> queryChart(ChartRequest request, bool printRestLog = false, QString frm = {},
                                          bool loadMore = false) override;
    QCoro::Task<RequestResult> querySymbolList(QString frm) override;
    QCoro::Task<RequestResult> queryAccountInfo(QString account) override;
    QCoro::Task<RequestResult> queryOpenOrders(QString account) override;
    QCoro::Task<RequestResult> queryNetPosition(QString account) override;
    QCoro::Task<RequestResult> queryTickets(QString account, QString serverDate) override;
    QCoro::Task<RequestResult> queryTradeHistory(TradeHistoryRequest request) override;
    QCoro::Task<RequestResult> placeMarketOrder(QString account, QString comment, OrderSide side, SymbolPtr symbol,
                                                QString execDst, double qty, double slippage, double sl, double tp,
                                                ExecInst execInst, QString tktNo, TicketType tktType,
                                                TimeInForce tif) override;
    QCoro::Task<RequestResult> placeLimitOrder(QString account, QString comment, OrderSide side, SymbolPtr symbol,
                                               QString execDst, double qty, double price, double slippage, double sl,
                                               double tp, ExecInst execInst, QString tktNo, TicketType tktType,
                                               TimeInForce tif) override;
    QCoro::Task<RequestResult> placeStopOrder(QString account, QString comment, OrderSide side, SymbolPtr symbol,
                                              QString execDst, double qty, double stopPx, double sl, double tp,
                                              ExecInst execInst, QString tktNo, TicketType tktType,
                                              TimeInForce tif) override;
    QCoro::Task<RequestResult> replaceOrder(QString account, QString comment, Order order) override;
    QCoro::Task<RequestResult> cancelOrder(Order order, std::optional<Json> comment = std::nullopt) override;

    // Request texts apart from sending: ok false with the reason when the request is refused locally.
    struct MtRequestText {
        bool ok = false;
        QString error;
        QString text;
    };
    MtRequestText marketOrderText(const QString &account, OrderSide side, const SymbolPtr &symbol, double qty,
                                  double sl, double tp, const QString &tktNo) const;
    // stop false: a limit order at price; true: a stop order at price.
    MtRequestText pendingOrderText(const QString &account, OrderSide side, const SymbolPtr &symbol, double qty,
                                   double price, double sl, double tp, bool stop) const;
    MtRequestText replaceOrderText(const QString &account, const Order &order) const;
    MtRequestText cancelOrderText(const Order &order) const;
    MtRequestText ticketsQueryText(const QString &account, const QString &serverDate) const;
    MtRequestText tradeHistoryQueryText(const TradeHistoryRequest &request) const;
    // Bridge volume: quantity over the divisor (the contract size for an open's whole lots, the
    // symbol's lot multiplier for a close's bridge units), the fraction dropped; none when that
    // is 0 or the divisor is 0.
    static std::optional<qint64> mtVolume(double qty, double contractSize);

protected:
    HalvexErrInfo errInfoOf(const Json &errInfo) const override;
    bool sendsFingerprint() const override { return false; }
};

} // namespace mds
