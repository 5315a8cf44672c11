#pragma once

#include "foundation/utils/context_slot.h"

#include <ravlen_mds/business/action_type.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/order_tag_type.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

// What the order feedback records of one order event in the account's trade messages.
struct OrderTradeMessage
{
    QString journal;    // the journal text from the symbol on
    QString time;       // "yyyy.MM.dd HH:mm:ss" in the server's zone
    double quantity = 0;
    QString sideWord;   // "Bought", "Sold", "Buy", "Sell"
    mds::OrderSide side = mds::OrderSide::na;
    QString identity;   // "Ticket#..." or "Order#..."
    mds::SymbolPtr symbol;
    QString errorText;
    QString eventLabel;  // the trade event's label ("Enter", "Filled", "X", ...)
    QString ticketId;
    QString clOrdId;
    mds::OrderType orderType = mds::OrderType::na;
    mds::ActionType actionType = mds::ActionType::neutral;
    mds::OrderTagType tag = mds::OrderTagType::na;
};

// The trade messages' store, which keeps each account's messages newest first; the composition
// fills it (app/screen_slots.h).
class OrderTradeMessages : public ContextSlot<OrderTradeMessages>
{
public:
    virtual ~OrderTradeMessages() = default;
    virtual void push(const OrderTradeMessage &message, const QString &login) = 0;
};
