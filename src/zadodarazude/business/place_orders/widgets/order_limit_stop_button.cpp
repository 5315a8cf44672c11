/*
 * Builds both buttons in one pass from the options: the ticket kind gives the title keys and the
 * disable type gives the enabled flags. A press on either ends in the same onSideTap, told apart
 * by the side its button was made with.
 */
#include "business/place_orders/widgets/order_limit_stop_button.h"

#include "foundation/languages/message_tables.h"
#include "ui/common_hover_button.h"

#include <QHBoxLayout>

using mds::OrderSide;

OrderLimitStopButton::OrderLimitStopButton(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kGap);
    const auto make = [this](const QString &key, bool enabled, OrderSide side, const char *name) {
        CommonHoverButton::Options button;
        button.title = translate(key);
        button.width = kButtonWidth;
        button.height = kButtonHeight;
        button.enabled = enabled;
        // The callback is looked up in _options at the moment of the press, and an empty one makes
        // the press do nothing.
        button.onTap = [this, side] {
            if (_options.onSideTap)
                _options.onSideTap(side);
        };
        auto *made = new CommonHoverButton(std::move(button), this);
        made->setObjectName(QLatin1String(name));
        return made;
    };
    _sell = make(orderLimitStopSellTitle(_options.limitStopType), sellEnabled(_options.disableType), OrderSide::sell,
                 "sellButton");
    _buy = make(orderLimitStopBuyTitle(_options.limitStopType), buyEnabled(_options.disableType), OrderSide::buy,
                "buyButton");
    // Equal stretch factors split the spare width evenly between the two.
    row->addWidget(_sell, 1);
    row->addWidget(_buy, 1);
    setFixedHeight(kButtonHeight);
}

bool OrderLimitStopButton::sellEnabled(PlaceOrderButtonDisableType type)
{
    // Listing the values that allow a press means every other one, all and noClickAndHover
    // included, disables the button.
    return type == PlaceOrderButtonDisableType::na || type == PlaceOrderButtonDisableType::right;
}

bool OrderLimitStopButton::buyEnabled(PlaceOrderButtonDisableType type)
{
    return type == PlaceOrderButtonDisableType::na || type == PlaceOrderButtonDisableType::left;
}
