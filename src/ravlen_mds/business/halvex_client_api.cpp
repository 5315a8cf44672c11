/*
 * Posts JSON requests to the server over a bound socket session or REST, and runs sign-in, request
 * signing and recovery around them. A sign-in runs login(), then _loginOnce(), which tries the
 * socket first and REST second; loginSuccessAndInitWS() then stores the token and opens the
 * session. Replies are judged in _resultOfReply(), where certain REST errors start
 * resetDataAndReLogin(), which signs in again and retries with growing delays. The methods share
 * the credentials and token in _loginInfo and the running attempt in _loginFlight. Coroutines that
 * use members after a suspension hold a copy of _alive and test it first, because the object may
 * be gone by then.
 */
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/client_app_type.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/msg_encryptor.h"
#include "ravlen_mds/communication/client_journal.h"
#include "ravlen_mds/communication/statistics.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_login.h>
#include <ravlen_mds/zelk/zelk_spec.h>

#include <QCryptographicHash>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <coroutine>

namespace mds {

namespace {

// Gives compact one-line JSON. The replace handler turns invalid UTF-8 into the replacement
// character; the default handler would throw from dump() instead.
QString jsonText(const Json &value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A non-object, a missing key and a non-string value all give a null string, so callers cannot
// tell an absent field from an empty one.
QString textOf(const Json &map, const char *key)
{
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// One login attempt that every caller with the same credentials shares.
struct HalvexClientAPI::LoginFlight
{
    // login() compares both credentials with those of a new call to decide whether it may join
    // this attempt.
    QString account;
    QString password;
    bool done = false;
    RequestResult result;
    // Handles of the suspended callers. They are resumed from here but not owned, since the frames
    // belong to the callers' coroutines.
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<LoginFlight> flight;
        // A caller that arrives after completion must not suspend: complete() has already emptied
        // the waiter list and nothing would resume it.
        bool await_ready() const noexcept { return flight->done; }
        void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
        // Returns a copy, because several waiters read the same result.
        RequestResult await_resume() const { return flight->result; }
    };
    static Awaiter wait(std::shared_ptr<LoginFlight> flight) { return Awaiter{std::move(flight)}; }
    // Stores the result and sets done before resuming, since handle.resume() runs the waiter at
    // once on this stack. The list is swapped out first, so code run by a waiter cannot change the
    // vector being walked.
    void complete(RequestResult value)
    {
        result = std::move(value);
        done = true;
        for (const auto handle : std::exchange(waiters, {}))
            handle.resume();
    }
};

HalvexClientAPI::HalvexClientAPI(AccountPools *ams, BasicBizHandler *basicBiz, HalvexClientComm *comm, bool devMode,
                                 MarketDataService *mds, MsgEncryptor *signer)
    : _ams(ams), _basicBiz(basicBiz), _comm(comm), _devMode(devMode), _mds(mds), _signer(signer)
{
}

// Clears the shared flag before completing the flight: the waiters resume inside complete() and
// must already see that the object is going away. The coroutine that runs the attempt may still be
// suspended; when it wakes it finds done set and does not complete the flight twice.
HalvexClientAPI::~HalvexClientAPI()
{
    *_alive = false;
    if (_loginFlight && !_loginFlight->done)
        _loginFlight->complete({false, QStringLiteral("The user has logged out."), Json::object()});
}

// Without a message handler the text is dropped.
void HalvexClientAPI::_log(const QString &text, bool abnormal) const
{
    if (BizMsgHandler *handler = msgHandler())
        handler->onPrintDbgMsg(text, abnormal, &_loginInfo);
}

RequestResult HalvexClientAPI::customSuccessBizApiRet3()
{
    return {true, QString(), Json::object()};
}

RequestResult HalvexClientAPI::customErrorBizApiRet3(const QString &error)
{
    return {false, error.isEmpty() ? QStringLiteral("Error") : error, Json::object()};
}

QString HalvexClientAPI::getCurrentUser() const
{
    return _basicBiz ? _basicBiz->account() : QString();
}

BizMsgHandler *HalvexClientAPI::msgHandler() const
{
    return _basicBiz ? _basicBiz->appHandler() : nullptr;
}

void HalvexClientAPI::supportsGZip(bool gzip)
{
    if (_comm)
        _comm->setSupportsGZip(gzip);
}

// _l2States belongs to one session, so it is emptied when the token differs. Setting the same
// token again, as happens when reLogin() is followed by loginSuccessAndInitWS(), keeps it.
void HalvexClientAPI::changeSessToken(const QString &token)
{
    if (token != _loginInfo.token)
        _l2States.clear();
    _loginInfo.token = token;
}

// Drops the session data together with the pending retry and acknowledgement timers. With _signer
// null, later requests go out unsigned. A login attempt that is already running is not ended here.
void HalvexClientAPI::clear()
{
    _l2States.clear();
    _reLoginRetry.reset();
    _reLoginFailures = 0;
    _signer = nullptr;
    _loginInfo.clear();
    _ackTimers.clear();
}

// Expects the URL variant of Base64. Data that cannot be gunzipped gives a null string rather than
// an error.
QString HalvexClientAPI::gzipBase64Decode(const QString &text)
{
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
    const std::optional<QByteArray> plain = Util::gunzip(bytes);
    return plain ? QString::fromUtf8(*plain) : QString();
}

void HalvexClientAPI::wsCallbackHaveReceivePongMsg()
{
    if (_comm)
        _comm->onPongReceived();
}

void HalvexClientAPI::ackWebsocketMsg(qint64 delayMs, qint64 nowMs)
{
    if (!_comm)
        return;
    // The delayed acknowledgement has a function of its own, so the immediate one, sent for every
    // quote run, does not pay for setting up the other's frame: 30 -> 17 instructions an
    // acknowledgement, 13,242 -> 13,221 a quote of the quote stream at 1,000 quotes a second
    // (callgrind, alternating runs).
    if (delayMs <= 0)
        _comm->sendAckPacket(nowMs);
    else
        _ackLater(delayMs);
}

void HalvexClientAPI::_ackLater(qint64 delayMs)
{
    // Finished timers are dropped on the next delayed acknowledgement.
    _ackTimers.erase(std::remove_if(_ackTimers.begin(), _ackTimers.end(),
                                    [](const std::unique_ptr<Timer> &timer) { return !timer->isActive(); }),
                     _ackTimers.end());
    // The time sent is read when the timer fires, not when the delay starts. The lambda holds a
    // plain this, which works because _ackTimers, a member, owns the timer.
    auto timer = Clock::instance().createTimer(
        [this] {
            if (_comm)
                _comm->sendAckPacket(Clock::instance().nowMs());
        },
        true);
    timer->start(delayMs);
    _ackTimers.push_back(std::move(timer));
}

// Builds a quoted "type-site-time" string, ready to be placed in JSON text as a value.
QString HalvexClientAPI::getFingerprint(int site) const
{
    const QTime now = Clock::instance().nowUtc().time();
    // Packs the UTC time into decimal digits as hours, minutes, seconds and milliseconds.
    // 09:05:07.042 gives 90000000 + 500000 + 7000 + 42 = 90507042, so a leading zero of the hour
    // is lost.
    const qint64 time = qint64(now.hour()) * 10000000 + qint64(now.minute()) * 100000 + qint64(now.second()) * 1000
                        + now.msec();
    const int type = clientType(_basicBiz ? _basicBiz->clientAppType() : ClientAppType::na);
    return jsonQuoted(QStringLiteral("%1-%2-%3").arg(type).arg(site).arg(time));
}

HalvexErrInfo HalvexClientAPI::errInfoOf(const Json &errInfo) const
{
    return HalvexErrInfo::fromHalvex6(errInfo);
}

HalvexErrInfo MtClientApi::errInfoOf(const Json &errInfo) const
{
    return HalvexErrInfo::fromHalvexMT(errInfo);
}

// ------------------------------------------------------------------ requests

QCoro::Task<RequestResult> HalvexClientAPI::_postRequest(QString text, PostOptions options)
{
    // Copied before the first suspension, so the flag can still be read once the object is
    // destroyed. After a co_await, a false value means returning without touching a member.
    const std::shared_ptr<bool> alive = _alive;
    // Refuses locally, with nothing sent, while there is no usable session. Sign-in requests pass
    // false here because they have no token yet.
    if (options.requiresLoginFirst) {
        const ConnectionStatus status = _basicBiz ? _basicBiz->status() : ConnectionStatus::disconnected;
        // Developer mode shows the refused request, with its secrets masked.
        const QString shown = _devMode ? ClientJournal::mask(text) : QString();
        if (status == ConnectionStatus::disconnected || status == ConnectionStatus::loginOut)
            co_return RequestResult{false, QStringLiteral("Requires to login first") + shown, Json::object()};
        if (status == ConnectionStatus::loginInProgress)
            co_return RequestResult{false, QStringLiteral("Data loading...") + shown, Json::object()};
        if (_loginInfo.token.isEmpty())
            co_return RequestResult{false, QStringLiteral("Session token is empty."), Json::object()};
    }
    Statistics *statistics = _basicBiz ? _basicBiz->statistics() : nullptr;
    if (statistics) {
        ++statistics->restRequests;
        statistics->restBytes += text.size();
    }
    // The request text goes in with the last arg() call, which fills its three places in one pass.
    // A "%5" inside the request is therefore left as it is and not taken for a placeholder.
    if (options.printRestLog)
        _log(QStringLiteral("REST(%1) post(%2/%3): %4\nReqFrom:%5")
                 .arg(statistics ? QString::number(statistics->restRequests) : QStringLiteral("null"))
                 .arg(text.size())
                 .arg(statistics ? QString::number(statistics->restBytes) : QStringLiteral("null"), text, options.frm));

    // A bound binary session takes the request; without one it goes over REST.
    if (options.requiresLoginFirst && options.viaSocket && _comm) {
        // An empty optional means the socket session did not take the request, and control falls
        // through to the REST path below.
        if (std::optional<QCoro::Task<Json>> pending = _comm->postZelkRequest(text)) {
            // Moved on, never copied: an answer may be a list of 100,000 symbols.
            Json answer = co_await std::move(*pending);
            if (!*alive)
                co_return RequestResult{false, QStringLiteral("The user has logged out.\nReqFrom:") + options.frm, answer};
            // A "Reject" fails the request whatever code its ErrInfo holds, so it does not go
            // through the success tests of _resultOfReply(). The error is still reported through
            // dealWithErrInfo(), with the request and answer as context.
            if (answer.is_object() && answer.value("MT", Json()) == "Reject") {
                const HalvexErrInfo error = errInfoOf(answer.value("ErrInfo", Json::object()));
                if (_basicBiz) {
                    Json context = Json::object();
                    context["request"] = text.toStdString();
                    context["response"] = answer;
                    context["reqFrom"] = options.frm.toStdString();
                    _basicBiz->dealWithErrInfo(error, context, std::nullopt, QStringLiteral("restData"));
                }
                const QString desc = error.desc.value_or(QString());
                co_return RequestResult{false, desc.isEmpty() ? QStringLiteral("Unknown error") : desc, answer};
            }
            // Passing true for onSocket keeps an error in this reply from starting a re-login.
            co_return _resultOfReply(text, std::move(answer), options.frm, true);
        }
    }

    // Set when the text was signed for the socket session. Its signature covers a different form
    // of the request, so REST needs a newly signed text, fetched here only once the socket has not
    // taken the request.
    if (options.restFallback) {
        const RestFallbackResult fallback = co_await options.restFallback();
        if (!*alive)
            co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
        if (!fallback.ok)
            co_return RequestResult{false, fallback.error, Json::object()};
        text = fallback.text;
    }
    std::optional<HttpHeaders> headers;
    ResponseDecoder decoder;
    // The desktop build asks for gzip itself and therefore supplies the decoder too. Elsewhere
    // both stay empty.
    if (_comm->desktop()) {
        headers = HttpHeaders{{QStringLiteral("content-encoding"), QStringLiteral("gzip")},
                              {QStringLiteral("accept-encoding"), QStringLiteral("gzip")}};
        // Captures nothing, so it can run even if this object is destroyed while the reply is on
        // its way. A body refused for its inflated size is recorded in the journal.
        decoder = [](const QByteArray &body) {
            bool refused = false;
            QString decoded = Util::gzipDecoder(body, &refused);
            if (refused)
                ClientJournal::instance().event(
                    JournalKind::failed, QStringLiteral("a gzipped reply of %1 bytes inflates past %2 bytes and was refused")
                                             .arg(QString::number(body.size()), QString::number(Util::kMaxInflatedBytes)));
            return decoded;
        };
    }
    QPointer<HalvexClientComm> comm(_comm);
    const HttpResponse response = co_await comm->postRestMsg(text, std::move(headers), std::move(decoder), options.responseType);
    if (!*alive)
        co_return RequestResult{false, QStringLiteral("The user has logged out.\nReqFrom:") + options.frm, response.data};

    if (response.statusCode == 200) {
        // A logout during the request makes the reply stale, so it is reported as a failure even
        // though the status is 200.
        if (_basicBiz && _basicBiz->stopped())
            co_return RequestResult{false, QStringLiteral("The user has logged out.\nReqFrom:") + options.frm,
                                    response.data};
        const QString replyText = response.data.is_string() ? QString::fromStdString(response.data.get<std::string>())
                                                            : jsonText(response.data);
        if (statistics)
            statistics->restBytes += replyText.size();
        if (options.printRestLog)
            _log(QStringLiteral("REST(%1) resp(%2/%3): %4\nReqFrom:%5")
                     .arg(statistics ? QString::number(statistics->restRequests) : QStringLiteral("null"))
                     .arg(replyText.size())
                     .arg(statistics ? QString::number(statistics->restBytes) : QStringLiteral("null"), replyText,
                          options.frm));
        co_return _resultOfReply(text, response.data, options.frm);
    }
    // Other statuses skip _resultOfReply(), so ErrInfo is not read and no re-login starts. The
    // returned reply holds these details instead of the server's body.
    Json details = Json::object();
    details["StatusCode"] = response.statusCode;
    details["FixLtr"] = response.extra.value("FixLtr", false);
    details["type"] = response.extra.value("type", Json());
    co_return RequestResult{false,
                            response.statusMessage.isEmpty() ? QStringLiteral("Unknown error.") : response.statusMessage,
                            details};
}

// Turns a server reply into ok or failure. An object without "ErrInfo" is a success and a
// non-object is a failure; otherwise the error code decides. A failure is passed to
// dealWithErrInfo() and, for some codes outside the socket path, starts a re-login.
RequestResult HalvexClientAPI::_resultOfReply(const QString &text, Json reply, const QString &frm, bool onSocket)
{
    if (!reply.is_object())
        return {false, QStringLiteral("The response is not a Map."), Json{{"response", reply}}};
    const auto errIt = reply.find("ErrInfo");
    if (errIt == reply.end())
        return {true, QStringLiteral("Request is sent successfully"), std::move(reply)};

    // Refers into reply, so reply must not be moved or changed before the last use of errMap.
    const Json &errMap = *errIt;
    const HalvexErrInfo error = errInfoOf(errMap);
    bool success = error.isSuccess();
    QString message = error.desc.value_or(QString());
    qint64 code = error.code;
    // When "EC" is present it overrides both the outcome and the message taken from errInfoOf().
    // {"EC":0} is a success, {"EC":3} a failure, and {"EC":"0"} a failure too, because a
    // non-integer becomes -1.
    if (errMap.is_object() && errMap.contains("EC")) {
        code = errMap["EC"].is_number_integer() ? errMap["EC"].get<qint64>() : -1;
        success = code == 0;
        message = textOf(errMap, "Desc");
    }
    if (success)
        return {true, QStringLiteral("Request is sent successfully"), std::move(reply)};

    if (_basicBiz) {
        std::optional<bool> importCert;
        if (const auto it = reply.find("import_cert"); it != reply.end() && it->is_boolean())
            importCert = it->get<bool>();
        Json context = Json::object();
        context["request"] = text.toStdString();
        context["response"] = reply;
        context["reqFrom"] = frm.toStdString();
        _basicBiz->dealWithErrInfo(error, context, importCert, QStringLiteral("restData"));
    }
    // Socket replies are excluded because the socket login also comes through here, and a re-login
    // started from inside it would close the connection it is using. A close code already set on
    // _comm also prevents one.
    if (!onSocket && _comm && !_comm->closeCode()) {
        const bool tokenHint = error.hint && *error.hint == QLatin1String("Tok");
        // Code 12 starts a re-login in any case. Code 7 does so for MT clients, and for others
        // unless the hint is "Tok". The task is not awaited: it runs on by itself while the caller
        // gets the failure straight away.
        if (code == 12 || (code == 7 && (isMt() || !tokenHint)))
            resetDataAndReLogin();
    }
    return {false, message.isEmpty() ? QStringLiteral("Unknown error") : message, std::move(reply)};
}

// ------------------------------------------------------------------ sign-in

QString HalvexClientAPI::loginRequestText(const QString &account, const QString &password, int wlInfoVer) const
{
    const int type = clientType(_basicBiz ? _basicBiz->clientAppType() : ClientAppType::na);
    QString text = QStringLiteral("{\"MT\":\"Login\"");
    if (!_clientInfo.empty())
        text += QStringLiteral(",\"ClientInfo\":") + jsonText(_clientInfo);
    // The three values go in with one arg() call, so a "%2" inside an account or password is not
    // replaced in turn. jsonQuoted() brings the quotes, which is why the placeholders have none.
    text += QStringLiteral(",\"UserInfo\":{\"login\":%1,\"password\":%2,\"clientType\":%3}")
                .arg(jsonQuoted(account), jsonQuoted(password), QString::number(type));
    text += QStringLiteral(",\"WL_info_ver\":%1").arg(wlInfoVer);
    if (sendsFingerprint())
        text += QStringLiteral(",\"fpi\":") + getFingerprint(kLoginSite);
    return text + QLatin1Char('}');
}

// Unlike loginRequestText(), this carries the session token and takes the credentials from
// _loginInfo. It also announces that gzip is accepted on the socket.
QString HalvexClientAPI::socketLoginText() const
{
    const int type = clientType(_basicBiz ? _basicBiz->clientAppType() : ClientAppType::na);
    QString text = QStringLiteral("{\"MT\":\"Login\"");
    if (!_clientInfo.empty())
        text += QStringLiteral(",\"ClientInfo\":") + jsonText(_clientInfo);
    text += QStringLiteral(",\"Tok\":") + jsonQuoted(_loginInfo.token);
    text += QStringLiteral(",\"UserInfo\":{\"login\":%1,\"password\":%2,\"clientType\":%3}")
                .arg(jsonQuoted(_loginInfo.login), jsonQuoted(_loginInfo.password), QString::number(type));
    text += QStringLiteral(",\"client_transfer_encoding\":[\"gzip\"]");
    if (sendsFingerprint())
        text += QStringLiteral(",\"fpi\":") + getFingerprint(kSocketLoginSite);
    return text + QLatin1Char('}');
}

QCoro::Task<RequestResult> HalvexClientAPI::login(QString password, QString account, int wlInfoVer, QString frm)
{
    // Same credentials join the running attempt, so two callers cause one login on the server.
    // Only the newest flight can be joined; an older one still running ahead of it is not looked
    // at.
    if (_loginFlight && !_loginFlight->done && _loginFlight->account == account && _loginFlight->password == password)
        co_return co_await LoginFlight::wait(_loginFlight);

    // The flight is stored in _loginFlight before the attempt starts. QCoro tasks begin running at
    // once, and a handler called during the attempt must already find it there.
    auto flight = std::make_shared<LoginFlight>();
    flight->account = account;
    flight->password = password;
    // Other credentials wait for the running attempt, whatever its outcome.
    std::shared_ptr<LoginFlight> before = _loginFlight && !_loginFlight->done ? _loginFlight : nullptr;
    _loginFlight = flight;
    // The values are passed as parameters because those are copied into the coroutine frame.
    // Captures would live in the temporary lambda object and be gone after the first suspension.
    // The returned task is dropped, and the coroutine continues without it.
    [](HalvexClientAPI *api, std::shared_ptr<LoginFlight> flight, std::shared_ptr<LoginFlight> before, QString frm,
       QString password, QString account, int wlInfoVer) -> QCoro::Task<> {
        const std::shared_ptr<bool> alive = api->_alive;
        if (before)
            co_await LoginFlight::wait(before);
        RequestResult result;
        if (!*alive) {
            result = {false, QStringLiteral("The user has logged out."), Json::object()};
        } else {
            // An exception becomes a failed result, so the callers waiting on the flight are still
            // resumed.
            try {
                result = co_await api->_loginOnce(frm, password, account, wlInfoVer);
            } catch (const std::exception &e) {
                result = {false, QString::fromUtf8(e.what()), Json::object()};
            }
        }
        // A later login with other credentials may have replaced the pointer: if B arrives while A
        // runs, _loginFlight is B and A's end must leave it. Clearing comes before complete(), so
        // a resumed waiter that calls login() starts a new attempt.
        if (*alive && api->_loginFlight == flight)
            api->_loginFlight.reset();
        // The destructor may have completed the flight already.
        if (!flight->done)
            flight->complete(result);
    }(this, flight, before, frm, password, account, wlInfoVer);
    co_return co_await LoginFlight::wait(flight);
}

QCoro::Task<RequestResult> HalvexClientAPI::_loginOnce(QString frm, QString password, QString account, int wlInfoVer)
{
    // Makes one attempt and returns the reply in expanded form, with its token decrypted. It does
    // not store the token; loginSuccessAndInitWS() and reLogin() do that.
    const std::shared_ptr<bool> alive = _alive;
    // Stored before the outcome is known, because reLogin() repeats the sign-in from these fields.
    _loginInfo.login = account;
    _loginInfo.password = password;
    _loginInfo.wlInfoVer = wlInfoVer;
    if (_basicBiz) {
        _basicBiz->setInitSeqDone(false);
        if (BizMsgHandler *handler = msgHandler())
            handler->onLoginInitSequence(LoginInitSequences::LoginToREST);
    }
    QString sentPassword = password;
    // With a signer, the password field carries the Base64 of the SHA-256 digest of the
    // upper-cased password. The unchanged password is still needed below, where it goes into the
    // signed wrapper.
    if (_signer) {
        const QByteArray digest = QCryptographicHash::hash(password.toUpper().toUtf8(), QCryptographicHash::Sha256);
        sentPassword = QString::fromLatin1(digest.toBase64());
        _loginInfo.passwordHash = sentPassword;
    }
    const QString text = loginRequestText(account, sentPassword, wlInfoVer);

    // A server that takes the compact login on the socket signs in there; one that cannot
    // read it is remembered and gets the full login over REST from then on.
    const QString host = _socketLoginHost();
    RequestResult result;
    bool viaRest = _comm->socketLoginRefusals().count(host) > 0;
    if (!viaRest) {
        // The compact form is made from parsed JSON, so the text just built is read back. A parse
        // failure throws and reaches the caller as a failed result through login().
        const Json request = parseOutsideJsonOrThrow(text.toStdString(), "the login request");
        const QString compact = jsonText(zelk::ZelkLogin::compactRequest(request));
        RequestResult overSocket = co_await _loginOverSocket(frm, password, compact, account);
        if (!*alive)
            co_return overSocket;
        // Only a server that cannot read the compact form leads to REST. A failed dial or a
        // refused password keeps the socket's result and is not tried again there.
        if (!overSocket.ok && _cannotReadCompactLogin(overSocket.reply)) {
            _comm->socketLoginRefusals().insert(host);
            _log(QStringLiteral("WebSkt %1 takes no login on the socket; signing in over REST.").arg(host));
            viaRest = true;
        } else {
            result = std::move(overSocket);
        }
    }
    if (viaRest) {
        RequestResult overRest = co_await _signAndPostRequest(text, frm, password, false, QStringLiteral("stream"));
        result = std::move(overRest);
    }
    if (!*alive || !result.ok)
        co_return result;

    Json reply = result.reply;
    const Json txp = reply.is_object() ? reply.value("txp", Json()) : Json();
    const int version = zelk::Spec::versionOf(txp);
    // Expansion needs a known positive version and a "ui" field; other replies are taken as they
    // came. If it fails, the unexpanded reply is returned with the error.
    if (version > 0 && zelk::Spec::has(version) && reply.contains("ui")) {
        try {
            reply = zelk::ZelkLogin::expandReply(reply, account.toStdString());
        } catch (const zelk::ZelkException &e) {
            co_return RequestResult{false, QString::fromUtf8(e.what()), result.reply};
        }
        // Keeps the token and version for the socket session beside the ordinary "Tok". A reply
        // without a token gives an empty string here.
        reply["zelkTok"] = reply.value("Tok", Json(""));
        reply["zelkVer"] = version;
    }
    // The token arrived encrypted and the message handler has to decrypt it. With no handler the
    // optional stays empty and the login fails.
    if (textOf(reply, "encryption") == QLatin1String("certificate")) {
        BizMsgHandler *handler = msgHandler();
        std::optional<QString> token;
        if (handler)
            token = co_await handler->onDecryptToken(textOf(reply, "Tok"));
        if (!*alive)
            co_return RequestResult{false, QStringLiteral("The user has logged out."), reply};
        if (!token)
            co_return RequestResult{false, QStringLiteral("Decryption failed"), reply};
        // Both copies must be replaced, or the socket session would be set up with the encrypted
        // token.
        reply["Tok"] = token->toStdString();
        if (reply.contains("zelkTok"))
            reply["zelkTok"] = token->toStdString();
    }
    adoptServerVersion(reply);
    co_return RequestResult{true, QStringLiteral("Login request is success"), reply};
}

// Prefers the address in use and falls back to the configured one if that has no host. authority()
// includes the port, so refusals on ports 443 and 8443 of one host are remembered separately.
QString HalvexClientAPI::_socketLoginHost() const
{
    const QUrl active(_comm->webSocketUrl());
    const QUrl url = active.isValid() && !active.host().isEmpty() ? active : QUrl(_comm->wsUrl());
    return url.authority();
}

bool HalvexClientAPI::_cannotReadCompactLogin(const Json &reply) const
{
    if (!reply.is_object())
        return false;
    if (isMt()) {
        // The bridges put their error code on the reply or, in their refusals, in "ErrInfo".
        const auto info = reply.find("ErrInfo");
        // Looks at the reply itself and then at its "ErrInfo"; the second pointer is null when
        // that is not an object. The holder test comes first below, so the placeholder iterator is
        // not dereferenced.
        for (const Json *holder : {&reply, info != reply.end() && info->is_object() ? &*info : nullptr}) {
            const auto ec = holder ? holder->find("EC") : reply.end();
            if (holder && ec != holder->end() && ec->is_number_integer() && ec->get<qint64>() == 7)
                return true;
        }
    }
    // MT clients come here too when no "EC" of 7 was found. A "Reject" with integer code 17 or 5
    // then counts as unreadable for them as well.
    if (reply.value("MT", Json()) != "Reject")
        return false;
    const auto info = reply.find("ErrInfo");
    if (info == reply.end() || !info->is_object())
        return false;
    const auto code = info->find("code");
    return code != info->end() && code->is_number_integer() && (code->get<qint64>() == 17 || code->get<qint64>() == 5);
}

QCoro::Task<RequestResult> HalvexClientAPI::_loginOverSocket(QString frm, QString password, QString compact, QString account)
{
    // Signing comes before the existing connection is touched, so a signing failure leaves that
    // connection as it was.
    const std::shared_ptr<bool> alive = _alive;
    const SignedRequestText signedText = co_await _signedRequestText(compact, password);
    if (!*alive)
        co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
    if (!signedText.ok)
        co_return RequestResult{false, signedText.err, Json::object()};

    // Becomes null if the connection object is destroyed during a wait, which is why it is tested
    // along with the flag after the waits below.
    QPointer<HalvexClientComm> comm(_comm);
    // A login needs a fresh connection, so an existing one is closed first and that close is
    // awaited.
    if (comm->status() != ConnectionStatus::disconnected) {
        const bool closed = co_await comm->disconnect(4002, QStringLiteral("login"), false);
        Q_UNUSED(closed);
        if (!*alive || !comm)
            co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
    }
    const SendResult dial = co_await comm->connect();
    if (!*alive || !comm)
        co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
    if (!dial.ok) {
        // No server answered: the reply names the network's failure instead of a refusal.
        Json details = Json::object();
        if (!dial.transportFailure.isEmpty())
            details["transportFailure"] = dial.transportFailure.toStdString();
        co_return RequestResult{false, dial.text, details};
    }

    const Json answer = co_await comm->zelkLogin(signedText.text, account);
    if (!*alive || !comm)
        co_return RequestResult{false, QStringLiteral("The user has logged out."), answer};
    if (_basicBiz && _basicBiz->stopped())
        co_return RequestResult{false, QStringLiteral("The user has logged out.\nReqFrom:") + frm, answer};
    // Closes the connection before REST is tried. The answer is passed back unchanged because
    // _loginOnce() applies the same test to it to choose the fallback.
    if (_cannotReadCompactLogin(answer)) {
        const bool closed = co_await comm->disconnect(1000, QStringLiteral("no socket login here"), true, false);
        Q_UNUSED(closed);
        co_return RequestResult{false, QStringLiteral("the server does not take a login on the socket"), answer};
    }
    // Marked as a socket reply, so a failure here cannot start a re-login from within a login.
    RequestResult result = _resultOfReply(signedText.text, answer, frm, true);
    // A failed login closes the connection; a successful one leaves it open. comm is tested again
    // because _resultOfReply() may have run error handling in between.
    if (!result.ok && comm) {
        const bool closed = co_await comm->disconnect(1000, QStringLiteral("login failed"), true, false);
        Q_UNUSED(closed);
    }
    co_return result;
}

QCoro::Task<RequestResult> HalvexClientAPI::loginSuccessAndInitWS(RequestResult result)
{
    // Expects a reply as _loginOnce() returns it, with "Tok" already decrypted.
    const std::shared_ptr<bool> alive = _alive;
    const Json reply = result.reply;
    adoptServerVersion(reply);
    // The token and the protocol must be set before connect(), which opens the connection for the
    // new session.
    changeSessToken(textOf(reply, "Tok"));
    _comm->configureWebSocketProtocol(reply);
    _basicBiz->updateInitSeq(LoginInitSequences::LoginToWebsocket);
    // Tested before dialling, so a logout during sign-in does not open a connection.
    if (_basicBiz->stopped()) {
        _basicBiz->onWsLogout();
        _basicBiz->onWebsocketStatus(ConnectionStatus::disconnected, ConnectionStatus::loginOut,
                                     QStringLiteral("----loginSuccessAndInitWS()---The user has logged out"));
        co_return RequestResult{false, QStringLiteral("The user has logged out."), reply};
    }
    QPointer<HalvexClientComm> comm(_comm);
    const SendResult dial = co_await comm->connect();
    if (!*alive || !comm)
        co_return RequestResult{false, QStringLiteral("The user has logged out."), reply};
    if (!dial.ok)
        co_return RequestResult{false, dial.text, reply};
    _basicBiz->onWebsocketStatus(ConnectionStatus::disconnected, ConnectionStatus::connected,
                                 QStringLiteral("----loginSuccessAndInitWS()---initialed in api.login"));
    co_return RequestResult{true, QStringLiteral("Login request is sent and response is pending"), reply};
}

// While a login runs, the stored token may be empty or that of the previous session, so a socket
// login must not use it yet.
std::optional<SendResult> HalvexClientAPI::wsLoginBlockedByRestLogin() const
{
    if (_loginFlight && !_loginFlight->done)
        return SendResult{false, QStringLiteral("A REST login is in flight.")};
    return std::nullopt;
}

SendResult HalvexClientAPI::loginToWebsocket()
{
    if (const auto blocked = wsLoginBlockedByRestLogin()) {
        _log(QStringLiteral("WebSkt login skipped: a REST login is in flight, its token has not landed yet."), true);
        return *blocked;
    }
    if (_loginInfo.token.isEmpty())
        return {false, QStringLiteral("Session token is empty.")};
    return _comm->sendToWebsocket(socketLoginText());
}

void HalvexClientAPI::adoptServerVersion(const Json &reply)
{
    const BraskVersion version = BraskVersion::of(reply.is_object() ? reply.value("VER", Json()) : Json());
    // Warns when the reply holds a version text that gave no numbers. Comparing it with the stored
    // text keeps the same warning from being repeated when the version is adopted twice in one
    // login or again after a reconnect.
    if (!version.numbers && version.text && version.text != _loginInfo.serverVersion.text)
        _log(QStringLiteral("BRASK VER \"%1\" is not a version: order replaces go as to a server before 20.0.2.7")
                 .arg(*version.text),
             true);
    _loginInfo.serverVersion = version;
}

// ------------------------------------------------------------------ signing

QCoro::Task<RequestResult> HalvexClientAPI::_signAndPostRequest(QString text, QString frm,
                                                                std::optional<QString> password,
                                                                bool requiresLoginFirst, QString responseType)
{
    PostOptions options;
    options.frm = frm;
    options.requiresLoginFirst = requiresLoginFirst;
    options.responseType = responseType;
    // Without a signer the text is posted as it is and the password argument is not used.
    if (!_signer)
        co_return co_await _postRequest(text, options);

    const std::shared_ptr<bool> alive = _alive;
    // A bound session has its own form of the text to be signed. It is asked for only after login;
    // an empty optional means the signature covers the JSON text itself.
    std::optional<QString> canonical;
    if (requiresLoginFirst)
        canonical = _comm->zelkSignedText(text);
    if (canonical) {
        const SignedRequestText signedWith = co_await _signedRequestText(text, password, canonical);
        if (!*alive)
            co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
        if (!signedWith.ok)
            co_return RequestResult{false, signedWith.err, Json::object()};
        // Signs the JSON text again without the canonical form, and only if the socket does not
        // take the request. The closure lives in options, which _postRequest() holds by value, so
        // its captures last through the wait.
        options.restFallback = [this, alive, text, password]() -> QCoro::Task<RestFallbackResult> {
            if (!*alive)
                co_return RestFallbackResult{false, QStringLiteral("The user has logged out."), {}};
            const SignedRequestText again = co_await _signedRequestText(text, password);
            co_return RestFallbackResult{again.ok, again.err, again.text};
        };
        co_return co_await _postRequest(signedWith.text, options);
    }
    const SignedRequestText signedText = co_await _signedRequestText(text, password);
    if (!*alive)
        co_return RequestResult{false, QStringLiteral("The user has logged out."), Json::object()};
    if (!signedText.ok)
        co_return RequestResult{false, signedText.err, Json::object()};
    co_return co_await _postRequest(signedText.text, options);
}

QCoro::Task<HalvexClientAPI::SignedRequestText>
HalvexClientAPI::_signedRequestText(QString text, std::optional<QString> password, std::optional<QString> signedText)
{
    if (!_signer)
        co_return SignedRequestText{QString(), true, text};
    // A local copy, because clear() can set _signer to null while a signature is pending. The
    // signer object itself must outlive both waits.
    MsgEncryptor *signer = _signer;
    const std::shared_ptr<bool> alive = _alive;
    // Signs the canonical text if there is one and the request text otherwise. In the first case
    // the wrapper carries both, as "signedText" and "rawReq".
    const SignResult signature = co_await signer->sign(signedText.value_or(text));
    if (!*alive)
        co_return SignedRequestText{QStringLiteral("The user has logged out."), false, QString()};
    if (!signature.ok)
        co_return SignedRequestText{signature.error, false, QString()};
    const std::optional<QString> serial = co_await signer->certSN();
    if (!*alive)
        co_return SignedRequestText{QStringLiteral("The user has logged out."), false, QString()};

    Json wrapper = Json::object();
    wrapper["MT"] = "SignedReq";
    wrapper["signerId"] = signer->account().toStdString();
    wrapper["rawReq"] = text.toStdString();
    if (signedText)
        wrapper["signedText"] = signedText->toStdString();
    wrapper["signature"] = signature.signature.toStdString();
    if (password)
        wrapper["password"] = password->toStdString();
    // Optional fields are left out when empty rather than sent as empty strings.
    if (serial && !serial->isEmpty())
        wrapper["ext"] = serial->toStdString();
    if (const QString card = signer->getIdCard(); !card.isEmpty())
        wrapper["idCard"] = card.toStdString();
    if (const QString cardPassword = signer->getIdCardPassword(); !cardPassword.isEmpty())
        wrapper["idCardPassword"] = cardPassword.toStdString();
    co_return SignedRequestText{QString(), true, jsonText(wrapper)};
}

// ------------------------------------------------------------------ re-login

QCoro::Task<> HalvexClientAPI::resetDataAndReLogin()
{
    // Several failed requests can ask for a re-login at once; the first one runs and the others
    // return. The flag stays set until _onReLoginSettled() clears it, so later steps must lead
    // there.
    if (_reLoginInProgress)
        co_return;
    const std::shared_ptr<bool> alive = _alive;
    _reLoginInProgress = true;
    _basicBiz->setSymListNeeded(true);
    QPointer<HalvexClientComm> comm(_comm);
    try {
        if (_basicBiz->stopped()) {
            co_await comm->disconnect(4000, QStringLiteral("Logout(shouldStopped)"));
            if (*alive)
                _basicBiz->onWsLogout(ConnectionStatus::disconnected);
        } else {
            co_await comm->disconnect(4001, QStringLiteral("resetDataAndReLogin"));
        }
    } catch (...) {
        // Without this, a failed disconnect would leave the flag set and block later re-logins.
        if (*alive)
            _reLoginInProgress = false;
        throw;
    }
    if (!*alive)
        co_return;
    // With an empty token, requests that need a login are refused locally until reLogin() stores a
    // new one. It also empties _l2States.
    changeSessToken(QString());
    if (BizMsgHandler *handler = msgHandler())
        handler->onReconnectingWebsocket();
    _runReLogin();
}

// Both a failed result and an exception end in _onReLoginSettled(false), so the flag is cleared
// and a retry can be planned.
QCoro::Task<> HalvexClientAPI::_runReLogin()
{
    const std::shared_ptr<bool> alive = _alive;
    bool ok = false;
    try {
        const RequestResult result = co_await reLogin();
        ok = result.ok;
    } catch (const std::exception &e) {
        if (*alive)
            _log(QStringLiteral("WebSkt re-login threw, treated as a failed attempt: ") + QString::fromUtf8(e.what()), true);
    }
    if (*alive)
        _onReLoginSettled(ok);
}

// Repeats the sign-in with the stored credentials and then opens the session. A failed connection
// after a good login also counts as a failure, because the last step's result is returned.
QCoro::Task<RequestResult> HalvexClientAPI::reLogin()
{
    const std::shared_ptr<bool> alive = _alive;
    const RequestResult result =
        co_await login(_loginInfo.password, _loginInfo.login, _loginInfo.wlInfoVer, QStringLiteral("re-login"));
    if (!*alive || !result.ok)
        co_return result;
    const QString token = textOf(result.reply, "Tok");
    // Set before the handler hears of the re-login, so requests it sends already carry the new
    // token.
    changeSessToken(token);
    if (Statistics *statistics = _basicBiz->statistics())
        ++statistics->reconnects;
    Statistics *statistics = _basicBiz->statistics();
    _log(QStringLiteral("Disconnected from the halvex. WebSocket reconnect ") +
         (statistics ? statistics->info() : QStringLiteral("null")));
    if (BizMsgHandler *handler = msgHandler())
        handler->onReLoginToREST(token);
    co_return co_await loginSuccessAndInitWS(result);
}

// Doubles the wait with each failure up to a limit. In the foreground failures 1 to 5 give 3, 6,
// 12, 24 and 30 seconds; in the background 10, 20, 40, 60 and 60. Capping the shift at 5 keeps a
// long run of failures from overflowing it.
qint64 HalvexClientAPI::reLoginRetryDelayMs(int failures, bool foreground)
{
    const int shift = failures > 1 ? std::min(failures - 1, 5) : 0;
    const qint64 base = foreground ? 3000 : 10000;
    const qint64 cap = foreground ? 30000 : 60000;
    return std::min(base << shift, cap);
}

// Ends one re-login round. Success resets the failure count; failure reports the state and starts
// a timer that leads back to resetDataAndReLogin().
void HalvexClientAPI::_onReLoginSettled(bool ok)
{
    _reLoginInProgress = false;
    _reLoginRetry.reset();
    if (ok) {
        _reLoginFailures = 0;
        return;
    }
    const int failures = ++_reLoginFailures;
    _comm->armRecovery();
    const qint64 delay = reLoginRetryDelayMs(failures, _comm->atForeground());
    // The desktop terminal always reconnects by itself.
    if (!_basicBiz->stopped())
        _basicBiz->onWebsocketStatus(ConnectionStatus::disconnected, ConnectionStatus::multipleReconnectFail,
                                     QStringLiteral("re-login fail, retry #%1 in %2s").arg(failures).arg(delay / 1000));
    else
        _basicBiz->onWebsocketStatus(ConnectionStatus::disconnected, ConnectionStatus::multipleReconnectFail,
                                     QStringLiteral("re-login fail"));
    // Tested again because the status callbacks above may have stopped the session in the
    // meantime.
    if (_basicBiz->stopped()) {
        _basicBiz->onWsLogout(ConnectionStatus::disconnected);
        return;
    }
    // Held in a member so that clear() or the next settled attempt drops a pending retry.
    _reLoginRetry = Clock::instance().createTimer(
        [this] {
            _reLoginRetry.reset();  // destroys this timer; nothing of it is read after
            if (!_basicBiz->stopped())
                resetDataAndReLogin();
        },
        true);
    _reLoginRetry->start(delay);
}

} // namespace mds
