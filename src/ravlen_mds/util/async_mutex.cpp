#include "ravlen_mds/util/async_mutex.h"

#include "ravlen_mds/util/microtask.h"

namespace mds {

void AsyncMutex::unlock()
{
    if (_waiters.empty()) {
        _locked = false;
        return;
    }
    // The lock passes straight to the next waiter and stays taken, so no newcomer can
    // jump the queue between this release and that resumption.
    const auto next = _waiters.front();
    _waiters.pop_front();
    Microtasks::post([next] { next.resume(); });
}

} // namespace mds
