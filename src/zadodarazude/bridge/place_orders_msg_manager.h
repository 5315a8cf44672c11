#pragma once

#include <functional>
#include <memory>

// Turns execution reports and rejects of the current account into order notices, per server
// kind. BusinessManager keeps the one of the signed-in server kind; the order-entry area
// makes it through the factory the composition root installs.
class PlaceOrdersMsgManager
{
public:
    virtual ~PlaceOrdersMsgManager() = default;
    virtual int serverKind() const = 0;
    // The sign-out: what the manager keeps of the account's orders goes.
    virtual void clear() {}
};

// Makes the manager of a server kind (4 MetaTrader 4, below 1 the own server, else MetaTrader 5).
using PlaceOrdersMsgFactory = std::function<std::unique_ptr<PlaceOrdersMsgManager>(int protocol)>;
