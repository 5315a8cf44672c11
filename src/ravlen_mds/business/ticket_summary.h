#pragma once

#include "ravlen_mds/util/json.h"

namespace mds {

// The server's summary figures of a ticket; where a ticket has one, screens and pools prefer its
// stop loss, take profit, commission and swap over the ticket's own fields.
struct TicketSummary
{
    double closedPL = 0;    // "closedPL"
    double commission = 0;  // "commission"
    double openPL = 0;      // "openPL"
    double swap = 0;        // "swap"
    double tp = 0;          // "TP"
    double sl = 0;          // "SL"

    // Throws ReadError on a non-number value.
    static TicketSummary from(const Json &map);
    TicketSummary getClone() const { return *this; }
};

} // namespace mds
