/*
 * Judges a stop loss and a take profit against an ask and a bid, and turns enabled sides into the
 * buttons to disable. judge treats neither, one or both values being set as separate cases; its
 * flags fit disableType, which applies a fixed side on top.
 */
#include "business/place_orders/sl_tp_side_rule.h"

using mds::OrderSide;

SlTpSideJudgement SlTpSideRule::judge(double stopLoss, double takeProfit, double askReference, double bidReference)
{
    const bool sl = stopLoss != 0;
    const bool tp = takeProfit != 0;
    if (!sl && !tp)
        return {OrderSide::na, true, true};
    if (sl && !tp) {
        // The comparisons are strict. With bid 1.1000 and ask 1.1002, a stop of 1.1010 fits a
        // sell, 1.0990 a buy, and 1.1002 neither.
        if (stopLoss > askReference)
            return {OrderSide::sell, true, false};
        if (stopLoss < bidReference)
            return {OrderSide::buy, false, true};
        return {OrderSide::na, false, false};
    }
    if (!sl) {
        if (takeProfit > askReference)
            return {OrderSide::buy, false, true};
        if (takeProfit < bidReference)
            return {OrderSide::sell, true, false};
        return {OrderSide::na, false, false};
    }
    if (stopLoss < bidReference && takeProfit > askReference)
        return {OrderSide::buy, false, true};
    if (stopLoss > askReference && takeProfit < bidReference)
        return {OrderSide::sell, true, false};
    return {std::nullopt, false, false};
}

PlaceOrderButtonDisableType SlTpSideRule::disableType(bool sellEnabled, bool buyEnabled,
                                                      std::optional<OrderSide> fixedSide)
{
    // A fixed side other than buy is handled as a sell. If the values allow only a sell and the
    // fixed side is buy, both buttons end up off.
    if (fixedSide) {
        if (*fixedSide == OrderSide::buy)
            sellEnabled = false;
        else
            buyEnabled = false;
    }
    if (sellEnabled && buyEnabled)
        return PlaceOrderButtonDisableType::na;
    if (sellEnabled)
        return PlaceOrderButtonDisableType::right;
    if (buyEnabled)
        return PlaceOrderButtonDisableType::left;
    return PlaceOrderButtonDisableType::all;
}
