// The back office's questions around the platform sign-in (SignInViewModel).
#include "business/sign/modules/sign_in_view_model.h"

#include "business/sign/modules/bo_reply_fields.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/log.h"
#include "foundation/generated/json/sign_in_pin_code_entity.h"

#include <QPointer>

namespace {

// The HTTP layer's own description of a failure that produced no answer.
QString failureText(const HttpReply &reply)
{
    // Gives an empty string when there is no usable text. getHostType then puts a general message
    // in its place, while sendPinCode2 passes the empty text on.
    if (reply.extra.is_object()) {
        const auto it = reply.extra.find("HttpExceptionMessage");
        if (it != reply.extra.end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return QString();
}

bool emptyText(const std::optional<QString> &text)
{
    // The word "null" sent as text counts as no text, so it is not shown to the user as an error.
    return !text || text->isEmpty() || *text == QLatin1String("null");
}

// Switches the HTTP layer's failure toasts off for as long as it lives.
struct QuietToasts {
    // The object lives in the coroutine's frame, so toasts stay off while the request is
    // suspended. The callers' inner braces end that span as soon as the reply is in.
    QuietToasts() { NetWorkUtils::instance().showErrorToast = false; }
    ~QuietToasts() { NetWorkUtils::instance().showErrorToast = true; }
};

} // namespace

// No member is touched after the await, so this one does without the QPointer guard that
// getEnable2FA and sendPinCode2 need.
QCoro::Task<HostTypeResult> SignInViewModel::getHostType()
{
    HostTypeResult result;
    QB::Args args;
    args.cancelToken = cancelToken;
    HttpReply reply;
    {
        QuietToasts quiet;
        reply = co_await QB::get(QBUrl::getIsDemoOrLive(signIn().host), std::move(args));
    }
    if (reply.statusCode != 200) {
        const QString text = failureText(reply);
        result.message = text.isEmpty() ? translate(QStringLiteral("request_error_data")) : text;
        co_return result;
    }
    result.message = BoReplyFields::message(reply.data, translate(QStringLiteral("request_failed")));
    const int code = BoReplyFields::code(reply.data, -1);
    if (code != 0) {
        // Set when the back office's own code reports the failure, not when the request itself
        // failed.
        result.fixLtr = true;
        co_return result;
    }
    const Json data = reply.data.is_object() ? reply.data.value("data", Json()) : Json();
    if (!data.is_null()) {
        // The flag is accepted in several forms: true, 1, "true" and "1" read as live; false, 0
        // and other strings read as not live. Either way the question counts as answered, and
        // success is set.
        result.isLive = data.is_boolean() ? data.get<bool>()
                        : data.is_number() ? data.get<double>() != 0
                                           : data.is_string() && (data == "true" || data == "1");
        result.success = true;
    } else {
        result.message = translate(QStringLiteral("request_error_data"));
    }
    co_return result;
}

// Answers 1 or 0 for the setting and -1 when the sign-in should not go on because the request was
// cancelled or the view model is gone. A failed request gives 0, but an answer that came without
// usable data gives 1.
QCoro::Task<int> SignInViewModel::getEnable2FA(bool showLoadingFlag)
{
    QB::Args args;
    args.cancelToken = cancelToken;
    args.showLoading = showLoadingFlag;
    QPointer<SignInViewModel> self(this);
    HttpReply reply;
    {
        QuietToasts quiet;
        reply = co_await QB::get(QBUrl::getEnable2FA(signIn().host), std::move(args));
    }
    // The view model may be destroyed while the request runs; the progress and timer calls below
    // would then work on a dead object.
    if (!self)
        co_return -1;
    int result = 1;
    setProgress(0.4, 0.05);
    Log::d(who() + QStringLiteral(" -- login to Enable2FA -- login progress --") + QString::number(progress() * 100)
           + QStringLiteral("%."));
    if (reply.statusCode == HttpUtils::kCancelled) {
        cancelTimer();
        co_return -1;
    }
    if (reply.statusCode == HttpUtils::kFailed)
        co_return 0;
    const Json &body = reply.data;
    // The fallback of 0 lets an answer without a code go on to its data, whereas sendPinCode2 uses
    // -1 and treats a missing code as a failure.
    if (!body.is_object() || BoReplyFields::code(body, 0) != 0)
        co_return result;
    const auto data = body.find("data");
    if (data == body.end() || !data->is_object() || data->empty())
        co_return result;
    // Just the text "true" gives 1; a missing field or another value gives 0.
    co_return data->value("Enabled", Json()) == Json("true") ? 1 : 0;
}

// The strings are taken by value so that they live in the coroutine's frame across the await.
QCoro::Task<UserValidationResult> SignInViewModel::_verifyUserRequest(QString host, QString account, QString password)
{
    QB::Args args;
    args.cancelToken = cancelToken;
    args.params = Json{{"login", account.toStdString()}, {"password", password.toStdString()}};
    HttpReply reply;
    {
        QuietToasts quiet;
        reply = co_await QB::get(QBUrl::verifyUser(host), std::move(args));
    }
    UserValidationResult result;
    // The status code is not looked at: a reply without a JSON object reads as code -1 and ends in
    // the general message.
    const int code = BoReplyFields::code(reply.data, -1);
    const Json data = reply.data.is_object() ? reply.data.value("data", Json(false)) : Json(false);
    result.success = data == Json(true);
    if (code != 0)
        result.errMsg = translate(QStringLiteral("request_failed"));
    else if (!result.success)
        result.errMsg = translate(QStringLiteral("bo_api_error162"));
    co_return result;
}

QCoro::Task<bool> SignInViewModel::verifyUserInfo(QString host, QString account, QString password)
{
    QPointer<SignInViewModel> self(this);
    const UserValidationResult result =
        co_await _verifyUserRequest(std::move(host), std::move(account), std::move(password));
    // Reporting the failure needs the view model, so if it is gone the result is false and nothing
    // is reported.
    if (!self)
        co_return false;
    if (result.success)
        co_return true;
    _signBOFail(result.errMsg);
    co_return false;
}

QCoro::Task<> SignInViewModel::sendPinCode2(std::function<void()> onDone, bool showLoadingFlag)
{
    QB::Args args;
    args.cancelToken = cancelToken;
    args.showLoading = showLoadingFlag;
    args.params = Json{{"Account", signIn().account.toStdString()}, {"PwdHash", signIn().password.toStdString()}};
    QPointer<SignInViewModel> self(this);
    HttpReply reply;
    {
        QuietToasts quiet;
        reply = co_await QB::post(QBUrl::sendPinCode2(signIn().host), std::move(args));
    }
    if (!self)
        co_return;
    // These steps come before the reply is judged, so each return below leaves the timer stopped
    // and canLogin set.
    setProgress(0.55, 0.05);
    cancelTimer();
    canLogin.set(true);
    // The comparison is strict: -9999 is handled here, while -9998 or an absent status goes on to
    // the checks of the body.
    if (reply.statusCode.value_or(0) < -9998) {
        loginFailed.set(true);
        _signBOFail(failureText(reply));
        co_return;
    }
    const Json &body = reply.data;
    if (BoReplyFields::code(body, -1) != 0) {
        _signBOFail(BoReplyFields::message(body, translate(QStringLiteral("request_failed"))), true);
        co_return;
    }
    const Json data = body.is_object() ? body.value("data", Json()) : Json();
    if (data.is_null() || (data.is_object() && data.empty()) || !data.is_object()) {
        _signBOFail(translate(QStringLiteral("request_error_data")));
        co_return;
    }
    const SignInPinCodeEntity pin = SignInPinCodeEntity::fromJson(data).value_or(SignInPinCodeEntity{});
    // Code 0 is not enough, as the data can still carry an error for the mail or the text message.
    // Both must be empty before onDone runs, and listeners are notified after it.
    if (emptyText(pin.emailError) && emptyText(pin.smsError)) {
        if (onDone)
            onDone();
        notify();
        co_return;
    }
    // The mail error comes first; with emailError "null" and a real smsError, the latter is shown.
    _signBOFail(!emptyText(pin.emailError) ? *pin.emailError : pin.smsError.value_or(QString()), true);
}
