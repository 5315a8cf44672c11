/*
 * Drives quotes through the real client stack against a simulated server and checks where they
 * come out. A session object starts the server, builds the client on a hand-moved clock and signs
 * in over REST before opening the socket. A test then pushes a quote from the server and watches
 * two outlets: the raw stage of the handler given to the client, and the business event bus that
 * feeds the display. signIn() has to succeed before a test reads symbols or pushes quotes, since
 * it waits for the login sequence to end.
 */
#include "simserver/sim_server.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include <bridge/business_msg_handler.h>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/util.h>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <QUrl>

using testsupport::spinUntil;

namespace {

// The demo account of the simulated server signed in through the real facade, with the real
// pools and the application's handler at the top, on a test clock.
struct QuoteRoadSession
{
    QuoteRoadSession()
    {
        // The extra CA is registered before the client is built, so it is already in place when
        // the first TLS connection is made.
        mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
        clock.install();
        server = testsupport::startSimServer();
        listening = bool(server);
        // Without a listening server biz stays null; signIn() tests the same flag first and so
        // never touches it.
        if (!listening)
            return;
        biz = std::make_unique<mds::RavlenClientBiz>(
            &app, mds::ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<mds::NetworkHttpRequester>(),
            false, 0, 0, nullptr, QStringLiteral("localhost:%1").arg(server->port()), QStringLiteral("demo1001"),
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
    }
    ~QuoteRoadSession()
    {
        // The client goes first, while the server it is connected to still exists.
        biz.reset();
        server.reset();
    }

    ::testing::AssertionResult signIn()
    {
        if (!listening)
            return ::testing::AssertionFailure() << "the simulated server does not listen";
        // Straight over REST: a refused compact login would close its socket on the test clock.
        biz->comm()->socketLoginRefusals().insert(QUrl(biz->comm()->webSocketUrl()).authority());
        // waitFor() runs an event loop until the coroutine ends, which lets a plain test function
        // call the asynchronous API.
        const mds::RequestResult login = QCoro::waitFor(biz->api()->login(QStringLiteral("demo-pass-1001"),
                                                                          QStringLiteral("demo1001")));
        if (!login.ok)
            return ::testing::AssertionFailure() << "login: " << login.message.toStdString();
        const mds::RequestResult opened = QCoro::waitFor(biz->api()->loginSuccessAndInitWS(login));
        if (!opened.ok)
            return ::testing::AssertionFailure() << "socket: " << opened.message.toStdString();
        if (!spinUntil([this] { return biz->basicBiz()->initSeqDone(); }))
            return ::testing::AssertionFailure() << "the login sequence did not finish";
        return ::testing::AssertionSuccess();
    }

    // Builds a "Q" message stamped with the test clock, so its age is measured on the same time
    // line as the freshness tracker. A bid of 1.25 gives an ask of 1.2502.
    Json quote(const QString &code, double bid) const
    {
        return Json{{"MT", "Q"},
                    {"Q",
                     {{"s", code.toStdString()},
                      {"b", bid},
                      {"a", bid + 0.0002},
                      {"t", mds::Util::formatTime(clock.nowUtc(), true).toStdString()}}}};
    }

    // The application's handler, with the dispatcher's raw stage heard too.
    struct App final : BusinessMsgHandler
    {
        void onRawMarketData(const mds::MarketData &quote) override { rawBids.push_back(quote.bids.at(0).price); }
        std::vector<double> rawBids;
    };

    // The clock and the handler are declared before biz and therefore outlive it; biz holds a
    // pointer to app.
    mds::ManualClock clock;
    App app;
    testsupport::SimulatedServer server;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    bool listening = false;
};

// Every MarketData a bus delivers.
struct Heard
{
    // The callback captures this, so a Heard must stay where it was built. sub is declared after
    // bids and is destroyed before the vector its callback fills.
    explicit Heard(mds::EventBus &bus)
        : sub(bus.subscribe<mds::MarketData>(nullptr, [this](const mds::MarketData &q) { bids.push_back(q.bids.at(0).price); }))
    {
    }
    std::vector<double> bids;
    mds::EventBus::Subscription sub;
};

} // namespace

TEST(QuoteRoadE2E, PushedQuotesReachTheFreshnessTrackerAndTheDisplayAndAreAcknowledged)
{
    QuoteRoadSession session;
    ASSERT_TRUE(session.signIn());
    mds::QuoteFreshnessTracker freshness(&session.clock, [] { return true; });
    session.biz->basicBiz()->setQuoteFreshness(&freshness);
    const mds::SymbolPtr symbol = session.biz->symbolDict()->allSymbols().at(0);
    Heard displayed(mds::businessEventBus());
    const auto acks = [&] { return session.server->receivedOfType(QStringLiteral("Ack")).size(); };
    // Signing in may already have caused acknowledgements, so only growth over this count proves
    // anything.
    const size_t acksBefore = acks();

    session.server->pushToAll(session.quote(symbol->code, 1.25));
    ASSERT_TRUE(spinUntil([&] { return !displayed.bids.empty(); }));
    // Comparing whole vectors also catches a quote that is delivered twice.
    EXPECT_EQ(session.app.rawBids, std::vector<double>({1.25}));
    EXPECT_EQ(displayed.bids, std::vector<double>({1.25}));
    EXPECT_EQ(freshness.trackedCount(), 1);
    EXPECT_FALSE(freshness.isPossiblyStale(symbol->code));
    EXPECT_DOUBLE_EQ(symbol->bid, 1.25);
    EXPECT_TRUE(spinUntil([&] { return acks() > acksBefore; }));
}

TEST(QuoteRoadE2E, CoalescedDisplayStillHearsEveryRawQuote)
{
    QuoteRoadSession session;
    ASSERT_TRUE(session.signIn());
    session.biz->basicBiz()->configureQuoteDisplay(true);
    const mds::SymbolPtr symbol = session.biz->symbolDict()->allSymbols().at(0);
    Heard displayed(mds::businessEventBus());

    for (const double bid : {1.1, 1.2, 1.3})
        session.server->pushToAll(session.quote(symbol->code, bid));
    ASSERT_TRUE(spinUntil([&] { return session.app.rawBids.size() == 3; }));
    // All three raw quotes have arrived by now, yet the display got only the first: 1.1 went
    // through at once and opened the window.
    EXPECT_EQ(displayed.bids, std::vector<double>({1.1})) << "later quotes wait for the window to end";

    // Moving the clock past the window releases one held quote, the newest: 1.3 is shown and 1.2
    // is dropped, giving two displayed bids for three raw ones.
    session.clock.advance(30);
    ASSERT_TRUE(spinUntil([&] { return displayed.bids.size() == 2; }));
    EXPECT_EQ(displayed.bids, std::vector<double>({1.1, 1.3}));
}
