/*
 * Prepares the back-office client's requests and judges their replies. onRequest sets headers and
 * decoder, may swap the host for the session's resolved address and adds the stored token.
 * onResponse turns bad statuses and error objects into failures; on code 401 or 404 in the body it
 * signs in again and repeats the request through reRequest, which runs the hooks once more.
 * NetworkSession holds the shared user, token and sign-in state. That state can change during a
 * co_await, so it is checked again after the sign-in, and a new token has to be stored before the
 * repeat starts.
 */
#include "foundation/network/http_interceptors.h"

#include "foundation/languages/message_tables.h"
#include "foundation/network/back_office_services.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/network/network_session.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"

#include <ravlen_mds/util/util.h>

#include <QHostAddress>
#include <QUrl>

namespace {

// A path containing this fragment goes out without a token and keeps its host name even while a
// resolved address is in use.
const QString kAnnouncementsCurrent = QStringLiteral("/v1/j7announcements/public/current");

// Strings come back as they are and other values as their JSON text, so a number 42 gives "42". An
// absent key, a null, or an extra that is not an object gives nullopt.
std::optional<QString> extraText(const HttpOptions &options, const char *key)
{
    if (!options.extra.is_object())
        return std::nullopt;
    const auto it = options.extra.find(key);
    if (it == options.extra.end() || it->is_null())
        return std::nullopt;
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

// A floating value is truncated, so 401.0 gives 401. Text such as "401" is not parsed and gives
// the fallback.
int intOf(const Json &value, int fallback)
{
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_number())
        return int(value.get<double>());
    return fallback;
}

// QUrl::host() returns an IPv6 address without its brackets, so they are put back before the text
// goes into a URL: "::1" becomes "[::1]", while names and IPv4 addresses stay unchanged.
QString hostForUrl(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

// "addr:port", "[v6]:port", "addr" or a bare IPv6 literal: the address and the port, if any.
std::pair<QString, std::optional<int>> splitConnectIp(const QString &text)
{
    // For "[::1]:8443" the bracket closes at index 4, the address is "::1", the character at 5
    // must be a colon and the port is read from index 6. Without a closing bracket the address is
    // empty, which makes onRequest keep the original host.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {QString(), std::nullopt};
        const QString address = text.mid(1, close - 1);
        bool ok = false;
        const int port = text.mid(close + 2).toInt(&ok);
        if (text.mid(close + 1, 1) == QLatin1String(":") && ok)
            return {address, port};
        return {address, std::nullopt};
    }
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, std::nullopt};
    if (text.indexOf(QLatin1Char(':')) != colon)  // an unbracketed IPv6 literal names no port
        return {text, std::nullopt};
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    return {text.left(colon), ok ? std::optional<int>(port) : std::nullopt};
}

void toast(const QString &message)
{
    emit HttpUtils::instance().toastRequested(message);
}

} // namespace

// One lock for the whole process, created on first use and shared by all instances, because the
// token it guards belongs to the session and not to one hook object.
mds::AsyncMutex &HttpInterceptors::_signInBOLock()
{
    static mds::AsyncMutex lock;
    return lock;
}

bool HttpInterceptors::isNoTokenPath(const QString &path)
{
    if (path.contains(QLatin1String("BOAPI/loginsigned")) || path.contains(kAnnouncementsCurrent))
        return true;
    // Empty fragments are skipped because contains() is true for an empty string, which would
    // strip the token from every request.
    for (const QString &fragment : extraNoTokenPaths) {
        if (!fragment.isEmpty() && path.contains(fragment))
            return true;
    }
    return false;
}

// Ties a request to the account and host it was made for. A request without
// "j7AnnouncementAccount" matches at once; one that has it needs a finished sign-in, the same
// default account and a host equal to the normalized display host. A missing host entry or a
// failed normalization counts as a mismatch.
bool HttpInterceptors::announcementSessionMatches(const HttpOptions &options)
{
    const std::optional<QString> account = extraText(options, "j7AnnouncementAccount");
    if (!account)
        return true;
    if (!NetworkSession::signInDone())
        return false;
    const std::optional<QString> host = extraText(options, "j7AnnouncementHost");
    const UserInfo &user = NetworkSession::user();
    const QString display = user.displayHost.isEmpty() ? user.hostUrl : user.displayHost;
    std::optional<QString> normalized;
    try {
        const BackOfficeServices *services = BackOfficeServices::filled();
        normalized = services ? services->normalizeAnnouncementHost(display)
                              : std::optional<QString>(display.trimmed().toLower());
    } catch (const std::exception &) {
        return false;
    }
    return normalized && user.defaultAccount == *account && host && *normalized == *host;
}

