#include "business/place_orders/place_orders_msg_manager.h"

#include "business/place_orders/pending_order_registry.h"

void OwnPlaceOrdersMsgManager::clear()
{
    PendingOrderRegistry::instance().clear();
}

std::unique_ptr<PlaceOrdersMsgManager> createPlaceOrdersMsgHandler(int protocol)
{
    if (protocol == 4)
        return std::make_unique<Mt4PlaceOrdersMsgManager>();
    if (protocol < 1)
        return std::make_unique<OwnPlaceOrdersMsgManager>();
    return std::make_unique<MTPlaceOrdersMsgManager>();
}
