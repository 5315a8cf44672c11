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

} // namespace testsupport
