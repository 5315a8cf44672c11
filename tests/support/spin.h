#pragma once

#include <functional>

namespace testsupport {

// Runs the event loop until pred holds or limitMs of wall time passed. Tests only:
// it is how a test waits for real sockets without sleeping blindly.
bool spinUntil(const std::function<bool()> &pred, int limitMs = 5000);

// Runs the event loop through everything already queued (posted events, zero timers,
// deferred deletes).
void drainEvents();

} // namespace testsupport
