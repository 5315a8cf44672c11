// The pools' order calls without a server: local refusals, capture snapshots, bulk ids and
// the marker rule. What the calls put on the wire is checked against the simulated server
// in tests/e2e.
#include "ams_scenario.h"

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/net_position.h>
#include <ravlen_mds/business/order.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QSet>

#include <cmath>
#include <limits>

using namespace amstest;
using mds::OrderSide;
using mds::OrderType;

namespace {

// NaN compares false with every number, so a test such as price <= 0 would let it through. The
// nanPrice case below needs it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The own-server fixture: 1001 holds EUR/USD with tickets 5001 (buy 100000, closing order 70)
// and 5002 (sell 40000), and USD/JPY (short 10000) and XAU/USD (long 10) without tickets.
class OrderCalls : public ::testing::Test
{
protected:
    // Runs before each test on a newly built fixture, so tickets changed or pools dropped in one
    // test do not reach the next. Symbols go in first because the orders, tickets and positions
    // that follow are parsed with s.dict().
    void SetUp() override
    {
        const Json data = loadFixture("own_server.json");
        s.addSymbols(data.at("symbols"));
        for (const Json &message : data.at("accounts"))
            s.ams().onAccountInfo(mds::AccountInfo(message));
        (void)s.ams().onOpenOrder(mds::Order::fromList(data.at("openOrders"), s.dict(), 0));
        s.ams().onTicket(mds::Ticket::fromList(data.at("tickets"), s.dict()));
        s.ams().onNetPosition(mds::NetPosition::fromList(data.at("netPositions"), s.dict()));
        for (const Json &message : data.at("quotes"))
            s.quote(message);
    }
    // A pushed change of one ticket, as the dispatcher hands it over.
    void changeTicket(const char *account, const char *id, const char *side, double quantity, const char *sym = "EUR/USD")
    {
        // Side takes the wire codes, "1" for buy and "2" for sell. Status stays 0 even when the
        // quantity is 0, so the tests that close a ticket out do it by quantity alone.
        Json row = {{"acct", account}, {"tktId", id}, {"sym", sym}, {"side", side}, {"opPx", 1.08},
                    {"opQty", quantity}, {"opCnvRt", 1}, {"status", 0}};
        // With false the row is merged into what the pool holds: after 5003 is pushed, 5001 and
        // 5002 are still there to be captured.
        s.ams().onTicket({mds::Ticket::from(row, s.dict())}, false);
    }

