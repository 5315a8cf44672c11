#include "ticket_controls_support.h"

#include "business/place_orders/data/place_orders_item_model.h"
#include "business/place_orders/widgets/order_margin_value_tip.h"
#include "business/place_orders/widgets/text_runs_line.h"

#include "support/spin.h"


#include <gtest/gtest.h>

using mds::OrderSide;
using mds::OrderType;
using ticketcontrols::Desk;

namespace {

OrderMarginValueTip::Options tipOptions(PlaceOrdersItemModel &quantity, OrderSide side = OrderSide::na,
                                        std::optional<OrderType> type = OrderType::market)
{
    OrderMarginValueTip::Options options;
    options.symbolName = Desk::kSymbol;
    options.side = side;
    options.quantityModel = &quantity;
    options.initialMargin = 5;
    options.lotSize = 100000;
    options.orderType = type;
    return options;
}

QString shown(const OrderMarginValueTip &tip, bool first, bool margin)
{
    TextRunsLine *label = margin ? tip.marginLabel(first) : tip.valueLabel(first);
    return label->isVisibleTo(&tip) ? label->text() : QString();
}

} // namespace

// The price the pools are asked with and the figures shown (bid 1.1000, ask 1.1002, 1 lot of
// 100,000, a margin of 5 %).
TEST(OrderMarginValueTip, AsksThePoolsWithTheSidesPrice)
{
    struct Case {
        const char *name;
        OrderSide side;
        std::optional<double> price;
        double asked;
        const char *value;
        const char *margin;
    };
    const Case cases[] = {
        {"no side: the mid price", OrderSide::na, std::nullopt, 1.1001, "Value ≈ 110,010.00 USD",
         "Margin ≈ 5,500.50 USD"},
        {"buy at market: 0, valued at the ask", OrderSide::buy, std::nullopt, 0, "Value ≈ 110,020.00 USD",
         "Margin ≈ 5,501.00 USD"},
        {"sell at market: valued at the bid", OrderSide::sell, std::nullopt, 0, "Value ≈ 110,000.00 USD",
         "Margin ≈ 5,500.00 USD"},
        {"own price", OrderSide::buy, 1.05, 1.05, "Value ≈ 105,000.00 USD", "Margin ≈ 5,250.00 USD"},
    };
    Desk desk;
    for (const Case &c : cases) {
        PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
        quantity.content = QStringLiteral("1");
        OrderMarginValueTip::Options options = tipOptions(quantity, c.side);
        options.price = c.price;
        OrderMarginValueTip tip(options, &desk);
        tip.resize(600, 40);
        tip.show();
        testsupport::drainEvents();
        EXPECT_DOUBLE_EQ(tip.figures().price, c.asked) << c.name;
        ticketcontrols::saveShot(tip.grab().toImage(), QStringLiteral("margin_tip_one_line"));
        EXPECT_FALSE(tip.figures().twoColumns) << c.name;
        // One line: the value at the start, the margin at the end.
        EXPECT_EQ(shown(tip, true, false), QString::fromUtf8(c.value)) << c.name;
        EXPECT_EQ(shown(tip, false, false), QString::fromUtf8(c.margin)) << c.name;
        EXPECT_EQ(shown(tip, true, true), QString()) << c.name;
    }
}

// Outside retail margin mode the initial margin is a percentage: 5 goes to the pools as 0.05;
// in retail mode unchanged, where the pools figure it per lot.
TEST(OrderMarginValueTip, InitialMarginIsAPercentageOutsideRetailMode)
{
    Desk desk;
    PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
    quantity.content = QStringLiteral("2");
    OrderMarginValueTip tip(tipOptions(quantity), &desk);
    EXPECT_DOUBLE_EQ(tip.figures().first.second, 0.05 * 2 * 100000 * 1.1001);
    desk.retail = true;
    tip.refresh();
    // Retail: required rate × lots × the margin setting, in the account's currency.
    EXPECT_DOUBLE_EQ(tip.figures().first.second, 0.01 * 2 * 5);
}

