/*
 * Drives HTTP over one TLS socket, turning bytes into requests and answers into bytes. onReadyRead
 * fills the buffer and processBuffer parses it, calling the handler for one request at a time;
 * _awaiting then holds back parsing until respond clears it. The first request decides whether the
 * socket stays here or goes to the upgrade handler. Once _closing is set, no more input is read
 * and no answer is written.
 */
#include "simserver/http_connection.h"

#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

namespace simserver {

HttpConnection::HttpConnection(QSslSocket *socket, RequestHandler onRequest, UpgradeFilter isUpgradePath,
                               UpgradeHandler onUpgrade, QObject *parent)
    : QObject(parent), _socket(socket), _onRequest(std::move(onRequest)), _isUpgradePath(std::move(isUpgradePath)),
      _onUpgrade(std::move(onUpgrade))
{
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
    // Bytes may have arrived with the handshake, before anyone listened.
    QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::onReadyRead()
{
    if (!_socket || _closing)
        return;
    // The first request is read inside a transaction so that a websocket handshake can be
    // given back to the socket untouched.
    if (!_firstSeen && !_socket->isTransactionStarted())
        _socket->startTransaction();
    _buffer += _socket->readAll();
    processBuffer();
}

void HttpConnection::processBuffer()
{
    while (_socket && !_awaiting && !_closing) {
        HttpRequest request;
        const ParseResult result = parseRequest(_buffer, request);
        if (result.state == ParseState::needMore)
            return;
        if (result.state == ParseState::failed) {
            fail(result.failureStatus);
            return;
        }
        if (!_firstSeen) {
            _firstSeen = true;
            // Bytes after the handshake rule out the hand-over; such a request goes to the
            // ordinary handler.
            if (request.isWebSocketUpgrade() && _isUpgradePath(request) && result.consumed == _buffer.size()) {
                _socket->rollbackTransaction();
                handOver();
                return;
            }
            _socket->commitTransaction();
        }
        // The buffer and both flags must be set before the handler runs, since it may call respond
        // at once, which needs _awaiting true and reads _keepAlive.
        _buffer.remove(0, result.consumed);
        _awaiting = true;
        _keepAlive = request.keepAlive();
        _onRequest(this, request);
    }
}

bool HttpConnection::respond(const HttpResponse &response)
{
    if (!_socket || _closing || !_awaiting)
        return false;
    _awaiting = false;
    _socket->write(serializeResponse(response, _keepAlive));
    if (!_keepAlive) {
        _closing = true;
        _socket->disconnectFromHost();
        return true;
    }
    // Pipelined requests are taken up after this call returns, never inside the handler.
    QTimer::singleShot(0, this, &HttpConnection::processBuffer);
    return true;
}

void HttpConnection::dropUnanswered(bool reset)
{
    if (!_socket || _closing)
        return;
    _closing = true;
    _awaiting = false;
    if (!reset) {
        _socket->disconnectFromHost();
        return;
    }
    // A zero linger makes the close a reset.
    const qintptr fd = _socket->socketDescriptor();
    // The option has to be set before abort closes the descriptor.
    if (fd >= 0) {
        const linger hard{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    _socket->abort();
}

void HttpConnection::fail(int status)
{
    // A malformed first request arrives here with the read transaction still open.
    if (_socket->isTransactionStarted())
        _socket->commitTransaction();
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = reasonPhrase(status);
    // No handler has this request, so the flag is set by hand; respond would otherwise refuse to
    // write. With _keepAlive false it also closes the connection.
    _awaiting = true;
    _keepAlive = false;
    respond(response);
}

void HttpConnection::handOver()
{
    QSslSocket *socket = _socket;
    // Clearing _socket ends the loop in processBuffer and makes a pending timer call harmless.
    // Signals and parent are cut before the hand-over, so that deleting this object does not take
    // the socket along. Deletion is deferred because processBuffer is still on the stack.
    _socket = nullptr;
    _closing = true;
    socket->disconnect(this);
    socket->setParent(nullptr);
    _onUpgrade(socket);
    deleteLater();
}

} // namespace simserver
