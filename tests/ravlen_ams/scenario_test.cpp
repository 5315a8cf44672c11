// Server data fixtures fed to the pools of each server kind, read with the service's own
// record readers, checked against figures worked out by hand.
#include "ams_scenario.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ticket.h>

#include <gtest/gtest.h>

using namespace amstest;

namespace {

// Tolerance for profits and equity. Market values and other large products use 1e-6, since
// rounding error grows with the size of the figure.
constexpr double kEps = 1e-9;

// Plays the own server's data in a fixed order: symbols, accounts, open orders, tickets, net
// positions, then quotes. The quotes come last, so the figures tested have been through
// revaluation and not just the first load.
class OwnServerScenario : public ::testing::Test
{
protected:
    void SetUp() override
    {
        data = loadFixture("own_server.json");
        s.addSymbols(data.at("symbols"));
        for (const Json &message : data.at("accounts"))
            s.ams().onAccountInfo(mds::AccountInfo(message));
        (void)s.ams().onOpenOrder(mds::Order::fromList(data.at("openOrders"), s.dict(), 0));
        s.ams().onTicket(mds::Ticket::fromList(data.at("tickets"), s.dict()));
        s.ams().onNetPosition(mds::NetPosition::fromList(data.at("netPositions"), s.dict()));
        for (const Json &message : data.at("quotes"))
            s.quote(message);
    }

    ams::Position &position(const char *account, const char *sym) const
    {
        ams::Position *p = s.ams().positionPool().getPosition(account, sym);
        EXPECT_NE(p, nullptr) << account << " " << sym;
        return *p;
    }
    // Returns a reference into the pool, so a figure needed for a before-and-after comparison must
    // be copied out first.
    mds::AcctValueCalculated &values(const char *account) const
    {
        return s.ams().getAccountInfo(account)->calculated;
    }

