/*
 * Checks two static conversions of the MT4 handler that work on an order alone, without a
 * connection. One turns order type and side into a command number; the other builds a confirmation
 * from the order's own fields and a given type number. The orders come from orderOf, with the
 * symbol and its lot multiplier supplied by symbolWithLots where needed.
 */
#include "bridge/mt_business_msg_handler.h"

#include <ravlen_mds/business/symbol.h>

#include <gtest/gtest.h>

namespace {

// A null symbol is allowed: symbolCode is set to "RAW" regardless, and it differs from the
// "EURUSD" of symbolWithLots, so a test can see which of the two was used.
mds::Order orderOf(mds::OrderType type, mds::OrderSide side, double qty, mds::SymbolPtr symbol)
{
    mds::Order order;
    order.type = type;
    order.side = side;
    order.ordQty = qty;
    order.symbol = std::move(symbol);
    order.symbolCode = QStringLiteral("RAW");
    order.clOrdId = QStringLiteral("4711");
    order.account = QStringLiteral("1001");
    order.px = 1.25;
    order.sl = 1.2;
    order.tp = 1.3;
    return order;
}

mds::SymbolPtr symbolWithLots(double multiplier)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EURUSD");
    symbol->lotMultiplier = multiplier;
    return symbol;
}

TEST(Mt4BusinessMsgHandlerTest, BridgeCommandOfOrder)
{
    using mds::OrderSide;
    using mds::OrderType;
    // A sell is the buy number plus one: limit gives 2 and 3. A side of na is treated as a sell,
    // so stop gives 5, and a type without a command gives -1.
    const struct {
        OrderType type;
        OrderSide side;
        int cmd;
    } cases[] = {
        {OrderType::market, OrderSide::buy, 0},  {OrderType::market, OrderSide::sell, 1},
        {OrderType::limit, OrderSide::buy, 2},   {OrderType::limit, OrderSide::sell, 3},
        {OrderType::stop, OrderSide::buy, 4},    {OrderType::stop, OrderSide::na, 5},
        {OrderType::threshold, OrderSide::buy, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Mt4BusinessMsgHandler::_mtCmdFromOrder(orderOf(c.type, c.side, 1, nullptr)), c.cmd);
}

TEST(Mt4BusinessMsgHandlerTest, SyntheticConfirmation)
{
    const mds::ReqConfirmInfo info = Mt4BusinessMsgHandler::syntheticReqConfirm(
        orderOf(mds::OrderType::limit, mds::OrderSide::sell, 250, symbolWithLots(100)), 203);
    EXPECT_EQ(info.trade.symbol, QStringLiteral("EURUSD"));
    EXPECT_EQ(info.trade.type, 203);
    // 250 units at 100 per lot are 2.5 lots, and the fraction is dropped.
    EXPECT_EQ(info.trade.volume, 2);
    EXPECT_EQ(info.trade.price, 1.25);
    EXPECT_EQ(info.trade.sl, 1.2);
    EXPECT_EQ(info.trade.tp, 1.3);
    EXPECT_EQ(info.trade.cmd, 3);
    EXPECT_EQ(info.trade.order, 4711);
    EXPECT_EQ(info.trade.tif, mds::TimeInForce::na);
    EXPECT_EQ(info.login, 1001);
    EXPECT_FALSE(info.balance);

    // A multiplier of 0 must not be divided by; the volume becomes 0.
    const mds::ReqConfirmInfo noLots = Mt4BusinessMsgHandler::syntheticReqConfirm(
        orderOf(mds::OrderType::limit, mds::OrderSide::sell, 250, symbolWithLots(0)), 204);
    EXPECT_EQ(noLots.trade.volume, 0);

    // Without a symbol the raw code is used and the quantity 3 is taken over undivided. Ids that
    // are not numbers leave order and login unset.
    mds::Order textIds = orderOf(mds::OrderType::market, mds::OrderSide::buy, 3, nullptr);
    textIds.clOrdId = QStringLiteral("abc");
    textIds.account = QStringLiteral("demo");
    const mds::ReqConfirmInfo noSymbol = Mt4BusinessMsgHandler::syntheticReqConfirm(textIds, 202);
    EXPECT_EQ(noSymbol.trade.symbol, QStringLiteral("RAW"));
    EXPECT_EQ(noSymbol.trade.volume, 3);
    EXPECT_FALSE(noSymbol.trade.order);
    EXPECT_FALSE(noSymbol.login);
}

} // namespace
