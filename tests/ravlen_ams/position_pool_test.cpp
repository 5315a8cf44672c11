/*
 * Sends net-position records, tickets and quotes to a PositionPool and checks the positions,
 * profits and ticket lists that come out. The fixture links the pool with an AccountPool in both
 * directions and registers account "1" before each test, so a value fed to the position pool can
 * be read back as an account figure. Static builders make the records for that account, and each
 * test changes only the fields it is about. Results are looked up by account together with symbol
 * code or ticket id.
 */
#include <ravlen_ams/amsInf/account_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <gtest/gtest.h>

#include <memory>

using namespace ams;

namespace {

class PositionPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The links and the dictionary are set before any record arrives. The tests feed only the
        // position pool, so the account's floating profit can change only through this connection.
        accounts.setPositionPool(&pool);
        pool.setAccountPool(&accounts);
        accounts.setSymDict(&dict);
        eurUsd = addSymbol("EUR/USD", 1.15, 1.15);
        gbpUsd = addSymbol("GBP/USD", 1.3, 1.3002);
        mds::AccountInfo info;
        info.login = "1";
        accounts.onAccount(info);
    }
    mds::SymbolPtr addSymbol(const char *code, double bid, double ask)
    {
        auto s = std::make_shared<mds::Symbol>();
        s->code = code;
        // The first three letters are the base currency, EUR for "EUR/USD", and the term currency
        // is fixed, so this suits only three-letter currencies quoted in USD.
        s->baseCcy = QString::fromLatin1(code).left(3);
        s->termCcy = "USD";
        s->secType = mds::SecurityType::FOR;
        s->bid = bid;
        s->ask = ask;
        dict._add(s);
        return s;
    }
    static mds::NetPosition net(mds::NetPositionType type, double qty, double px, const mds::SymbolPtr &symbol)
    {
        mds::NetPosition np;
        np.account = "1";
        np.symbol = symbol;
        // With a null symbol the code stays empty too, so such a record names no instrument at
        // all.
        np.symbolCode = symbol ? symbol->code : QString();
        np.type = type;
        np.qty = qty;
        np.openAvgPx = px;
        np.openRefPx = 1;
        return np;
    }
    static mds::Ticket ticket(const char *id, mds::OrderSide side, double qty, double px,
                              const mds::SymbolPtr &symbol)
    {
        mds::Ticket t;
        t.account = "1";
        t.tktId = id;
        t.side = side;
        t.openQty = qty;
        t.openPrice = px;
        t.openConvRate = 1;
        t.symbol = symbol;
        // Unlike net(), this needs a symbol that is not null.
        t.symbolCode = symbol->code;
        return t;
    }

    mds::SymbolDict dict;
    PositionPool pool;
    AccountPool accounts;
    mds::SymbolPtr eurUsd;
    mds::SymbolPtr gbpUsd;
};

TEST_F(PositionPoolTest, NettingOfOpenRecords)
{
    struct Case {
        double buyQty, buyPx, sellQty, sellPx, bid, ask;
        mds::OrderSide side;
        double quantity, signedQuantity, openPrice, floating;
    };
    // First row: 5 bought less 2 sold leaves 3 long at 1.10, valued at the bid, (1.15 - 1.10) * 3
    // = 0.15. Third row: 3 short at 1.20 is valued at the ask, (1.20 - 1.15) * 3 = 0.15. A fully
    // netted position reports the buy side and keeps the buy price.
    const Case cases[] = {
        {5, 1.10, 2, 1.20, 1.15, 1.16, mds::OrderSide::buy, 3, 3, 1.10, 0.15},
        {2, 1.10, 2, 1.20, 1.15, 1.16, mds::OrderSide::buy, 0, 0, 1.10, 0},
        {0, 0, 3, 1.20, 1.14, 1.15, mds::OrderSide::sell, 3, -3, 1.20, 0.15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buyQty - c.sellQty);
        // The rows share the fixture's pool, so the records of the previous row have to go first.
        pool.reset();
        eurUsd->bid = c.bid;
        eurUsd->ask = c.ask;
        pool.onNetPosition(net(mds::NetPositionType::OpenBuy, c.buyQty, c.buyPx, eurUsd));
        pool.onNetPosition(net(mds::NetPositionType::OpenSell, c.sellQty, c.sellPx, eurUsd));
        const Position &p = *pool.getPosition("1", "EUR/USD");
        EXPECT_EQ(p.side, c.side);
        EXPECT_DOUBLE_EQ(p.quantity, c.quantity);
        EXPECT_DOUBLE_EQ(p.signedQuantity, c.signedQuantity);
        EXPECT_DOUBLE_EQ(p.openPrice, c.openPrice);
        EXPECT_NEAR(p.floatingPL, c.floating, 1e-12);
        EXPECT_NEAR(accounts.getAccount("1")->calculated.floatingPL, c.floating, 1e-12);
    }
}

TEST_F(PositionPoolTest, PushedPositionGoesFirstAnsweredOneLast)
{
    // The flag decides the place in the list: true appends the position, false puts it in front.
    pool.onNetPosition(net(mds::NetPositionType::OpenBuy, 1, 1.1, eurUsd), true);
    pool.onNetPosition(net(mds::NetPositionType::OpenBuy, 1, 1.3, gbpUsd), false);
    ASSERT_EQ(pool.accountPositions("1")->size(), 2u);
    EXPECT_EQ(pool.accountPositions("1")->front()->sym, "GBP/USD");
    // Starts again without positions, so the order checked next comes from the following two calls
    // alone.
    pool.clearMapPositions();
    pool.onNetPosition(net(mds::NetPositionType::OpenBuy, 1, 1.1, eurUsd), true);
    pool.onNetPosition(net(mds::NetPositionType::OpenBuy, 1, 1.3, gbpUsd), true);
    EXPECT_EQ(pool.accountPositions("1")->back()->sym, "GBP/USD");

    pool.onNetPosition(net(mds::NetPositionType::OpenBuy, 1, 1.1, nullptr));  // no symbol at all: skipped
    EXPECT_EQ(pool.accountPositions("1")->size(), 2u);
}