// A limit or stop ticket without a side: sell figures at the start, buy figures at the end;
// no margin lines when the first margin is 0.
TEST(OrderMarginValueTip, PendingOrderShowsSellAndBuyColumns)
{
    Desk desk;
    PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
    quantity.content = QStringLiteral("1");
    OrderMarginValueTip::Options options = tipOptions(quantity, OrderSide::na, OrderType::limit);
    options.price = 1.2;
    OrderMarginValueTip tip(options, &desk);
    tip.resize(600, 40);
    tip.show();
    testsupport::drainEvents();
    ASSERT_TRUE(tip.figures().twoColumns);
    ticketcontrols::saveShot(tip.grab().toImage(), QStringLiteral("margin_tip_two_columns"));
    // A sell limit above the bid is valued at its price; a buy limit at or above the ask at
    // the ask.
    EXPECT_EQ(shown(tip, true, false), QStringLiteral("Value ≈ 120,000.00 USD"));
    EXPECT_EQ(shown(tip, false, false), QStringLiteral("Value ≈ 110,020.00 USD"));
    EXPECT_EQ(shown(tip, true, true), QStringLiteral("Margin ≈ 6,000.00 USD"));
    EXPECT_EQ(shown(tip, false, true), QStringLiteral("Margin ≈ 5,501.00 USD"));

    options.initialMargin = 0;
    tip.setOptions(options);
    EXPECT_EQ(shown(tip, true, true), QString());
    EXPECT_EQ(shown(tip, false, true), QString());
    EXPECT_EQ(shown(tip, false, false), QStringLiteral("Value ≈ 110,020.00 USD"));
}

// Absent on the bridges and while the size is 0; without an account, client or symbol the
// figures read 0.00 and no margin shows.
TEST(OrderMarginValueTip, AbsentOrZeroWhereNothingCanBeValued)
{
    PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
    {
        Desk desk;
        quantity.content = QStringLiteral("1");
        OrderMarginValueTip::Options options = tipOptions(quantity);
        options.serverKind = 4;
        OrderMarginValueTip bridge(options, &desk);
        EXPECT_TRUE(bridge.isHidden());
        quantity.content = QStringLiteral("0");
        OrderMarginValueTip empty(tipOptions(quantity), &desk);
        EXPECT_TRUE(empty.isHidden());
        quantity.content = QStringLiteral("1");
        empty.refresh();
        EXPECT_FALSE(empty.isHidden());
    }
    quantity.content = QStringLiteral("1");
    for (int world = 0; world < 3; ++world) {
        Desk desk(world != 0);
        desk.signedIn = world != 1;
        desk.knowsSymbol = world != 2;
        OrderMarginValueTip tip(tipOptions(quantity), &desk);
        tip.resize(600, 40);
        tip.show();
        testsupport::drainEvents();
        EXPECT_EQ(shown(tip, true, false), QStringLiteral("Value ≈ 0.00 USD")) << world;
        EXPECT_EQ(shown(tip, false, false), QString()) << world;
    }
}

// A symbol renamed while the tip is shown is looked up again at the next build.
TEST(OrderMarginValueTip, LooksTheSymbolUpAgainWhenItsNameChanges)
{
    Desk desk;
    PlaceOrdersItemModel quantity(PlaceOrdersItemType::quantity);
    quantity.content = QStringLiteral("1");
    OrderMarginValueTip::Options options = tipOptions(quantity);
    options.symbolName = QStringLiteral("EUR/USD.x");
    OrderMarginValueTip tip(options, &desk);
    EXPECT_EQ(tip.figures().first.first, 0);
    options.symbolName = Desk::kSymbol;
    tip.setOptions(options);
    EXPECT_DOUBLE_EQ(tip.figures().first.first, 110010);
}
