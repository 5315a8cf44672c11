#pragma once

#include <QString>

// What a ticket-mode order does to the account's tickets, as the notices and the messages name it.
enum class TicketActionType { na, open, close, liquidation, aggregation };

// "Open", "Close", "Liquidation", "Aggregation"; empty for na.
inline QString valueOf(TicketActionType type)
{
    switch (type) {
    case TicketActionType::open: return QStringLiteral("Open");
    case TicketActionType::close: return QStringLiteral("Close");
    case TicketActionType::liquidation: return QStringLiteral("Liquidation");
    case TicketActionType::aggregation: return QStringLiteral("Aggregation");
    case TicketActionType::na: break;
    }
    return {};
}
