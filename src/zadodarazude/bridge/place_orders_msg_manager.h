#pragma once

#include "foundation/utils/context_slot.h"

#include <memory>

// Turns execution reports and rejects of the current account into order notices, per server
// kind. BusinessManager keeps the one of the signed-in server kind; the order-entry area
// makes it (PlaceOrdersMsgManagers).
class PlaceOrdersMsgManager
{
public:
    virtual ~PlaceOrdersMsgManager() = default;
    virtual int serverKind() const = 0;
    // The sign-out: what the manager keeps of the account's orders goes.
    virtual void clear() {}
};

// The order-entry area's maker of the manager; the composition fills it.
class PlaceOrdersMsgManagers : public ContextSlot<PlaceOrdersMsgManagers>
{
public:
    virtual ~PlaceOrdersMsgManagers() = default;
    // The manager of a server kind (4 MetaTrader 4, below 1 the own server, else MetaTrader 5).
    virtual std::unique_ptr<PlaceOrdersMsgManager> create(int protocol) = 0;
};
