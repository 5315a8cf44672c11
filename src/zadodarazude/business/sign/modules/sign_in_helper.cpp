/*
 * Signs an account in to the back office and then loads the currency definitions. The presence of
 * a signer decides between a plain and a signed request; both end in one place that judges the
 * reply, stores the session token and starts the currency request without waiting for it. A shared
 * cancel token ties the steps of one sign-in together and is let go once the sign-in succeeds or
 * is cancelled. Clearing also detaches those waiting for the sign-in's end.
 */
#include "business/sign/modules/sign_in_helper.h"
#include "business/sign/modules/back_office_sign_in_events.h"

#include "state/session.h"
#include "business/sign/pfx/web_ca_utils_for_tarvik.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "ui/navigator.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

namespace {

// Counts the first request too, so a failing load is sent three times in all.
constexpr int kCurrencyAttempts = 3;

QString who(const QString &account, const QString &host)
{
    return account + QLatin1Char('@') + host;
}

void detach(QCoro::Task<> &&task)
{
    Q_UNUSED(task);  // runs on by itself; nobody waits for it
}

} // namespace

// Building the text through Json escapes what would break it: a quote inside the password becomes
// \" in the output.
QString SignInHelper::loginText(const QString &account, const QString &password)
{
    Json text = Json::object();
    text["uid"] = account.toStdString();
    text["pwd"] = password.toStdString();
    return QString::fromStdString(text.dump());
}

QCoro::Task<BoSignInResult> SignInHelper::signInToBO(QString account, std::shared_ptr<mds::MsgEncryptor> signer,
                                                     QString host, QString password,
                                                     std::shared_ptr<mds::CancelToken> signCancelToken)
{
    // Without a token from the caller a fresh one is made, so the request can still be stopped
    // through cancelRequest. A token left from an earlier sign-in is replaced, not cancelled.
    _sharedToken = signCancelToken ? std::move(signCancelToken) : std::make_shared<mds::CancelToken>();
    if (!signer) {
        BoSignInResult plain = co_await _plainSignIn(std::move(account), std::move(host), std::move(password));
        co_return plain;
    }
    BoSignInResult signedIn =
        co_await _signedSignIn(std::move(account), std::move(signer), std::move(host), std::move(password));
    co_return signedIn;
}

QCoro::Task<BoSignInResult> SignInHelper::_plainSignIn(QString account, QString host, QString password)
{
    QB::Args args;
    args.cancelToken = _sharedToken;
    args.params = Json{{"login", account.toStdString()}, {"password", password.toStdString()}};
    const HttpReply reply = co_await QB::post(QBUrl::loginBO(host), std::move(args));
    if (reply.statusCode != 200) {
        Log::d(who(account, host) + QStringLiteral(" -- login to BO without sign fail: ")
               + translate(QStringLiteral("request_failed")));
        // The caller gets a default result with no message in it; the reason goes to the log
        // alone.
        co_return BoSignInResult{};
    }
    co_return _signBoCompleted(account, host, reply.data);
}

QCoro::Task<BoSignInResult> SignInHelper::_signedSignIn(QString account, std::shared_ptr<mds::MsgEncryptor> signer,
                                                        QString host, QString password)
{
    const QString text = loginText(account, password);
    const mds::SignResult signature = co_await signer->sign(text);
    if (!signature.ok) {
        // The token may be the caller's own, so a failed signature also stops whatever else the
        // caller tied to it.
        cancelRequest();
        BoSignInResult failed;
        failed.msg = signature.error;
        // The prefix picks how the error is shown: codes of this family get a dialog over the root
        // window, other errors a toast.
        if (signature.error.startsWith(QLatin1String("tarvik_code_"))) {
            WebCAUtilsForTarvik::showErrorDialog(Navigator::root(), signature.error);
        } else {
            UIUtils::showPlatformToast(signature.error);
        }
        co_return failed;
    }
    Json body = Json::object();
    // This must be the very string that was signed. Building it anew could change a byte, and the
    // signature would no longer match.
    body["login"] = text.toStdString();
    body["Signature"] = signature.signature.toStdString();
    // The serial number is optional: when it is absent or empty, "ext" is left out of the body
    // rather than sent blank.
    const std::optional<QString> serial = co_await signer->certSN();
    if (serial && !serial->isEmpty())
        body["ext"] = serial->toStdString();
    QB::Args args;
    args.cancelToken = _sharedToken;
    args.params = std::move(body);
    const HttpReply reply = co_await QB::post(QBUrl::loginBySigned(host), std::move(args));
    if (reply.statusCode != 200) {
        Log::d(who(account, host) + QStringLiteral(" -- login to BO with sign fail: ")
               + translate(QStringLiteral("request_failed")));
        co_return BoSignInResult{};
    }
    co_return _signBoCompleted(account, host, reply.data);
}

