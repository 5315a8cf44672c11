/*
 * Sends the service client's REST posts and turns whatever comes back into one mds::HttpResponse.
 * post picks the route by response type: an empty type or "json" goes through QB::post, other
 * types go through _nonJsonHttpRequest, which uses a client of its own without interceptors. Both
 * routes carry the sendOnce flag worked out from the body, and both end in toResponse. After a
 * failed TLS handshake the non-JSON route can call itself with a resolved IP address, and a
 * success on that pass stores the address in the session and switches the live connection to it.
 */
#include "bridge/http_utils_mds.h"

#include "state/session.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_interceptors.h"
#include "foundation/network/http_log_interceptor.h"
#include "foundation/network/http_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/outside_json.h>

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

mds::HttpResponse HttpUtilsMds::toResponse(const HttpReply &reply)
{
    // Absent parts become plain defaults, so a reply without a status code reports 0. extra is
    // forced to be an object because the key lookups and the assignment below need one.
    mds::HttpResponse response;
    response.statusCode = reply.statusCode.value_or(0);
    response.statusMessage = reply.statusMessage.value_or(QString());
    response.data = reply.data;
    response.extra = reply.extra.is_object() ? reply.extra : Json::object();
    // The service client names the failure kind "type".
    if (response.extra.contains("HttpExceptionType") && !response.extra.contains("type"))
        response.extra["type"] = response.extra["HttpExceptionType"];
    return response;
}

// The arguments are taken by value: the coroutine keeps them in its frame, and they must still be
// there after it has been suspended at a co_await.
QCoro::Task<mds::HttpResponse> HttpUtilsMds::post(QString url, std::shared_ptr<mds::CancelToken> cancelToken,
                                                  std::optional<mds::HttpHeaders> headers, QString body,
                                                  mds::ResponseDecoder decoder, QString responseType,
                                                  QString peerVerifyName)
{
    HttpOptions options;
    options.method = QStringLiteral("POST");
    if (headers) {
        for (const auto &[name, value] : *headers)
            options.setHeader(name, value);
    }
    options.responseType = responseType;
    options.decoder = std::move(decoder);
    options.peerVerifyName = peerVerifyName;
    // Set before the route is chosen, so a body that changes orders is marked on either one.
    options.sendOnce = _carriesOrder(body);
    if (responseType.isEmpty() || responseType == QLatin1String("json")) {
        // The connection journals its REST messages itself.
        options.extra["journalledByConnection"] = true;
        QB::Args args;
        // Wraps the text as a single JSON string value; the body is not parsed here.
        args.params = Json(body.toStdString());
        args.options = std::move(options);
        args.isBO = false;
        args.cancelToken = cancelToken;
        const HttpReply reply = co_await QB::post(url, std::move(args));
        co_return toResponse(reply);
    }
    const HttpReply reply = co_await _nonJsonHttpRequest(url, cancelToken, body, std::move(options));
    co_return toResponse(reply);
}

// The optional backslashes let one pattern match both "MT":"OrdReq" and its escaped form
// \"MT\":\"OrdReq\". The closing quote makes the listed names match whole, not as prefixes of
// longer ones.
bool HttpUtilsMds::_carriesOrder(const QString &body)
{
    // Also inside a signed request, which carries the request as an escaped text.
    static const QRegularExpression order(
        QStringLiteral(R"re("MT\\?"\s*:\s*\\?"(OrdReq|OrdCxlReq|OrdCxlRepReq|TktsMergeReq|EnclosedMsg)\\?")re"));
    return order.match(body).hasMatch();
}

std::optional<std::pair<QString, int>> HttpUtilsMds::_detectIpAndPortIfPathIsIp(const QString &url)
{
    const QUrl uri(url);
    QHostAddress address;
    // QUrl::port() answers -1 when the URL writes no port, so no default port is assumed, and
    // setAddress fails for a domain name.
    if (uri.host().isEmpty() || uri.port() < 0 || !address.setAddress(uri.host()))
        return std::nullopt;
    return std::make_pair(uri.host(), uri.port());
}

