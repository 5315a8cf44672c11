#pragma once

#include <QString>

// The kind of pending-order ticket a pair of side buttons belongs to: names its two buttons and
// is the suffix of the ticket's update tag.
enum class OrderLimitStopType { limit, stop, threshold };

// "limit", "stop" or "threshold".
QString orderLimitStopCode(OrderLimitStopType type);
// The translation keys of the sell and buy buttons ("sell_limit", "buy_limit", ...).
QString orderLimitStopSellTitle(OrderLimitStopType type);
QString orderLimitStopBuyTitle(OrderLimitStopType type);
