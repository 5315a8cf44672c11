/*
 * Hands out one function-local bus, so all callers share the same instance.
 */
#include "ravlen_mds/business/event_buses.h"

namespace mds {

EventBus &businessEventBus()
{
    static EventBus bus;
    return bus;
}

} // namespace mds
