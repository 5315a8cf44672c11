/*
 * Sends the typed two-factor code to the login host for checking, and asks that host for a new
 * code. Both requests carry the shared cancel token and judge the reply in steps: the reply's
 * code, its data, then the result inside. Success runs the caller's callback and any failure ends
 * in a toast. Each coroutine holds a guarded pointer to the view model, because the page may close
 * while a request is under way.
 */
#include "business/sign/security_code_view_model.h"

#include "business/sign/modules/bo_reply_fields.h"
#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "ui/ui_utils.h"
#include "foundation/generated/json/security_2fa_check_entity.h"
#include "foundation/generated/json/sign_in_pin_code_entity.h"

#include <QPointer>

namespace {

int codeOf(const Json &body)
{
    return BoReplyFields::code(body);
}

QString messageOf(const Json &body)
{
    return BoReplyFields::message(body, translate(QStringLiteral("request_failed")));
}

// The literal text "null" counts as no error text too, so it is not shown to the user.
bool emptyText(const std::optional<QString> &text)
{
    return !text || text->isEmpty() || *text == QLatin1String("null");
}

// A request failed on this side (cancelled, no connection): the HTTP layer's own codes.
bool localFailure(const HttpReply &reply)
{
    // A reply without a status code counts as 0 and so is not local; -9999 is local, -9998 is not.
    return reply.statusCode.value_or(0) < -9998;
}

} // namespace

SecurityCodeViewModel::SecurityCodeViewModel(QObject *parent) : QObject(parent)
{
    init();
}

SecurityCodeViewModel::~SecurityCodeViewModel()
{
    // Requests still under way are told to stop; their coroutines then find the guarded pointer
    // empty and return without touching members.
    cancel();
}

void SecurityCodeViewModel::init()
{
    code.set(QString());
    // A cancelled token stays cancelled, so requests can only go out again with a new one.
    // Requests already started keep the token they were given.
    cancelToken = std::make_shared<mds::CancelToken>();
}

void SecurityCodeViewModel::cancel()
{
    if (cancelToken && !cancelToken->isCancelled())
        cancelToken->cancel();
}

void SecurityCodeViewModel::toast(const QString &text)
{
    emit toastRequested(text);
    UIUtils::showToast(text);
}

QCoro::Task<> SecurityCodeViewModel::judgeAndClickFunction(SignIn form, std::function<void()> onValidated)
{
    if (code().isEmpty()) {
        toast(translate(QStringLiteral("security_TFA_confirm_code")));
        co_return;
    }
    co_await checkCode(std::move(form), std::move(onValidated));
}

QCoro::Task<> SecurityCodeViewModel::checkCode(SignIn form, std::function<void()> onValidated)
{
    QPointer<SecurityCodeViewModel> self(this);
    // A form without an account falls back to the signed-in user's, so the check also works after
    // login.
    const QString account = form.account.isEmpty() ? Session::instance().userInfo().account : form.account;
    QB::Args args;
    args.cancelToken = cancelToken;
    args.showLoading = true;
    args.params = Json{{"Account", account.toStdString()}, {"PinCode", code().toStdString()}};
    const HttpReply reply = co_await QB::post(QBUrl::check2FA(form.host), std::move(args));
    // Nothing of this object may be used before this test, since it can be destroyed during the
    // await.
    if (!self)
        co_return;
    const Json &body = reply.data;
    if (codeOf(body) != 0) {
        toast(localFailure(reply) ? translate(QStringLiteral("request_error_data")) : messageOf(body));
        co_return;
    }
    const auto data = body.find("data");
    if (data == body.end() || data->is_null()) {
        toast(translate(QStringLiteral("request_error_data")));
        co_return;
    }
    const auto check = Security2faCheckEntity::fromJson(*data);
    // The result is compared as the text "true"; an entity that cannot be read ends in the same
    // failure toast as any other result.
    if (check && check->result == QStringLiteral("true")) {
        if (onValidated)
            onValidated();
        co_return;
    }
    toast(translate(QStringLiteral("sign_up_account_ver_failed")));
}

QCoro::Task<> SecurityCodeViewModel::sendPinCode2(SignIn form, std::function<void()> onSent)
{
    QPointer<SecurityCodeViewModel> self(this);
    QB::Args args;
    args.cancelToken = cancelToken;
    args.showLoading = true;
    args.params = Json{{"Account", form.account.toStdString()}, {"PwdHash", form.password.toStdString()}};
    // The network layer's own error toast is switched off for this request, because the failures
    // are shown below and would otherwise appear twice.
    NetWorkUtils::instance().showErrorToast = false;
    const HttpReply reply = co_await QB::post(QBUrl::sendPinCode2(form.host), std::move(args));
    // The switch belongs to a shared instance, so it is turned on again before the test for self:
    // it must come back even when this view model is gone.
    NetWorkUtils::instance().showErrorToast = true;
    if (!self)
        co_return;
    if (localFailure(reply)) {
        toast(reply.statusMessage.value_or(QString()));
        co_return;
    }
    const Json &body = reply.data;
    if (codeOf(body) != 0) {
        toast(messageOf(body));
        co_return;
    }
    // A body that is not an object gives an empty object here, which the next test refuses
    // together with null or empty data.
    const Json data = body.is_object() ? body.value("data", Json::object()) : Json::object();
    if (!data.is_object() || data.empty()) {
        toast(translate(QStringLiteral("request_error_data")));
        co_return;
    }
    const SignInPinCodeEntity pin = SignInPinCodeEntity::fromJson(data).value_or(SignInPinCodeEntity{});
    // The code counts as sent only when neither the e-mail nor the SMS channel reports an error.
    if (emptyText(pin.emailError) && emptyText(pin.smsError)) {
        if (onSent)
            onSent();
        co_return;
    }
    // With both errors present only the e-mail one is shown.
    toast(!emptyText(pin.emailError) ? *pin.emailError : pin.smsError.value_or(QString()));
}
