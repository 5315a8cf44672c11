// Reference-counted live-bar subscriptions against the simulated server.
#include "subscriptions_sim_client.h"

#include "support/http_barrier.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>

using namespace mds;
using subtest::SimClient;
using testsupport::spinUntil;

namespace {

// Signs in one simulated client and puts a fresh ChartBarSubscribe on its API for each test. The
// object's callbacks refer to the fixture's members, so it is declared after the client and is
// destroyed before it.
class ChartBarSubscribeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.signIn());
        // The first callback is the gate: it reads the dispatcher's status at the time of asking,
        // so a test opens or closes it with setStatus. The second one notes each symbol whose last
        // hold is gone.
        subscribe = std::make_unique<ChartBarSubscribe>(
            client.api.get(), [this] { return client.dispatcher.status() == ConnectionStatus::loginDone; },
            [this](const QString &symbol) { released << symbol; });
        // With the switch off, holds are confirmed without a request and sent() would stay empty.
        subscribe->setSendEnabled(true);
    }
    // Lists the requests as the server received them, in order: true for subscribe, false for
    // unsubscribe. Refused requests count too. Tests may use no symbol but EUR/USD, since each
    // message is checked for it.
    std::vector<bool> sent() const
    {
        std::vector<bool> out;
        for (const Json &m : client.posted("SubscribeChartBarUpdate")) {
            EXPECT_EQ(m.value("symbol", std::string()), "EUR/USD");
            out.push_back(m.value("subscribe", false));
        }
        return out;
    }
    // Lets queued drains run and every request they made be answered and its answer taken in.
    void settle() { ASSERT_TRUE(replies.settle()) << "a request is still open"; }

    testsupport::HttpReplies replies;  // before the client, so that it sees every request
    SimClient client;
    std::unique_ptr<ChartBarSubscribe> subscribe;
    QStringList released;
};

} // namespace

TEST_F(ChartBarSubscribeTest, FirstHoldSubscribesAndLastReleaseUnsubscribes)
{
    // Symbols are trimmed, so this and the next call are two holds on one symbol, while the blank
    // one adds nothing to it.
    subscribe->acquire(QStringLiteral(" EUR/USD "));
    subscribe->acquire(QStringLiteral("EUR/USD"));
    subscribe->acquire(QStringLiteral("   "));
    EXPECT_EQ(subscribe->holdersFor("EUR/USD"), 2);
    ASSERT_TRUE(spinUntil([&] { return subscribe->isSubscribed("EUR/USD"); }));
    EXPECT_EQ(sent(), std::vector<bool>{true});

    // Two holders become one, which must send nothing; settling first gives a wrong unsubscribe
    // time to show up.
    subscribe->release(QStringLiteral("EUR/USD"));
    settle();
    EXPECT_EQ(sent(), std::vector<bool>{true});
    EXPECT_TRUE(released.isEmpty());

    subscribe->release(QStringLiteral("EUR/USD"));
    ASSERT_TRUE(spinUntil([&] { return !subscribe->isSubscribed("EUR/USD"); }));
    EXPECT_EQ(sent(), (std::vector<bool>{true, false}));
    EXPECT_EQ(released, QStringList{"EUR/USD"});
    EXPECT_EQ(subscribe->holdersFor("EUR/USD"), 0);
}

TEST_F(ChartBarSubscribeTest, AcquireAndReleaseInOneTurnSendNothing)
{
    // Both calls happen before the event loop runs, so the queued drain finds no holder and
    // nothing to undo. The release callback still fires.
    subscribe->acquire(QStringLiteral("EUR/USD"));
    subscribe->release(QStringLiteral("EUR/USD"));
    settle();
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(released, QStringList{"EUR/USD"});

    // A release answered by a new hold in the same turn sends no unsubscribe and keeps the cached bars.
    subscribe->acquire(QStringLiteral("EUR/USD"));
    ASSERT_TRUE(spinUntil([&] { return subscribe->isSubscribed("EUR/USD"); }));
    subscribe->release(QStringLiteral("EUR/USD"));
    subscribe->acquire(QStringLiteral("EUR/USD"));
    settle();
    // The number of requests is left open here; what matters is that none of them is an
    // unsubscribe.
    for (const bool on : sent())
        EXPECT_TRUE(on);
    // The single entry comes from the first half of the test; releasing and holding again in one
    // turn added none.
    EXPECT_EQ(released.size(), 1);
    EXPECT_TRUE(subscribe->isSubscribed("EUR/USD"));
}

