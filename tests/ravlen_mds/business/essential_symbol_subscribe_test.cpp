// Level-1 demand turned into batched subscribe and withdraw requests against the simulated server.
#include "subscriptions_sim_client.h"

#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/util/clock.h>

using namespace mds;
using subtest::SimClient;
using testsupport::drainEvents;
using testsupport::spinUntil;
using Type = EssentialSymbolType;

namespace {

struct Sent {
    int subType;
    QStringList codes;
    friend bool operator==(const Sent &, const Sent &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Sent &s)
    {
        return out << s.subType << ":" << s.codes.join(',').toStdString();
    }
};

class EssentialSubscribeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        ASSERT_TRUE(client.signIn());
        subscribe = std::make_unique<EssentialSymbolSubscribe>(client.api.get());
        subscribe->setRandom([] { return 0.5; });
    }
    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const Json &m : client.posted("QReq")) {
            Sent s{m["QReq"]["sub_type"].get<int>(), {}};
            for (const Json &code : m["QReq"]["sym"])
                s.codes << QString::fromStdString(code.get<std::string>());
            out.push_back(s);
        }
        return out;
    }
    void failWith(int code, const QString &hint = {})
    {
        client.server->setResponder("QReq", [code, hint](const Json &m) {
            return simserver::SimServer::reject(m, code, hint, QStringLiteral("refused"));
        });
    }
    bool settled(const QStringList &codes)
    {
        return spinUntil([&] {
            drainEvents();
            return std::none_of(codes.begin(), codes.end(), [&](const QString &c) { return subscribe->isInFlight(c); });
        });
    }

    ManualClock clock;
    SimClient client;
    std::unique_ptr<EssentialSymbolSubscribe> subscribe;
};

} // namespace

TEST_F(EssentialSubscribeTest, ADemandChangeGoesOutAsOneBatch)
{
    subscribe->setSymNames({"A", "B", "C"}, Type::market);
    ASSERT_TRUE(settled({"A", "B", "C"}));
    EXPECT_EQ(sent(), (std::vector<Sent>{{1, {"A", "B", "C"}}}));
    EXPECT_TRUE(client.app.has("D Successfully subscribed L1 for 3 symbols."));

    // The same set again sends nothing; a replaced code subscribes the new and withdraws the old.
    subscribe->setSymNames({"A", "B", "C"}, Type::market);
    subscribe->addSymName("C", Type::chart);
    subscribe->setSymNames({"A", "C", "D"}, Type::market);
    ASSERT_TRUE(settled({"B", "D"}));
    EXPECT_EQ(sent(), (std::vector<Sent>{{1, {"A", "B", "C"}}, {1, {"D"}}, {2, {"B"}}}));
    EXPECT_TRUE(client.app.has("D Successfully subscribed L1 for D."));

    // Removing C from the market leaves the chart holding it: nothing goes out.
    subscribe->setSymNames({"A", "D"}, Type::market);
    drainEvents();
    EXPECT_EQ(sent().size(), 3u);
}

TEST_F(EssentialSubscribeTest, RequestsOfOneCodeGoOutInOrder)
{
    // The answer is held back, so a withdrawal that did not wait for it would come in first.
    client.server->setReplyDelayMs(150);
    subscribe->setSymNames({"A", "B"}, Type::market);
    subscribe->setSymNames({}, Type::market);  // the withdrawal waits for the subscription
    ASSERT_TRUE(spinUntil([&] { return sent().size() == 2; }));
    // The withdrawal came in only after the subscription's answer had gone out.
    ASSERT_EQ(client.server->restRequests().size(), 2u);
    EXPECT_EQ(client.server->restRequests()[0].answersBefore, 0);
    EXPECT_EQ(client.server->restRequests()[1].answersBefore, 1);
    // Both became ready in one turn, so they travel together.
    EXPECT_EQ(sent(), (std::vector<Sent>{{1, {"A", "B"}}, {2, {"A", "B"}}}));
}

