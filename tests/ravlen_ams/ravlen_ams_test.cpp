/*
 * Checks the RavlenAMS facade: which pool classes it builds for a server kind, how those pools are
 * linked, and what happens to held state when lists, pushes and resets arrive. The flow tests
 * share a fixture that loads symbols, accounts, open orders, tickets and net positions through the
 * same handlers under test, and each test then sends one more message and reads the result back
 * from the pools. No quotes are replayed in that fixture, so expected profits rest on the prices
 * the symbols were loaded with.
 */
#include "ams_scenario.h"

#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ticket.h>

#include <gtest/gtest.h>

#include <typeinfo>

using namespace amstest;

namespace {

TEST(RavlenAMS, PoolVariantsByServerKind)
{
    struct Case {
        int kind;
        const char *accountPool;
        const char *positionPool;
    };
    // Kinds 4 and 5 have their own pools, 0 and -1 get the plain ones, and 7 is treated like 5.
    const Case cases[] = {
        {0, typeid(ams::AccountPool).name(), typeid(ams::PositionPool).name()},
        {-1, typeid(ams::AccountPool).name(), typeid(ams::PositionPool).name()},
        {4, typeid(ams::Mt4AccountPool).name(), typeid(ams::Mt4PositionPool).name()},
        {5, typeid(ams::Mt5AccountPool).name(), typeid(ams::Mt5PositionPool).name()},
        {7, typeid(ams::Mt5AccountPool).name(), typeid(ams::Mt5PositionPool).name()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ams::RavlenAMS pools(c.kind);
        // Since typeid is applied to a reference, it names the class actually built behind the
        // base type, provided that type is polymorphic.
        EXPECT_STREQ(typeid(pools.accountPool()).name(), c.accountPool);
        EXPECT_STREQ(typeid(pools.positionPool()).name(), c.positionPool);
        // Each pool must point at its sibling inside the same facade, because valuing accounts and
        // positions needs both.
        EXPECT_EQ(pools.accountPool().positionPool(), &pools.positionPool());
        EXPECT_EQ(pools.positionPool().accountPool(), &pools.accountPool());
        EXPECT_NE(pools.assetDefinitionManager(), nullptr);
    }
}

TEST(RavlenAMS, FacadeWiresThePools)
{
    Scenario s(0, "1001");
    EXPECT_EQ(s.ams().symDict(), s.biz->symbolDict());
    EXPECT_EQ(s.ams().accountPool().symDict(), s.biz->symbolDict());
    EXPECT_EQ(s.ams().api(), s.biz->api());
}

TEST(RavlenAMS, FindSymbolByNameGivesAPlaceholder)
{
    Scenario s(0, "1001");
    s.addSymbols(loadFixture("own_server.json").at("symbols"));
    EXPECT_EQ(s.ams().findSymbolByName("EUR/USD"), s.sym("EUR/USD"));
    // An unknown name yields a usable symbol instead of null. Its zero bid and ask mean that no
    // price is known.
    const mds::SymbolPtr placeholder = s.ams().findSymbolByName("NZD/CAD");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->code, "NZD/CAD");
    EXPECT_EQ(placeholder->secType, mds::SecurityType::FOR);
    EXPECT_EQ(placeholder->index, 0);
    EXPECT_DOUBLE_EQ(placeholder->bid, 0);
    EXPECT_DOUBLE_EQ(placeholder->ask, 0);
}

class RavlenAMSFlows : public ::testing::Test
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
    }
    Scenario s{0, "1001"};
    Json data;
};

TEST_F(RavlenAMSFlows, EmptyNetPositionAnswerLeavesBalanceFigures)
{
    // An empty full list drops every position, although the fixture's tickets were loaded too.
    // Account figures fall back to the balance: equity 10000, margin level 10000 / 1000 = 10, and
    // a totalPL of 50 - 5 = 45 that does not depend on floating profit.
    s.ams().onNetPosition({}, true);
    EXPECT_TRUE(s.ams().positionPool().getAllPositions().empty());
    const mds::AcctValueCalculated &a = s.ams().getAccountInfo("1001")->calculated;
    EXPECT_DOUBLE_EQ(a.floatingPL, 0);
    EXPECT_DOUBLE_EQ(a.equity, 10000);
    EXPECT_DOUBLE_EQ(a.marginLevel, 10);
    EXPECT_DOUBLE_EQ(a.totalPL, 45);
    EXPECT_TRUE(a.netQtyBySecType.empty());
}