// Transport failures and standard exceptions come back as a filled HttpReply and are not thrown to
// the caller. A failed request carries its kind and FixLtr false; an exception gives status 4 and
// FixLtr true. The retry passes detectIp as true, which marks url as already holding the resolved
// address.
QCoro::Task<HttpReply> HttpUtilsMds::_nonJsonHttpRequest(QString url, std::shared_ptr<mds::CancelToken> cancelToken,
                                                         QString body, HttpOptions options, bool detectIp)
{
    HttpReply result;
    result.options.path = url;
    try {
        Log::d(QStringLiteral("Halvex rest api request: ") + HttpLogInterceptor::getProtectedLog(body));
        HttpClient::Config config;
        config.connectTimeoutMs = 30000;
        config.receiveTimeoutMs = 30000;
        HttpClient client(config);  // no interceptors
        // A copy, so options still holds the caller's own settings when the retry copies it again.
        HttpOptions request = options;
        request.path = url;
        request.method = QStringLiteral("POST");
        request.cancelToken = cancelToken;
        request.data = Json(body.toStdString());
        // Replaces the response type the caller asked for; the text is parsed further down.
        request.responseType = QStringLiteral("stream");
        request.sendOnce = request.sendOnce || _carriesOrder(body);
        HttpOutcome outcome = co_await client.fetch(request);

        if (auto *failure = std::get_if<HttpFailure>(&outcome)) {
            // The last argument is false for a body that changes orders.
            if (HttpUtils::needRetryWithResolvedIp(url, *failure, !_carriesOrder(body))) {
                const std::optional<HttpUtils::ResolvedAddress> resolved =
                    co_await HttpUtils::convertDomainToIpIfNeed(url, *failure);
                if (resolved) {
                    Log::d(QStringLiteral("TLS handshake failed, IP address for domain name resolution: ")
                           + resolved->ip);
                    HttpOptions retried = options;
                    // The retry reaches the address but must still meet a certificate for the name.
                    if (retried.peerVerifyName.isEmpty())
                        retried.peerVerifyName = QUrl(url).host();
                    // This second reply is the answer whether it succeeded or not, and the first
                    // failure is then not logged as an error.
                    HttpReply again = co_await _nonJsonHttpRequest(resolved->path, cancelToken, body,
                                                                   std::move(retried), true);
                    co_return again;
                }
            }
            Log::e(QStringLiteral("Halvex rest api http-exception: request, type:%1\nmessage:%2")
                       .arg(QLatin1String(httpErrorKindName(failure->kind)), failure->message),
                   failure->error);
            result.options = failure->options;
            // A failure without a reply leaves the status empty, which toResponse turns into 0.
            result.statusCode = failure->reply ? failure->reply->statusCode : std::nullopt;
            result.statusMessage = HttpInterceptors::getHttpExceptionMessage(*failure);
            result.data = failure->reply ? failure->reply->data : Json();
            result.extra = Json{{"HttpExceptionType", httpErrorKindName(failure->kind)}, {"FixLtr", false}};
            co_return HttpReply(result);
        }

        const HttpReply &reply = std::get<HttpReply>(outcome);
        // Unparsable text leaves through the catch blocks below; data that is not text gives a
        // null Json.
        const Json decoded = reply.data.is_string()
                                 ? mds::parseOutsideJsonOrThrow(reply.data.get<std::string>(), "a service REST reply")
                                 : Json();
        Log::d(QStringLiteral("Halvex rest api response: ")
               + HttpLogInterceptor::getProtectedLog(HttpLogInterceptor::_textOf(decoded)));
        // Reached after the reply has been parsed, so a failed retry does not move the connection.
        if (detectIp) {
            if (const auto ipAndPort = _detectIpAndPortIfPathIsIp(url)) {
                QHostAddress literal(ipAndPort->first);
                // An IPv6 address contains colons itself and needs brackets before the port is
                // added: host h on port 443 becomes [h]:443.
                const QString host = literal.protocol() == QAbstractSocket::IPv6Protocol
                                         ? QLatin1Char('[') + ipAndPort->first + QLatin1Char(']')
                                         : ipAndPort->first;
                const QString connectIp = host + QLatin1Char(':') + QString::number(ipAndPort->second);
                Session::instance().userInfo().connectIp = connectIp;
                // Without a business client just the session's address is updated.
                if (mds::RavlenClientBiz *biz = BusinessManager::instance().biz())
                    biz->comm()->switchToServer(connectIp + QStringLiteral("/DIROZAROR"));
            }
        }
        result = reply;
        result.data = decoded;
        co_return HttpReply(result);
    } catch (const Json::parse_error &error) {
        // This handler must stay ahead of the std::exception one: parse_error derives from it, and
        // the user would otherwise be shown the parser's own text.
        Log::e(QStringLiteral("Halvex rest api exception: ")
               + HttpLogInterceptor::getProtectedLog(QString::fromUtf8(error.what())));
        // The server sent something other than JSON, typically an HTML error page.
        result.statusCode = 4;
        result.statusMessage = translate(QStringLiteral("incorrect_input"));
        result.extra = Json{{"FixLtr", true}};
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        Log::e(QStringLiteral("Halvex rest api exception: ") + HttpLogInterceptor::getProtectedLog(text));
        result.statusCode = 4;
        result.statusMessage = text;
        result.extra = Json{{"FixLtr", true}};
    }
    co_return HttpReply(result);
}
