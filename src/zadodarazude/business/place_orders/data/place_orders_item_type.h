#pragma once

// Which input of an order form an item is.
enum class PlaceOrdersItemType {
    orderSide,
    quantity,
    openPrice,
    stopPrice,
    limitPrice,
    sl,
    tp,
    slippage,
    tif,
    partialFills,
    upperBound,
    lowerBound,
};