    Scenario s{0, "1001"};
};

// Runs an event loop until the coroutine has finished, which keeps the tests synchronous. The task
// is taken by value and moved on because a QCoro task cannot be copied.
ams::OrderResult await(QCoro::Task<ams::OrderResult> task)
{
    return QCoro::waitFor(std::move(task));
}

// A local refusal is still a result: it is present, has ok false, carries a message and has an
// empty reply. That differs from the next test, where no result comes back at all.
TEST_F(OrderCalls, CallsOnWhatThePoolsDoNotHoldFailLocally)
{
    mds::Order unknown;
    unknown.account = "1001";
    unknown.clOrdId = "404";
    // The snapshot names the same symbol as the call but account 1002 instead of 1001, so the
    // account alone makes it a mismatch.
    ams::RavlenAMS::PositionCloseOptions otherSnapshot;
    otherSnapshot.snapshot = ams::PositionCloseSnapshot{};
    otherSnapshot.snapshot->account = "1002";
    otherSnapshot.snapshot->sym = "EUR/USD";

    // The calls are kept as functions because a QCoro task starts running as soon as it is
    // created. This way each one starts inside the loop, under its own trace. The lambdas capture
    // locals by reference, so they must not outlive the test.
    struct Case {
        const char *name;
        std::function<QCoro::Task<ams::OrderResult>()> call;
        QString message;
    };
    // Ticket 5001 does exist, but under 1001; asking for it as 1002 must fail like an unknown id,
    // so both account and id have to match.
    const Case cases[] = {
        {"cancel", [&] { return s.ams().cancelOrder(unknown); }, "Order does not exist"},
        {"modify", [&] { return s.ams().modifyOrder(unknown); }, "Order does not exist"},
        {"modifyTicket", [&] { return s.ams().modifyTicket("1001", "404", 1.0, 1.2); }, "Ticket does not exist"},
        {"modifyTicketOfOtherAccount", [&] { return s.ams().modifyTicket("1002", "5001", 1.0, 1.2); },
         "Ticket does not exist"},
        {"closeTicket", [&] { return s.ams().closeTicket("1001", "404", "c"); }, "Ticket does not exist"},
        {"snapshotOfOtherAccount",
         [&] { return s.ams().closePosition("1001", s.sym("EUR/USD"), otherSnapshot); },
         "Position close snapshot does not match"},
        {"noPosition", [&] { return s.ams().closePosition("1002", s.sym("XAU/USD")); }, "Error"},
        {"noPositionOfAccount", [&] { return s.ams().closePosition("1003", s.sym("EUR/USD")); }, "Error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ams::OrderResult result = await(c.call());
        // Must be an ASSERT, since the lines below dereference the result. It ends the whole test,
        // so later cases do not run after it fails.
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->message, c.message);
        EXPECT_TRUE(result->reply.empty());
    }
}

// The result is empty here, not a refusal with a message, so callers have to test for its presence
// before reading it.
TEST_F(OrderCalls, RecordsPlaceOrderDoesNotServeSendNothing)
{
    mds::Order noType;
    noType.account = "1001";
    noType.symbolCode = "EUR/USD";  // type na
    EXPECT_FALSE(await(s.ams()._placeOrder(noType)));

    mds::Order confirm = noType;
    // A valid type is set so that the missing type of noType cannot be the reason; the message
    // type is what stops this record.
    confirm.type = OrderType::market;
    confirm.msgType = mds::OrderMsgType::TypeNewConfirm;
    EXPECT_FALSE(await(s.ams()._placeOrder(confirm)));

    // A cancel or replace whose working order left the pool meanwhile.
    mds::Order cancel = noType;
    // The cancel names its working order in origClOrdId, while the replace below names it in
    // clOrdId. Neither finds 404 in the pool.
    cancel.msgType = mds::OrderMsgType::TypeCancel;
    cancel.origClOrdId = "404";
    EXPECT_FALSE(await(s.ams()._placeOrder(cancel)));
    mds::Order replace = noType;
    replace.msgType = mds::OrderMsgType::TypeCancelReplace;
    replace.clOrdId = "404";
    EXPECT_FALSE(await(s.ams()._placeOrder(replace)));
}

// Buys are compared with the ask and sells with the bid, and a price equal to the quote already
// blocks. With the ask at 1.2002, a buy limit at 1.2002 is blocked and one at 1.2001 passes, while
// a buy stop has to be above it, as at 1.2003.
TEST(MarketableOrder, BlockedWhenItWouldExecuteAtOnce)
{
    mds::Symbol symbol;
    symbol.bid = 1.2000;
    symbol.ask = 1.2002;
    // Only the bid is missing. A sell stop at 1.1 lies below the normal bid of 1.2000 and would
    // pass, so the block in zeroBidSellStop comes from the absent quote.
    mds::Symbol noBid = symbol;
    noBid.bid = 0;
    struct Case {
        const char *name;
        const mds::Symbol *symbol;
        OrderSide side;
        OrderType type;
        double price;
        bool blocked;
    };
    // Market and threshold orders pass even at 1.3, well above the ask. Unusable input blocks
    // instead: a buy limit at 0 is below the ask and would pass on the comparison alone, yet it
    // must be refused.
    const Case cases[] = {
        {"buyLimitAtAsk", &symbol, OrderSide::buy, OrderType::limit, 1.2002, true},
        {"buyLimitBelowAsk", &symbol, OrderSide::buy, OrderType::limit, 1.2001, false},
        {"sellLimitAtBid", &symbol, OrderSide::sell, OrderType::limit, 1.2000, true},
        {"sellLimitAboveBid", &symbol, OrderSide::sell, OrderType::limit, 1.2001, false},
        {"buyStopAtAsk", &symbol, OrderSide::buy, OrderType::stop, 1.2002, true},
        {"buyStopAboveAsk", &symbol, OrderSide::buy, OrderType::stop, 1.2003, false},
        {"sellStopAtBid", &symbol, OrderSide::sell, OrderType::stop, 1.2000, true},
        {"sellStopBelowBid", &symbol, OrderSide::sell, OrderType::stop, 1.1999, false},
        {"market", &symbol, OrderSide::buy, OrderType::market, 1.3, false},
        {"threshold", &symbol, OrderSide::buy, OrderType::threshold, 1.3, false},
        {"noSide", &symbol, OrderSide::na, OrderType::limit, 1.1, true},
        {"zeroBidSellStop", &noBid, OrderSide::sell, OrderType::stop, 1.1, true},
        {"zeroPrice", &symbol, OrderSide::buy, OrderType::limit, 0, true},
        {"nanPrice", &symbol, OrderSide::buy, OrderType::limit, kNaN, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ams::RavlenAMS::isMarketableOrderBlocked(*c.symbol, c.side, c.type, c.price), c.blocked);
    }
}

// The fixed time 1700000000000 is loyw3v28 in base 36. With the two letters BC in front the prefix
// is ten characters long, which is why the random part is cut from position 10.
TEST(BulkCloseId, TimeInBase36ThenASecureRandomPart)
{
    mds::ManualClock clock(1'700'000'000'000);
    mds::Clock::setInstance(&clock);
    QSet<QString> randomParts;
    for (int i = 0; i < 50; ++i) {
        const QString id = ams::RavlenAMS::newBulkCloseId();
        ASSERT_TRUE(id.startsWith("BCloyw3v28")) << id.toStdString();
        const QString random = id.mid(10);
        bool ok = false;
        // The largest value, 65534, is 1eke in base 36, so the part varies in length and is
        // checked by value. An empty part fails through ok. toInt also accepts capitals, hence the
        // separate lower case check.
        const int value = random.toInt(&ok, 36);
        EXPECT_TRUE(ok && value >= 0 && value <= 65534) << id.toStdString();
        EXPECT_EQ(random, random.toLower());
        randomParts.insert(random);
    }
    // The clock is a local whose address was registered, so it has to be unregistered before it
    // goes out of scope.
    mds::Clock::setInstance(nullptr);
    // Ids of one millisecond differ only in the random part; 50 draws of 65535 all alike
    // would mean no randomness.
    EXPECT_GT(randomParts.size(), 1);
}

// A failed result turns into a success only if the reply is a Reject, its code is 10 as number or
// text, and its hint is in the caller's list of names.
TEST(BulkMarker, UnsupportedMarkerCountsAsSentOnlyForItsOwnNames)
{
    const QStringList closeNames = {"EnclosedMsg", "BulkCloseReq"};
    const QStringList cancelNames = {"EnclosedMsg"};
    // The code is passed as Json so that a case can give it as a number or as text. ReferenceMsg
    // is the same in every reject built here, so the outcome differs only by code and hint.
    auto reject = [](Json code, const char *hint) {
        return mds::RequestResult{false, "unsupported",
                                  Json{{"MT", "Reject"},
                                       {"ReferenceMsg", "EnclosedMsg"},
                                       {"ErrInfo", {{"code", std::move(code)}, {"hint", hint}}}}};
    };
    struct Case {
        const char *name;
        mds::RequestResult result;
        bool okForClose;
        bool okForCancel;
    };
    // closeHint shows why the names are passed in: BulkCloseReq is in the close list but not in
    // the cancel list, so one reply counts as sent for a close and as failed for a cancel. The
    // malformed and empty replies must come back as plain failures.
    const Case cases[] = {
        {"closeHint", reject(10, "BulkCloseReq"), true, false},
        {"enclosedHint", reject(10, "EnclosedMsg"), true, true},
        {"codeAsText", reject("10", "EnclosedMsg"), true, true},
        {"otherCode", reject(11, "BulkCloseReq"), false, false},
        {"otherHint", reject(10, "OrdReq"), false, false},
        {"notAReject", {false, "x", Json{{"MT", "EnclosedMsg"}, {"ErrInfo", {{"code", 10}, {"hint", "EnclosedMsg"}}}}},
         false, false},
        {"errInfoNotAMap", {false, "x", Json{{"MT", "Reject"}, {"ErrInfo", "10"}}}, false, false},
        {"timeOut", {false, "time-out", Json::object()}, false, false},
        {"ok", {true, "Request is sent successfully", Json{{"MT", "EnclosedMsg"}}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const mds::RequestResult forClose = ams::RavlenAMS::_allowUnsupportedMarker(c.result, closeNames);
        const mds::RequestResult forCancel = ams::RavlenAMS::_allowUnsupportedMarker(c.result, cancelNames);
        EXPECT_EQ(forClose.ok, c.okForClose);
        EXPECT_EQ(forCancel.ok, c.okForCancel);
        // A failure stays the very result; a success is the local one or the unchanged reply.
        if (!forClose.ok) {
            EXPECT_EQ(forClose.reply, c.result.reply);
        }
        if (c.result.ok) {
            EXPECT_EQ(forClose.message, c.result.message);
        }
    }
}

TEST_F(OrderCalls, CapturePositionClosesTakesEachSymbolOnceAndOnlyOpenTickets)
{
    changeTicket("1001", "5003", "1", 0);  // zero quantity: never captured
    // EUR/USD is asked for twice but captured once, and the snapshots keep the order of first
    // mention. That puts XAU/USD at index 3, after GBP/JPY.
    const auto [snapshots, claimed] = s.ams().capturePositionCloses(
        "1001", {s.sym("EUR/USD"), s.sym("USD/JPY"), s.sym("EUR/USD"), s.sym("GBP/JPY"), s.sym("XAU/USD")});
    ASSERT_EQ(snapshots.size(), 4u);  // GBP/JPY of 1001 is a net position without tickets too
    EXPECT_EQ(claimed, (QStringList{"5001", "5002"}));

    const ams::PositionCloseSnapshot &eurUsd = snapshots[0];
    EXPECT_EQ(eurUsd.account, "1001");
    EXPECT_EQ(eurUsd.sym, "EUR/USD");
    EXPECT_EQ(eurUsd.symbol, s.sym("EUR/USD"));
    // The identity ties the snapshot to this very position in the pool; a later close is refused
    // once the pool holds another one.
    EXPECT_EQ(eurUsd.positionIdentity, s.ams().positionPool().getPosition("1001", "EUR/USD")->identity);
    ASSERT_EQ(eurUsd.tickets.size(), 2u);
    EXPECT_EQ(eurUsd.tickets[0].ticketId, "5001");
    EXPECT_DOUBLE_EQ(eurUsd.tickets[0].quantity, 100000);
    EXPECT_EQ(eurUsd.tickets[0].side, OrderSide::buy);
    EXPECT_EQ(eurUsd.tickets[1].side, OrderSide::sell);
    EXPECT_EQ(eurUsd.target("5003"), nullptr);

    // Without tickets the snapshot carries the net position itself. The short of 10000 becomes a
    // positive quantity with the side sell.
    const ams::PositionCloseSnapshot &usdJpy = snapshots[1];
    EXPECT_EQ(usdJpy.sym, "USD/JPY");
    EXPECT_TRUE(usdJpy.tickets.empty());
    EXPECT_DOUBLE_EQ(usdJpy.quantity, 10000);
    EXPECT_EQ(usdJpy.side, OrderSide::sell);
    EXPECT_EQ(snapshots[3].sym, "XAU/USD");

    // A position whose tickets are all closed out is skipped.
    changeTicket("1001", "5001", "1", 0);
    // EUR/USD now has only zero-quantity tickets. It must not fall back to a net capture as
    // USD/JPY does, so no snapshot is made.
    changeTicket("1001", "5002", "2", 0);
    const auto [none, noIds] = s.ams().capturePositionCloses("1001", {s.sym("EUR/USD")});
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(noIds.isEmpty());
}

// The snapshot was taken while XAU/USD had no tickets, so it lists none. Once 7001 arrives the
// position has a ticket that was never captured, and closing must neither take it nor send the old
// net close.
TEST_F(OrderCalls, ANetCloseWhosePositionGainedATicketHasNoTargetLeft)
{
    const auto [snapshots, claimed] = s.ams().capturePositionCloses("1001", {s.sym("XAU/USD")});
    ASSERT_EQ(snapshots.size(), 1u);
    changeTicket("1001", "7001", "1", 10, "XAU/USD");
    ams::RavlenAMS::PositionCloseOptions options;
    options.snapshot = snapshots.front();
    int sent = 0;
    // Counts the close requests handed out; zero at the end shows that the refusal came before any
    // request.
    options.onCloseRequest = [&sent](ams::OrderFuture) { ++sent; };
    const ams::OrderResult result = await(s.ams().closePosition("1001", s.sym("XAU/USD"), options));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "No position close targets remain");
    EXPECT_EQ(sent, 0);
}

// A confirmed close checks that the position is still the one captured. A pushed restatement
// of the same account and symbol keeps it so; a full position list makes new ones.
TEST_F(OrderCalls, APushedRestatementKeepsThePositionAFullListDoesNot)
{
    const auto [snapshots, claimed] = s.ams().capturePositionCloses("1001", {s.sym("USD/JPY")});
    ASSERT_EQ(snapshots.size(), 1u);
    // Type 2 is an open sell, so the position stays short as captured. The position is looked up
    // again after each update because a full list replaces it; a pointer from an earlier call
    // should not be read after that.
    const auto restate = [&](double quantity, bool isRequest) {
        const Json row = {{"acct", "1001"}, {"sym", "USD/JPY"}, {"type", 2}, {"qty", quantity},
                          {"qtyTraded", quantity}, {"openAvgPx", 151}, {"openRefPx", 151}};
        const Json message = {{"MT", "NetPosReq"}, {"PositionAry", Json::array({row})}};
        s.ams().onNetPosition(mds::NetPosition::fromList(message, s.dict()), isRequest);
        return s.ams().positionPool().getPosition("1001", "USD/JPY");
    };
    const ams::Position *pushed = restate(6, false);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->quantity, 6);
    EXPECT_EQ(pushed->identity, snapshots.front().positionIdentity);

    // The row is the same as in the push before, so the new identity comes from the flag alone.
    // The snapshot is then refused although 1001 still has a USD/JPY position.
    const ams::Position *listed = restate(6, true);
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->identity, snapshots.front().positionIdentity);
    ams::RavlenAMS::PositionCloseOptions options;
    options.snapshot = snapshots.front();
    const ams::OrderResult result = await(s.ams().closePosition("1001", s.sym("USD/JPY"), options));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->message, "No position close targets remain");
}

TEST_F(OrderCalls, CapturedTicketClosesSkipTicketsThatChangedOrLeft)
{
    // The repeated 5001 and the unknown 404 are dropped at capture. The returned sender compares
    // the tickets with the pools again when it is called, not when it is made.
    auto [send, ids] = s.ams().captureTicketCloses("1001", {"5001", "5002", "5001", "404"});
    EXPECT_EQ(ids, (QStringList{"5001", "5002"}));
    // The quantity stays at 40000, so the changed side alone is enough to drop the ticket.
    changeTicket("1001", "5002", "1", 40000);  // turned to a buy before the user confirmed
    const std::vector<ams::OrderFuture> futures = send("BCx");
    EXPECT_EQ(futures.size(), 1u);  // only 5001 is still what was captured

    // Once the pools are gone the sender sends nothing.
    auto [late, lateIds] = s.ams().captureTicketCloses("1001", {"5001"});
    // The sender outlives the pools here, so it has to notice that they are gone before it looks
    // up any ticket.
    s.biz.reset();
    EXPECT_TRUE(late("BCy").empty());
}

} // namespace
