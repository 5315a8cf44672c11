#pragma once

#include "support/test_ca.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtEndian>

#include <zlib.h>

namespace testimages {

inline QByteArray png(QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A small PNG whose header claims another size, its checksum made right: what a decoder reads
// before it allocates the pixels.
inline QByteArray pngClaiming(QSize claimed)
{
    QByteArray bytes = png(QSize(1, 1), Qt::red);
    // Signature (8), then the IHDR chunk: length (4), type (4), width (4), height (4), ...
    qToBigEndian(quint32(claimed.width()), bytes.data() + 16);
    qToBigEndian(quint32(claimed.height()), bytes.data() + 20);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData() + 12), 17));
    qToBigEndian(crc, bytes.data() + 29);
    return bytes;
}

// Image bodies over HTTPS on 127.0.0.1, with the test CA's certificate for "localhost" only.
// Each path answers its body with its length; "/stream" answers an image type and then zeros
// without a length for as long as the client reads, a chunk whenever the last one has left, and
// records how much went out before the client hung up.
class TlsImageServer final
{
public:
    static constexpr qint64 kStreamLimit = 64 * 1024 * 1024;
    static constexpr qint64 kChunk = 64 * 1024;

    TlsImageServer()
    {
        const testsupport::TestPki &pki = testsupport::testPki();
        QFile keyFile(pki.serverKey);
        keyFile.open(QIODevice::ReadOnly);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(pki.serverCert));
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        _server.setSslConfiguration(tls);
        QObject::connect(&_server, &QSslServer::pendingConnectionAvailable, &_server, [this] {
            while (_server.hasPendingConnections()) {
                auto *socket = qobject_cast<QSslSocket *>(_server.nextPendingConnection());
                if (!socket)
                    continue;
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        _server.listen(QHostAddress::LocalHost);
    }

    bool isListening() const { return _server.isListening(); }
    void serve(const QString &path, const QByteArray &body, const QByteArray &type = "image/png")
    {
        _bodies.insert(path, {body, type});
    }
    QString url(const QString &path, const QString &host = QStringLiteral("localhost")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host, QString::number(_server.serverPort()), path);
    }

    QMap<QString, int> hits;
    qint64 streamed = 0;
    bool streamEnded = false;  // the client hung up, or the limit was reached

private:
    void answer(QSslSocket *socket)
    {
        const QByteArray request = socket->readAll();
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        ++hits[path];
        if (path == QLatin1String("/stream")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            const auto more = [this, socket] {
                if (streamEnded || socket->encryptedBytesToWrite() + socket->bytesToWrite() > kChunk)
                    return;
                if (streamed >= kStreamLimit) {
                    streamEnded = true;
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(QByteArray(kChunk, '\0'));
                streamed += kChunk;
            };
            QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
            QObject::connect(socket, &QSslSocket::disconnected, socket, [this] { streamEnded = true; });
            more();
            return;
        }
        const auto found = _bodies.constFind(path);
        const QByteArray body = found == _bodies.constEnd() ? QByteArray("gone") : found->first;
        const QByteArray type = found == _bodies.constEnd() ? QByteArray("text/plain") : found->second;
        socket->write(QByteArray("HTTP/1.1 ") + (found == _bodies.constEnd() ? "404 Not Found" : "200 OK")
                      + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QSslServer _server;
    QMap<QString, std::pair<QByteArray, QByteArray>> _bodies;
};

}  // namespace testimages
