#pragma once

#include "bridge/place_orders_msg_manager.h"

#include <memory>

class OwnPlaceOrdersMsgManager : public PlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 0; }
    void clear() override;
};

class MTPlaceOrdersMsgManager : public OwnPlaceOrdersMsgManager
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
