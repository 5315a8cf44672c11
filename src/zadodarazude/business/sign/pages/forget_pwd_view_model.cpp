/*
 * Fetches a captcha picture and sends the reset request that quotes it, keeping the form and the
 * results as state the page reads after changed(). Both requests take their host from
 * requestHost(). A failed captcha request may set resolvedHost, and from then on both go there
 * until clear() drops it. The captcha's uuid and picture belong together: a refused reset throws
 * both away and fetches a new pair. As the object can be destroyed during a wait, the coroutines
 * check a QPointer before they touch members again.
 */
#include "business/sign/pages/forget_pwd_view_model.h"

#include "business/sign/modules/bo_reply_fields.h"
#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/qb_url.h"
#include "platform/system_utils.h"
#include "ui/custom_images.h"
#include "ui/ui_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/clock.h>

#include <QPointer>
#include <QUrl>

namespace {

int codeOf(const Json &body)
{
    return BoReplyFields::code(body);
}

QString messageOf(const Json &body)
{
    return BoReplyFields::message(body, translate(QStringLiteral("request_failed")));
}

// An absent key and a value that is no string both give an empty string, so callers can compare or
// search the result without a check.
QString extraText(const HttpReply &reply, const char *key)
{
    if (reply.extra.is_object()) {
        const auto it = reply.extra.find(key);
        if (it != reply.extra.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return QString();
}

} // namespace

ForgetPwdViewModel::ForgetPwdViewModel(QObject *parent) : QObject(parent) {}

// Unset and empty fields count the same. The host must be in the form itself: the session's host,
// which requestHost() can fall back to, does not make the form ready.
bool ForgetPwdViewModel::canClick() const
{
    const ForgetPwd &data = forgetPwd();
    return !data.userName.value_or(QString()).isEmpty() && !data.captcha.value_or(QString()).isEmpty()
           && !data.host.value_or(QString()).isEmpty();
}

QString ForgetPwdViewModel::requestHost() const
{
    if (resolvedHost && !resolvedHost->isEmpty())
        return *resolvedHost;
    if (forgetPwd().host && !forgetPwd().host->isEmpty())
        return *forgetPwd().host;
    return Session::instance().userInfo().hostUrl;
}

QCoro::Task<> ForgetPwdViewModel::requestCaptchaImage()
{
    // One captcha request at a time; a second call ends here without waiting for the first.
    if (isLoadingCaptcha)
        co_return;
    isLoadingCaptcha = true;
    emit changed();
    QPointer<ForgetPwdViewModel> self(this);
    // Read once, so the request and the callback address built from its reply name the same host
    // even if the form changes during the wait.
    const QString host = requestHost();
    const QString url = QBUrl::captchaImage(host);
    HttpOptions options;
    // A retry by address still checks the certificate against the host's name.
    if (resolvedHost && forgetPwd().host)
        options.peerVerifyName = QUrl(QStringLiteral("https://") + *forgetPwd().host).host();
    // The captcha is an image from outside: its reply is held to the network images' limit.
    options.maxBodyBytes = CustomNetworkImage::kMaxBodyBytes;
    QB::Args args;
    args.options = options;
    const HttpReply reply = co_await QB::get(url, std::move(args));
    if (!self)
        co_return;
    // Cleared before the retry below, whose nested call would otherwise return at the loading
    // guard and fetch nothing.
    isLoadingCaptcha = false;
    const int status = reply.statusCode.value_or(-1);
    // The test on resolvedHost allows a single retry: the nested call finds it set and goes
    // straight on to the reply.
    if (status != 200 && !resolvedHost) {
        HttpFailure failure;
        failure.options = reply.options;
        failure.options.path = url;
        failure.message = extraText(reply, "TLSHandshakeErrorMsg");
        failure.tlsHandshake = failure.message.contains(QLatin1String("handshake"), Qt::CaseInsensitive);
        if (HttpUtils::needRetryWithResolvedIp(url, failure)) {
            const auto resolved = co_await HttpUtils::convertDomainToIpIfNeed(url, failure);
            if (!self)
                co_return;
            if (resolved) {
                resolvedHost = resolved->ip;
                co_await requestCaptchaImage();
                co_return;
            }
        }
    }
    const Json &body = reply.data;
    const int code = codeOf(body);
    if (code != 0 && code != 200) {
        if (status > -9999)
            UIUtils::showToast(messageOf(body));
    } else {
        const Json data = body.value("data", Json::object());
        if (data.is_object()) {
            const auto img = data.find("img");
            if (img != data.end() && img->is_string()) {
                // A gzipped reply may inflate well past the body limit: the image itself is
                // held to it as well (four base64 characters carry three bytes).
                const std::string &text = img->get_ref<const std::string &>();
                if (qint64(text.size()) / 4 * 3 <= CustomNetworkImage::kMaxBodyBytes)
                    captchaImage = QByteArray::fromBase64(QByteArray::fromStdString(text));
                else
                    Log::w(QStringLiteral("Captcha image refused: over %1 bytes")
                               .arg(QString::number(CustomNetworkImage::kMaxBodyBytes)));
            }
            // Both fields are written before the one notify(). A reply without a uuid clears the
            // old one, which belonged to an earlier picture.
            ForgetPwd &edit = forgetPwd.edit();
            const auto uuid = data.find("uuid");
            edit.uuid = uuid != data.end() && uuid->is_string() ? std::optional<QString>(QString::fromStdString(
                                                                      uuid->get<std::string>()))
                                                                : std::nullopt;
            // Encoded for use inside another address: the end becomes %2F%23%2Freset. resetPwd()
            // decodes it once before passing it on.
            edit.callbackUrl = QString::fromLatin1(
                QUrl::toPercentEncoding(QStringLiteral("https://") + host + QStringLiteral("/#/reset")));
            forgetPwd.notify();
        }
    }
    emit changed();
}

void ForgetPwdViewModel::resetPictureAction()
{
    // After a tap at 5000 ms, one at 5999 is ignored and one at 6000 passes. A stored -1 means no
    // tap yet.
    const qint64 now = mds::Clock::instance().nowMs();
    if (_lastCaptchaTap >= 0 && now - _lastCaptchaTap < kCaptchaTapGuardMs)
        return;
    _lastCaptchaTap = now;
    // Nothing is cleared under a running load: losing resolvedHost then would lift its one-retry
    // limit. The call below returns at its own guard in that case.
    if (!isLoadingCaptcha) {
        clear();
        emit changed();
    }
    auto task = requestCaptchaImage();
    Q_UNUSED(task);
}

void ForgetPwdViewModel::clear()
{
    // The typed fields stay. Dropping resolvedHost sends the next request to the form's host,
    // which may have been edited since. Callers emit changed() themselves.
    errorMessage.set(DirectionalMessage{});
    forgetPwd.edit().uuid.reset();
    captchaImage.reset();
    resolvedHost.reset();
}

QCoro::Task<> ForgetPwdViewModel::resetPwd(std::function<void()> onSuccess)
{
    QPointer<ForgetPwdViewModel> self(this);
    const ForgetPwd data = forgetPwd();
    const QString url = QBUrl::sendResetLink(data.userName.value_or(QString()), requestHost(),
                                             data.captcha.value_or(QString()), data.uuid.value_or(QString()),
                                             // already encoded once as the page's address
                                             QUrl::fromPercentEncoding(data.callbackUrl.value_or(QString()).toUtf8()));
    QB::Args args;
    args.showLoading = true;
    if (resolvedHost && data.host) {
        HttpOptions options;
        options.peerVerifyName = QUrl(QStringLiteral("https://") + *data.host).host();
        args.options = options;
    }
    // The flag sits in a shared instance, so it is set back right after the wait and before the
    // check on self: a page closed meanwhile must not leave the toasts off.
    NetWorkUtils::instance().showErrorToast = false;
    const HttpReply reply = co_await QB::post(url, std::move(args));
    NetWorkUtils::instance().showErrorToast = true;
    if (!self)
        co_return;
    // These replies are judged by the exception kind in their extra data, not by their body. The
    // captcha and its uuid are kept, so the same form can be sent again.
    if (reply.statusCode.value_or(0) <= -9999) {
        const QString kind = extraText(reply, "HttpExceptionType");
        if (kind == QLatin1String("badResponse") || kind == QLatin1String("unknown"))
            UIUtils::showToast(translate(QStringLiteral("feature_not_open")));
        else
            errorMessage.set(DirectionalMessage{reply.statusMessage.value_or(QString()), {}});
        emit changed();
        co_return;
    }
    const Json &body = reply.data;
    const int code = codeOf(body);
    if (code == 0) {
        UIUtils::showToast(translate(QStringLiteral("reset_password_success_tips")), 3);
        // The callback must not destroy this object, since changed() is still emitted after it.
        if (onSuccess)
            onSuccess();
    } else if (code == 229) {
        launchUrl(messageOf(body));
    } else {
        const bool ltr = body.is_object() && body.value("bo_api_error", false) == true;
        // What the back office said about the reset (a wrong captcha, an unknown login) is its
        // own text; the generic replacement would only name the code.
        QString text = messageOf(body);
        if (body.is_object())
            if (const auto own = body.find("bo_api_message"); own != body.end() && own->is_string()
                                                               && !own->get<std::string>().empty())
                text = QString::fromStdString(own->get<std::string>());
        errorMessage.set(DirectionalMessage{text, ltr ? std::optional(DirectionalMessage::Direction::ltr) : std::nullopt});
        // The back office spends a captcha on every try: the next try needs a new one.
        forgetPwd.edit().uuid.reset();
        forgetPwd.notify();
        captchaImage.reset();
        emit changed();
        // Not through resetPictureAction(): its clear() would wipe the error just set, and its tap
        // guard could hold the request back.
        auto renewing = requestCaptchaImage();
        Q_UNUSED(renewing);
        co_return;
    }
    emit changed();
}

bool ForgetPwdViewModel::launchUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    QUrl url(trimmed, QUrl::StrictMode);
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    // Only web pages with a host: a server text must not start a local program.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        Log::w(QStringLiteral("Forgotten password: the server's reset address is not a web link"));
        return false;
    }
    return SystemUtils::launchUrlInBrowser(url.toString(QUrl::FullyEncoded));
}
