/*
 * Runs every REST request through one shared client and folds each outcome, reply or failure, into
 * a single reply. The QB helpers sort their arguments into body or query parameters and call
 * HttpUtils::request, which holds the loading count while it awaits the client. Replies and
 * failures then pass through HttpErrorHandler, where a code in the body, or else the status, picks
 * a translated message. Two static helpers serve a retry by address: one judges whether a failure
 * qualifies, the other resolves the host and rebuilds the URL. request itself calls neither, so
 * the retry is up to its callers.
 */
#include "foundation/network/http_utils.h"

#include "foundation/languages/message_tables.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/http_log_interceptor.h"
#include "foundation/network/network_session.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"

#include <ravlen_mds/util/util.h>

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>

#include <coroutine>
#include <stdexcept>

namespace {

// Awaits the system resolver without blocking the UI thread.
struct HostLookup {
    QString host;
    // Shared with the lookup callback, which holds its own reference: resuming the coroutine can
    // destroy this awaiter while the callback is still on the stack.
    std::shared_ptr<QHostInfo> result = std::make_shared<QHostInfo>();
    // The answer resumes the coroutine from inside Qt's delivery on this receiver, which must
    // outlive that delivery: it goes later, never while its own callback runs.
    std::shared_ptr<QObject> context{new QObject, [](QObject *object) { object->deleteLater(); }};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The context object also decides the thread: Qt delivers the answer in the thread the
        // context lives in, so the coroutine resumes where it was suspended.
        QHostInfo::lookupHost(host, context.get(), [result = result, handle](const QHostInfo &info) {
            *result = info;
            // Must come after the result is stored, because resume() runs await_resume and the
            // code behind it before it returns.
            handle.resume();
        });
    }
    QHostInfo await_resume() { return *result; }
};

// Pairs one begin with one end for the lifetime of a scope; a null counter makes both do nothing.
// Copying is deleted because a copy would call end a second time for the same begin.
struct LoadingScope {
    LoadingCounter *counter = nullptr;
    explicit LoadingScope(LoadingCounter *c) : counter(c)
    {
        if (counter)
            counter->begin();
    }
    ~LoadingScope()
    {
        if (counter)
            counter->end();
    }
    LoadingScope(const LoadingScope &) = delete;
    LoadingScope &operator=(const LoadingScope &) = delete;
};

// Any scheme other than "http" gets 443, an empty one included.
int defaultPort(const QUrl &url)
{
    return url.scheme().toLower() == QLatin1String("http") ? 80 : 443;
}

} // namespace

// ---------------------------------------------------------------- LoadingCounter

void LoadingCounter::begin()
{
    // Visibility is signalled only on the step from 0 to 1: two overlapping requests give counts
    // 1, 2, 1, 0 but a single true and a single false.
    ++_count;
    emit countChanged(_count);
    if (_count == 1)
        emit visibleChanged(true);
}

void LoadingCounter::end()
{
    // An end without a begin is dropped. A count of -1 would make the next begin reach 0 instead
    // of 1, and the overlay would not show.
    if (_count == 0)
        return;
    --_count;
    emit countChanged(_count);
    if (_count == 0)
        emit visibleChanged(false);
}

// ---------------------------------------------------------------- HttpErrorHandler

HttpReply HttpErrorHandler::handleError(HttpReply reply)
{
    // Points into the by-value parameter, so edits made through it land in the reply that is
    // returned.
    Json *body = reply.data.is_object() ? &reply.data : nullptr;
    std::optional<int> code;
    if (body && body->contains("code")) {
        const Json &value = (*body)["code"];
        // A null "code" leaves the code unset and the reply unchanged; the HTTP status steps in
        // only when the key is absent or the body is not an object.
        if (value.is_number_integer())
            code = value.get<int>();
        else if (!value.is_null())
            throw std::invalid_argument("the reply's \"code\" is not an integer: " + value.dump());
    } else {
        code = reply.statusCode;
    }
    if (!code || *code == 0 || *code == 200 || HttpUtils::instance().codesKeepingMessage.contains(*code) || !body
        || !body->contains("message"))
        return reply;

    // Code 1001 looks for "bo_api_error1001"; when that key does not exist, the general text is
    // used with 1001 in place of its "%s".
    const QString key = QStringLiteral("bo_api_error") + QString::number(*code);
    QString text;
    // The English table decides only whether the key exists; the wording comes from translate().
    if (MessageTables::instance().table(QStringLiteral("en_US")).contains(key)) {
        text = translate(key);
        if (text.contains(QLatin1String("%s")))
            text.replace(QLatin1String("%s"),
                         NetworkSession::companyName());
    } else {
        text = translate(QStringLiteral("bo_api_error_other")).replace(QLatin1String("%s"), QString::number(*code));
    }
    // The back office's own words stay beside the replacement, for the pages that show them.
    if (const auto own = body->find("message"); own != body->end() && own->is_string())
        (*body)["bo_api_message"] = *own;
    (*body)["message"] = text.toStdString();
    (*body)["bo_api_error"] = true;
    return reply;
}