// Asks whether work may still be done on behalf of this request. A request without a cancel token
// gets false, so it is never refreshed or repeated.
bool HttpInterceptors::canProceed(const HttpOptions &options)
{
    return announcementSessionMatches(options) && NetworkSession::signInDone() && NetworkSession::mayUpdate()
           && options.cancelToken && !options.cancelToken->isCancelled();
}

std::optional<HttpFailure> HttpInterceptors::onRequest(HttpOptions &options)
{
    try {
        // Checked before any header is set, so a request made for another session is rejected
        // before the current token is attached to it.
        if (!announcementSessionMatches(options)) {
            HttpFailure failure;
            failure.options = options;
            failure.kind = HttpErrorKind::cancel;
            failure.error = QStringLiteral("Announcement session changed");
            failure.message = failure.error;
            return failure;
        }
        AppUtils &app = AppUtils::instance();
        options.setHeader(QStringLiteral("os"), QString::fromLatin1(QUrl::toPercentEncoding(app.getOSName())));
        options.setHeader(QStringLiteral("ver"), app.appInfo.version);
        options.setHeader(QStringLiteral("app_sys"), AppUtils::getAppSys());
        options.setHeader(QStringLiteral("content-encoding"), QStringLiteral("gzip"));
        options.setHeader(QStringLiteral("accept-encoding"), QStringLiteral("gzip"));
        // Set on each pass, including the repeat, whose options reRequest builds without a
        // decoder.
        options.decoder = [](const QByteArray &body) { return mds::Util::gzipDecoder(body); };

        const UserInfo &user = NetworkSession::user();
        QUrl address(options.path);
        // needUseIP() is tested first because connectIp is dereferenced inside the block.
        if (!options.path.contains(kAnnouncementsCurrent) && user.needUseIP()
            && StringUtils::isDomainWithExplicitPortPath(options.path)) {
            const auto [ip, port] = splitConnectIp(*user.connectIp);
            if (!ip.isEmpty()) {
                // The server reached by its address must still show a certificate for its name.
                if (options.peerVerifyName.isEmpty())
                    options.peerVerifyName = address.host();
                address.setHost(ip);
                if (port)
                    address.setPort(*port);
                options.path = address.toString(QUrl::FullyEncoded);
            }
        }
        // Built after the swap, so this header carries the resolved address when one was used, and
        // the name otherwise.
        options.setHeader(QStringLiteral("Access-Point"), QStringLiteral("https://") + hostForUrl(address.host()));
        if (!user.boToken.isEmpty() && !isNoTokenPath(options.path))
            options.setHeader(QStringLiteral("authorization"), user.boToken);
    } catch (const std::exception &error) {
        // An exception does not reject the request: it goes on with whatever was set before the
        // throw.
        Log::e(QStringLiteral("====handler.onRequest.Error===="), QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

QCoro::Task<HttpOutcome> HttpInterceptors::onResponse(HttpReply reply)
{
    try {
        // Stricter than the client, which accepts 200-299: a 204 or a reply with no status at all
        // becomes a failure here. The reply stays attached for the caller.
        if (reply.statusCode != 200) {
            HttpFailure failure;
            failure.options = reply.options;
            failure.kind = HttpErrorKind::badResponse;
            failure.error = QStringLiteral("data error");
            failure.message = failure.error;
            failure.reply = reply;
            co_return HttpOutcome(std::move(failure));
        }
        if (!reply.data.is_object())
            co_return HttpOutcome(std::move(reply));
        const Json &body = reply.data;
        // This is the code inside the body of a status-200 reply, not the HTTP status. A missing
        // or non-numeric code counts as 0, which starts no refresh.
        const int code = body.contains("code") ? intOf(body["code"], 0) : 0;
        const QString message = body.contains("message") && body["message"].is_string()
                                    ? QString::fromStdString(body["message"].get<std::string>())
                                    : QString();
        // A copy, because path refers into it and both are used while reply may be moved out.
        const HttpOptions options = reply.options;
        const QString &path = options.path;
        // Sign-in and sign-out paths are left out so that a refused sign-in does not start another
        // sign-in.
        const bool refreshable = !path.contains(QLatin1String("/rest")) && !path.endsWith(QLatin1String("/login"))
                                 && !path.endsWith(QLatin1String("/loginsigned"))
                                 && !path.endsWith(QLatin1String("/logout")) && !isNoTokenPath(path);
        // One refresh per original request: a back office that refuses fresh tokens too gets
        // its refusal passed on instead of an endless round of sign-ins.
        if (refreshable && !options.tokenRefreshed && (code == 401 || code == 404) && canProceed(options)) {
            const QString sent = options.header(QStringLiteral("authorization"));
            QString taken;
            {
                auto guard = co_await _signInBOLock().lock();
                const QString stored = NetworkSession::user().boToken;
                // If the request was sent with token A and the session now holds B, B is taken
                // without a sign-in. If the session still holds A, or the request carried no
                // token, a sign-in is made while the lock is held.
                if (!sent.isEmpty() && sent != stored) {
                    taken = stored;  // another request refreshed it meanwhile
                } else {
                    const QString fresh = co_await signInBO();
                    taken = fresh;
                }
            }
            if (extraText(options, "j7AnnouncementAccount") && !canProceed(options))
                co_return HttpOutcome(std::move(reply));
            // Cancellation is not tested here: a plain request cancelled during the sign-in still
            // leaves the new token for later requests, and the canProceed test further down stops
            // only its repeat.
            if (!NetworkSession::signInDone() || !NetworkSession::mayUpdate())
                co_return HttpOutcome(std::move(reply));
            // An unchanged token means the sign-in brought nothing new, so a repeat would be
            // refused again; the original reply is passed on.
            if (taken == sent) {
                if (!message.isEmpty() && canProceed(options))
                    toast(translate(QStringLiteral("bo_api_error") + QString::number(code)));
                co_return HttpOutcome(std::move(reply));
            }
            Log::e(QStringLiteral("====handler.BOToken.Error, Code=%1==== BO-path:%2").arg(code).arg(path));
            // Stored before reRequest, since onRequest reads the token from the session when the
            // repeat goes out.
            NetworkSession::user().boToken = taken;
            NetworkSession::saveBackOfficeToken();
            if (!canProceed(options))
                co_return HttpOutcome(std::move(reply));
            HttpOutcome repeated = co_await reRequest(options);
            co_return repeated;
        }
        if (body.contains("ErrInfo") && body["ErrInfo"].is_object()) {
            const Json &info = body["ErrInfo"];
            // "EC" wins over "code", and an object with neither, or with a non-numeric value,
            // gives -1 and so fails. {"EC":0} passes as a success, while {"desc":"x"} fails with
            // the text "x".
            const int errCode = info.contains("EC") ? intOf(info["EC"], -1)
                                : info.contains("code") ? intOf(info["code"], -1)
                                                        : -1;
            if (errCode != 0) {
                HttpFailure failure;
                failure.options = options;
                failure.kind = HttpErrorKind::badResponse;
                failure.error = info.contains("desc") && info["desc"].is_string()
                                    ? QString::fromStdString(info["desc"].get<std::string>())
                                    : QStringLiteral("data error");
                failure.message = failure.error;
                failure.reply = reply;
                co_return HttpOutcome(std::move(failure));
            }
        }
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("====handler.onResponse.Error===="), QString::fromUtf8(error.what()));
    }
    co_return HttpOutcome(std::move(reply));
}

void HttpInterceptors::onError(const HttpFailure &failure)
{
    try {
        if (failure.kind == HttpErrorKind::cancel || failure.kind == HttpErrorKind::unknown)
            return;
        // A toast needs the global switch on, no "skipErrorToast" on the request and a path that
        // does not end in "/rest".
        if (!NetWorkUtils::instance().showErrorToast || failure.options.extraFlag("skipErrorToast")
            || failure.options.path.endsWith(QLatin1String("/rest")))
            return;
        const QString message = getHttpExceptionMessage(failure);
        if (!message.isEmpty())
            toast(message);
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("====handler.onError.Error===="), QString::fromUtf8(error.what()));
    }
}

QCoro::Task<Json> HttpInterceptors::backOfficeSignIn(QString login, QString host, QString password)
{
    BackOfficeServices *services = BackOfficeServices::filled();
    // Only the chosen branch is evaluated, so the three strings are moved once.
    QCoro::Task<Json> signIn = services ? services->signIn(std::move(login), std::move(host), std::move(password))
                                        : _plainSignIn(std::move(login), std::move(host), std::move(password));
    Json data = co_await std::move(signIn);
    co_return data;
}

QCoro::Task<QString> HttpInterceptors::signInBO()
{
    const UserInfo user = NetworkSession::user();
    const Json data = co_await backOfficeSignIn(user.defaultAccount, user.hostUrl, user.password);
    if (data.is_object() && data.contains("token") && data["token"].is_string()) {
        const QString token = QString::fromStdString(data["token"].get<std::string>());
        if (!token.isEmpty())
            co_return token;
    }
    // Reads the session again instead of the copy taken above, so a token stored during the wait
    // is the one returned.
    co_return QString(NetworkSession::user().boToken);
}

QCoro::Task<Json> HttpInterceptors::_plainSignIn(QString login, QString host, QString password)
{
    QB::Args args;
    args.params = Json{{"login", login.toStdString()}, {"password", password.toStdString()}};
    const HttpReply reply = co_await QB::post(QBUrl::loginBO(host), std::move(args));
    // The code must be present and equal to 0; a missing one compares as null and fails. Any
    // refusal gives an empty object, which signInBO treats as no token.
    if (reply.statusCode == 200 && reply.data.is_object() && reply.data.value("code", Json()) == Json(0)
        && reply.data.contains("data") && reply.data["data"].is_object())
        co_return Json(reply.data["data"]);
    co_return Json::object();
}

// Builds a fresh request from the refused one and sends it through the client, hooks included. Its
// path may already hold the resolved address, so peerVerifyName has to be carried over for the
// certificate check to use the original name. tokenRefreshed keeps onResponse from refreshing a
// second time.
QCoro::Task<HttpOutcome> HttpInterceptors::reRequest(HttpOptions options)
{
    HttpOptions again;
    again.path = options.path;
    again.method = options.method;
    again.extra = options.extra;
    again.headers = options.headers;
    again.cancelToken = options.cancelToken;
    again.data = options.data;
    again.queryParameters = options.queryParameters;
    again.contentType = options.contentType;
    again.responseType = options.responseType;
    again.peerVerifyName = options.peerVerifyName;
    again.maxBodyBytes = options.maxBodyBytes;
    again.tokenRefreshed = true;
    try {
        HttpOutcome outcome = co_await HttpUtils::instance().client().fetch(std::move(again));
        co_return outcome;
    } catch (const std::exception &error) {
        // An exception becomes an unknown failure, so the caller gets an outcome in either case;
        // onError shows no toast for that kind.
        HttpFailure failure;
        failure.options = options;
        failure.kind = HttpErrorKind::unknown;
        failure.error = QString::fromUtf8(error.what());
        failure.message = failure.error;
        co_return HttpOutcome(std::move(failure));
    }
}

QString HttpInterceptors::getHttpExceptionMessage(const HttpFailure &failure)
{
    const QString host = QUrl(failure.options.path).host();
    switch (failure.kind) {
    case HttpErrorKind::connectionTimeout:
        return translate(QStringLiteral("request_connect_timeout"));
    case HttpErrorKind::sendTimeout:
        return translate(QStringLiteral("request_request_timeout"));
    case HttpErrorKind::receiveTimeout:
        return translate(QStringLiteral("request_receive_timeout"));
    case HttpErrorKind::badCertificate:
        return translate(QStringLiteral("request_certificate_error"));
    case HttpErrorKind::badResponse: {
        // A failure without a reply or status counts as 0. A 503 always gets the 5xx text; a 404
        // gets it only when signed in and outside "/rest", otherwise the text naming the host.
        const int status = failure.reply && failure.reply->statusCode ? *failure.reply->statusCode : 0;
        if (status > 499
            || (NetworkSession::signInDone() && !failure.options.path.endsWith(QLatin1String("/rest"))))
            return translate(QStringLiteral("request_response_error_5xx"));
        return translate(QStringLiteral("request_response_error_new")).replace(QLatin1String("%s"), host);
    }
    case HttpErrorKind::cancel:
        return translate(QStringLiteral("request_request_cancel"));
    case HttpErrorKind::connectionError:
        // The last known network status decides whether the device or the host is blamed.
        if (NetWorkUtils::lastKnownStatus() == NetWorkStatus::disconnected)
            return translate(QStringLiteral("request_device_offline"));
        return translate(QStringLiteral("request_host_unreachable")).replace(QLatin1String("%s"), host);
    case HttpErrorKind::unknown:
        break;
    }
    return translate(QStringLiteral("request_unknown_error"));
}