    Scenario s{0, "1001"};
    Json data;
};

// Hand-worked figures of the fixture, written out so each can be followed.
const double kEurUsdFloating = (1.08 - 1.075) * 100000 + -(1.09 - 1.1) * 40000;  // two tickets
// A short closes at the ask: 10000 JPY gained / 151 = about 66.23 USD.
const double kUsdJpyFloating = -((151 - 152) * 10000 / 151.0);  // short; USD/JPY itself converts at its price
const double kGbpJpyFloating = (190 - 189) * 5000 / 151.0;      // at a profit: the ask side of USD/JPY
const double kXauFloating = (2000 - 1990) * 10.0;
// In USD: 900 + 66.23 + 33.11 + 100 = about 1099.34, the amount that account 1001's equity and
// free margin move by.
const double kFloating1001 = kEurUsdFloating + kUsdJpyFloating + kGbpJpyFloating + kXauFloating;
// EUR into JPY through USD: (1.08 x 150, 1.09 x 151); a buy at a profit takes the second.
const double kGbpJpyFloating1002 = (190 - 189) * 5000 / (1.09 * 151);

TEST_F(OwnServerScenario, PositionsAreValuedInTheAccountCurrency)
{
    const ams::Position &eurUsd = position("1001", "EUR/USD");
    EXPECT_EQ(eurUsd.side, mds::OrderSide::buy);
    // 100000 bought less 40000 sold. The open price below is that of the bought ticket, not the
    // 1.0583 that netting both tickets would give.
    EXPECT_DOUBLE_EQ(eurUsd.quantity, 60000);
    EXPECT_DOUBLE_EQ(eurUsd.openPrice, 1.075);
    EXPECT_EQ(eurUsd.tickets.size(), 2u);
    EXPECT_NEAR(eurUsd.floatingPL, kEurUsdFloating, kEps);
    EXPECT_NEAR(eurUsd.commission, -2, kEps);  // only the summarised ticket carries one
    EXPECT_NEAR(eurUsd.totalPL, kEurUsdFloating - 2, kEps);
    // This total counts 20 and -3 from the fixture next to the floating 900, giving 917, whereas
    // totalPL above is 900 - 2 = 898.
    EXPECT_NEAR(eurUsd.netTotalPL, 20 + kEurUsdFloating - 3, kEps);
    // Market value is the signed open value plus the floating profit: 107500 - 44000 + 900 =
    // 64400. For a short, as with USD/JPY below, the open value enters as a negative amount.
    EXPECT_NEAR(eurUsd.marketValue, 1.075 * 100000 - 1.1 * 40000 + kEurUsdFloating, 1e-6);

    const ams::Position &usdJpy = position("1001", "USD/JPY");
    EXPECT_EQ(usdJpy.side, mds::OrderSide::sell);
    EXPECT_DOUBLE_EQ(usdJpy.signedQuantity, -10000);
    EXPECT_DOUBLE_EQ(usdJpy.closePrice, 151);
    EXPECT_NEAR(usdJpy.floatingPL, kUsdJpyFloating, kEps);
    EXPECT_NEAR(usdJpy.marketValue, -10000 + kUsdJpyFloating, 1e-6);

    const ams::Position &gbpJpy = position("1001", "GBP/JPY");
    EXPECT_EQ(gbpJpy.conversionSymbol, s.sym("USD/JPY"));
    EXPECT_NEAR(gbpJpy.floatingPL, kGbpJpyFloating, kEps);
    // Open value converts at USD/JPY's bid of 150, while the profit above converts at 151, so the
    // two must not share one rate.
    EXPECT_NEAR(gbpJpy.openValue, 189 * 5000 / 150.0, 1e-6);

    EXPECT_NEAR(position("1002", "GBP/JPY").floatingPL, kGbpJpyFloating1002, kEps);
}

TEST_F(OwnServerScenario, AccountFiguresFollowThePositions)
{
    const mds::AcctValueCalculated &a = values("1001");
    EXPECT_NEAR(a.floatingPL, kFloating1001, kEps);
    EXPECT_NEAR(a.equity, 10000 + kFloating1001, kEps);
    // The fixture's balance is 10000 with 1000 of margin in use, so free margin starts from 9000
    // and margin level is equity / 1000, about 11.1.
    EXPECT_NEAR(a.freeMargin, 9000 + kFloating1001, kEps);
    EXPECT_NEAR(a.leverage, 100, kEps);
    EXPECT_NEAR(a.freeMarginTimesLeverage, (9000 + kFloating1001) * 100, 1e-6);
    EXPECT_NEAR(a.marginLevel, (10000 + kFloating1001) / 1000, kEps);
    EXPECT_NEAR(a.totalPL, kFloating1001 + 50 - 5, kEps);
    // Quantities are summed with their sign within a security type: 60000 - 10000 + 5000 = 55000,
    // with the short taking away.
    EXPECT_NEAR(a.netQtyBySecType.at("FOR"), 60000 - 10000 + 5000, kEps);
    EXPECT_NEAR(a.netQtyBySecType.at("Metals"), 10, kEps);
    EXPECT_NEAR(a.currentValueBySecType.at("Metals"), 20000, 1e-6);
    EXPECT_EQ(a.netQtyBySecType.size(), 2u);

    const mds::AcctValueCalculated &eur = values("1002");
    EXPECT_NEAR(eur.equity, 5000 + kGbpJpyFloating1002, kEps);
    EXPECT_NEAR(eur.marginLevel, (5000 + kGbpJpyFloating1002) / 200, kEps);
    EXPECT_NEAR(eur.leverage, 50, kEps);
}

TEST_F(OwnServerScenario, AccountWithoutPositionsIsNotValuedWithOthers)
{
    // A pushed account record of the linked account without positions.
    mds::AccountInfo *linked = s.ams().getAccountInfo("1003");
    ASSERT_NE(linked, nullptr);
    // The false flag marks a single pushed record as opposed to a full list. Valuing it must use
    // this account's own positions, of which there are none, so equity stays at the balance of
    // 2000.
    s.ams().onAccountInfo(*linked, false);
    EXPECT_DOUBLE_EQ(linked->calculated.equity, 2000);
    EXPECT_DOUBLE_EQ(linked->calculated.currentValue, 0);
    EXPECT_TRUE(linked->calculated.netQtyBySecType.empty());
    EXPECT_TRUE(linked->calculated.currentValueBySecType.empty());
    EXPECT_DOUBLE_EQ(linked->calculated.freeMarginTimesLeverage, 2000 * 20);

    // Asked for explicitly, the position pool still lists everything.
    EXPECT_TRUE(s.ams().positionPool().getAllPositions(QStringLiteral("1003")).empty());
    // The five are account 1001's four positions and the GBP/JPY position of 1002.
    EXPECT_EQ(s.ams().positionPool().getAllPositions(QStringLiteral("1003"), true).size(), 5u);
    EXPECT_FALSE(s.ams().positionPool().getAllTickets(QStringLiteral("1003")));
}

TEST_F(OwnServerScenario, ClosingOrderGivesTheTicketItsStopLossAndTakeProfit)
{
    const mds::Ticket *ticket = s.ams().positionPool().getTicket("1001", "5001");
    ASSERT_NE(ticket, nullptr);
    EXPECT_DOUBLE_EQ(ticket->sl, 1.05);
    EXPECT_DOUBLE_EQ(ticket->tp, 1.12);
    // SetUp loads open order 70 as well as the tickets, and the ticket has to end up linked to it.
    // Ticket 5002 has no such order, so its stop loss reads 0.
    ASSERT_TRUE(ticket->closingOrder);
    EXPECT_EQ(ticket->closingOrder->clOrdId, "70");
    EXPECT_DOUBLE_EQ(s.ams().positionPool().getTicket("1001", "5002")->sl, 0);
}

TEST_F(OwnServerScenario, AQuoteRevaluesOnlyWhatItTouches)
{
    // Values written behind the pools' back show which figures a quote recomputes.
    s.sym("XAU/USD")->bid = 2100;
    // Were 1002 revalued too early, its equity would jump from about 5030 to above 9999. Likewise
    // a revalued gold position would show (2100 - 1990) x 10 = 1100 instead of 100.
    s.ams().getAccountInfo("1002")->value.balance = 9999;
    const double equity1002 = values("1002").equity;

    s.quote("USD/JPY", 149, 150);
    // The short is now valued at the new ask of 150: 20000 / 150 = about 133.33.
    const double usdJpy = -((150 - 152) * 10000 / 150.0);
    const double gbpJpy = (190 - 189) * 5000 / 150.0;  // re-valued through its conversion symbol
    EXPECT_NEAR(position("1001", "USD/JPY").floatingPL, usdJpy, kEps);
    EXPECT_NEAR(position("1001", "GBP/JPY").floatingPL, gbpJpy, kEps);
    EXPECT_NEAR(position("1001", "XAU/USD").floatingPL, kXauFloating, kEps);  // untouched
    EXPECT_NEAR(position("1001", "EUR/USD").floatingPL, kEurUsdFloating, kEps);
    EXPECT_NEAR(values("1001").equity, 10000 + kEurUsdFloating + usdJpy + gbpJpy + kXauFloating, kEps);
    // The EUR account's GBP/JPY has no conversion symbol there: nothing of it moved.
    EXPECT_DOUBLE_EQ(values("1002").equity, equity1002);

    s.quote("GBP/JPY", 191, 191.2);
    // Its own pair moving finally revalues the position, and both waiting changes appear together:
    // the balance of 9999 and the USD/JPY ask of 150. The result is 9999 + 10000 / 163.5, about
    // 10060.16.
    EXPECT_NEAR(values("1002").equity, 9999 + (191 - 189) * 5000 / (1.09 * 150), kEps);
    EXPECT_NEAR(position("1001", "XAU/USD").floatingPL, kXauFloating, kEps);
}

TEST_F(OwnServerScenario, ExecutionReportsFillWorkingOrders)
{
    std::vector<mds::ExecutionReport> reports;
    for (const Json &item : data.at("executionReports"))
        reports.push_back(mds::ExecutionReport::from(item, s.dict(), 0));
    ASSERT_EQ(reports.size(), 6u);

    EXPECT_TRUE(s.ams().onExecutionReport(reports[0]));
    auto held = s.ams().orderPool().getOrder("1001", "77");
    ASSERT_TRUE(held);
    EXPECT_DOUBLE_EQ(held->filledQty, 4);
    // ordQty holds what is still open, not the original size: 4 filled and 6 left out of 10.
    EXPECT_DOUBLE_EQ(held->ordQty, 6);
    EXPECT_DOUBLE_EQ(held->avgPx, 1.2);
    EXPECT_TRUE(s.ams().onExecutionReport(reports[1]));
    EXPECT_FALSE(s.ams().orderPool().getOrder("1001", "77"));

    // Fractional fills leave rounding dust of either sign; neither leaves a working order.
    for (size_t i = 2; i < 6; ++i)
        EXPECT_TRUE(s.ams().onExecutionReport(reports[i])) << i;
    EXPECT_FALSE(s.ams().orderPool().getOrder("1001", "78"));
    EXPECT_FALSE(s.ams().orderPool().getOrder("1001", "79"));
    const auto remaining = s.ams().getAccountOrders("1001");
    ASSERT_EQ(remaining.size(), 1u);
    EXPECT_EQ(remaining.front().clOrdId, "70");
}

TEST(OrderFills, AveragePriceOverFills)
{
    ams::OrderPool pool;
    mds::Order order;
    order.account = "1";
    order.clOrdId = "9";
    order.ordQty = 11;
    ASSERT_TRUE(pool.onNewOrder(order));
    mds::Order fill = order;
    // The average is weighted by quantity: (4 x 1.2 + 6 x 1.3) / 10 = 1.26. The open quantity runs
    // 11, 7, 1, and the last fill below brings it to 0, which removes the order.
    for (auto [qty, px] : {std::pair{4.0, 1.2}, std::pair{6.0, 1.3}}) {
        fill.lastQty = qty;
        fill.lastPx = px;
        EXPECT_TRUE(pool.onOrderExecution(fill));
    }
    const auto held = pool.getOrder("1", "9");
    ASSERT_TRUE(held);
    EXPECT_DOUBLE_EQ(held->filledQty, 10);
    EXPECT_DOUBLE_EQ(held->avgPx, 1.26);
    EXPECT_DOUBLE_EQ(held->ordQty, 1);
    fill.lastQty = 1;
    EXPECT_TRUE(pool.onOrderExecution(fill));
    EXPECT_FALSE(pool.getOrder("1", "9"));
    EXPECT_FALSE(pool.onOrderExecution(fill));  // gone: nothing to fill
}

// Runs each test once per MetaTrader kind. The same parameter picks the pools and is passed to the
// ticket reader, so the records and the pools agree on the version.
class MetaTraderScenario : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        data = loadFixture("metatrader.json");
        s.addSymbols(data.at("symbols"));
        s.ams().onAccountInfo(mds::AccountInfo::fromMT(data.at("account")));
        std::vector<mds::Ticket> tickets;
        for (const Json &record : data.at("positions"))
            tickets.push_back(mds::Ticket::fromMT(record, mds::Method::NA, GetParam(), s.dict(),
                                                  mds::MtTradeRecordType::position));
        s.ams().onTicket(tickets);
        s.ams().mtValueUpdateByTickets();  // what the application's handler does with a full list
        for (const Json &message : data.at("quotes"))
            s.quote(message);
    }

    Scenario s{GetParam(), "2001"};
    Json data;
};