// Both sign-in paths end here once the status is 200. Success needs code 0 and a data object with
// a "token" entry; anything else returns with value not set here.
BoSignInResult SignInHelper::_signBoCompleted(const QString &account, const QString &host, const Json &reply)
{
    const Json body = reply.is_object() ? reply : Json::object();
    BoSignInResult result;
    result.msg = translate(QStringLiteral("request_failed"));
    if (const auto it = body.find("message"); it != body.end() && it->is_string())
        result.msg = QString::fromStdString(it->get<std::string>());
    // A missing code counts as 0 and a code that is not a number as -1. So {"data":{"token":"t"}}
    // signs in, while {"code":"0"} with the same data fails.
    int code = 0;
    if (const auto it = body.find("code"); it != body.end())
        code = it->is_number() ? it->get<int>() : -1;
    if (const auto it = body.find("data"); it != body.end() && it->is_object())
        result.data = *it;
    Log::d(who(account, host) + QStringLiteral(" -- login to BO: ") + (code == 0 ? "true" : "false"));
    // Needs the JSON value true; a text "true" or a missing field leaves the mark off.
    result.fixLtr = body.value("bo_api_error", Json()) == Json(true);
    if (code != 0) {
        Log::d(who(account, host) + QStringLiteral(" -- login to BO fail: ") + result.msg);
        return result;
    }
    if (!result.data.empty() && result.data.contains("token")) {
        const Json &token = result.data["token"];
        const QString text = token.is_string() ? QString::fromStdString(token.get<std::string>()) : QString();
        if (!text.isEmpty())
            Session::instance().userInfo().boToken = text;
        // A QCoro task runs at once up to its first suspension, so the currency request has copied
        // the shared token before the next line drops it. Swapping the two lines would start it
        // without a token. After the reset cancelRequest has nothing left to cancel, though a
        // caller who kept the token can still use it.
        detach(_requestAllCCYInfo(host, 1));
        _sharedToken.reset();
        Log::d(who(account, host) + QStringLiteral(" -- login to BO Successfully"));
        result.value = true;
        return result;
    }
    Log::d(who(account, host) + QStringLiteral(" -- login to BO fail: ") + translate(QStringLiteral("request_error_data")));
    // Code 0 without a token is a failure as well; msg keeps the reply's own message, and the data
    // error text goes to the log.
    result.fixLtr = true;
    return result;
}

// The host is taken by value because the task is detached and outlives the caller's string.
QCoro::Task<> SignInHelper::_requestAllCCYInfo(QString host, int attempt)
{
    const std::shared_ptr<mds::CancelToken> token = _sharedToken;
    QB::Args args;
    args.cancelToken = token;
    const HttpReply reply = co_await QB::get(QBUrl::getAllCCYInfo(host), std::move(args));
    const Json &body = reply.data;
    const bool failed = reply.statusCode != 200;
    // Stricter than the sign-in check: the code must be present and an integer, so a reply without
    // one is tried again.
    const bool ok = !failed && body.is_object() && body.contains("code") && body["code"].is_number_integer()
                    && body["code"].get<int>() == 0 && body.contains("data") && body["data"].is_object();
    if (ok) {
        const Json &data = body["data"];
        // A good reply without a list leaves this empty, and the empty list is handed over without
        // another try.
        ams::AssetDefinitionList definitions;
        if (const auto list = data.find("list"); list != data.end() && list->is_array()) {
            for (const Json &entry : *list) {
                if (entry.is_object())
                    definitions.push_back(ams::AssetDefinition::fromJson(entry));
            }
        }
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
        // The cast gives null when the asset service is of another type; the definitions are then
        // dropped and the load still counts as done.
        auto *pools = biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
        if (pools && pools->assetDefinitionManager())
            pools->assetDefinitionManager()->setAssetDefinitions(std::move(definitions));
        co_return;
    }
    // Attempts 1 and 2 can lead to another one; after attempt 3 the load ends quietly and the
    // definitions set earlier stay in place.
    if (attempt < kCurrencyAttempts && (!_sharedToken || !_sharedToken->isCancelled())) {
        const QString what = failed ? QStringLiteral("request all ccy info exception(attempt ")
                                    : QStringLiteral("request all ccy info fail(attempt ");
        Log::d(what + QString::number(attempt) + QLatin1Char('/') + QString::number(kCurrencyAttempts)
               + QStringLiteral("): ") + QString::fromStdString(body.dump()) + QStringLiteral(", retrying..."));
        // The next try starts at once, with no pause, and each attempt waits for the one it
        // started, so at most three are nested.
        co_await _requestAllCCYInfo(std::move(host), attempt + 1);
    }
}

void SignInHelper::cancelRequest()
{
    if (_sharedToken)
        _sharedToken->cancel();
    // Dropping the token makes a second call harmless and keeps a cancelled token from being used
    // again.
    _sharedToken.reset();
}

void SignInHelper::clear()
{
    // The listeners go first, so a settled signal set off by the cancelling would reach none of
    // them. When no events object is in place, this step is skipped.
    if (BackOfficeSignInEvents *events = BackOfficeSignInEvents::filled())
        events->dropListeners();
    cancelRequest();
}
