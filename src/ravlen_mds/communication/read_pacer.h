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
// a virtual machine each wake-up is an exit to the host. While frames are being drawn and packets
// keep coming closer together than a frame, the socket's low-water mark is raised so that the
// kernel keeps them and the event loop sleeps; the next frame reads and handles all of them right
// before it is drawn, so what is shown is as fresh as before. Nothing waits longer than
// kLongestHoldMs when no frame comes. A quiet stream, a short burst (an order's answers) and any
// stream while nothing is drawn are read the moment they arrive.
//
// UI thread only. Sockets the platform cannot pace (no descriptor, no low-water mark) are read as
// they always were.
class ReadPacer final : public QObject
{
    Q_OBJECT
public:
    // Reads closer together than a frame at 60 Hz, this many times in a row, make a busy stream.
    static constexpr qint64 kBusyGapMs = 16;
    static constexpr int kBusyReads = 4;
    // Frames count as being drawn while the last one is at most this old.
    static constexpr qint64 kDrawingMs = 50;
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
    int _closeReads = 0;
    QElapsedTimer _sinceRead;
    QTimer _longest;
    int _framesRead = 0;
    int _holdsTimedOut = 0;

    static inline std::vector<ReadPacer *> s_pacers;
    static inline int s_handling = 0;
    static inline QElapsedTimer s_sinceFrame;
};

} // namespace mds
