#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

class QAbstractSocket;
class QWebSocket;

namespace mds {

// Reads a busy stream once per display frame instead of once per network packet.
//
// A quote stream arrives as a packet every few milliseconds. Waking for each one costs far more
// than the bytes: after every sleep the caches and address translations are cold again, and on
// a virtual machine each wake-up is an exit to the host. While packets come closer together than
// a frame, the socket's low-water mark is raised so that the kernel keeps them and the event loop
// sleeps; the next frame reads and handles all of them right before it is drawn, so what is shown
// is as fresh as before. Nothing waits longer than kLongestHoldMs when no frame comes. A quiet
// stream (an order's answer, a heartbeat) is read the moment it arrives.
//
// UI thread only. Sockets the platform cannot pace (no descriptor, no low-water mark) are read as
// they always were.
class ReadPacer final : public QObject
{
    Q_OBJECT
public:
    // Reads closer together than this make a busy stream: a frame at 60 Hz.
    static constexpr qint64 kBusyGapMs = 16;
    // The longest a held stream waits for a frame before the event loop reads it anyway.
    static constexpr int kLongestHoldMs = 20;

    ~ReadPacer() override;

    // Paces the connected socket under webSocket; null when it cannot be paced. The pacer lives
    // as long as that socket.
    static ReadPacer *attach(QWebSocket *webSocket);
    // The pacer of webSocket's socket, or null.
    static ReadPacer *of(const QWebSocket *webSocket);

    // What the held sockets received is read and handled now, before a frame is drawn. Inside a
    // message's handling it only lets the event loop read, as the handler may be on the stack.
    static void beforeFrame();

    // Marks a received message as being handled, for as long as it lives.
    class Handling
    {
    public:
        Handling() { ++s_handling; }
        ~Handling() { --s_handling; }
        Handling(const Handling &) = delete;
        Handling &operator=(const Handling &) = delete;
    };

    bool isHolding() const { return _holding; }
    // Frames that read held data, and holds the timer had to end; for tests and diagnostics.
    int framesRead() const { return _framesRead; }
    int holdsTimedOut() const { return _holdsTimedOut; }

private:
    ReadPacer(QAbstractSocket *socket, QObject *webSocket);

    void onRead();
    bool setLowWater(int bytes);
    void hold();
    void release();
    void readNow();

    QPointer<QAbstractSocket> _socket;
    QPointer<QObject> _webSocket;
    qintptr _fd = -1;
    bool _holding = false;
    bool _reading = false;
    QElapsedTimer _sinceRead;
    QTimer _longest;
    int _framesRead = 0;
    int _holdsTimedOut = 0;

    static inline std::vector<ReadPacer *> s_pacers;
    static inline int s_handling = 0;
};

} // namespace mds
