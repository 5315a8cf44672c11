/*
 * Two loopback servers for testing how a client copes with bad replies and broken TLS.
 * RawHttpsServer ends TLS itself, logs each parsed request and answers it from a table of paths.
 * HandshakeBreaker knows nothing of TLS: it spoils the first connections and relays the bytes of
 * later ones to another local port. Both need listen() before port() gives a usable number, and
 * both work through Qt signals, so an event loop has to run.
 */
#include "simserver/back_office_routes.h"

#include "simserver/http_connection.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace simserver {

RawHttpsServer::RawHttpsServer(QString certificateFile, QString privateKeyFile, QObject *parent)
    : QObject(parent), _certificateFile(std::move(certificateFile)), _privateKeyFile(std::move(privateKeyFile))
{
}

RawHttpsServer::~RawHttpsServer() = default;

// Returns false before a server is created if the certificate or key cannot be loaded; the key has
// to be RSA in PEM form. With port 0 the system picks a free port, which port() then reports.
bool RawHttpsServer::listen(quint16 port)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(_certificateFile);
    QFile keyFile(_privateKeyFile);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        return false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Only the first certificate of the file is presented; further ones in it are not sent along.
    tls.setLocalCertificateChain({certs.front()});
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // HTTP/1.1 is the only protocol offered in the negotiation, so a client that also speaks
    // HTTP/2 does not switch to it.
    tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});

    _server = std::make_unique<QSslServer>();
    _server->setSslConfiguration(tls);
    // Counted when the handshake starts, as a failed one never yields a pending connection to
    // count.
    connect(_server.get(), &QSslServer::startedEncryptionHandshake, this, [this] { ++_handshakes; });
    // A socket joins the pending queue only after its handshake, which is why this signal is used
    // and not newConnection, which can come earlier.
    connect(_server.get(), &QSslServer::pendingConnectionAvailable, this, [this] {
        while (_server->hasPendingConnections()) {
            auto *socket = qobject_cast<QSslSocket *>(_server->nextPendingConnection());
            if (!socket)
                continue;
            new HttpConnection(
                socket,
                [this](HttpConnection *connection, const HttpRequest &request) {
                    // Logged before the route lookup, so requests for unknown paths appear in
                    // requests() as well.
                    _requests.push_back(request);
                    const auto route = _routes.find(request.path);
                    HttpResponse response;
                    if (route != _routes.end()) {
                        response = route->second(request);
                    } else {
                        response.status = 404;
                        response.body = "{}";
                    }
                    connection->respond(response);
                },
                [](const HttpRequest &) { return false; }, [](QSslSocket *) {}, this);
        }
    });
    return _server->listen(QHostAddress::LocalHost, port);
}

quint16 RawHttpsServer::port() const
{
    return _server ? _server->serverPort() : 0;
}

// A second route for the same path replaces the first. The table is searched at each request, so
// routes may change while the server listens.
void RawHttpsServer::setRoute(const QString &path, Route route)
{
    _routes[path] = std::move(route);
}

HandshakeBreaker::HandshakeBreaker(quint16 targetPort, int breakFirst, QObject *parent)
    : QObject(parent), _targetPort(targetPort), _breakFirst(breakFirst)
{
}

HandshakeBreaker::~HandshakeBreaker() = default;

bool HandshakeBreaker::listen(quint16 port)
{
    _server = std::make_unique<QTcpServer>();
    connect(_server.get(), &QTcpServer::newConnection, this, &HandshakeBreaker::onConnection);
    return _server->listen(QHostAddress::LocalHost, port);
}

quint16 HandshakeBreaker::port() const
{
    return _server ? _server->serverPort() : 0;
}

// The counter runs over the object's whole life: with breakFirst 2, connections 1 and 2 are broken
// and the third onward is relayed; with 0 none is broken.
void HandshakeBreaker::onConnection()
{
    while (_server->hasPendingConnections()) {
        QTcpSocket *client = _server->nextPendingConnection();
        // Sockets handed out belong to the QTcpServer; taking them over keeps them alive if
        // another listen() replaces that server.
        client->setParent(this);
        ++_connections;
        if (_connections <= _breakFirst) {
            // A plain-text answer where the server hello belongs.
            client->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            // Closes only after the buffered text is written, so the client sees the bad bytes and
            // not just a dropped connection.
            client->disconnectFromHost();
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            continue;
        }
        auto *upstream = new QTcpSocket(this);
        // QAbstractSocket: these run while a socket is being destroyed, past its QTcpSocket part.
        QPointer<QAbstractSocket> in(client), out(upstream);
        connect(client, &QTcpSocket::readyRead, upstream, [in, out] {
            if (in && out)
                out->write(in->readAll());
        });
        connect(upstream, &QTcpSocket::readyRead, client, [in, out] {
            if (in && out)
                in->write(out->readAll());
        });
        // Forwards what the client sent before the upstream link was up. A TLS client speaks first
        // and then waits, so no further readyRead need come to move bytes already buffered.
        connect(upstream, &QTcpSocket::connected, upstream, [in, out] {
            if (in && out && in->bytesAvailable() > 0)
                out->write(in->readAll());
        });
        // Closing either side closes the other once its pending writes are out, so the last bytes
        // of a relayed exchange are not cut off.
        connect(client, &QTcpSocket::disconnected, upstream, [out] {
            if (out)
                out->disconnectFromHost();
        });
        connect(upstream, &QTcpSocket::disconnected, client, [in] {
            if (in)
                in->disconnectFromHost();
        });
        upstream->connectToHost(QHostAddress::LocalHost, _targetPort);
    }
}

} // namespace simserver
