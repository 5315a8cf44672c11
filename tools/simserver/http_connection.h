#pragma once

#include "simserver/http_message.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QSslSocket;

namespace simserver {

// One accepted TLS connection speaking HTTP/1.1 with keep-alive. Requests are handled one
// at a time in arrival order; the next is parsed only after the current one was answered,
// so a late answer can never overtake an earlier one. A websocket upgrade as the first
// request hands the socket, its handshake bytes unread, to the websocket server.
class HttpConnection final : public QObject
{
    Q_OBJECT
public:
    using RequestHandler = std::function<void(HttpConnection *, const HttpRequest &)>;
    using UpgradeFilter = std::function<bool(const HttpRequest &)>;
    using UpgradeHandler = std::function<void(QSslSocket *)>;

    HttpConnection(QSslSocket *socket, RequestHandler onRequest, UpgradeFilter isUpgradePath,
                   UpgradeHandler onUpgrade, QObject *parent);

    // Answers the request in hand; ignored (false) once the client left.
    bool respond(const HttpResponse &response);
    // Leaves the request in hand unanswered and ends the connection: closed in good order
    // (TLS close, then FIN), or with reset cut off at once (RST).
    void dropUnanswered(bool reset);

private:
    void onReadyRead();
    void processBuffer();
    void fail(int status);
    void handOver();

    QPointer<QSslSocket> _socket;
    RequestHandler _onRequest;
    UpgradeFilter _isUpgradePath;
    UpgradeHandler _onUpgrade;
    QByteArray _buffer;
    bool _firstSeen = false;
    bool _awaiting = false;
    bool _keepAlive = true;
    bool _closing = false;
};

} // namespace simserver