// ---------------------------------------------------------------- HttpUtils

HttpUtils &HttpUtils::instance()
{
    static HttpUtils *utils = new HttpUtils;  // lives until the process ends, as its client does
    return *utils;
}

HttpUtils::HttpUtils()
{
    HttpClient::Config config;
    config.headers = {{QStringLiteral("content-encoding"), QStringLiteral("gzip")},
                      {QStringLiteral("accept-encoding"), QStringLiteral("gzip")}};
    config.decoder = [](const QByteArray &body) { return mds::Util::gzipDecoder(body); };
    _client = std::make_unique<HttpClient>(std::move(config));
    _client->addInterceptor(std::make_unique<HttpInterceptors>());
    _client->addInterceptor(std::make_unique<HttpLogInterceptor>());
    // The client outlives main(); its transport must not: see HttpClient::closeTransport.
    qAddPostRoutine([] { HttpUtils::instance().client().closeTransport(); });
}

HttpUtils::~HttpUtils() = default;

// A text body "busy" becomes {"error": "busy"}, and a failure without a reply becomes {"error":
// null}, so the result is an object in each case.
Json HttpUtils::errorData(const HttpFailure &failure)
{
    if (failure.reply && failure.reply->data.is_object())
        return failure.reply->data;
    return Json{{"error", failure.reply ? failure.reply->data : Json()}};
}

QCoro::Task<HttpReply> HttpUtils::request(QString path, std::shared_ptr<mds::CancelToken> cancelToken, Json data,
                                          bool isBO, HttpMethod method, std::optional<HttpOptions> options,
                                          Json queryParameters, bool showLoading)
{
    HttpOptions requestOptions;
    if (options)
        requestOptions = std::move(*options);  // their own method applies; none sends a GET
    else
        requestOptions.method = httpMethodValue(method);
    // These fields overwrite whatever the passed options held, so a path, token, body or query set
    // only in the options is lost. Headers, extra and the other settings survive.
    requestOptions.path = path;
    requestOptions.cancelToken = cancelToken;
    requestOptions.data = std::move(data);
    requestOptions.queryParameters = queryParameters.is_object() ? std::move(queryParameters) : Json::object();

    // Ends on every path out of here, exceptions included.
    const LoadingScope loading(showLoading ? &_loading : nullptr);
    HttpReply result;
    result.options.path = path;
    try {
        // requestOptions is not moved from here, because the handler for a malformed "code" below
        // still copies it into the result.
        HttpOutcome outcome = co_await _client->fetch(requestOptions);
        if (auto *reply = std::get_if<HttpReply>(&outcome)) {
            try {
                result = HttpErrorHandler::handleError(std::move(*reply));
            } catch (const std::exception &error) {
                // A "code" of the wrong type turns an arrived reply into a failed one: the caller
                // gets kFailed and the exception's text, without the body.
                result.options = requestOptions;
                result.statusCode = kFailed;
                result.statusMessage = QString::fromUtf8(error.what());
            }
            co_return HttpReply(result);
        }
        const HttpFailure &failure = std::get<HttpFailure>(outcome);
        // Callers with isBO false see the real HTTP status of the failed reply, or none when no
        // reply came; back-office callers get the fixed negative codes instead.
        const std::optional<int> failedStatus = failure.reply ? failure.reply->statusCode : std::nullopt;
        const QString message = HttpInterceptors::getHttpExceptionMessage(failure);
        result.options = failure.options;
        result.statusMessage = message;
        result.data = errorData(failure);
        if (failure.reply)
            result.headers = failure.reply->headers;
        if (failure.kind == HttpErrorKind::cancel) {
            // A cancelled request carries no exception details in extra, which lets callers tell
            // it from a real failure even when isBO is false.
            result.statusCode = isBO ? std::optional<int>(kCancelled) : failedStatus;
        } else {
            result.statusCode = isBO ? std::optional<int>(kFailed) : failedStatus;
            result.extra = Json{{"HttpExceptionType", httpErrorKindName(failure.kind)},
                                {"HttpExceptionMessage", message.toStdString()},
                                {"TLSHandshakeErrorMsg", failure.message.toStdString()}};
        }
        try {
            result = HttpErrorHandler::handleError(std::move(result));
        } catch (const std::exception &error) {
            Log::e(QStringLiteral("====HttpErrorHandler.handleError.Error===="), QString::fromUtf8(error.what()));
        }
        co_return HttpReply(result);
    } catch (const std::exception &error) {
        // Starts from a fresh reply, since the exception may have left the earlier one partly
        // filled.
        result = HttpReply();
        result.options.path = path;
        result.statusCode = kFailed;
        result.statusMessage = QString::fromUtf8(error.what());
        try {
            result = HttpErrorHandler::handleError(std::move(result));
        } catch (const std::exception &) {
        }
        co_return HttpReply(result);
    }
}

