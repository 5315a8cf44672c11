#pragma once

#include "ravlen_mds/util/event_bus.h"

namespace mds {

// The process-wide buses of the service core, created on first use and kept for the whole run.
// businessEventBus carries the business events the screens follow (connection status, accounts,
// quotes after display coalescing, corporate actions, ...); rawMarketDataEventBus carries every
// MarketData as it arrives, before coalescing. UI thread only.
EventBus &businessEventBus();
EventBus &rawMarketDataEventBus();

} // namespace mds
