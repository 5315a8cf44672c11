// The pools' order calls through the real request API to the simulated server over the TLS
// websocket (binary session): what each call puts on the wire, what it refuses locally, and
// how a bulk close announces itself and combines its closes.
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>

#include <simserver/sim_server.h>

#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

using mds::OrderSide;
using mds::OrderType;
using testsupport::spinUntil;

namespace {

const QString kLogin = QStringLiteral("demo1001");
const QString kPassword = QStringLiteral("demo-pass-1001");
// This list drives three things: the default answers set in SetUp, the filter in orderTraffic()
// and the nothing-was-sent check of the refusal test. A new kind of order message has to be added
// here, or the tests that count traffic will not see it.
const QString kRequestTypes[] = {"OrdReq", "OrdCxlReq", "OrdCxlRepReq", "TktsMergeReq", "EnclosedMsg"};

// The order request bodies carry every value as text.
double num(const Json &value)
{
    // std::stod throws on text that does not start with a number, so an empty or non-numeric field
    // ends the test with an exception instead of comparing as 0.
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

// Builds one row for a GetTickets push. Side "1" is a buy and "2" a sell; the account is fixed to
// kLogin, so every ticket in these tests belongs to the signed-in account.
Json ticketRow(const QString &id, const char *sym, const char *side, double quantity, double openPrice)
{
    return {{"acct", kLogin.toStdString()}, {"tktId", id.toStdString()}, {"sym", sym}, {"side", side},
            {"opPx", openPrice}, {"opQty", quantity}, {"opCnvRt", 1}, {"status", 0}};
}

// A signed-in facade with real pools; the server pushes the account's orders, tickets and
// positions the way the dispatcher receives them.
class AmsOrdersWire : public ::testing::Test
{
protected:
    // The CA setting lives in a singleton, so setting it once per suite is enough, but it has to
    // be in place before SetUp opens the first TLS connection.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    // Each test gets its own server and client, so responders or pool contents changed by one test
    // do not reach the next. The order matters: answers are installed before login, symbols arrive
    // before anything looks them up, and the records are cleared last.
    void SetUp() override
    {
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        server->setBinarySessions(true);
        // By default each order request is answered with nothing but its own message type, which
        // the client takes as success. mt is captured by value because the responder is called
        // long after the loop variable is gone. A test that wants a refusal replaces the responder
        // for that type.
        for (const QString &mt : kRequestTypes)
            server->setResponder(mt, [mt](const Json &) { return Json{{"MT", mt.toStdString()}}; });

        // The last argument is the factory for the account pools. It has to create a RavlenAMS,
        // because pools() casts to that type without checking.
        biz = std::make_unique<mds::RavlenClientBiz>(
            nullptr, mds::ClientAppType::ravlen7Win, false, true, nullptr,
            std::make_shared<mds::NetworkHttpRequester>(), false, 0, 0, nullptr,
            QStringLiteral("localhost:%1").arg(server->port()), kLogin,
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        biz->comm()->socketLoginRefusals().insert(QUrl(biz->comm()->webSocketUrl()).authority());  // REST first leg
        // waitFor runs the event loop until the coroutine is finished, so the test body can stay
        // sequential. Login has two steps: the result of the first is the input of
        // loginSuccessAndInitWS, and only the loginDone status below shows that the session is
        // ready for pushes.
        const mds::RequestResult login = QCoro::waitFor(biz->api()->login(kPassword, kLogin));
        ASSERT_TRUE(login.ok) << login.message.toStdString();
        ASSERT_TRUE(QCoro::waitFor(biz->api()->loginSuccessAndInitWS(login)).ok);
        ASSERT_TRUE(spinUntil([&] { return biz->basicBiz()->status() == mds::ConnectionStatus::loginDone; }));

        // Symbols have to be known first: quote() dereferences the symbol it finds, and the tests
        // hand sym() results to the order calls.
        server->pushToAll(server->fixtures().symbolList);
        ASSERT_TRUE(spinUntil([&] { return biz->symbolDict()->findSymByName(QStringLiteral("EUR/USD")) != nullptr; }));
        // Ticket 5001 (buy) has its stop-loss/take-profit order 70; 5002 (sell) has none.
        push(Json{{"MT", "OpenOrdReq"},
                  {"OpenOrdAry",
                   {{{"method", "NEW"}, {"acct", kLogin.toStdString()}, {"clOrdId", "70"}, {"sym", "EUR/USD"},
                     {"ordUser", kLogin.toStdString()}, {"side", "2"}, {"ordType", "U"},
                     {"execType", "0"}, {"ordStatus", "0"}, {"tif", "1"}, {"tktType", "1"}, {"tktId", "5001"},
                     {"px", 1.05}, {"px2", 1.12}, {"ordQty", 100000}, {"tag", "T70"}},
                    {{"method", "NEW"}, {"acct", kLogin.toStdString()}, {"clOrdId", "77"}, {"sym", "EUR/USD"},
                     {"ordUser", kLogin.toStdString()}, {"side", "1"}, {"ordType", "2"},
                     {"execType", "0"}, {"ordStatus", "0"}, {"tif", "1"}, {"px", 1.07}, {"ordQty", 10000},
                     {"tag", "T77"}}}}});
        push(Json{{"MT", "GetTickets"},
                  {"TicketAry",
                   {ticketRow("5001", "EUR/USD", "1", 100000, 1.075), ticketRow("5002", "EUR/USD", "2", 40000, 1.1)}}});
        // Type 2 is a short position: 10 USD/JPY held as a net position, with no ticket behind it.
        // The net close and snapshot tests depend on that.
        push(Json{{"MT", "NetPosReq"},
                  {"PositionAry",
                   {{{"acct", kLogin.toStdString()}, {"sym", "USD/JPY"}, {"type", 2}, {"qty", 10}, {"qtyTraded", 10},
                     {"openAvgPx", 151}, {"openRefPx", 151}}}}});
        // Pushes are handled asynchronously. The wait names the last order, the last ticket and
        // the position, so every push above has arrived before a test starts reading the pools.
        ASSERT_TRUE(spinUntil([&] {
            return pools().orderPool().getOrder(kLogin, "77") && pools().positionPool().getTicket(kLogin, "5002")
                   && pools().positionPool().getPosition(kLogin, "USD/JPY");
        }));
        // Quotes are written straight into the client's symbols, without the server. The expected
        // close prices derive from them: with a pip of 0.0001, 5 pips give 1.2347 + 0.0005 =
        // 1.2352 for a buy and 1.2345 - 0.0005 = 1.2340 for a sell.
        quote("EUR/USD", 1.2345, 1.2347);
        quote("USD/JPY", 151.20, 151.22);
        // Drops what the login left behind, since only() counts every order message on record.
        server->clearRecords();
    }

    // googletest calls TearDown even when an ASSERT in SetUp failed, so biz may still be null
    // here.
    void TearDown() override
    {
        if (biz)
            biz->stop();
    }

    // Returns before the client has handled the message; a caller that needs the effect has to
    // spin until the pool shows it.
    void push(const Json &message) { server->pushToAll(message); }
    void quote(const char *code, double bid, double ask)
    {
        biz->symbolDict()->findSymByName(QString::fromLatin1(code))->updateBidAsk(bid, ask);
    }
    // The cast holds because the factory passed in SetUp creates nothing but RavlenAMS. The object
    // belongs to biz, so the reference must not outlive it.
    ams::RavlenAMS &pools() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }
    mds::SymbolPtr sym(const char *code) const { return biz->symbolDict()->findSymByName(QString::fromLatin1(code)); }

    // Every order-path message the server got, in arrival order.
    std::vector<Json> orderTraffic() const
    {
        // Looks only at messages recorded by server->received(). Requests sent over REST are kept
        // in restRequests() and do not show up here.
        std::vector<Json> out;
        for (const simserver::ReceivedMessage &m : server->received()) {
            // A message that is not a JSON object gets an empty type, matches nothing in
            // kRequestTypes and is skipped.
            const QString mt = m.message.is_object() ? QString::fromStdString(m.message.value("MT", "")) : QString();
            if (std::find(std::begin(kRequestTypes), std::end(kRequestTypes), mt) != std::end(kRequestTypes))
                out.push_back(m.message);
        }
        return out;
    }
    // The one order message a call sent.
    Json only(const char *mt) const
    {
        // Two counts are checked: one message of the given type, and one order message in total. A
        // call that sent the right request plus a stray cancel would fail on the second. A test
        // that makes several calls therefore clears the records between them. The body is nested
        // under a key equal to its type, and that inner object is returned.
        const std::vector<Json> sent = server->receivedOfType(QString::fromLatin1(mt));
        EXPECT_EQ(sent.size(), 1u) << mt;
        EXPECT_EQ(orderTraffic().size(), 1u);
        return sent.empty() ? Json::object() : sent.front().value(mt, Json::object());
    }
    // Tells apart two failures: an empty result, where the call delivered no answer at all, and an
    // answer with ok false, whose message is printed. EXPECT does not stop the test, hence the
    // early return before the result is dereferenced.
    static mds::RequestResult sentOk(const ams::OrderResult &result)
    {
        EXPECT_TRUE(result.has_value());
        if (!result)
            return {};
        EXPECT_TRUE(result->ok) << result->message.toStdString();
        return *result;
    }

    // Members are destroyed in reverse order, so the client goes away before the server it is
    // connected to.
    testsupport::SimulatedServer server;
    std::unique_ptr<mds::RavlenClientBiz> biz;
};

TEST_F(AmsOrdersWire, NewOrdersCarryDestinationTypeAndThresholdPricesBySide)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<ams::OrderResult>()> call;
        const char *type, *side;
        // Expected values on the wire. 0 stands for a field that is either absent or sent as zero,
        // because the checks below read absent fields as "0".
        double px, px2, stopPx, slpg;
    };
    // Each call is wrapped in a lambda so that it starts inside the loop, after the records are
    // cleared. The two threshold cases pass the same prices, 1.2 and 1.1: the buy sends the first
    // as px and the second as px2, the sell sends them swapped. The market case passes 1.2 and 1.3
    // as well, yet px, px2 and stopPx stay 0.
    const Case cases[] = {
        {"market", [&] { return pools().placeMarketOrder(kLogin, kLogin, OrderSide::buy, sym("EUR/USD"),
                                                         mds::TimeInForce::IOC, 1000, 3, 1.2, 1.3,
                                                         mds::ExecInst::PartialFill); },
         "1", "1", 0, 0, 0, 3},
        {"limit", [&] { return pools().placeLimitOrder(kLogin, kLogin, OrderSide::sell, sym("EUR/USD"),
                                                       mds::TimeInForce::GTC, 1000, 1.25, 0, 0,
                                                       mds::ExecInst::PartialFill); },
         "2", "2", 1.25, 0, 0, 0},
        {"stop", [&] { return pools().placeStopOrder(kLogin, kLogin, OrderSide::buy, sym("EUR/USD"),
                                                     mds::TimeInForce::GTC, 1000, 1.24, 0, 0,
                                                     mds::ExecInst::PartialFill); },
         "3", "1", 0, 0, 1.24, 0},
        {"thresholdBuy", [&] { return pools().placeThresholdOrder(kLogin, kLogin, OrderSide::buy, sym("EUR/USD"),
                                                                  mds::ExecInst::PartialFill, 1000, 1.2, 1.1, 0, 0,
                                                                  mds::TimeInForce::GTC); },
         "U", "1", 1.2, 1.1, 0, 0},
        {"thresholdSell", [&] { return pools().placeThresholdOrder(kLogin, kLogin, OrderSide::sell, sym("EUR/USD"),
                                                                   mds::ExecInst::PartialFill, 1000, 1.2, 1.1, 0, 0,
                                                                   mds::TimeInForce::GTC); },
         "U", "2", 1.1, 1.2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // only() insists on a single message, so the previous case's order has to go first.
        server->clearRecords();
        sentOk(QCoro::waitFor(c.call()));
        const Json order = only("OrdReq");
        EXPECT_EQ(order["execDst"], "ZOZE");
        // An opening order refers to no ticket; closing orders carry the ticket id here.
        EXPECT_EQ(order["tktNo"], "");
        EXPECT_EQ(order["tktType"], "0");  // toOpen
        EXPECT_EQ(order["acct"], kLogin.toStdString());
        EXPECT_EQ(order["sym"], "EUR/USD");
        EXPECT_EQ(order["type"], c.type);
        EXPECT_EQ(order["side"], c.side);
        EXPECT_DOUBLE_EQ(num(order["qty"]), 1000);
        EXPECT_DOUBLE_EQ(num(order.value("px", Json("0"))), c.px);
        EXPECT_DOUBLE_EQ(num(order.value("px2", Json("0"))), c.px2);
        EXPECT_DOUBLE_EQ(num(order.value("stopPx", Json("0"))), c.stopPx);
        EXPECT_DOUBLE_EQ(num(order.value("slpg", Json("0"))), c.slpg);
    }
}

TEST_F(AmsOrdersWire, CancelAndModifyNameTheWorkingOrder)
{
    // Only the account, the order id and the user are filled in. The type, side, symbol and tag
    // T77 expected on the wire can only come from order 77 in the pool, so the call has to look
    // the order up rather than trust its argument.
    mds::Order target;
    target.account = kLogin;
    target.clOrdId = "77";
    target.ordUser = kLogin;
    sentOk(QCoro::waitFor(pools().cancelOrder(target, QStringLiteral("BCabc"))));
    const Json cancel = only("OrdCxlReq");
    EXPECT_EQ(cancel["orgClOrdId"], "77");
    EXPECT_EQ(cancel["orgOrdTag"], "T77");
    EXPECT_EQ(cancel["comment"], "BCabc");
    EXPECT_EQ(cancel["type"], "2");
    EXPECT_EQ(cancel["side"], "1");
    EXPECT_EQ(cancel["sym"], "EUR/USD");

    server->clearRecords();
    // The copy still has no symbol or side; only the values to change are set on top of the
    // identifying fields.
    mds::Order changed = target;
    changed.type = OrderType::limit;
    changed.px = 1.06;
    changed.ordQty = 20000;
    changed.tif = mds::TimeInForce::GTC;
    sentOk(QCoro::waitFor(pools().modifyOrder(changed)));
    const Json replace = only("OrdCxlRepReq");
    EXPECT_EQ(replace["orgClOrdId"], "77");
    // The order to replace is named by orgClOrdId alone; clOrdId goes out empty.
    EXPECT_EQ(replace["clOrdId"], "");
    EXPECT_DOUBLE_EQ(num(replace["px"]), 1.06);
    EXPECT_DOUBLE_EQ(num(replace["qty"]), 20000);
}

TEST_F(AmsOrdersWire, ModifyTicketCreatesReplacesOrCancelsTheClosingOrder)
{
    // 5002 has no closing order: a new closing threshold order opposite to the sell ticket.
    sentOk(QCoro::waitFor(pools().modifyTicket(kLogin, "5002", 1.15, 1.0)));
    const Json created = only("OrdReq");
    EXPECT_EQ(created["type"], "U");
    EXPECT_EQ(created["side"], "1");
    EXPECT_EQ(created["tktNo"], "5002");
    EXPECT_EQ(created["refTktNo"], "5002");
    EXPECT_EQ(created["tktType"], "1");  // toClose
    EXPECT_EQ(created["tif"], "1");      // GTC
    // px carries the stop-loss and px2 the take-profit. For this sell ticket, opened at 1.1, the
    // stop at 1.15 lies above and the profit at 1.0 below; for buy ticket 5001 further down it is
    // the other way round, 1.01 and 1.3.
    EXPECT_DOUBLE_EQ(num(created["px"]), 1.15);
    EXPECT_DOUBLE_EQ(num(created["px2"]), 1.0);
    EXPECT_DOUBLE_EQ(num(created["qty"]), 40000);

    // 5001 has order 70: a cancel-replace of it.
    server->clearRecords();
    sentOk(QCoro::waitFor(pools().modifyTicket(kLogin, "5001", 1.01, 1.3)));
    const Json replaced = only("OrdCxlRepReq");
    EXPECT_EQ(replaced["orgClOrdId"], "70");
    EXPECT_EQ(replaced["type"], "U");
    EXPECT_DOUBLE_EQ(num(replaced["px"]), 1.01);
    EXPECT_DOUBLE_EQ(num(replaced["px2"]), 1.3);

    // Both 0: the closing order is cancelled.
    server->clearRecords();
    // The replace was answered without any order push, so the pool still holds order 70 under its
    // old id and the cancel can name it.
    sentOk(QCoro::waitFor(pools().modifyTicket(kLogin, "5001", 0, 0)));
    EXPECT_EQ(only("OrdCxlReq")["orgClOrdId"], "70");
}

TEST_F(AmsOrdersWire, LocalRefusalsSendNothing)
{
    // The cases below capture these locals by reference and run later in the loop, so they have to
    // stay alive until the loop ends.
    mds::Order unknown;
    unknown.account = kLogin;
    unknown.clOrdId = "404";
    ams::RavlenAMS::PositionCloseOptions afterTicket;
    // Taken while USD/JPY is still a net position without tickets. capturePositionCloses returns
    // the snapshots together with the claimed ticket ids; one symbol gives one snapshot, hence
    // front().
    afterTicket.snapshot = pools().capturePositionCloses(kLogin, {sym("USD/JPY")}).first.front();
    ams::RavlenAMS::PositionCloseOptions otherAccount;
    otherAccount.snapshot = afterTicket.snapshot;
    // Only the copied snapshot is changed, so afterTicket stays valid for its own case. The close
    // is then asked for kLogin with a snapshot that names another account.
    otherAccount.snapshot->account = "demo1002";
    // The net position gains a ticket after the snapshot was taken.
    push(Json{{"MT", "GetTickets"},
              {"TicketAry",
               {ticketRow("5001", "EUR/USD", "1", 100000, 1.075), ticketRow("5002", "EUR/USD", "2", 40000, 1.1),
                ticketRow("6001", "USD/JPY", "2", 10, 151)}}});
    // Without this wait the close could still find the plain net position and send an order
    // instead of refusing.
    ASSERT_TRUE(spinUntil([&] { return pools().positionPool().getTicket(kLogin, "6001") != nullptr; }));

    struct Case {
        const char *name;
        std::function<QCoro::Task<ams::OrderResult>()> call;
        const char *message;
    };
    const Case cases[] = {
        {"cancel", [&] { return pools().cancelOrder(unknown); }, "Order does not exist"},
        {"modify", [&] { return pools().modifyOrder(unknown); }, "Order does not exist"},
        {"modifyTicket", [&] { return pools().modifyTicket(kLogin, "404", 1, 2); }, "Ticket does not exist"},
        {"closeTicket", [&] { return pools().closeTicket(kLogin, "404", "c"); }, "Ticket does not exist"},
        {"targetsGone", [&] { return pools().closePosition(kLogin, sym("USD/JPY"), afterTicket); },
         "No position close targets remain"},
        {"snapshotMismatch", [&] { return pools().closePosition(kLogin, sym("USD/JPY"), otherAccount); },
         "Position close snapshot does not match"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ams::OrderResult result = QCoro::waitFor(c.call());
        // A local refusal is a delivered result with ok false, not an empty one, so callers can
        // show its message.
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->ok);
        EXPECT_EQ(result->message, c.message);
    }
    // Anything wrongly sent is at the server once a ping behind it came back; it saw nothing.
    ASSERT_TRUE(testsupport::socketRoundTrip(biz->comm()));
    for (const QString &mt : kRequestTypes)
        EXPECT_TRUE(server->receivedOfType(mt).empty()) << mt.toStdString();
}

TEST_F(AmsOrdersWire, CloseTicketAtMarketWithSlippageOrAsReplaceOfItsClosingOrder)
{
    // 5002 (sell) without closing order, slippage 5 pips of 0.0001: a buy limit at ask + 0.0005.
    ams::RavlenAMS::CloseOptions slipped;
    // Only the slippage is set. With no closeQuantity the whole ticket is closed, which is why
    // 40000 is expected below.
    slipped.slippage = 5;
    sentOk(QCoro::waitFor(pools().closeTicket(kLogin, "5002", "note", slipped)));
    Json close = only("OrdReq");
    EXPECT_EQ(close["type"], "2");
    EXPECT_EQ(close["side"], "1");
    EXPECT_EQ(close["tif"], "3");  // IOC
    EXPECT_EQ(close["tktNo"], "5002");
    EXPECT_EQ(close["refTktNo"], "5002");
    EXPECT_EQ(close["tktType"], "1");
    EXPECT_EQ(close["comment"], "note");
    EXPECT_NEAR(num(close["px"]), 1.2352, 1e-9);
    // The sign follows the side of the closing order: 5 for this buy, -5 for the sell that closes
    // ticket 5001.
    EXPECT_DOUBLE_EQ(num(close["slpg"]), 5);
    EXPECT_DOUBLE_EQ(num(close["qty"]), 40000);

    // A limit price without slippage is ignored: at market, part of the ticket.
    server->clearRecords();
    // Sets a price but no slippage. The type expected below is "1", a market order, so limitPrice
    // alone does not turn the close into a limit order; closeQuantity does apply, 15000 of 40000.
    ams::RavlenAMS::CloseOptions limitOnly;
    limitOnly.limitPrice = 1.3;
    limitOnly.closeQuantity = 15000;
    sentOk(QCoro::waitFor(pools().closeTicket(kLogin, "5002", "", limitOnly)));
    close = only("OrdReq");
    EXPECT_EQ(close["type"], "1");
    EXPECT_DOUBLE_EQ(num(close["qty"]), 15000);

    // 5001 (buy) has order 70: it becomes the close, netting, at bid - 5 pips.
    server->clearRecords();
    sentOk(QCoro::waitFor(pools().closeTicket(kLogin, "5001", "", slipped)));
    const Json replace = only("OrdCxlRepReq");
    EXPECT_EQ(replace["orgClOrdId"], "70");
    EXPECT_EQ(replace["type"], "2");
    EXPECT_EQ(replace["tif"], "3");
    EXPECT_EQ(replace["execInst"], "V");  // Netting
    EXPECT_NEAR(num(replace["px"]), 1.2340, 1e-9);
    EXPECT_DOUBLE_EQ(num(replace["slpg"]), -5);
}

TEST_F(AmsOrdersWire, NetCloseOfAPositionWithoutTickets)
{
    // Captured while the short is still 10, so the snapshot and the live position differ by the
    // time the close is sent.
    const auto snapshot = pools().capturePositionCloses(kLogin, {sym("USD/JPY")}).first.front();
    // The short shrank from 10 to 6 while the user confirmed (a fill pushed with the
    // execution report): 6 are closed.
    push(Json{{"MT", "ExecRp"},
              {"PositionAry",
               {{{"acct", kLogin.toStdString()}, {"sym", "USD/JPY"}, {"type", 2}, {"qty", 6}, {"qtyTraded", 6},
                 {"openAvgPx", 151}, {"openRefPx", 151}}}}});
    ASSERT_TRUE(spinUntil([&] {
        // The position is checked for null first, because the pool may not hold one at the moment
        // of a poll.
        const ams::Position *p = pools().positionPool().getPosition(kLogin, "USD/JPY");
        return p && p->quantity == 6;
    }));
    ams::RavlenAMS::PositionCloseOptions options;
    options.snapshot = snapshot;
    options.bulkCloseId = "BCnet";
    int announced = 0;
    // The callback runs once per close request sent. A net position needs a single order, so one
    // call is expected; the ticket-based close below gets one per ticket.
    options.onCloseRequest = [&announced](ams::OrderFuture) { ++announced; };
    const ams::OrderResult result = QCoro::waitFor(pools().closePosition(kLogin, sym("USD/JPY"), options));
    sentOk(result);
    EXPECT_EQ(announced, 1);
    const Json close = only("OrdReq");
    EXPECT_EQ(close["side"], "1");  // buys back the short
    EXPECT_EQ(close["type"], "1");
    EXPECT_EQ(close["tktNo"], "");
    // Neither "0", used for opening orders, nor "1", used for closing a ticket: a net close names
    // no ticket and has its own value.
    EXPECT_EQ(close["tktType"], "-1");
    EXPECT_EQ(close["comment"], "BCnet");
    EXPECT_DOUBLE_EQ(num(close["qty"]), 6);
}

TEST_F(AmsOrdersWire, BulkCloseSendsItsMarkerThenOneClosePerTicketInOrder)
{
    // The ids run from 8000 to 8199 and the quantities from 1000 to 1199. As no two tickets share
    // a quantity, a close that paired an id with another ticket's quantity would be noticed.
    constexpr int kTickets = 200;
    Json rows = Json::array();
    QStringList ids;
    for (int i = 0; i < kTickets; ++i) {
        const QString id = QString::number(8000 + i);
        ids << id;
        rows.push_back(ticketRow(id, "USD/JPY", "1", 1000 + i, 150));
    }
    push(Json{{"MT", "GetTickets"}, {"TicketAry", rows}});
    ASSERT_TRUE(spinUntil([&] { return pools().positionPool().getTicket(kLogin, "8199") != nullptr; }));
    server->clearRecords();

    // claimed has to list the ids in the order the tickets were pushed. The marker text and the
    // sequence of closes are both compared with that order.
    const auto [snapshots, claimed] = pools().capturePositionCloses(kLogin, {sym("USD/JPY")});
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_EQ(claimed, ids);
    const QString bulkId = ams::RavlenAMS::newBulkCloseId();
    // The marker is awaited before the first close is requested, which is what puts it ahead of
    // the closes at the server.
    const mds::RequestResult marker =
        QCoro::waitFor(pools().sendBulkCloseMarker(kLogin, bulkId, QStringLiteral("all"), claimed));
    ASSERT_TRUE(marker.ok) << marker.message.toStdString();

    ams::RavlenAMS::PositionCloseOptions options;
    options.snapshot = snapshots.front();
    options.bulkCloseId = bulkId;
    std::vector<ams::OrderFuture> futures;
    // Collects one future per close request while closePosition is running; the combined result
    // comes from closePosition itself.
    options.onCloseRequest = [&futures](ams::OrderFuture f) { futures.push_back(f); };
    const ams::OrderResult result = QCoro::waitFor(pools().closePosition(kLogin, sym("USD/JPY"), options));
    sentOk(result);
    EXPECT_EQ(futures.size(), std::size_t(kTickets));

    const std::vector<Json> traffic = orderTraffic();
    // 200 closes plus the marker. The count is asserted because the loop below indexes the vector
    // directly.
    ASSERT_EQ(traffic.size(), std::size_t(kTickets + 1));
    const Json &enclosed = traffic.front()["EnclosedMsg"];
    EXPECT_EQ(enclosed["event"], "BulkClose");
    EXPECT_EQ(enclosed["id"], bulkId.toStdString());
    // The text is the scope, a space and the ids joined with a bar: "all 8000|8001|" and so on up
    // to 8199.
    EXPECT_EQ(enclosed["msg"], ("all " + claimed.join('|')).toStdString());
    for (int i = 0; i < kTickets; ++i) {
        // Index 0 is the marker, so ticket i is expected at i + 1.
        const Json &close = traffic[std::size_t(i + 1)]["OrdReq"];
        ASSERT_EQ(close["tktNo"], ids[i].toStdString()) << i;
        EXPECT_EQ(close["comment"], bulkId.toStdString());
        EXPECT_EQ(close["side"], "2");
        EXPECT_DOUBLE_EQ(num(close["qty"]), 1000 + i);
    }
}

TEST_F(AmsOrdersWire, BulkCloseCombinesTheResultsAndMarkersMayBeUnknown)
{
    // One close of three refused: the combined result is that refusal.
    server->setResponder("OrdReq", [](const Json &message) -> std::optional<Json> {
        // Replaces the default answer for OrdReq. Only a close of ticket 5002 is rejected; orders
        // for other tickets still succeed.
        if (message["OrdReq"].value("tktNo", "") == "5002")
            return simserver::SimServer::reject(message, 3, "qty", "not enough margin");
        return Json{{"MT", "OrdReq"}};
    });
    // Capturing and sending are separate steps: the call returns the captured ids and a function
    // that takes the bulk id and returns one future per ticket.
    auto [send, captured] = pools().captureTicketCloses(kLogin, {"5002"});
    ASSERT_EQ(captured, QStringList{"5002"});
    const std::vector<ams::OrderFuture> closes = send(QStringLiteral("BCx"));
    ASSERT_EQ(closes.size(), 1u);
    // waitFor is given a task, so the future is wrapped in a small coroutine. f is a parameter
    // rather than a capture, which keeps the copy in the coroutine's own frame.
    const ams::OrderResult refused = QCoro::waitFor([](ams::OrderFuture f) -> QCoro::Task<ams::OrderResult> {
        co_return co_await f;
    }(closes.front()));
    // The rejection arrives as a normal result, with the server's text as its message.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->message, "not enough margin");

    // A server that does not know the marker messages: a close marker passes, a cancel marker not.
    server->setResponder("EnclosedMsg", [](const Json &message) -> std::optional<Json> {
        return simserver::SimServer::reject(message, 10, "BulkCloseReq", "unsupported");
    });
    // With no ids the text is just "all", without a trailing space; the cancel marker with one id
    // gives "all 77".
    EXPECT_TRUE(QCoro::waitFor(pools().sendBulkCloseMarker(kLogin, "BC1", "all", {})).ok);
    EXPECT_FALSE(QCoro::waitFor(pools().sendBulkCancelMarker(kLogin, "BC1", "all", {"77"})).ok);
    // After the refused close the session may carry on over REST; the markers are checked
    // wherever they went.
    std::vector<Json> markers = server->receivedOfType("EnclosedMsg");
    // REST records are appended after the socket messages. The indexes below therefore match the
    // order of the calls as long as the session does not go from REST back to the socket between
    // the two markers.
    for (const simserver::RestRecord &r : server->restRequests())
        if (r.json.is_object() && r.json.value("MT", "") == "EnclosedMsg")
            markers.push_back(r.json);
    // Both markers must have gone out exactly once: the tolerated rejection was a real answer from
    // the server, and neither marker was sent again.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0]["EnclosedMsg"]["msg"], "all");
    EXPECT_EQ(markers[1]["EnclosedMsg"]["event"], "BulkCancel");
    EXPECT_EQ(markers[1]["EnclosedMsg"]["msg"], "all 77");

    // Order requests for 5002 are still rejected at this point, but a merge has its own message
    // type and gets the default answer from SetUp.
    const mds::RequestResult merged = QCoro::waitFor(pools().mergeTickets(kLogin, sym("EUR/USD"), {"5001", "5002"}));
    EXPECT_TRUE(merged.ok) << merged.message.toStdString();
    std::vector<Json> merges = server->receivedOfType("TktsMergeReq");
    for (const simserver::RestRecord &r : server->restRequests())
        if (r.json.is_object() && r.json.value("MT", "") == "TktsMergeReq")
            merges.push_back(r.json);
    ASSERT_EQ(merges.size(), 1u);
    // The ids are joined with a comma here, unlike the bar used in the marker text.
    EXPECT_EQ(merges.front()["TktsMergeReq"]["tktNo"], "5001,5002");
}

} // namespace
