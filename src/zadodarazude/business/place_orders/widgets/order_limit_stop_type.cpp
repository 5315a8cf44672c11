/*
 * Turns a ticket kind into its code and builds both button keys from that code, so stop gives
 * "sell_stop" and "buy_stop".
 */
#include "business/place_orders/widgets/order_limit_stop_type.h"

QString orderLimitStopCode(OrderLimitStopType type)
{
    switch (type) {
    case OrderLimitStopType::limit:
        return QStringLiteral("limit");
    case OrderLimitStopType::stop:
        return QStringLiteral("stop");
    case OrderLimitStopType::threshold:
        return QStringLiteral("threshold");
    }
    // Reached only by a value outside the enumerators, which is treated as limit.
    return QStringLiteral("limit");
}

QString orderLimitStopSellTitle(OrderLimitStopType type)
{
    return QStringLiteral("sell_") + orderLimitStopCode(type);
}

QString orderLimitStopBuyTitle(OrderLimitStopType type)
{
    return QStringLiteral("buy_") + orderLimitStopCode(type);
}
