#pragma once

#include "business/market_watch_controls/place_orders_price.h"

#include <ravlen_mds/business/order_enums.h>

#include <optional>

// What a stop loss and a take profit say about the order they go with: the side they fit and
// which of the ticket's two side buttons may still be pressed.
struct SlTpSideJudgement {
    // None when both are set and fit neither side: the side in force is kept.
    std::optional<mds::OrderSide> side = mds::OrderSide::na;
    bool sellEnabled = true;
    bool buyEnabled = true;
    friend bool operator==(const SlTpSideJudgement &, const SlTpSideJudgement &) = default;
};

// The side rule of the stop-loss and take-profit section, shared with the modify panels: a stop
// loss below the market and a take profit above it fit a buy, the reverse fits a sell, and a
// value between bid and ask fits neither, so an order is never sent with a stop on the wrong
// side of its own entry. Pure functions.
class SlTpSideRule final
{
public:
    SlTpSideRule() = delete;

    // 0 is an unset value. askReference and bidReference are the prices the values are judged
    // against: the pending order's own price for both, else the live ask and bid.
    static SlTpSideJudgement judge(double stopLoss, double takeProfit, double askReference, double bidReference);
    // The buttons to disable. The side of an order or ticket being modified cannot change: the
    // other side's button goes off whatever the values say.
    static PlaceOrderButtonDisableType disableType(bool sellEnabled, bool buyEnabled,
                                                   std::optional<mds::OrderSide> fixedSide);
};