TEST_F(EssentialSubscribeTest, WorkThatNoLongerMatchesTheDemandIsSkipped)
{
    client.server->setReplyDelayMs(100);
    subscribe->addSymName("A", Type::market);     // in flight
    subscribe->removeSymName("A", Type::market);  // waits; A is essential again by its turn
    subscribe->addSymName("A", Type::market);     // waits for the withdrawal
    ASSERT_TRUE(spinUntil([&] { return sent().size() == 2; }));
    ASSERT_TRUE(settled({"A"}));
    EXPECT_EQ(sent(), (std::vector<Sent>{{1, {"A"}}, {1, {"A"}}}));
}

TEST_F(EssentialSubscribeTest, RetryableFailuresBackOffAndRetry)
{
    failWith(9);  // a time-out on the server's side
    subscribe->setSymNames({"A", "B"}, Type::market);
    ASSERT_TRUE(settled({"A", "B"}));
    EXPECT_TRUE(client.app.has("E L1 retry #1 for A,B in 2000ms"));
    EXPECT_TRUE(client.app.has("E Failed to subscribe L1 for 2 symbols"));
    ASSERT_TRUE(subscribe->retryStateOf("A"));
    EXPECT_EQ(subscribe->retryStateOf("A")->nextAttemptMs, clock.nowMs() + 2000);
    EXPECT_EQ(subscribe->retryStateOf("B")->nextAttemptMs, clock.nowMs() + 2000);
    EXPECT_TRUE(subscribe->hasRetryTimer());

    clock.advance(1999);
    drainEvents();
    EXPECT_EQ(sent().size(), 1u);
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return sent().size() == 2; }));
    ASSERT_TRUE(settled({"A", "B"}));
    EXPECT_EQ(subscribe->retryStateOf("A")->attempts, 1);
    EXPECT_TRUE(client.app.has("E L1 retry #2 for A,B in 4000ms"));

    client.server->clearResponder("QReq");
    clock.advance(4000);
    ASSERT_TRUE(spinUntil([&] { return sent().size() == 3; }));
    ASSERT_TRUE(settled({"A", "B"}));
    EXPECT_FALSE(subscribe->retryStateOf("A"));
    EXPECT_FALSE(subscribe->hasRetryTimer());
}

TEST_F(EssentialSubscribeTest, PermanentAndDeferredFailuresAreNotRetried)
{
    failWith(5);
    subscribe->addSymName("A", Type::market);
    ASSERT_TRUE(settled({"A"}));
    EXPECT_TRUE(subscribe->isBlocked("A"));
    EXPECT_TRUE(client.app.has("E L1 subscription stopped for non-retryable failure: A"));
    EXPECT_FALSE(subscribe->hasRetryTimer());

    // A fresh load skips blocked codes; a socket login sends them again.
    client.server->clearResponder("QReq");
    subscribe->initSymNamesMap({{Type::market, {"A"}}});
    drainEvents();
    EXPECT_EQ(sent().size(), 1u);
    subscribe->subscribeL1WhileWSReconnect();
    ASSERT_TRUE(settled({"A"}));
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_FALSE(subscribe->isBlocked("A"));

    // The session is loading: the request is refused locally and waits for the next load.
    client.dispatcher.setStatus(ConnectionStatus::loginInProgress);
    subscribe->addSymName("B", Type::market);
    ASSERT_TRUE(settled({"B"}));
    EXPECT_TRUE(client.app.has("D L1 subscription deferred until session recovery: B"));
    EXPECT_FALSE(subscribe->retryStateOf("B"));
    EXPECT_FALSE(subscribe->isBlocked("B"));
}

TEST_F(EssentialSubscribeTest, ATokenChangeDiscardsTheReply)
{
    failWith(9);
    client.server->setReplyDelayMs(100);
    subscribe->addSymName("A", Type::market);
    ASSERT_TRUE(spinUntil([&] { return !client.server->restRequests().empty(); }));
    client.api->changeSessToken(client.api->loginInfo().token + "x");
    ASSERT_TRUE(settled({"A"}));
    EXPECT_FALSE(subscribe->retryStateOf("A"));
    EXPECT_FALSE(subscribe->hasRetryTimer());
    EXPECT_FALSE(client.app.has("E Failed to subscribe L1 for A"));
}
