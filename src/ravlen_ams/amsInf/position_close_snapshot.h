#pragma once

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <cstdint>
#include <vector>

namespace ams {

class Position;

// A ticket as it stood when the user chose to close it.
struct TicketCloseTarget
{
    QString ticketId;
    double quantity = 0;
    mds::OrderSide side = mds::OrderSide::na;
};

// What a bulk close of one symbol's position meant to close, taken before the user confirms,
// so that tickets that changed side, shrank or vanished meanwhile are left alone.
struct PositionCloseSnapshot
{
    QString account;
    mds::SymbolPtr symbol;
    QString sym;
    // Position::identity of the position found at capture time.
    std::uint64_t positionIdentity = 0;
    double quantity = 0;
    mds::OrderSide side = mds::OrderSide::na;
    // In capture order; empty for a position without tickets.
    std::vector<TicketCloseTarget> tickets;

    const TicketCloseTarget *target(const QString &ticketId) const
    {
        for (const TicketCloseTarget &entry : tickets)
            if (entry.ticketId == ticketId)
                return &entry;
        return nullptr;
    }
};

} // namespace ams
