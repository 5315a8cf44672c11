#include "ams_scenario.h"

#include <ravlen_mds/business/account_info.h>

#include <gtest/gtest.h>

using namespace amstest;
using mds::OrderSide;
using mds::OrderType;

namespace {

// Own-server pools with a USD account (1001), a EUR account (1002) and one in retail margin
// terms (3001: "mrgnRt" 1), over currency pairs and CFDs quoted in USD and JPY.
class OrderFigures : public ::testing::Test
{
protected:
    explicit OrderFigures(int serverKind = 0) : s(serverKind, "1001")
    {
        const Json fixture = loadFixture("own_server.json");
        s.addSymbols(fixture.at("symbols"));
        s.addSymbols(Json::parse(R"({"CfgSymAry": [
            {"sym": "US500", "baseCCY": "USD", "termCCY": "USD", "secType": 7, "lotSize": 10},
            {"sym": "JP225", "baseCCY": "JPY", "termCCY": "JPY", "secType": 7, "lotSize": 1}]})"));
        for (const Json &account : fixture.at("accounts"))
            s.ams().onAccountInfo(mds::AccountInfo(account));
        s.ams().onAccountInfo(mds::AccountInfo(Json::parse(
            R"({"AcctSetting": {"login": "3001", "SettlCurrency": "USD", "mrgnRt": 1}, "AcctVal": {"login": "3001"}})")));
        s.quote("EUR/USD", 1.0940, 1.0950);
        s.quote("USD/JPY", 149.9, 150.0);
        s.quote("GBP/JPY", 190.0, 190.2);
        s.quote("US500", 5000, 5001);
        s.quote("JP225", 38000, 38010);
    }
    const mds::Symbol &sym(const char *code) const { return *s.sym(code); }

    Scenario s;
};

struct NotionalCase {
    const char *name;
    const char *account;
    const char *symbol;
    OrderSide side;
    OrderType type;
    double quantity;
    double price;
    double notional;
};

TEST_F(OrderFigures, NotionalValueAtTheOrderPriceOrTheQuoteItWouldHit)
{
    const NotionalCase cases[] = {
        // A buy limit above the ask would fill at the ask.
        {"buyLimitAboveAsk", "1001", "EUR/USD", OrderSide::buy, OrderType::limit, 100000, 1.1000, 109500},
        {"buyLimitBelowAsk", "1001", "EUR/USD", OrderSide::buy, OrderType::limit, 100000, 1.0900, 109000},
        {"buyStopBelowAsk", "1001", "EUR/USD", OrderSide::buy, OrderType::stop, 100000, 1.0900, 109500},
        {"buyStopAboveAsk", "1001", "EUR/USD", OrderSide::buy, OrderType::stop, 100000, 1.1000, 110000},
        {"sellLimitBelowBid", "1001", "EUR/USD", OrderSide::sell, OrderType::limit, 100000, 1.0900, 109400},
        {"sellStopAboveBid", "1001", "EUR/USD", OrderSide::sell, OrderType::stop, 100000, 1.1000, 109400},
        {"sellStopBelowBid", "1001", "EUR/USD", OrderSide::sell, OrderType::stop, 100000, 1.0900, 109000},
        {"marketBuyAtAsk", "1001", "EUR/USD", OrderSide::buy, OrderType::market, 100000, 0, 109500},
        {"marketSellAtBid", "1001", "EUR/USD", OrderSide::sell, OrderType::market, 100000, 0, 109400},
        // A market order keeps its own price even past the quote.
        {"marketWithPrice", "1001", "EUR/USD", OrderSide::buy, OrderType::market, 100000, 1.2, 120000},
        // Base currency is the account's: the quantity is the value, whatever the price.
        {"baseIsAccountCcy", "1001", "USD/JPY", OrderSide::buy, OrderType::limit, 50000, 140, 50000},
        {"baseIsAccountCcyEur", "1002", "EUR/USD", OrderSide::sell, OrderType::market, 20000, 0, 20000},
        // Neither currency is the account's: priced in JPY, converted at USD/JPY's ask.
        {"crossPair", "1001", "GBP/JPY", OrderSide::buy, OrderType::market, 1000, 0, 1000 * 190.2 / 150.0},
        {"cfdInAccountCcy", "1001", "US500", OrderSide::sell, OrderType::market, 10, 0, 50000},
        {"cfdInJpy", "1001", "JP225", OrderSide::buy, OrderType::market, 2, 0, 2 * 38010 / 150.0},
        {"emptyAccount", "", "EUR/USD", OrderSide::buy, OrderType::market, 100000, 0, 0},
    };
    for (const NotionalCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(s.ams().getNotionalValueForOrder(c.account, sym(c.symbol), c.side, c.type, c.quantity, c.price),
                    c.notional, 1e-6);
    }
}

