#pragma once

#include "support/spin.h"

#include <ravlen_mds/business/quote_freshness_tracker.h>

#include <QString>

namespace testsupport {

// Waits up to timeoutMs until the terminal has seen a live quote of symbol since its sign-in:
// before that an order at market asks first whether to go on with a quote that may be stale.
inline bool awaitLiveQuote(const QString &symbol, int timeoutMs = 10000)
{
    return spinUntil([&] { return !mds::QuoteFreshnessTracker::instance().isPossiblyStale(symbol); }, timeoutMs);
}

} // namespace testsupport
