#pragma once

#include "ravlen_mds/business/login_info.h"
#include "ravlen_mds/business/request_result.h"
#include "ravlen_mds/communication/halvex_client_comm.h"
#include "ravlen_mds/util/json.h"

#include <QCoro/QCoroTask>
#include <QString>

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
class Timer;
struct HalvexErrInfo;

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
    RequestResult _resultOfReply(const QString &text, const Json &reply, const QString &frm, bool onSocket = false);

    static RequestResult customSuccessBizApiRet3();
    static RequestResult customErrorBizApiRet3(const QString &error = {});
    QString getCurrentUser() const;
    BizMsgHandler *msgHandler() const;
    void supportsGZip(bool gzip);
    void changeSessToken(const QString &token);
    virtual void clear();
    static QString gzipBase64Decode(const QString &text);
    void wsCallbackHaveReceivePongMsg();
    void ackWebsocketMsg(qint64 delayMs);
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
    // (end of subscriptions and queries)

    // --- order and ticket requests (halvex_client_api_orders.cpp) ---
    // (end of order and ticket requests)

protected:
    virtual HalvexErrInfo errInfoOf(const Json &errInfo) const;
    // The own server's requests carry the fingerprint; the MetaTrader forms do not.
    virtual bool sendsFingerprint() const { return true; }

private:
    struct LoginFlight;
    QCoro::Task<> _runLogin(std::shared_ptr<LoginFlight> flight, std::shared_ptr<LoginFlight> after);
    QCoro::Task<RequestResult> _loginOnce(QString frm, QString password, QString account, int wlInfoVer);
    QCoro::Task<> _runReLogin();
    void _onReLoginSettled(bool ok);
    void _log(const QString &text, bool abnormal = false) const;

    AccountPools *_ams;
    BasicBizHandler *_basicBiz;
    HalvexClientComm *_comm;
    bool _devMode;
    MarketDataService *_mds;
    MsgEncryptor *_signer;
    Json _clientInfo = Json::object();
    LoginInfo _loginInfo;
    std::map<QString, Json> _l2States;  // level-2 subscriptions by symbol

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

protected:
    HalvexErrInfo errInfoOf(const Json &errInfo) const override;
    bool sendsFingerprint() const override { return false; }
};

} // namespace mds
