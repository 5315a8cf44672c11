/*
 * Reads a ticket's summary figures from its nested map, with 0 for a missing one; "TP" and "SL"
 * are upper case there.
 */
#include "ticket_summary.h"

#include "ravlen_mds/business/value_readers.h"

namespace mds {

TicketSummary TicketSummary::from(const Json &map)
{
    TicketSummary summary;
    summary.closedPL = getDbl(map, "closedPL");
    summary.commission = getDbl(map, "commission");
    summary.openPL = getDbl(map, "openPL");
    summary.swap = getDbl(map, "swap");
    summary.tp = getDbl(map, "TP");
    summary.sl = getDbl(map, "SL");
    return summary;
}

} // namespace mds
