#pragma once

#include "simserver/demo_market.h"
#include "simserver/market_depth.h"
#include "simserver/sim_server.h"
#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace mwsession {

// A round trip over the signed-in terminal's socket: what either side sent before it is in.
inline bool socketRoundTrip()
{
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    return biz && testsupport::socketRoundTrip(biz->comm());
}

// The terminal signed in through the sign-in page's own sequence to the simulated server's demo
// market over TLS (own server): the real service client and application handler, the back
// office, the demo market's level-2 stream. The market watch objects are made by each test.
// Everything is put back at the end.
class SignedInMarket : public ::testing::Test
{
protected:
    void start(int symbols = 40)
    {
        mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), {{"trading_h", "H:"}, {"trading_l", "L:"}});
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = symbols;
        options.depthStream = true;
        options.quoteIntervalMs = 50;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        market = server.market();
        depthStream = server.depthStream();
        TradeSymbolStorageV2Manager::instance().reset();
        TradeManager::instance().clear();
        TradeManager::instance().needUpload = false;
        signIn = std::make_unique<testsupport::HeadlessSignIn>();
        ASSERT_TRUE(signIn->signIn(testsupport::hostOf(server), login, password));
    }

    void TearDown() override
    {
        DesktopDepthSubscription::instance().clear();
        finishTest();
        if (lists)
            lists->clear();
        lists.reset();
        Session::instance().mainPageReady = false;
        // The list this sign-in parked must not pass for the next test's: its wait would end at once.
        Session::instance().setAllSymbolInfos(nullptr);
        Session::instance().loginDone = false;
        Session::instance().supportBarUpdate = false;
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo();
        AppConfigs::instance().serverKind = 0;
        symbolMap().clear();
        TradeManager::instance().clear();
        TradeManager::instance().needUpload = false;
        TradeSymbolStorageV2Manager::instance().reset();
        MessageTables::instance().reset();
        signIn.reset();
        testsupport::drainEvents();
        depthStream = nullptr;
        market = nullptr;
        server.reset();
    }

    // The symbol lists made as the main window makes them, then the kept server list replayed;
    // waits until every row is in symbolMap.
    void openLists()
    {
        // The list comes with the sign-in's start-up sequence and waits in the session until the
        // main window shows.
        ASSERT_TRUE(testsupport::spinUntil([] { return bool(Session::instance().allSymbolInfos()); }, 10000));
        Session::instance().mainPageReady = true;
        lists = std::make_unique<TradeListViewModel>([this](bool) { ++ready; });
        const auto kept = Session::instance().allSymbolInfos();
        ASSERT_TRUE(kept && !kept->empty());
        mds::businessEventBus().fire(*kept);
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

    const QString login = QStringLiteral("demo1001");
    const QString password = QStringLiteral("demo-pass-1001");
    testsupport::SimulatedServer server;
    simserver::DemoMarket *market = nullptr;
    simserver::MarketDepthStream *depthStream = nullptr;
    std::unique_ptr<testsupport::HeadlessSignIn> signIn;
    std::unique_ptr<TradeListViewModel> lists;
    int ready = 0;
};

} // namespace mwsession
