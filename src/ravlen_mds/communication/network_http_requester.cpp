/*
 * Sends a REST post through Qt's network manager and turns every outcome into an HttpResponse. A
 * token cancelled beforehand ends the call before anything is sent; otherwise the coroutine
 * suspends until the reply finishes, while the token can still abort it. A failure without an HTTP
 * status fills only the message and extra, whereas an answer with a status, even an error status,
 * goes on to be decoded and parsed as JSON.
 */
#include "ravlen_mds/communication/network_http_requester.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/communication/tls_settings.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

namespace mds {

NetworkHttpRequester::NetworkHttpRequester() : _nam(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
NetworkHttpRequester::~NetworkHttpRequester() = default;

QCoro::Task<HttpResponse> NetworkHttpRequester::post(QString url, std::shared_ptr<CancelToken> cancelToken,
                                                     std::optional<HttpHeaders> headers, QString body,
                                                     ResponseDecoder decoder, QString responseType,
                                                     QString peerVerifyName)
{
    HttpResponse response;
    // The token emits its signal only once, so a connection made after that would never fire.
    if (cancelToken && cancelToken->isCancelled()) {
        response.statusMessage = QStringLiteral("the request was cancelled");
        response.extra = Json{{"FixLtr", false}, {"type", "cancel"}};
        co_return response;
    }
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(TlsSettings::instance().configuration());
    if (!peerVerifyName.isEmpty())
        request.setPeerVerifyName(peerVerifyName);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    if (headers) {
        // Set after the default content type, so a Content-Type given by the caller replaces it.
        for (const auto &[name, value] : *headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
    }

    QPointer<QNetworkReply> reply = _nam->post(request, body.toUtf8());
    QMetaObject::Connection abortOnCancel;
    if (cancelToken)
        abortOnCancel = QObject::connect(cancelToken.get(), &CancelToken::cancelled, reply, [reply] {
            if (reply)
                reply->abort();
        });
    if (!reply->isFinished())
        co_await qCoro(reply.data()).waitForFinished();
    QObject::disconnect(abortOnCancel);
    // The reply may have been deleted during the suspension, which clears the QPointer.
    if (!reply) {
        response.statusMessage = QStringLiteral("the request was abandoned");
        response.extra = Json{{"FixLtr", false}, {"type", "cancel"}};
        co_return response;
    }
    // Deletion waits for the event loop, so the reply stays readable below as long as no further
    // co_await comes in between.
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        // No HTTP answer at all: TLS refusal, time-out, cancellation, refused connection.
        response.statusMessage = reply->errorString();
        // valueToKey gives null for a value outside the enum, hence the fallback text.
        const char *kind = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        response.extra = Json{{"FixLtr", false}, {"type", kind ? kind : "UnknownNetworkError"}};
        co_return response;
    }
    response.statusCode = status.toInt();
    response.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QString text = decoder ? decoder(bytes) : QString::fromUtf8(bytes);
    Q_UNUSED(responseType);  // every body is read whole, then offered to the JSON reader
    Json parsed = parseOutsideJson(text.toStdString(), "a REST reply");
    // A body of {"a":1} becomes an object, while plain text such as busy is kept as a JSON string.
    response.data = parsed.is_discarded() ? Json(text.toStdString()) : std::move(parsed);
    if (response.statusCode != 200)
        response.extra = Json{{"FixLtr", true}, {"type", "badResponse"}};
    co_return response;
}

} // namespace mds
