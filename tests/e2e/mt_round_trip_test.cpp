/*
 * Signs a real service client in to a simulated bridge, places one market buy and checks the
 * result from three sides: the request the bridge received, the calls and executions the
 * application handler recorded, and the bridge's own books at the end. The same body runs for
 * server kinds 4 and 5 and splits once the order is through, because the two report a fill
 * differently. Control goes from login to socket start to InitDone, and the order is placed after
 * that.
 */
#include "ravlen_mds/business/dispatch_recording_handler.h"
#include "simserver/mt_mode.h"
#include "simserver/sim_server.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

using namespace mds;
using simserver::MtMode;
using testsupport::spinUntil;

namespace {

// The kind configures both the simulated server and the client, so the two ends agree; the name
// becomes the test's suffix.
struct BridgeCase {
    int serverKind;
    const char *name;
};

// The client is given a raw pointer to app, so app has to outlive biz. Declaring biz last also
// makes it the first member destroyed.
class MtRoundTrip : public ::testing::TestWithParam<BridgeCase>
{
protected:
    void SetUp() override
    {
        // Set before the client exists, so its first connection can already verify a certificate
        // signed by the test CA.
        TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
        clock.install();
        testsupport::SimServerOptions options;
        options.serverKind = GetParam().serverKind;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        // Borrowed from the server, so it is valid no longer than the server is.
        bridge = server.bridge();
        biz = std::make_unique<RavlenClientBiz>(
            &app, ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<NetworkHttpRequester>(), false,
            GetParam().serverKind, 0, nullptr, QStringLiteral("localhost:%1").arg(server->port()), MtMode::kLogin,
            [](int) -> std::unique_ptr<AccountPools> { return nullptr; });
    }
    void TearDown() override
    {
        // The client goes while its server and handler still exist. This also runs after a failed
        // SetUp, when biz may still be null.
        biz.reset();
        bridge = nullptr;
        server.reset();
    }

    ManualClock clock;
    testsupport::DispatchRecordingHandler app;
    testsupport::SimulatedServer server;
    MtMode *bridge = nullptr;
    std::unique_ptr<RavlenClientBiz> biz;
};

TEST_P(MtRoundTrip, SignsInAndFillsAMarketOrder)
{
    ASSERT_TRUE(biz->api()->isMt());
    // Straight over REST: a refused compact login would close its socket on the test clock.
    biz->comm()->socketLoginRefusals().insert(QUrl(biz->comm()->webSocketUrl()).authority());
    const RequestResult login = QCoro::waitFor(biz->api()->login(MtMode::kPassword, MtMode::kLogin));
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    // An ok result here is not the end of the sign-in: the remaining steps reach the handler
    // through the event loop, hence the wait for InitDone.
    const RequestResult opened = QCoro::waitFor(biz->api()->loginSuccessAndInitWS(login));
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    ASSERT_TRUE(spinUntil([&] {
        return std::count(app.steps.begin(), app.steps.end(), LoginInitSequences::InitDone) > 0;
    })) << app.calls.join(QLatin1Char('\n')).toStdString();

    BasicBizHandler &dispatcher = *biz->basicBiz();
    EXPECT_EQ(dispatcher.mtVer(), GetParam().serverKind);
    EXPECT_EQ(dispatcher.status(), ConnectionStatus::loginDone);
    EXPECT_TRUE(dispatcher.accountReady());
    const SymbolPtr symbol = biz->symbolDict()->findSymByName(MtMode::kSymbol);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->contractSize, MtMode::kContractSize);

