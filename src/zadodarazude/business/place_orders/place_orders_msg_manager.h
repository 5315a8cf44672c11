#pragma once

#include <memory>

// Turns execution reports and rejects of the current account into order notices, per
// server kind. BusinessManager keeps the one of the signed-in server kind.
class PlaceOrdersMsgManager
{
public:
    virtual ~PlaceOrdersMsgManager() = default;
    virtual int serverKind() const { return 0; }
};

class MTPlaceOrdersMsgManager : public PlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 5; }
};

class Mt4PlaceOrdersMsgManager final : public MTPlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 4; }
};

// 4 gives the MetaTrader 4 manager, below 1 the own-server one, anything else MetaTrader 5.
std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol);
