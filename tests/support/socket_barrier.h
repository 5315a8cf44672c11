#pragma once

class QObject;

namespace testsupport {

// A barrier for a negative check over a live websocket: a ping from the client's open socket
// (a QWebSocket child of owner, e.g. the service client's connection) and its pong back. Frames
// on one socket arrive in order both ways, so once the pong is in, the server has taken every
// frame the client sent before, the client has read every frame the server sent before the pong,
// and the listeners those frames queued have run. False when there is no open socket or no pong
// came.
bool socketRoundTrip(QObject *owner, int limitMs = 5000);

// A barrier for a negative check on dialling: runs the event loop until none of owner's
// websockets is still on its way (each is open or closed). A server registers a socket before
// its handshake answer leaves, so a dial that should not have been made, or should have been
// given up, is at the server by then. False when one is still on its way after limitMs.
bool socketsSettled(QObject *owner, int limitMs = 5000);

} // namespace testsupport