TEST_F(PositionPoolTest, DeletedTicketLeavesAnEmptyPosition)
{
    pool.onTicket(ticket("7", mds::OrderSide::buy, 1000, 1.1, eurUsd));
    ASSERT_TRUE(pool.isContainedTicket("1", "7"));
    mds::Ticket gone = ticket("7", mds::OrderSide::buy, 1000, 1.1, eurUsd);
    gone.method = mds::Method::DEL;
    // onTicket returns the stored ticket, and a delete leaves none to return.
    EXPECT_EQ(pool.onTicket(gone), nullptr);
    EXPECT_FALSE(pool.isContainedTicket("1", "7"));
    const Position *p = pool.getPosition("1", "EUR/USD");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->tickets.empty());
    // The account is still known, so the answer is an empty list; an unknown account gets no list
    // at all.
    ASSERT_TRUE(pool.getAllTickets(QStringLiteral("1")));
    EXPECT_TRUE(pool.getAllTickets(QStringLiteral("1"))->empty());
}

TEST_F(PositionPoolTest, TicketsValueAtTheirClosePriceWithoutAQuote)
{
    eurUsd->bid = 0;
    eurUsd->ask = 0;
    mds::Ticket t = ticket("8", mds::OrderSide::buy, 10, 1.2, eurUsd);
    t.closePrice = 1.3;
    pool.onTicket(t);
    // A zero quote must not overwrite the value taken from the close price: (1.3 - 1.2) * 10 = 1.0
    // has to hold for the ticket, the position and the account.
    pool.onQuote(eurUsd.get(), 0, 0);
    EXPECT_NEAR(pool.getTicket("1", "8")->floatingPL, 1.0, 1e-12);
    EXPECT_NEAR(pool.getPosition("1", "EUR/USD")->floatingPL, 1.0, 1e-12);
    EXPECT_NEAR(accounts.getAccount("1")->calculated.floatingPL, 1.0, 1e-12);
}

TEST_F(PositionPoolTest, StopLossChangeAndItsRollback)
{
    mds::Ticket t = ticket("9", mds::OrderSide::buy, 1000, 1.1, eurUsd);
    t.sl = 1.0;
    t.tp = 1.2;
    // The ticket and its optional summary each hold their own sl and tp, so a change and its
    // rollback must reach both.
    t.summary = mds::TicketSummary{};
    t.summary->sl = 1.0;
    t.summary->tp = 1.2;
    pool.onTicket(t);

    mds::Order change;
    change.account = "1";
    change.refTktId = "9";  // found by the reference when the ticket id is empty
    change.clOrdId = "c1";
    change.ordQty = 1000.5;
    change.px = 1.05;
    change.px2 = 1.25;
    EXPECT_FALSE(pool.onTicketExecution(change));  // another quantity: not this ticket's order
    EXPECT_FALSE(pool.onTicketRestore("c1"));

    change.ordQty = 1000;
    ASSERT_TRUE(pool.onTicketExecution(change));
    // A reference into the pool, read again after the rollback without a new lookup; the pool must
    // change the ticket in place.
    const mds::Ticket &live = *pool.getTicket("1", "9");
    EXPECT_DOUBLE_EQ(live.sl, 1.05);
    EXPECT_DOUBLE_EQ(live.summary->tp, 1.25);
    EXPECT_EQ(live.closingOrderId, "c1");

    // The rollback is found by the id of the order that made the change, so another id leaves the
    // new prices standing.
    EXPECT_FALSE(pool.onTicketRestore("other"));
    ASSERT_TRUE(pool.onTicketRestore("c1"));
    EXPECT_DOUBLE_EQ(live.sl, 1.0);
    EXPECT_DOUBLE_EQ(live.tp, 1.2);
    EXPECT_DOUBLE_EQ(live.summary->sl, 1.0);

    // refTktId still names ticket "9", but a filled tktId takes precedence, so the unknown id
    // fails instead of falling back.
    change.tktId = "missing";
    EXPECT_FALSE(pool.onTicketExecution(change));
}

TEST_F(PositionPoolTest, LookUpsOfUnknownThings)
{
    EXPECT_EQ(pool.getTicket("1", "x"), nullptr);
    EXPECT_EQ(pool.getPosition("nobody", "EUR/USD"), nullptr);
    // No list for an unknown account, but an empty one when no account is named.
    EXPECT_FALSE(pool.getAllTickets(QStringLiteral("nobody")));
    ASSERT_TRUE(pool.getAllTickets());
    EXPECT_TRUE(pool.getAllTickets()->empty());
    pool.onQuote(eurUsd.get(), 1, 1);  // nothing held: nothing happens
    pool.removePosition("nobody", "EUR/USD");
}

TEST_F(PositionPoolTest, ClearingTicketsKeepsPositions)
{
    pool.onNetPosition(net(mds::NetPositionType::OpenBuy, 1000, 1.1, eurUsd));
    pool.onTicket(ticket("1", mds::OrderSide::buy, 1000, 1.1, eurUsd));
    pool.clearMapTickets();
    const Position *p = pool.getPosition("1", "EUR/USD");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->tickets.empty());
    // The quantity comes from the net record, so it survives the loss of the ticket.
    EXPECT_DOUBLE_EQ(p->quantity, 1000);
    EXPECT_TRUE(pool.getAllTickets()->empty());
}

} // namespace