TEST_F(OrderFigures, MarginOutsideRetailModeIsAShareOfTheNotional)
{
    const auto [notional, margin] = s.ams().getOrderMarginAndValues(
        false, "1001", sym("EUR/USD"), false, OrderSide::buy, 1, 1.1000, 100000, 0.02, 100000, OrderType::limit);
    EXPECT_NEAR(notional, 109500, 1e-6);
    EXPECT_NEAR(margin, 2190, 1e-6);

    // Without a side yet, a limit order is valued once per side as order entry asks.
    const auto asSell = s.ams().getOrderMarginAndValues(false, "1001", sym("EUR/USD"), true, OrderSide::na, 1, 1.0900,
                                                        100000, 0.02, 100000, OrderType::limit);
    EXPECT_NEAR(asSell.first, 109400, 1e-6);  // a sell at 1.09 would fill at the bid
    const auto asBuy = s.ams().getOrderMarginAndValues(false, "1001", sym("EUR/USD"), false, OrderSide::na, 1, 1.0900,
                                                       100000, 0.02, 100000, OrderType::limit);
    EXPECT_NEAR(asBuy.first, 109000, 1e-6);

    for (const char *account : {"", "9999"}) {
        SCOPED_TRACE(account);
        const auto none = s.ams().getOrderMarginAndValues(false, account, sym("EUR/USD"), false, OrderSide::buy, 1,
                                                          0, 100000, 0.02, 100000, OrderType::market);
        EXPECT_EQ(none, (std::pair<double, double>{0, 0}));
    }
}

TEST_F(OrderFigures, RetailMarginIsPerLotOrTheAccountRateOfTheNotional)
{
    // 500 per lot, 2 lots, "mrgnRt" 1.
    const auto perLot = s.ams().getOrderMarginAndValues(true, "3001", sym("EUR/USD"), false, OrderSide::buy, 2, 0,
                                                        100000, 500, 200000, OrderType::market);
    EXPECT_NEAR(perLot.first, 219000, 1e-6);
    EXPECT_NEAR(perLot.second, 1000, 1e-9);
    // No per-lot setting: the account rate times the value of 2 x lot size units.
    const auto byValue = s.ams().getOrderMarginAndValues(true, "3001", sym("EUR/USD"), false, OrderSide::buy, 2, 0,
                                                         100000, 0, 200000, OrderType::market);
    EXPECT_NEAR(byValue.second, 219000, 1e-6);
    // The account's own rate enters: 1001 has "mrgnRt" 0.01.
    const auto small = s.ams().getOrderMarginAndValues(true, "1001", sym("EUR/USD"), false, OrderSide::buy, 2, 0,
                                                       100000, 500, 200000, OrderType::market);
    EXPECT_NEAR(small.second, 10, 1e-9);

    // A margin currency other than the account's converts at the pair's rate; an empty one is USD.
    EXPECT_NEAR(s.ams().getOrderMarginRetailMode("3001", sym("USD/JPY"), OrderSide::buy, OrderType::market, "JPY", 1,
                                                 0, 1, 100000, 15000),
                100, 1e-9);
    EXPECT_NEAR(s.ams().getOrderMarginRetailMode("1002", sym("EUR/USD"), OrderSide::buy, OrderType::market, "", 1, 0,
                                                 1, 100000, 1095),
                1095 / 1.0950, 1e-9);
    EXPECT_EQ(s.ams().getOrderMarginRetailMode("", sym("EUR/USD"), OrderSide::buy, OrderType::market, "USD", 1, 0, 1,
                                               100000, 500),
              0);
    EXPECT_EQ(s.ams().getOrderMarginRetailMode("9999", sym("EUR/USD"), OrderSide::buy, OrderType::market, "USD", 1,
                                               0, 1, 100000, 500),
              0);
}

TEST_F(OrderFigures, ExpectedProfitAtStopLossOrTakeProfit)
{
    s.quote("EUR/USD", 1.2000, 1.2002);
    struct Case {
        const char *name;
        const char *account;
        const char *symbol;
        OrderSide side;
        std::optional<double> sl, tp;
        double quantity, entry, profit;
    };
    const Case cases[] = {
        {"sellTakeProfit", "1001", "EUR/USD", OrderSide::sell, {}, 1.19, 10000, 0, 100},
        {"sellStopLoss", "1001", "EUR/USD", OrderSide::sell, 1.21, {}, 10000, 0, -100},
        {"stopLossWins", "1001", "EUR/USD", OrderSide::sell, 1.21, 1.19, 10000, 0, -100},
        {"buyFromAsk", "1001", "EUR/USD", OrderSide::buy, {}, 1.2102, 10000, 0, 100},
        {"givenEntry", "1001", "EUR/USD", OrderSide::buy, 1.19, {}, 10000, 1.20, -100},
        {"neither", "1001", "EUR/USD", OrderSide::buy, {}, {}, 10000, 0, 0},
        {"convertedFromJpy", "1001", "USD/JPY", OrderSide::buy, {}, 151.0, 1000, 150.0, 1000 / 150.0},
        {"emptyAccount", "", "EUR/USD", OrderSide::sell, {}, 1.19, 10000, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(s.ams().getProfitForOrder(c.account, sym(c.symbol), c.side, c.sl, c.tp, c.quantity, c.entry),
                    c.profit, 1e-6);
    }
}

// The bridges value every symbol by its currencies, CFDs included.
class MtOrderFigures : public OrderFigures
{
protected:
    MtOrderFigures() : OrderFigures(5) {}
};

TEST_F(MtOrderFigures, CfdsAreValuedByTheirCurrencies)
{
    s.ams().onAccountInfo(mds::AccountInfo(Json::parse(
        R"({"AcctSetting": {"login": "1001", "SettlCurrency": "USD", "mrgnRt": 0.01}, "AcctVal": {"login": "1001"}})")));
    // Base currency USD: the quantity alone, where the own server would take quantity x price.
    EXPECT_NEAR(s.ams().getNotionalValueForOrder("1001", sym("US500"), OrderSide::buy, OrderType::market, 10, 0), 10,
                1e-9);
}

} // namespace
