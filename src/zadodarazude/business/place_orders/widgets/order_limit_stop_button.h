#pragma once

#include "business/market_watch_controls/place_orders_price.h"
#include "business/place_orders/widgets/order_limit_stop_type.h"

#include <ravlen_mds/business/order_enums.h>

#include <QWidget>

#include <functional>

class CommonHoverButton;

// The sell and buy buttons at the foot of a pending-order ticket: two equal halves 8 apart,
// sell at the start edge. The disable type says which of them may be pressed: left disables
// sell, right disables buy, all and noClickAndHover both. It keeps no state of its own: the
// ticket makes it again when the disable type changes. UI thread.
class OrderLimitStopButton final : public QWidget
{
    Q_OBJECT
public:
    struct Options {
        PlaceOrderButtonDisableType disableType = PlaceOrderButtonDisableType::na;
        OrderLimitStopType limitStopType = OrderLimitStopType::limit;
        // What the tickets pass (390); the line takes its parent's width whatever it says.
        double width = 390;
        std::function<void(mds::OrderSide)> onSideTap;
    };

    static constexpr int kButtonWidth = 183;
    static constexpr int kButtonHeight = 46;
    static constexpr int kGap = 8;

    explicit OrderLimitStopButton(Options options, QWidget *parent = nullptr);

    static bool sellEnabled(PlaceOrderButtonDisableType type);
    static bool buyEnabled(PlaceOrderButtonDisableType type);

    CommonHoverButton *sellButton() const { return _sell; }
    CommonHoverButton *buyButton() const { return _buy; }

private:
    Options _options;
    CommonHoverButton *_sell;
    CommonHoverButton *_buy;
};
