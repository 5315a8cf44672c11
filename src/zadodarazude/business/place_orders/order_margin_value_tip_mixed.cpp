/*
 * Asks the account's pools for the value and margin of an order, after bringing the margin setting
 * into the unit that the session's margin mode uses and before replacing unusable results with 0.
 */
#include "business/place_orders/order_margin_value_tip_mixed.h"

#include "business/place_orders/order_estimate_figures.h"
#include "business/place_orders/place_orders_session.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/symbol.h>

#include <cmath>

std::pair<double, double> OrderMarginValueTipMixed::getOrderTupleMarginValue(
    const PlaceOrdersSession *session, bool isFirst, mds::OrderSide side, std::optional<mds::OrderType> orderType,
    const mds::Symbol &symbol, double price, double lots, double quantity, double initialMargin, double lotSize)
{
    ams::RavlenAMS *ams = OrderEstimateFigures::pools(session);
    if (!ams)
        return {0, 0};
    const bool retail = session->retailMarginMode();
    // Outside retail mode 5 percent is passed on as 0.05; in retail mode 5 stays 5.
    const double marginSetting = retail ? initialMargin : initialMargin / 100;
    const auto [value, margin] =
        ams->getOrderMarginAndValues(retail, session->current().account, symbol, isFirst, side, lots, price, lotSize,
                                     marginSetting, quantity, orderType.value_or(mds::OrderType::na));
    // Each figure is checked by itself, so a margin that is not finite leaves a good value
    // untouched.
    return {std::isfinite(value) ? value : 0, std::isfinite(margin) ? margin : 0};
}