    // The quantity is in units, not lots: 2 * kContractSize here must appear as volume 2 in the
    // bridge's request below.
    const RequestResult placed = QCoro::waitFor(biz->api()->placeMarketOrder(
        MtMode::kLogin, {}, OrderSide::buy, symbol, {}, 2 * MtMode::kContractSize, 0, 0, 0, ExecInst{}, {},
        TicketType::na, TimeInForce::na));
    ASSERT_TRUE(placed.ok) << placed.message.toStdString();
    // The reply to the placement and the reports of the fill arrive separately, so the recorded
    // executions are read after this call shows up.
    ASSERT_TRUE(spinUntil([&] { return app.calls.contains(QStringLiteral("onTicket:1:0")); }))
        << app.calls.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(bridge->tradeRequests().size(), 1u);
    const Json &request = bridge->tradeRequests().front();
    EXPECT_EQ(request.value("Tok", ""), biz->api()->loginInfo().token.toStdString());
    const Json &info = request.at("RequestInfo");
    EXPECT_EQ(info.at("login"), 51001);
    // Comparing dumped text also pins the key order and number format: an extra field, or 2.0 for
    // 2, would fail.
    EXPECT_EQ(info.at("trade").dump(), R"({"volume":2,"type":66,"cmd":0,"symbol":"EURUSD"})");

    EXPECT_FALSE(app.logged(QStringLiteral("Reject"), true));
    const std::vector<ExecutionAllData> &executions = app.executions;
    // Kind 4 returns inside this branch; everything after it applies to kind 5.
    if (GetParam().serverKind == 4) {
        // One record of a market command: the trade, told to the application as a new order.
        ASSERT_EQ(executions.size(), 1u);
        ASSERT_TRUE(executions[0].order);
        EXPECT_EQ(executions[0].order->method, Method::NEW);
        EXPECT_EQ(executions[0].order->execType, ExecType::PendingNew);
        EXPECT_TRUE(app.mtHistories.empty());
        return;
    }
    // MetaTrader 5 places an order even at market, fills it at once, and reports the deal and
    // the position that the order opened, each in its own execution.
    ASSERT_EQ(executions.size(), 4u) << app.calls.join(QLatin1Char('\n')).toStdString();
    for (const ExecutionAllData &e : executions)
        EXPECT_EQ(e.login, MtMode::kLogin);
    ASSERT_TRUE(executions[0].order);
    const Order &placedOrder = *executions[0].order;
    EXPECT_EQ(executions[0].method, QStringLiteral("POST"));
    EXPECT_EQ(placedOrder.method, Method::NEW);
    EXPECT_EQ(placedOrder.type, OrderType::market);
    EXPECT_EQ(placedOrder.side, OrderSide::buy);
    EXPECT_EQ(placedOrder.tif, TimeInForce::GTC);
    EXPECT_DOUBLE_EQ(placedOrder.ordQty, 2 * MtMode::kContractSize);
    ASSERT_TRUE(executions[1].order);
    // The same order is added and then removed, since it fills at once and does not stay open.
    EXPECT_EQ(executions[1].method, QStringLiteral("DEL"));
    EXPECT_EQ(executions[1].order->method, Method::DEL);
    EXPECT_EQ(executions[1].order->clOrdId, placedOrder.clOrdId);
    EXPECT_FALSE(executions[2].order);
    EXPECT_FALSE(executions[3].order);
    ASSERT_EQ(app.mtHistories.size(), 1u);
    EXPECT_FALSE(app.mtHistories[0].second);
    ASSERT_EQ(app.mtHistories[0].first.deals.size(), 1u);
    const Ticket &deal = app.mtHistories[0].first.deals[0];
    EXPECT_EQ(deal.mtDealAction, MtDealAction::buy);
    EXPECT_EQ(deal.tktId, placedOrder.clOrdId); // a trade deal is filed under its position
    EXPECT_DOUBLE_EQ(deal.openQty, 2 * MtMode::kContractSize);
    // The position takes the order's ticket as its id.
    ASSERT_EQ(bridge->positions().size(), 1u);
    // Closes the chain of ids: the order's clOrdId, the deal's tktId and the position's key are
    // one number, compared as text.
    EXPECT_EQ(QString::number(bridge->positions().begin()->first), placedOrder.clOrdId);
    EXPECT_TRUE(bridge->pendingOrders().empty());
}

// The generator yields full names such as Bridges/MtRoundTrip.SignsInAndFillsAMarketOrder/Mt4, so
// each name must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bridges, MtRoundTrip,
                         ::testing::Values(BridgeCase{4, "Mt4"}, BridgeCase{5, "Mt5"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
