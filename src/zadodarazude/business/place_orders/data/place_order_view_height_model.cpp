/*
 * Adds up a tab's height from its order type, server kind and open rows: a fresh market tab on the
 * own server takes 147 + 35 + 25 + 254 = 461.
 */
#include "business/place_orders/data/place_order_view_height_model.h"

int PlaceOrderViewHeightModel::height(int serverKind) const
{
    const bool own = serverKind == 0;
    const bool market = orderType == mds::OrderType::market;
    int total = slTpOpen ? 147 : 35;
    if (own)
        total += optionsOpen ? 185 : 35;
    if (own && showMarginRow)
        total += market ? 25 : 50;
    if (slTpOpen)
        total += (stopLossEntered ? 20 : 0) + (takeProfitEntered ? 20 : 0);
    if (market)
        total += own ? 254 : 204;
    else
        total += orderType == mds::OrderType::threshold ? 375 : 320;
    return total;
}