bool HttpUtils::needRetryWithResolvedIp(const QString &url, const HttpFailure &failure, bool mayResend)
{
    if (!StringUtils::isDomainWithExplicitPortPath(url))
        return false;
    // Lower-cased so that the text matches below hold whatever capitals the transport uses, as in
    // "Connection reset by peer".
    const QString message = failure.message.toLower();
    if (failure.tlsHandshake || message.contains(QLatin1String("handshakeexception")))
        return true;
    return mayResend && message.contains(QLatin1String("connection reset by peer"));
}

std::optional<QHostAddress> HttpUtils::preferredAddress(const QList<QHostAddress> &addresses)
{
    // The order of the answer is kept within IPv4: a list of IPv6, IPv4, IPv4 gives its second
    // entry.
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address;
    }
    if (addresses.isEmpty())
        return std::nullopt;
    return addresses.front();
}

QCoro::Task<std::optional<HttpUtils::ResolvedAddress>> HttpUtils::convertDomainToIpIfNeed(QString url,
                                                                                        HttpFailure failure)
{
    // The address the failed request really used comes first; the caller's url is only a fallback
    // for when that one has no host.
    QUrl uri(failure.options.path);
    if (uri.host().isEmpty())
        uri = QUrl(url);
    const QString host = uri.host();
    if (host.isEmpty()) {
        Log::e(QStringLiteral("TLS handshake failed, but host is empty. request path: ") + url);
        co_return std::nullopt;
    }
    try {
        HostLookup lookup{host};  // named: a temporary awaiter is destroyed twice by GCC 12
        const QHostInfo info = co_await lookup;
        if (info.error() != QHostInfo::NoError) {
            Log::e(QStringLiteral("TLS handshake failed for host: %1, IP lookup failed: %2").arg(host, info.errorString()));
            co_return std::nullopt;
        }
        const std::optional<QHostAddress> address = preferredAddress(info.addresses());
        if (!address) {
            Log::e(QStringLiteral("TLS handshake failed for host: %1, IP lookup returned empty.").arg(host));
            co_return std::nullopt;
        }
        // A written port wins over the scheme's default. The port is then set explicitly, so an
        // https address without one shows 443 in both ip and path.
        const int port = uri.port(defaultPort(uri));
        QUrl moved = uri;
        const QString literal = address->toString();
        // The bare literal is enough here, as QUrl adds the brackets around an IPv6 host itself;
        // only the hand-built ip text needs them added.
        moved.setHost(literal);
        moved.setPort(port);
        // An IPv6 literal is bracketed so that the port after the last colon stays apart.
        const bool v6 = address->protocol() == QAbstractSocket::IPv6Protocol;
        ResolvedAddress resolved;
        resolved.ip = (v6 ? QLatin1Char('[') + literal + QLatin1Char(']') : literal) + QLatin1Char(':')
                      + QString::number(port);
        // Only the host and port change; scheme, path and query stay. The original host name is
        // not part of the result, so whoever sends to this address must keep it for
        // peerVerifyName.
        resolved.path = moved.toString(QUrl::FullyEncoded);
        co_return resolved;
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("TLS handshake failed for host: %1, unexpected IP lookup error: %2")
                   .arg(host, QString::fromUtf8(error.what())));
        co_return std::nullopt;
    }
}

// ---------------------------------------------------------------- QB

QCoro::Task<HttpReply> QB::get(QString url, Args args)
{
    // Always a back-office request: args.isBO and args.data are not read here.
    return HttpUtils::instance().request(url, args.cancelToken, Json(), true, HttpMethod::get, std::move(args.options),
                                         std::move(args.params), args.showLoading);
}

QCoro::Task<HttpReply> QB::post(QString url, Args args)
{
    // Empty params, the default, become null so that no body is sent; passed on as they are, they
    // would go out as "{}".
    Json body = args.params.is_object() && args.params.empty() ? Json() : std::move(args.params);
    return HttpUtils::instance().request(url, args.cancelToken, std::move(body), args.isBO, HttpMethod::post,
                                         std::move(args.options), Json::object(), args.showLoading);
}

QCoro::Task<HttpReply> QB::put(QString url, Args args)
{
    // The body comes from args.data, unlike post, which takes it from params; params and isBO have
    // no effect here.
    return HttpUtils::instance().request(url, args.cancelToken, std::move(args.data), true, HttpMethod::put,
                                         std::move(args.options), Json::object(), args.showLoading);
}

QCoro::Task<HttpReply> QB::request(QString url, HttpMethod method, Args args)
{
    // The only helper that uses both data and params, as body and query parameters.
    return HttpUtils::instance().request(url, args.cancelToken, std::move(args.data), args.isBO, method,
                                         std::move(args.options), std::move(args.params), args.showLoading);
}
