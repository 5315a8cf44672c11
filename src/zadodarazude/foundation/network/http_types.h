#pragma once

#include <ravlen_mds/communication/http_requester.h>
#include <ravlen_mds/util/json.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

enum class HttpMethod { get, post, put, delete_, patch, head };

// "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD".
QString httpMethodValue(HttpMethod method);

// How a request failed without a usable reply, in the order the error texts are looked up.
enum class HttpErrorKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse,
    cancel,
    connectionError,
    unknown
};

// "connectionTimeout", ... as the kinds are named in reply extras.
const char *httpErrorKindName(HttpErrorKind kind);

using HttpDecoder = std::function<QString(const QByteArray &body)>;

// One request as the client sends it; interceptors may change it before it leaves.
struct HttpOptions
{
    QString path;    // the full address, without the query parameters
    QString method;  // empty sends a GET
    std::map<QString, QString> headers;  // lower-case names
    Json extra = Json::object();         // local to the terminal, never sent
    Json queryParameters = Json::object();
    Json data;  // null: no body; a text goes as it is; any other value as its JSON text
    std::shared_ptr<mds::CancelToken> cancelToken;
    QString contentType;   // empty: JSON
    QString responseType;  // "json" (empty), "stream", "plain" or "bytes"
    HttpDecoder decoder;
    // The host the server certificate must be valid for when the address holds an IP literal
    // (a request moved to a resolved address keeps verifying the name it was made for).
    QString peerVerifyName;
    // Above 0: a body past this many bytes is cut off while it arrives (never held whole) and
    // the request fails as a bad response.
    qint64 maxBodyBytes = 0;
    // Set on the repeat after a back-office token refresh: one refresh per original request.
    bool tokenRefreshed = false;
    // The body must reach the server at most once (it places or changes orders): the transport
    // never sends it again by itself, and an answer lost after the server read it is a
    // connection error.
    bool sendOnce = false;

    void setHeader(const QString &name, const QString &value) { headers[name.toLower()] = value; }
    QString header(const QString &name) const;
    QString effectiveMethod() const { return method.isEmpty() ? QStringLiteral("GET") : method.toUpper(); }
    bool extraFlag(const char *key) const;
    // The address with the query parameters appended, each name and value percent-encoded.
    QUrl uri() const;
};

// The one result shape of a request: a reply, or the description of a failure turned into one.
struct HttpReply
{
    HttpOptions options;
    std::optional<int> statusCode;
    std::optional<QString> statusMessage;
    Json data;  // the decoded body: a JSON value, or a text when it is not JSON
    Json extra = Json::object();
    QList<QPair<QByteArray, QByteArray>> headers;  // lower-case names
};

// A request that ended without a reply the caller may use.
struct HttpFailure
{
    HttpOptions options;
    HttpErrorKind kind = HttpErrorKind::unknown;
    std::optional<HttpReply> reply;  // the failed reply, when one came
    QString error;                   // the error object's text ("data error", ...)
    QString message;                 // the client's own description of the failure
    bool tlsHandshake = false;       // the TLS handshake broke off (not a refused certificate)
};

using HttpOutcome = std::variant<HttpReply, HttpFailure>;
