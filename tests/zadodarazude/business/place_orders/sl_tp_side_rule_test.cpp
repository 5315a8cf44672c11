#include "business/place_orders/sl_tp_side_rule.h"

#include <gtest/gtest.h>

using mds::OrderSide;
using Disable = PlaceOrderButtonDisableType;

// Market bid 1.1000, ask 1.1002: which side the values fit and which buttons stay.
TEST(SlTpSideRule, JudgesTheSideAgainstBidAndAsk)
{
    struct Case {
        const char *name;
        double sl;
        double tp;
        std::optional<OrderSide> side;
        bool sell;
        bool buy;
    };
    const Case cases[] = {
        {"nothing set", 0, 0, OrderSide::na, true, true},
        {"stop loss below the bid fits a buy", 1.0990, 0, OrderSide::buy, false, true},
        {"stop loss above the ask fits a sell", 1.1010, 0, OrderSide::sell, true, false},
        {"stop loss between bid and ask fits neither", 1.1001, 0, OrderSide::na, false, false},
        {"stop loss at the ask fits neither", 1.1002, 0, OrderSide::na, false, false},
        {"take profit above the ask fits a buy", 0, 1.1010, OrderSide::buy, false, true},
        {"take profit below the bid fits a sell", 0, 1.0990, OrderSide::sell, true, false},
        {"take profit between fits neither", 0, 1.1001, OrderSide::na, false, false},
        {"both for a buy", 1.0990, 1.1010, OrderSide::buy, false, true},
        {"both for a sell", 1.1010, 1.0990, OrderSide::sell, true, false},
        {"take profit not above the ask: neither, side kept", 1.0990, 1.1001, std::nullopt, false, false},
        {"both on one side: neither, side kept", 1.0990, 1.0980, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        const SlTpSideJudgement judged = SlTpSideRule::judge(c.sl, c.tp, 1.1002, 1.1000);
        EXPECT_EQ(judged.side, c.side) << c.name;
        EXPECT_EQ(judged.sellEnabled, c.sell) << c.name;
        EXPECT_EQ(judged.buyEnabled, c.buy) << c.name;
    }
}

// A pending order judges against its own price for both references, whatever the quote; an
// empty price counts as 0, so a stop loss alone reads as a sell.
TEST(SlTpSideRule, PendingOrderJudgesAgainstItsOwnPrice)
{
    EXPECT_EQ(SlTpSideRule::judge(1.1990, 0, 1.2, 1.2).side, OrderSide::buy);
    EXPECT_EQ(SlTpSideRule::judge(1.2010, 0, 1.2, 1.2).side, OrderSide::sell);
    EXPECT_EQ(SlTpSideRule::judge(1.2, 0, 1.2, 1.2).side, OrderSide::na);
    EXPECT_EQ(SlTpSideRule::judge(1.1, 0, 0, 0).side, OrderSide::sell);
    EXPECT_EQ(SlTpSideRule::judge(0, 1.1, 0, 0).side, OrderSide::buy);
}

// Buttons: sell on the left, buy on the right; a fixed side turns the other side off.
TEST(SlTpSideRule, DisableTypeFollowsTheButtonsAndTheFixedSide)
{
    struct Case {
        bool sell;
        bool buy;
        std::optional<OrderSide> fixed;
        Disable expected;
    };
    const Case cases[] = {
        {true, true, std::nullopt, Disable::na},
        {true, false, std::nullopt, Disable::right},
        {false, true, std::nullopt, Disable::left},
        {false, false, std::nullopt, Disable::all},
        // A buy ticket modified: values fitting a sell leave nothing, values fitting a buy the buy.
        {true, false, OrderSide::buy, Disable::all},
        {false, true, OrderSide::buy, Disable::left},
        {true, true, OrderSide::buy, Disable::left},
        {true, false, OrderSide::sell, Disable::right},
        {false, true, OrderSide::sell, Disable::all},
        {true, true, OrderSide::sell, Disable::right},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SlTpSideRule::disableType(c.sell, c.buy, c.fixed), c.expected)
            << c.sell << c.buy << (c.fixed ? int(*c.fixed) : -1);
}
