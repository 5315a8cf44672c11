/*
 * Lets a test wait until websocket traffic or dialling under an owner object has come to rest.
 * Both functions drain the event loop before looking, so that work just queued counts, and again
 * before they return.
 */
#include "support/socket_barrier.h"

#include "support/spin.h"

#include <QPointer>
#include <QWebSocket>

namespace testsupport {

bool socketRoundTrip(QObject *owner, int limitMs)
{
    if (!owner)
        return false;
    drainEvents();  // what the test just did may send from the event loop
    // With several open sockets the last one found is used; the QPointer turns null if it is
    // deleted while spinning.
    QPointer<QWebSocket> socket;
    for (QWebSocket *candidate : owner->findChildren<QWebSocket *>())
        if (candidate->state() == QAbstractSocket::ConnectedState)
            socket = candidate;
    if (!socket)
        return false;
    static quint64 sequence = 0;
    // The number makes each payload unique, barrier-1 then barrier-2, so a late pong to an earlier
    // ping is not taken for this one.
    const QByteArray payload = QByteArray("barrier-") + QByteArray::number(++sequence);
    bool ponged = false;
    const QMetaObject::Connection pong = QObject::connect(
        socket, &QWebSocket::pong, socket, [&ponged, payload](quint64, const QByteArray &got) {
            ponged = ponged || got == payload;
        });
    socket->ping(payload);
    const bool back = spinUntil([&] { return ponged || !socket; }, limitMs) && ponged;
    // The lambda refers to the local ponged, so it must not outlive this call.
    if (socket)
        QObject::disconnect(pong);
    drainEvents();
    return back;
}

bool socketsSettled(QObject *owner, int limitMs)
{
    if (!owner)
        return false;
    drainEvents();  // a dial may start from the event loop
    const QPointer<QObject> watched(owner);
    const bool settled = spinUntil(
        [&] {
            // A destroyed owner has no sockets left to wait for, which counts as settled.
            if (!watched)
                return true;
            for (const QWebSocket *socket : watched->findChildren<QWebSocket *>()) {
                const auto state = socket->state();
                if (state != QAbstractSocket::ConnectedState && state != QAbstractSocket::UnconnectedState)
                    return false;
            }
            return true;
        },
        limitMs);
    drainEvents();
    return settled;
}

} // namespace testsupport
