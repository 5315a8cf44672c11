#pragma once

#include "business/books/trade_event_type.h"

#include <QString>

// The kind of trade event an execution report is listed under, by its raw execution type text
// ("0" to "F" of FIX, and the server's own "RC", "RP", "RE", "K", "J", "M"). The same type means
// different things for a report on an order and on a ticket, whose stop loss and take profit
// live in one closing threshold order; ExecutionReportExtend picks the map. Texts compare
// exactly: case matters, nothing is trimmed, a code must be the whole text. The names end in
// Str although the result is a kind. Static.
class MessageEventDefine final
{
public:
    MessageEventDefine() = delete;

    // Reports on orders, and every report that is not on a ticket.
    static TradeEventType getOrderEventStrByExecType(const QString &execType, const QString &comment);
    // The close of a ticket that had neither stop loss nor take profit.
    static TradeEventType closeTicketInitialNoSLAndTPEventStrByExecType(const QString &execType);
    // The close of a ticket that had a stop loss or a take profit.
    static TradeEventType closeTicketInitialExitSLAndTPEventStrByExecType(const QString &execType);
    // A stop loss or take profit set on a ticket that had none.
    static TradeEventType modifyTicketInitialNoSLAndTPEventStrByExecType(const QString &execType,
                                                                          const QString &comment);
    // A stop loss or take profit changed on a ticket that had them.
    static TradeEventType modifyTicketInitialExitSLAndTPEventStrByExecType(const QString &execType);
    // Stop loss and take profit both set to zero.
    static TradeEventType modifyTicketZeroSettingSLAndTPEventStrByExecType(const QString &execType);
};
