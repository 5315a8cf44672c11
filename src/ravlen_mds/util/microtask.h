#pragma once

#include <functional>

namespace mds {

// Work that must run after the current code returns but before other events: listeners
// of the buses, resumption of coroutines waiting on an AsyncMutex. Tasks run in post
// order, tasks posted while draining run in the same drain. Needs a running event loop
// on the posting thread (the UI thread).
class Microtasks final
{
public:
    static void post(std::function<void()> task);
    // Runs everything queued now; for tests and for shutdown.
    static void drain();
    static bool pending();
};

} // namespace mds
