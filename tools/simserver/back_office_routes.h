#pragma once

#include "simserver/http_message.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QSslServer;
class QTcpServer;

namespace simserver {

// A bare TLS HTTP endpoint on 127.0.0.1 for the back-office client's failure cases: each path
// answers with a raw status, content type and body (HTML error pages, maps without a code),
// and every TLS handshake it starts is counted, also those that fail. Test tooling.
class RawHttpsServer final : public QObject
{
    Q_OBJECT
public:
    using Route = std::function<HttpResponse(const HttpRequest &)>;

    RawHttpsServer(QString certificateFile, QString privateKeyFile, QObject *parent = nullptr);
    ~RawHttpsServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    // Exact path (without the query); unknown paths answer 404 with an empty JSON map.
    void setRoute(const QString &path, Route route);

    int handshakesStarted() const { return _handshakes; }
    const std::vector<HttpRequest> &requests() const { return _requests; }

private:
    QString _certificateFile;
    QString _privateKeyFile;
    std::unique_ptr<QSslServer> _server;
    std::map<QString, Route> _routes;
    std::vector<HttpRequest> _requests;
    int _handshakes = 0;
};

// A TCP relay on 127.0.0.1 in front of a TLS server: its first breakFirst connections get a
// few bytes that are no TLS and are closed, so the client's handshake breaks off; later
// connections pass through to the target port untouched. Test tooling.
class HandshakeBreaker final : public QObject
{
    Q_OBJECT
public:
    HandshakeBreaker(quint16 targetPort, int breakFirst, QObject *parent = nullptr);
    ~HandshakeBreaker() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    int connections() const { return _connections; }

private:
    void onConnection();

    quint16 _targetPort;
    int _breakFirst;
    int _connections = 0;
    std::unique_ptr<QTcpServer> _server;
};

} // namespace simserver
