#include "ravlen_mds/communication/read_pacer.h"

#include "ravlen_mds/util/microtask.h"

#include <QAbstractSocket>
#include <QSslSocket>
#include <QWebSocket>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <poll.h>
#include <sys/socket.h>
#endif

namespace mds {
namespace {

// Well above what a frame of quotes brings; the kernel wakes the reader anyway when its buffer
// runs short of memory, so a flood is never left waiting.
constexpr int kHoldBytes = 1 << 18;

// The socket that holds the descriptor: under a TLS socket Qt keeps a plain one, and only that
// one can be read without the TLS layer reporting a timeout for a record not yet whole.
QAbstractSocket *plainSocketOf(QWebSocket *webSocket)
{
    const auto sockets = webSocket->findChildren<QAbstractSocket *>();
    for (QAbstractSocket *socket : sockets) {
        const auto *tls = qobject_cast<QSslSocket *>(socket);
        if (tls && tls->mode() != QSslSocket::UnencryptedMode)
            continue;
        if (socket->state() == QAbstractSocket::ConnectedState && socket->socketDescriptor() >= 0)
            return socket;
    }
    return nullptr;
}

} // namespace

ReadPacer::ReadPacer(QAbstractSocket *socket, QObject *webSocket)
    : QObject(socket), _socket(socket), _webSocket(webSocket), _fd(socket->socketDescriptor())
{
    _longest.setSingleShot(true);
    _longest.setTimerType(Qt::PreciseTimer);
    _longest.setInterval(kLongestHoldMs);
    connect(&_longest, &QTimer::timeout, this, [this] {
        if (!_holding)
            return;
        ++_holdsTimedOut;
        release();
    });
    connect(socket, &QIODevice::readyRead, this, &ReadPacer::onRead);
    // A socket that is going away must not be left with a raised mark or a running timer.
    connect(socket, &QAbstractSocket::disconnected, this, &ReadPacer::release);
    s_pacers.push_back(this);
}

ReadPacer::~ReadPacer()
{
    s_pacers.erase(std::remove(s_pacers.begin(), s_pacers.end(), this), s_pacers.end());
}

ReadPacer *ReadPacer::attach(QWebSocket *webSocket)
{
#ifdef Q_OS_LINUX
    if (!webSocket)
        return nullptr;
    if (ReadPacer *existing = of(webSocket))
        return existing;
    QAbstractSocket *socket = plainSocketOf(webSocket);
    if (!socket)
        return nullptr;
    return new ReadPacer(socket, webSocket);
#else
    Q_UNUSED(webSocket);
    return nullptr;
#endif
}

ReadPacer *ReadPacer::of(const QWebSocket *webSocket)
{
    for (ReadPacer *pacer : s_pacers)
        if (pacer->_webSocket == webSocket)
            return pacer;
    return nullptr;
}

void ReadPacer::beforeFrame()
{
    s_sinceFrame.start();
    if (s_pacers.empty())
        return;
    // Handling what is read may close a socket and so delete its pacer.
    std::vector<QPointer<ReadPacer>> pacers(s_pacers.begin(), s_pacers.end());
    for (const QPointer<ReadPacer> &pacer : pacers) {
        if (!pacer || !pacer->_holding)
            continue;
        if (s_handling > 0 || pacer->_reading)
            pacer->release();
        else
            pacer->readNow();
    }
}

void ReadPacer::onRead()
{
    // A frame's own read decides in readNow whether the stream stays held.
    if (_reading)
        return;
    const bool close = _sinceRead.isValid() && _sinceRead.elapsed() < kBusyGapMs;
    _sinceRead.restart();
    _closeReads = close ? _closeReads + 1 : 0;
    const bool drawing = s_sinceFrame.isValid() && s_sinceFrame.elapsed() <= kDrawingMs;
    if (_closeReads >= kBusyReads && drawing && !_holding)
        hold();
}

bool ReadPacer::setLowWater(int bytes)
{
#ifdef Q_OS_LINUX
    // Once the socket has let its descriptor go (a close), the number may already name another
    // socket, which is not ours to change.
    if (_fd < 0 || !_socket || _socket->socketDescriptor() != _fd)
        return false;
    return ::setsockopt(int(_fd), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
#else
    Q_UNUSED(bytes);
    return false;
#endif
}

void ReadPacer::hold()
{
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (setLowWater(kHoldBytes)) {
        _holding = true;
        _longest.start();
    }
}

void ReadPacer::release()
{
    _longest.stop();
    if (!_holding)
        return;
    _holding = false;
    setLowWater(1);
}

void ReadPacer::readNow()
{
    release();
#ifdef Q_OS_LINUX
    // Only what is there: the socket's own wait reports a timeout as an error when nothing is.
    // A closing or failed socket is left to the event loop, which reports it the usual way.
    pollfd ready{int(_fd), POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || ready.revents != POLLIN)
        return;
    QPointer<ReadPacer> self(this);
    QPointer<QAbstractSocket> socket = _socket;
    _reading = true;
    const bool read = socket && socket->waitForReadyRead(0);
    if (!self)
        return;
    _reading = false;
    if (!read)
        return;
    // What the messages hand on to listeners runs now too, so the frame shows it; left to the
    // event loop it would reach the screen only a frame later.
    Microtasks::drain();
    if (!self)
        return;
    ++_framesRead;
    // Data was waiting, so the stream is still busy: the next packets wait for the next frame.
    _sinceRead.restart();
    hold();
#endif
}

} // namespace mds