TEST_F(ChartBarSubscribeTest, ReleaseDuringTheSubscribeUnsubscribesAfterIt)
{
    subscribe->acquire(QStringLiteral("EUR/USD"));
    ASSERT_TRUE(spinUntil([&] { return !client.server->restRequests().empty(); }));
    subscribe->release(QStringLiteral("EUR/USD"));
    // The release is not lost while the subscribe is under way: its unsubscribe follows as the
    // second request, so the server ends without a subscription.
    ASSERT_TRUE(spinUntil([&] { return sent().size() == 2; }));
    EXPECT_EQ(sent(), (std::vector<bool>{true, false}));
    ASSERT_TRUE(spinUntil([&] { return !subscribe->isSubscribed("EUR/USD"); }));
}

TEST_F(ChartBarSubscribeTest, WaitsForTheGateAndRetriesFailuresAtEachCheck)
{
    client.dispatcher.setStatus(ConnectionStatus::loginInProgress);
    subscribe->acquire(QStringLiteral("EUR/USD"));
    settle();
    EXPECT_TRUE(sent().empty());

    client.server->setResponder("SubscribeChartBarUpdate",
                                [](const Json &m) { return simserver::SimServer::reject(m, 5, {}, "no bars"); });
    client.dispatcher.setStatus(ConnectionStatus::loginDone);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The first pass sends what the closed gate held back, and each later pass makes one more
        // try, so after pass 3 there are 3 requests and 3 failures.
        subscribe->check();
        ASSERT_TRUE(spinUntil([&] { return subscribe->failuresFor("EUR/USD") == attempt; })) << attempt;
        settle();
        EXPECT_EQ(sent().size(), size_t(attempt));  // no tight retry loop
    }
    EXPECT_TRUE(client.app.has("E Failed to subscribe live bars for EUR/USD at 1 minute(s), attempt 3."));

    client.server->clearResponder("SubscribeChartBarUpdate");
    subscribe->check();
    ASSERT_TRUE(spinUntil([&] { return subscribe->isSubscribed("EUR/USD"); }));
    // A success clears the failure count.
    EXPECT_EQ(subscribe->failuresFor("EUR/USD"), 0);
}

TEST_F(ChartBarSubscribeTest, ReplyAfterASocketLoginIsIgnored)
{
    subscribe->acquire(QStringLiteral("EUR/USD"));
    ASSERT_TRUE(spinUntil([&] { return !client.server->restRequests().empty(); }));
    // The login happens while the subscribe is still open, so its reply belongs to the former
    // socket session and must not confirm the hold. The hold itself survives, and the next check
    // sends the request again.
    subscribe->onWsReconnected();
    settle();
    EXPECT_FALSE(subscribe->isSubscribed("EUR/USD"));  // the old reply confirmed nothing
    subscribe->check();
    ASSERT_TRUE(spinUntil([&] { return subscribe->isSubscribed("EUR/USD"); }));
    EXPECT_EQ(sent(), (std::vector<bool>{true, true}));

    // Drops holders and confirmed state at once, without waiting for the server.
    subscribe->clear();
    EXPECT_EQ(subscribe->holdersFor("EUR/USD"), 0);
    EXPECT_FALSE(subscribe->isSubscribed("EUR/USD"));
}

TEST_F(ChartBarSubscribeTest, WithTheSwitchOffHoldsAreConfirmedLocally)
{
    subscribe->setSendEnabled(false);
    subscribe->acquire(QStringLiteral("EUR/USD"));
    settle();
    EXPECT_TRUE(subscribe->isSubscribed("EUR/USD"));
    EXPECT_TRUE(sent().empty());
}
