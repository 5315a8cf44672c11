#pragma once

#include "simserver/demo_market.h"
#include "simserver/market_depth.h"
#include "simserver/sim_server.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace mwsession {

// A round trip over the signed-in terminal's socket: what either side sent before it is in.
inline bool socketRoundTrip()
{
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    return biz && testsupport::socketRoundTrip(biz->comm());
}

// The terminal signed in through its sign-in form to the simulated server's demo market over
// TLS (own server): the real service client and application handler, the back office, the demo
// market's level-2 stream, and the main window's market watch. The sign-out through the title
// bar puts everything back.
class SignedInMarket : public ::testing::Test
{
protected:
    // beforeSignIn runs once the server is up and before the form is sent: what the server must
    // answer the main window's first requests with.
    void start(int symbols = 40, const std::function<void()> &beforeSignIn = {})
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = symbols;
        options.depthStream = true;
        options.quoteIntervalMs = 50;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        market = server.market();
        depthStream = server.depthStream();
        ASSERT_TRUE(terminal.openSignInPage());
        if (beforeSignIn)
            beforeSignIn();
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password))
            << "the main window did not open after the sign-in: "
            << terminal.signInToasts().join(QLatin1Char('|')).toStdString();
        // The account the server knows the sign-in by, as it keeps its lists and streams.
        account = Session::instance().userInfo().account;
    }

    void TearDown() override
    {
        finishTest();
        lists = nullptr;
        vm = nullptr;
        mds::Clock::setInstance(nullptr);
        EXPECT_TRUE(terminal.signOut());
        testsupport::drainEvents();
        depthStream = nullptr;
        market = nullptr;
        server.reset();
    }

    // The main window's market watch once its symbol lists hold every row of the server's list.
    void openLists()
    {
        vm = terminal.marketWatchViewModel();
        ASSERT_TRUE(vm) << "the main window shows no market watch";
        ASSERT_TRUE(testsupport::spinUntil([this] { return bool(vm->tradeListViewModel); }, 10000));
        lists = vm->tradeListViewModel.get();
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return symbolMap().size() == int(market->symbols().size()) && lists->isLoadedFromServer; }, 10000));
    }

    // start() with its defaults, then openLists(); stops at the first fatal failure.
    void startWithLists()
    {
        start();
        if (!HasFatalFailure())
            openLists();
    }

    // The test's own objects go before the sign-out.
    virtual void finishTest() {}

    // Requests "QReq" of quote_type 2 as the server saw them: (symbol, subscribe?).
    std::vector<std::pair<QString, bool>> level2Requests() const
    {
        std::vector<std::pair<QString, bool>> out;
        std::vector<Json> requests = server->receivedOfType(QStringLiteral("QReq"));
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "QReq")
                requests.push_back(record.json);
        for (const Json &message : requests) {
            const Json request = message.value("QReq", Json::object());
            if (request.value("quote_type", 0) != 2)
                continue;
            for (const Json &sym : request.value("sym", Json::array()))
                out.emplace_back(QString::fromStdString(sym.get<std::string>()), request.value("sub_type", 0) == 1);
        }
        return out;
    }
    int requestsOfType(const QString &mt) const
    {
        int count = int(server->receivedOfType(mt).size());
        for (const simserver::RestRecord &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", "") == mt.toStdString() ? 1 : 0;
        return count;
    }
    // Moves the test clock in steps, letting the socket answer between them.
    void advance(mds::ManualClock &clock, qint64 ms, qint64 step = 1000)
    {
        while (ms > 0) {
            const qint64 now = std::min(ms, step);
            clock.advance(now);
            ms -= now;
            testsupport::drainEvents();
        }
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    const QString login = QStringLiteral("demo1001");
    const QString password = QStringLiteral("demo-pass-1001");
    QString account;
    testsupport::SimulatedServer server;
    simserver::DemoMarket *market = nullptr;
    simserver::MarketDepthStream *depthStream = nullptr;
    // The main window's market watch view model and its symbol lists (openLists).
    TradeViewModelDesktop *vm = nullptr;
    TradeListViewModel *lists = nullptr;
};

} // namespace mwsession
