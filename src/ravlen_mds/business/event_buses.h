#pragma once

#include "ravlen_mds/util/event_bus.h"

namespace mds {

// The process-wide bus of the service core, created on first use and kept for the whole run: the
// business events the screens follow (connection status, accounts, quotes after display
// coalescing, corporate actions, ...). UI thread only.
EventBus &businessEventBus();

} // namespace mds