TEST_P(MetaTraderScenario, ProfitIsRoundedToCentsAndSummedPerTicket)
{
    ams::Position *eurJpy = s.ams().positionPool().getPosition("2001", "EURJPY.m");
    ASSERT_NE(eurJpy, nullptr);
    EXPECT_TRUE(eurJpy->isMetaTrader());
    const mds::Ticket &buy = *s.ams().positionPool().getTicket("2001", "9001");
    const mds::Ticket &sell = *s.ams().positionPool().getTicket("2001", "9002");
    // A buy converts at USDJPY.m's bid, a sell at its ask; each profit is booked in cents.
    EXPECT_DOUBLE_EQ(buy.floatingPL, 333.33);   // 0.5 x 100000 / 150
    // 8500 JPY / 150.02 = 56.659, booked as 56.66. Rounding happens per ticket, before anything is
    // summed.
    EXPECT_DOUBLE_EQ(sell.floatingPL, 56.66);   // 0.17 x 50000 / 150.02
    EXPECT_NEAR(buy.totalPL, 333.33 - 7 - 1.234, kEps);
    EXPECT_NEAR(eurJpy->commission, -10.5, kEps);
    EXPECT_NEAR(eurJpy->swap, -1.234, kEps);
    EXPECT_NEAR(eurJpy->totalPL, 333.33 + 56.66 - 10.5 - 1.234, kEps);

    const mds::AcctValueCalculated &a = s.ams().getAccountInfo("2001")->calculated;
    const double floating = 333.33 + 56.66 + 25.00;
    EXPECT_NEAR(a.floatingPL, floating, kEps);
    // Equity adds commission and swap unrounded: 10000 + 414.99 - 11.5 - 1.581 = 10401.909.
    EXPECT_NEAR(a.equity, 10000 + floating + (-7 - 3.5 - 1) + (-1.234 - 0.347), kEps);
    EXPECT_NEAR(a.marginLevel, a.equity / 500, kEps);
    EXPECT_DOUBLE_EQ(a.leverage, 0);
    EXPECT_DOUBLE_EQ(a.freeMarginTimesLeverage, 0);
    // 325.096 -> 325.10, 53.16, 23.653 -> 23.65
    EXPECT_NEAR(a.totalPL, 325.10 + 53.16 + 23.65, kEps);
}

TEST_P(MetaTraderScenario, AFullTicketListRebuildsPositionsFromTickets)
{
    std::vector<mds::Ticket> all = s.ams().getTicketInfo();
    ASSERT_EQ(all.size(), 3u);
    all.erase(all.begin());  // 9001 closed meanwhile
    // Positions here take their figures from tickets, unlike the own server's net records, so
    // dropping 9001 must leave its position with 9002's profit alone. The account then holds 56.66
    // + 25.00 = 81.66.
    s.ams().onTicket(all);
    s.ams().mtValueUpdateByTickets();
    const ams::Position *eurJpy = s.ams().positionPool().getPosition("2001", "EURJPY.m");
    ASSERT_NE(eurJpy, nullptr);
    EXPECT_EQ(eurJpy->tickets.size(), 1u);
    EXPECT_NEAR(eurJpy->floatingPL, 56.66, kEps);
    EXPECT_NEAR(s.ams().getAccountInfo("2001")->calculated.floatingPL, 56.66 + 25.00, kEps);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetaTraderScenario, ::testing::Values(4, 5));

} // namespace
