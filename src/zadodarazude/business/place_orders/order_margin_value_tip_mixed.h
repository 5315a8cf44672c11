#pragma once

#include <ravlen_mds/business/order_enums.h>

#include <optional>
#include <utility>

class PlaceOrdersSession;

namespace mds {
struct Symbol;
}

// The value and margin of an order not sent yet, asked of the pools of the signed-in account:
// what the margin and value tip shows. UI thread.
class OrderMarginValueTipMixed final
{
public:
    OrderMarginValueTipMixed() = delete;

    // (value, margin) in the account's currency; (0, 0) without a client or an account, and for
    // a figure that is not finite. isFirst: a limit or stop order without a side is valued as a
    // sell for the first pair and as a buy for the second. initialMargin is a percentage outside
    // retail margin mode and passed on as a fraction there.
    static std::pair<double, double> getOrderTupleMarginValue(const PlaceOrdersSession *session, bool isFirst,
                                                              mds::OrderSide side,
                                                              std::optional<mds::OrderType> orderType,
                                                              const mds::Symbol &symbol, double price, double lots,
                                                              double quantity, double initialMargin, double lotSize);
};
