/*
 * Sends HTTP requests through Qt's network manager and turns each result into a reply or a
 * classified failure. fetch() fills in the configured defaults, lets the interceptors see or
 * reject the request, calls _send(), then hands the failure or the reply back to the interceptors.
 * _send() builds the request, waits for it and judges the outcome; while it is suspended, the
 * timer, the cancel token and the reply's signals record in its local variables why the request
 * ended. Those variables, more than Qt's own error code, decide the kind of failure.
 */
#include "foundation/network/http_client.h"

#include "foundation/network/one_shot_upload.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/outside_json.h>
#include <ravlen_mds/util/util.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>

namespace {

constexpr qint64 kLimitedReadWindowBytes = 256 * 1024;

// A string is sent as it stands, without JSON quotes, so a caller can pass a ready-made body;
// other values are sent as compact JSON. Bytes that are not UTF-8 are replaced, where the default
// dump() would throw.
QByteArray bodyBytes(const Json &data)
{
    if (data.is_null())
        return {};
    if (data.is_string())
        return QByteArray::fromStdString(data.get<std::string>());
    return QByteArray::fromStdString(data.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A string goes in without quotes and null as nothing, so {"a": null, "b": 5} becomes "a=&b=5".
QString queryText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json decodeBody(const QString &text, const QString &responseType)
{
    // An empty response type counts as JSON; another type keeps the body as text without parsing.
    if (!responseType.isEmpty() && responseType != QLatin1String("json"))
        return Json(text.toStdString());
    if (text.isEmpty())
        return Json();
    Json parsed = mds::parseOutsideJson(text.toStdString(), "an HTTP reply");
    // A body that is no JSON (an HTML error page) stays a text for the caller to judge.
    return parsed.is_discarded() ? Json(text.toStdString()) : parsed;
}

// The request's progress as the time-outs see it.
enum class Phase { connecting, receiving };

} // namespace

QString httpMethodValue(HttpMethod method)
{
    // The enum value is the index, so the names must stay in the order of HttpMethod.
    static const char *const names[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD"};
    return QString::fromLatin1(names[static_cast<int>(method)]);
}

const char *httpErrorKindName(HttpErrorKind kind)
{
    // Indexed by the enum value as well; keep it in the order of HttpErrorKind.
    static const char *const names[] = {"connectionTimeout", "sendTimeout",    "receiveTimeout",  "badCertificate",
                                        "badResponse",       "cancel",         "connectionError", "unknown"};
    return names[static_cast<int>(kind)];
}

QString HttpOptions::header(const QString &name) const
{
    // The name is lowered to match the way fetch() stores the default headers.
    const auto it = headers.find(name.toLower());
    return it == headers.end() ? QString() : it->second;
}

bool HttpOptions::extraFlag(const char *key) const
{
    if (!extra.is_object())
        return false;
    const auto it = extra.find(key);
    // Only a JSON true counts; a missing key, 1 or "true" gives false.
    return it != extra.end() && it->is_boolean() && it->get<bool>();
}

QUrl HttpOptions::uri() const
{
    QUrl url(path);
    if (!queryParameters.is_object() || queryParameters.empty())
        return url;
    // Names and values come from users and servers: each is encoded whole, so "&", "=" and
    // "#" inside a value can never add or change a parameter.
    QString query = url.query(QUrl::FullyEncoded);
    // Parameters are added after a query already in the path: "/a?x=1" with {"q": "b&c"} gives
    // "/a?x=1&q=b%26c".
    for (const auto &[name, value] : queryParameters.items()) {
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(name))) + QLatin1Char('=')
                 + QString::fromLatin1(QUrl::toPercentEncoding(queryText(value)));
    }
    // StrictMode takes the text as already encoded and does not try to correct it.
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

HttpClient::HttpClient(Config config) : _config(std::move(config)), _nam(std::make_unique<QNetworkAccessManager>())
{
}

HttpClient::~HttpClient() = default;

// Later requests find no network manager and end in _send() with the cancel kind.
void HttpClient::closeTransport()
{
    _nam.reset();
}

void HttpClient::addInterceptor(std::unique_ptr<HttpInterceptor> interceptor)
{
    _interceptors.push_back(std::move(interceptor));
}

QCoro::Task<HttpOutcome> HttpClient::fetch(HttpOptions options)
{
    // try_emplace leaves a header the request already carries, so the defaults only fill gaps.
    for (const auto &[name, value] : _config.headers)
        options.headers.try_emplace(name.toLower(), value);
    if (!options.decoder)
        options.decoder = _config.decoder;
    // Interceptors run in the order they were added, here and in both loops below. A rejection
    // returns at once: nothing is sent, the later interceptors are not asked and onError is not
    // called.
    for (const auto &interceptor : _interceptors) {
        if (std::optional<HttpFailure> rejected = interceptor->onRequest(options))
            co_return HttpOutcome(std::move(*rejected));
    }
    HttpOutcome outcome = co_await _send(options);
    if (auto *failure = std::get_if<HttpFailure>(&outcome)) {
        for (const auto &interceptor : _interceptors)
            interceptor->onError(*failure);
        co_return outcome;
    }
    // Each interceptor gets what the one before it returned. A failure returned here stops the
    // chain and goes to the caller without passing through onError.
    for (const auto &interceptor : _interceptors) {
        HttpOutcome next = co_await interceptor->onResponse(std::get<HttpReply>(std::move(outcome)));
        outcome = std::move(next);
        if (std::holds_alternative<HttpFailure>(outcome))
            break;
    }
    co_return outcome;
}

QCoro::Task<HttpOutcome> HttpClient::_send(HttpOptions options)
{
    HttpFailure failure;
    failure.options = options;
    // A token cancelled earlier will not signal again, so it has to be checked before the request
    // starts.
    if (!_nam || (options.cancelToken && options.cancelToken->isCancelled())) {
        failure.kind = HttpErrorKind::cancel;
        failure.message = QStringLiteral("The request was manually cancelled by the user.");
        co_return HttpOutcome(std::move(failure));
    }

    QNetworkRequest request(options.uri());
    request.setSslConfiguration(mds::TlsSettings::instance().configuration());
    if (!options.peerVerifyName.isEmpty())
        request.setPeerVerifyName(options.peerVerifyName);
    // Time-outs come from our own timers, which tests move with the fake clock.
    request.setTransferTimeout(0);
    // Qt 6 allows HTTP/2 by default; this keeps the request on HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QByteArray body = bodyBytes(options.data);
    for (const auto &[name, value] : options.headers) {
        // Left out because the content type is chosen further down and set once.
        if (name == QLatin1String("content-type"))
            continue;
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    // Setting accept-encoding ourselves stops QNAM's own gunzip; the decoder does it instead.
    if (!body.isEmpty() && options.header(QStringLiteral("content-encoding")).contains(QLatin1String("gzip")))
        body = mds::Util::gzip(body);
    // The request's own contentType wins, then its content-type header, then JSON.
    QString contentType = options.contentType;
    if (contentType.isEmpty())
        contentType = options.header(QStringLiteral("content-type"));
    if (contentType.isEmpty())
        contentType = QStringLiteral("application/json; charset=utf-8");
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    // PATCH goes through sendCustomRequest, and so does a DELETE with a body, since
    // deleteResource() takes none.
    const QString method = options.effectiveMethod();
    QPointer<QNetworkReply> reply;
    if (options.sendOnce && !body.isEmpty() && method != QLatin1String("GET") && method != QLatin1String("HEAD")) {
        // Left to itself the transport keeps its own copy of the body and sends the request
        // again when the connection ends before the answer; unbuffered, it must rewind this
        // body for that, which the body refuses.
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        // The body has been compressed by now where the header asks for it, so this is the length
        // that really goes out.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *upload = new OneShotUpload(body);
        if (method == QLatin1String("POST"))
            reply = _nam->post(request, upload);
        else if (method == QLatin1String("PUT"))
            reply = _nam->put(request, upload);
        else
            reply = _nam->sendCustomRequest(request, method.toLatin1(), upload);
        // The reply owns the body from here on, so it lives as long as the transport may read it.
        upload->setParent(reply);
    } else if (method == QLatin1String("GET"))
        reply = _nam->get(request);
    else if (method == QLatin1String("POST"))
        reply = _nam->post(request, body);
    else if (method == QLatin1String("PUT"))
        reply = _nam->put(request, body);
    else if (method == QLatin1String("HEAD"))
        reply = _nam->head(request);
    else if (method == QLatin1String("DELETE") && body.isEmpty())
        reply = _nam->deleteResource(request);
    else
        reply = _nam->sendCustomRequest(request, method.toLatin1(), body);

    // The callbacks below capture these locals by reference. That holds while the coroutine is
    // suspended, and the connections are cut before it returns.
    bool cancelled = false;
    std::optional<Phase> timedOut;
    Phase phase = Phase::connecting;
    bool certificateRefused = false;
    QList<QSslError> sslErrors;

    QNetworkReply *raw = reply.data();
    // abort() finishes the reply synchronously, which would resume this coroutine (and maybe
    // free its frame, timer included) inside the timer's or token's own callback: queue it.
    const auto abortLater = [guard = QPointer<QNetworkReply>(raw)] {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard && !guard->isFinished())
                    guard->abort();
            },
            Qt::QueuedConnection);
    };
    std::unique_ptr<mds::Timer> timer = mds::Clock::instance().createTimer(
        [&, abortLater] {
            // The first cause wins: a time-out after a cancel, or a cancel after a time-out, does
            // not change the recorded reason. The phase is stored because it decides between
            // connectionTimeout and receiveTimeout.
            if (!cancelled && !timedOut)
                timedOut = phase;
            abortLater();
        },
        true);
    // This limit runs until requestSent, so it covers name lookup, connecting and the TLS
    // handshake.
    timer->start(_config.connectTimeoutMs);
    QObject::connect(raw, &QNetworkReply::requestSent, raw, [&] {
        phase = Phase::receiving;
        timer->start(_config.receiveTimeoutMs);
    });
    // Each sign of progress restarts the timer, so the limit bounds the silence between arrivals
    // and not the whole download: with 10 s, a body that brings data every 9 s does not time out.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64, qint64) {
        if (phase == Phase::receiving)
            timer->start(_config.receiveTimeoutMs);
    });
    // The errors are only noted, not ignored, so Qt ends the request itself; the texts go into the
    // failure message below.
    QObject::connect(raw, &QNetworkReply::sslErrors, raw, [&](const QList<QSslError> &errors) {
        certificateRefused = true;
        sslErrors = errors;
    });
    QMetaObject::Connection onCancel;
    if (options.cancelToken)
        onCancel = QObject::connect(options.cancelToken.get(), &mds::CancelToken::cancelled, raw, [&, abortLater] {
            if (!timedOut)
                cancelled = true;
            abortLater();
        });

    // A limited body is taken out as it arrives, through a small read window (the network
    // thread would otherwise buffer an endless body ahead of us), and cut off past the limit.
    const qint64 limit = options.maxBodyBytes;
    QByteArray limitedBody;
    bool oversize = false;
    const auto takeLimited = [&] {
        if (oversize)
            return;
        // Asks for one byte more than allowed, to tell a full body from one that is too long. With
        // a limit of 100 and 80 bytes held it reads up to 21: a total of 100 is accepted, 101 is
        // oversize.
        limitedBody.append(raw->read(limit + 1 - limitedBody.size()));
        if (limitedBody.size() > limit)
            oversize = true;
    };
    if (limit > 0) {
        // A small limit shrinks the window to limit + 1 bytes; larger limits use 256 KiB and
        // depend on readyRead to empty it.
        raw->setReadBufferSize(std::min<qint64>(limit + 1, kLimitedReadWindowBytes));
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, abortLater] {
            takeLimited();
            if (oversize)
                abortLater();
        });
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&, abortLater](qint64, qint64 total) {
            // Stops a reply whose announced length is over the limit before its body has come in.
            // An unknown length is reported as -1 and passes, leaving the check to takeLimited().
            if (!oversize && total > limit) {
                oversize = true;
                abortLater();
            }
        });
    }

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();
    // Timer and connections go before this coroutine can return, as their callbacks refer to its
    // locals. The token can outlive the request and is the sender of its signal, so its connection
    // needs its own disconnect; without a token that call does nothing.
    timer->stop();
    QObject::disconnect(onCancel);
    QObject::disconnect(raw, nullptr, raw, nullptr);
    // Deleted later, because the reply is still read below and may be in the middle of emitting
    // its finished signal.
    raw->deleteLater();
    // Picks up what arrived after the last readyRead. After a cancel or a time-out the body is not
    // used.
    if (limit > 0 && !cancelled && !timedOut)
        takeLimited();
    // Judged before the other causes: the abort sets neither cancelled nor timedOut, so the reply
    // would otherwise pass for a lost connection or, with its status already in, for a normal
    // answer cut short.
    if (oversize) {
        failure.kind = HttpErrorKind::badResponse;
        failure.message = QStringLiteral("The reply body is over %1 bytes.").arg(limit);
        failure.error = failure.message;
        co_return HttpOutcome(std::move(failure));
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply may already carry a status, so cancel and time-out are tested as well. They
    // also come first in the chain, because abort() leaves an error code that would end in the
    // last branch as a connection error. A reply with a status goes on below, whatever error Qt
    // reports for it.
    if (cancelled || timedOut || !status.isValid()) {
        if (cancelled) {
            failure.kind = HttpErrorKind::cancel;
            failure.message = QStringLiteral("The request was manually cancelled by the user.");
        } else if (timedOut) {
            const bool connecting = *timedOut == Phase::connecting;
            failure.kind = connecting ? HttpErrorKind::connectionTimeout : HttpErrorKind::receiveTimeout;
            failure.message = QStringLiteral("The %1 timed out after %2 ms.")
                                  .arg(connecting ? QStringLiteral("connection") : QStringLiteral("reply"))
                                  .arg(connecting ? _config.connectTimeoutMs : _config.receiveTimeoutMs);
        } else if (certificateRefused) {
            failure.kind = HttpErrorKind::badCertificate;
            QStringList texts;
            for (const QSslError &error : sslErrors)
                texts << error.errorString();
            failure.message = QStringLiteral("The certificate was refused: ") + texts.join(QStringLiteral("; "));
        } else if (raw->error() == QNetworkReply::SslHandshakeFailedError) {
            failure.kind = HttpErrorKind::connectionError;
            failure.tlsHandshake = true;
            failure.message = QStringLiteral("HandshakeException: ") + raw->errorString();
        } else if (raw->error() == QNetworkReply::TimeoutError) {
            // The transport's own time-out, as opposed to the timer above, counts as a failed
            // connection.
            failure.kind = HttpErrorKind::connectionTimeout;
            failure.message = raw->errorString();
        } else if (raw->error() == QNetworkReply::NoError) {
            failure.kind = HttpErrorKind::unknown;
            failure.message = QStringLiteral("The reply ended without a status.");
        } else {
            failure.kind = HttpErrorKind::connectionError;
            failure.message = raw->errorString();
        }
        failure.error = failure.message;
        co_return HttpOutcome(std::move(failure));
    }

    HttpReply answer;
    answer.options = options;
    answer.statusCode = status.toInt();
    const QString reason = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (!reason.isEmpty())
        answer.statusMessage = reason;
    for (const auto &[name, value] : raw->rawHeaderPairs())
        answer.headers.append(qMakePair(name.toLower(), value));
    // A limited body was already taken out of the reply piece by piece, so readAll() would miss
    // it.
    const QByteArray bytes = limit > 0 ? limitedBody : raw->readAll();
    // The decoder gets the raw bytes, still compressed if the server compressed them. Without one
    // they are read as UTF-8.
    const QString text = options.decoder ? options.decoder(bytes) : QString::fromUtf8(bytes);
    answer.data = decodeBody(text, options.responseType);
    // Only 200 to 299 is a success: a 204 with no body gives null data, while a 404 becomes a
    // badResponse failure that still carries the decoded reply, so the caller can read the
    // server's error text.
    if (*answer.statusCode >= 200 && *answer.statusCode < 300)
        co_return HttpOutcome(std::move(answer));
    failure.kind = HttpErrorKind::badResponse;
    failure.message = QStringLiteral("The reply has the status %1.").arg(*answer.statusCode);
    failure.error = failure.message;
    failure.reply = std::move(answer);
    co_return HttpOutcome(std::move(failure));
}
