#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QSslServer;

namespace simserver {

class HttpConnection;

// One access point of the simulated platform as far as latency checks see it: an HTTPS
// endpoint on its own loopback address (127.0.0.2, 127.0.0.3, ...) with a certificate for its
// own name, answering every POST to ".../rest" with {"MT": "Echo"} after an optional delay.
// Lives on the thread that created it.
class EchoEndpoint final : public QObject
{
public:
    EchoEndpoint(QString certificateFile, QString privateKeyFile, QObject *parent = nullptr);
    ~EchoEndpoint() override;

    // Port 0 picks a free one.
    bool listen(const QHostAddress &address, quint16 port = 0);
    quint16 port() const;
    QString errorString() const { return _error; }
    // "address:port", the form an access-point list names it in.
    QString authority() const;

    void setReplyDelayMs(int ms) { _replyDelayMs = ms; }
    // Down: connections are accepted and dropped, so the echo fails.
    void setDown(bool down) { _down = down; }
    int echoes() const { return _echoes; }

private:
    void onPendingConnection();

    QString _certificateFile;
    QString _privateKeyFile;
    std::unique_ptr<QSslServer> _tls;
    QHostAddress _address;
    QString _error;
    int _replyDelayMs = 0;
    bool _down = false;
    int _echoes = 0;
};

} // namespace simserver
