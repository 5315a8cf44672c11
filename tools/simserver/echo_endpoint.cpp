/*
 * Runs a small HTTPS server that answers echo requests after a set delay, or drops its connections
 * to play a dead host. listen loads the certificate and key and starts the TLS server; each
 * accepted socket is then handed to an HttpConnection, which calls back with parsed requests. The
 * callback chooses the reply at once, and a timer sends it later. Delay and down state are read as
 * events arrive, so they can be changed while it runs.
 */
#include "simserver/echo_endpoint.h"

#include "simserver/http_connection.h"
#include "simserver/http_message.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace simserver {

EchoEndpoint::EchoEndpoint(QString certificateFile, QString privateKeyFile, QObject *parent)
    : QObject(parent), _certificateFile(std::move(certificateFile)), _privateKeyFile(std::move(privateKeyFile))
{
}

EchoEndpoint::~EchoEndpoint() = default;

// On false, errorString holds the reason. TLS settings are put in place before listening, so the
// first connection already has them.
bool EchoEndpoint::listen(const QHostAddress &address, quint16 port)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(_certificateFile);
    QFile keyFile(_privateKeyFile);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("cannot read the certificate %1 or key %2").arg(_certificateFile, _privateKeyFile);
        return false;
    }
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Just the first certificate in the file is presented, without any intermediates that follow
    // it.
    tls.setLocalCertificateChain({certs.front()});
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // HTTP/1.1 is the one protocol offered in the TLS negotiation.
    tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});
    _tls = std::make_unique<QSslServer>();
    _tls->setSslConfiguration(tls);
    connect(_tls.get(), &QSslServer::pendingConnectionAvailable, this, &EchoEndpoint::onPendingConnection);
    if (!_tls->listen(address, port)) {
        _error = _tls->errorString();
        return false;
    }
    // Stored only after listening succeeded; authority joins it with the port actually bound,
    // which matters when port 0 was asked for.
    _address = address;
    return true;
}

quint16 EchoEndpoint::port() const
{
    return _tls ? _tls->serverPort() : 0;
}

QString EchoEndpoint::authority() const
{
    return _address.toString() + QLatin1Char(':') + QString::number(port());
}

void EchoEndpoint::onPendingConnection()
{
    // Takes every waiting connection, since several may be queued by the time this runs.
    while (_tls->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(_tls->nextPendingConnection());
        if (!socket)
            continue;
        // Checked on accepting, so going down affects new connections while those already open
        // still get answers.
        if (_down) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The connection takes the socket as its child and goes when the client leaves.
        QPointer<EchoEndpoint> self(this);
        new HttpConnection(
            socket,
            [self](HttpConnection *connection, const HttpRequest &request) {
                if (!self)
                    return;
                HttpResponse response;
                // Wrong methods and paths get a 404 and are not counted. A POST to /rest or
                // /a/rest is an echo.
                if (request.method != "POST" || !request.path.endsWith(QLatin1String("/rest"))) {
                    response.status = 404;
                    response.body = R"({"error":"not found"})";
                } else {
                    // Counted when the request arrives, before the delay, so a client that gives
                    // up waiting still counts.
                    ++self->_echoes;
                    response.body = R"({"MT":"Echo"})";
                }
                // The connection is also the timer's context, so destroying it cancels the reply.
                // A delay of 0 still passes through the event loop.
                QPointer<HttpConnection> target(connection);
                // Answered later only while the client is still there (see HttpConnection).
                QTimer::singleShot(self->_replyDelayMs, connection, [target, response] {
                    if (target)
                        target->respond(response);
                });
            },
            [](const HttpRequest &) { return false; }, [](QSslSocket *) {}, this);
    }
}

} // namespace simserver
