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

struct BridgeCase {
    int serverKind;
    const char *name;
};

class MtRoundTrip : public ::testing::TestWithParam<BridgeCase>
{
protected:
    void SetUp() override
    {
        TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
        clock.install();
        testsupport::SimServerOptions options;
        options.serverKind = GetParam().serverKind;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        bridge = server.bridge();
        biz = std::make_unique<RavlenClientBiz>(
            &app, ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<NetworkHttpRequester>(), false,
            GetParam().serverKind, 0, nullptr, QStringLiteral("localhost:%1").arg(server->port()), MtMode::kLogin,
            [](int) -> std::unique_ptr<AccountPools> { return nullptr; });
    }
    void TearDown() override
    {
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

    const RequestResult placed = QCoro::waitFor(biz->api()->placeMarketOrder(
        MtMode::kLogin, {}, OrderSide::buy, symbol, {}, 2 * MtMode::kContractSize, 0, 0, 0, ExecInst{}, {},
        TicketType::na, TimeInForce::na));
    ASSERT_TRUE(placed.ok) << placed.message.toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.count(QStringLiteral("onExecutionData")) > 0; }))
        << app.calls.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(bridge->tradeRequests().size(), 1u);
    const Json &request = bridge->tradeRequests().front();
    EXPECT_EQ(request.value("Tok", ""), biz->api()->loginInfo().token.toStdString());
    const Json &info = request.at("RequestInfo");
    EXPECT_EQ(info.at("login"), 51001);
    EXPECT_EQ(info.at("trade").dump(), R"({"volume":2,"type":66,"cmd":0,"symbol":"EURUSD"})");

    EXPECT_EQ(app.count(QStringLiteral("onExecutionData")), 1);
    EXPECT_TRUE(app.calls.contains(QStringLiteral("onTicket:1:0"))) << app.calls.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(app.logged(QStringLiteral("Reject"), true));
}

INSTANTIATE_TEST_SUITE_P(Bridges, MtRoundTrip,
                         ::testing::Values(BridgeCase{4, "Mt4"}, BridgeCase{5, "Mt5"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
