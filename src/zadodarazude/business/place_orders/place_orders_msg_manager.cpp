#include "business/place_orders/place_orders_msg_manager.h"

std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol)
{
    if (protocol == 4)
        return std::make_unique<Mt4PlaceOrdersMsgManager>();
    if (protocol < 1)
        return std::make_unique<PlaceOrdersMsgManager>();
    return std::make_unique<MTPlaceOrdersMsgManager>();
}
