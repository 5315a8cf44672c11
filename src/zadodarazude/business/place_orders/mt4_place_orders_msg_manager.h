#pragma once

#include "business/place_orders/mt_place_orders_msg_manager.h"

// The MetaTrader 4 bridge: as MetaTrader 5 in everything its notices say.
class Mt4PlaceOrdersMsgManager final : public MTPlaceOrdersMsgManager
{
public:
    int serverKind() const override { return 4; }
};
