#pragma once

#include "business/market_watch_controls/place_orders_price.h"
#include "business/place_orders/data/call_back_item_model.h"
#include "business/place_orders/data/place_orders_item_type.h"

#include <QString>

#include <optional>

// One input of an order form, its value held as the text the form's control wrote: the only
// channel between a form's controls and the command that reads them. Sizes are in lots; prices
// and sizes may carry "," thousands separators; none or empty is not set. The side item holds
// "1" buy, "2" sell; tif the index of the time in force; partialFills "1" for allowed.
class PlaceOrdersItemModel final : public CallBackItemModel
{
public:
    explicit PlaceOrdersItemModel(PlaceOrdersItemType type) : type(type) {}

    PlaceOrdersItemType type;
    TradingType side = TradingType::buy;
    double number = 60;
    bool editable = true;
    std::optional<QString> content;

    // The content without its "," separators as a number; 0 when none, empty or no number.
    double doubleValue() const;

    // The one reader of an item's text: an optional "-", digits with at most one ".", white
    // space around; "," separators dropped first when asked. None for anything else ("1e3",
    // "inf", "nan", "0x1p3", "1.2.3"), so no NaN or infinity reaches an order.
    static std::optional<double> readDecimal(const std::optional<QString> &text, bool dropSeparators = true);
};