TEST_F(RavlenAMSFlows, PushedNetPositionsRebuildTheirSymbolOnce)
{
    mds::NetPosition buy;
    buy.account = "1001";
    buy.symbolCode = "XAU/USD";
    buy.symbol = s.sym("XAU/USD");
    buy.type = mds::NetPositionType::OpenBuy;
    buy.qty = 4;
    buy.openAvgPx = 1995;
    buy.openRefPx = 1;
    mds::NetPosition sell = buy;
    sell.type = mds::NetPositionType::OpenSell;
    sell.qty = 1;
    // Both records belong to one symbol, so they must be netted into one position: 4 bought less 1
    // sold gives 3. They replace the fixture's 10 rather than adding to it, and the profit is 5 x
    // 3 = 15.
    s.ams().onNetPosition({buy, sell}, false);
    const auto positions = s.ams().positionPool().getAllPositions(QStringLiteral("1001"));
    int gold = 0;
    for (const ams::Position *p : positions)
        gold += p->sym == "XAU/USD";
    EXPECT_EQ(gold, 1);
    const ams::Position &p = *s.ams().positionPool().getPosition("1001", "XAU/USD");
    EXPECT_EQ(positions.front(), &p);  // a pushed position goes first
    EXPECT_DOUBLE_EQ(p.quantity, 3);
    EXPECT_NEAR(p.floatingPL, (2000 - 1995) * 3.0, 1e-9);
}

TEST_F(RavlenAMSFlows, FullTicketListKeepsNetFigures)
{
    std::vector<mds::Ticket> tickets = mds::Ticket::fromList(data.at("tickets"), s.dict());
    tickets.erase(tickets.begin() + 1);  // 5002 closed
    // A full list drops the ticket it no longer names. The quantity stays 60000 because net
    // records own it, while floating profit is summed from the remaining ticket: 0.005 x 100000 =
    // 500.
    s.ams().onTicket(tickets);
    const ams::Position &p = *s.ams().positionPool().getPosition("1001", "EUR/USD");
    EXPECT_EQ(p.tickets.size(), 1u);
    EXPECT_DOUBLE_EQ(p.quantity, 60000);  // from the net records
    EXPECT_NEAR(p.floatingPL, (1.08 - 1.075) * 100000, 1e-9);
    EXPECT_EQ(s.ams().getTicketInfo().size(), 2u);
    ASSERT_TRUE(s.ams().getAccountTickets("1001"));
    EXPECT_EQ(s.ams().getAccountTickets("1001")->size(), 1u);
    // An account without tickets gives an empty result, not a list of size zero.
    EXPECT_FALSE(s.ams().getAccountTickets("1003"));
}

TEST_F(RavlenAMSFlows, PendingChangeOfATicketAndItsReject)
{
    mds::Order change;
    change.method = mds::Method::NEW;
    change.execType = mds::ExecType::PendingReplace;
    change.account = "1001";
    change.clOrdId = "71";
    change.tktId = "5002";
    change.ordQty = 40000;
    // Ticket 5002 is a sale opened at 1.1, so its stop loss lies above that price and its take
    // profit below. The pending change shows on the ticket at once.
    change.px = 1.2;
    change.px2 = 1.0;
    const mds::OrderChange result = s.ams().onOpenOrder({change}, false);
    EXPECT_FALSE(result.ordChange);
    EXPECT_TRUE(result.ticketModify);
    EXPECT_TRUE(s.ams().orderPool().getReplaceAndCancelOrder("1001", "71"));
    EXPECT_DOUBLE_EQ(s.ams().positionPool().getTicket("1001", "5002")->sl, 1.2);

    // The restore is keyed by the change's clOrdId, not the ticket id, and puts back the earlier
    // levels, here 0 for both.
    EXPECT_TRUE(s.ams().onTicketRestore("71"));
    EXPECT_DOUBLE_EQ(s.ams().positionPool().getTicket("1001", "5002")->sl, 0);
    EXPECT_DOUBLE_EQ(s.ams().positionPool().getTicket("1001", "5002")->tp, 0);
}

TEST_F(RavlenAMSFlows, ResetKeepsAccountsWhenSwitchingBooks)
{
    s.ams().assetDefinitionManager()->setAssetDefinitions({ams::AssetDefinition{"USD", 2}});
    // With both flags false, accounts and asset definitions survive while orders, tickets and
    // positions go. Clearing the business object below removes the first two as well.
    s.ams().reset(false, false);
    EXPECT_NE(s.ams().getAccountInfo("1001"), nullptr);
    ASSERT_NE(s.ams().assetDefinitionManager(), nullptr);
    EXPECT_EQ(s.ams().assetDefinitionManager()->assetDefinitions().size(), 1u);
    EXPECT_TRUE(s.ams().getAccountOrders("1001").empty());
    EXPECT_TRUE(s.ams().getTicketInfo().empty());
    EXPECT_TRUE(s.ams().positionPool().getAllPositions().empty());

    s.biz->clear();  // sign-out
    EXPECT_EQ(s.ams().getAccountInfo("1001"), nullptr);
    EXPECT_EQ(s.ams().assetDefinitionManager(), nullptr);
}

} // namespace
