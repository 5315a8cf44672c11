// Level-2 subscriptions: counted per symbol, serialised per symbol, stale after a token change.
#include "subscriptions_sim_client.h"

#include <ravlen_mds/business/symbol.h>

using namespace mds;
using subtest::SimClient;
using testsupport::spinUntil;

namespace {

// The outcomes of both(), kept in argument order whichever request finishes first.
struct Pair {
    RequestResult first;
    RequestResult second;
};

// Both calls start before either is awaited.
QCoro::Task<Pair> both(QCoro::Task<RequestResult> first, QCoro::Task<RequestResult> second)
{
    // A QCoro task starts running when it is created, so both requests are under way by now and
    // awaiting them in turn merely collects the results.
    Pair out;
    out.first = co_await std::move(first);
    out.second = co_await std::move(second);
    co_return out;
}

class Level2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        symbol->index = 0;
        symbol->code = QStringLiteral("EUR/USD");
        client.mds.onSymbolList({symbol});
        // Sign-in ends by clearing the server's records, so subTypes() starts out empty. The reply
        // delay is set afterwards and does not slow the login.
        ASSERT_TRUE(client.signIn());
        client.server->setReplyDelayMs(100);  // keeps the first request pending while the next call comes
    }
    // Lists the sub_type of the QReq posts so far, where 1 subscribes and 2 unsubscribes, and
    // checks on the way that they are level-2 requests for this one symbol. The list is
    // cumulative, so a test expects {1} and later {1, 2}.
    std::vector<int> subTypes() const
    {
        std::vector<int> out;
        for (const Json &m : client.posted("QReq")) {
            EXPECT_EQ(m["QReq"]["quote_type"], 2);
            EXPECT_EQ(m["QReq"]["sym"], Json::array({"EUR/USD"}));
            out.push_back(m["QReq"]["sub_type"].get<int>());
        }
        return out;
    }
    // Runs the event loop until the request is finished, so successive calls do not overlap. Tests
    // that need overlap create the tasks themselves and pass them to both().
    RequestResult call(bool unsubscribe) { return QCoro::waitFor(client.api->subscribeMarketData(symbol, unsubscribe)); }

    SymbolPtr symbol = std::make_shared<Symbol>();
    SimClient client;
};

} // namespace

TEST_F(Level2Test, ConcurrentSubscribesShareOneRequest)
{
    // Whichever call comes second finds the first still pending and joins it: one post goes out
    // and both callers get the same reply, but the count rises to 2.
    const Pair results = QCoro::waitFor(
        both(client.api->subscribeMarketData(symbol), client.api->subscribeMarketData(symbol)));
    EXPECT_TRUE(results.first.ok);
    EXPECT_EQ(results.first.message, results.second.message);
    EXPECT_EQ(results.first.reply, results.second.reply);
    EXPECT_EQ(subTypes(), std::vector<int>{1});
    EXPECT_EQ(client.mds.subscriptionCnt(*symbol, MarketDataType::L2), 2);

    // Already subscribed: nothing more goes out.
    const RequestResult again = call(false);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.message, QStringLiteral("L2 for %1 is already subscribed").arg(symbol->fullName()));
    EXPECT_EQ(subTypes(), std::vector<int>{1});
}

TEST_F(Level2Test, AnUnsubscribeRightAfterASubscribeWaitsForIt)
{
    // Separate statements fix the order. As arguments of one call the two tasks could be created
    // in either order, and the unsubscribe might come first.
    auto subscribe = client.api->subscribeMarketData(symbol);
    auto unsubscribe = client.api->subscribeMarketData(symbol, true);
    const Pair results = QCoro::waitFor(both(std::move(subscribe), std::move(unsubscribe)));
    EXPECT_TRUE(results.first.ok);
    EXPECT_TRUE(results.second.ok);
    EXPECT_EQ(subTypes(), (std::vector<int>{1, 2}));
}

TEST_F(Level2Test, OnlyTheLastUnsubscribeReachesTheServer)
{
    // Two subscribes bring the count to 2 with one post. The first unsubscribe lowers it to 1 and
    // is answered locally; the second reaches 0 and posts sub_type 2.
    call(false);
    call(false);
    const RequestResult still = call(true);
    EXPECT_TRUE(still.ok);
    EXPECT_EQ(still.message, "There are still 1 subscriptions for L2");
    EXPECT_EQ(subTypes(), std::vector<int>{1});
    EXPECT_TRUE(call(true).ok);
    EXPECT_EQ(subTypes(), (std::vector<int>{1, 2}));
}

TEST_F(Level2Test, ANewTokenOrAClearedCountMakesTheStateStale)
{
    call(false);
    EXPECT_EQ(subTypes(), std::vector<int>{1});

    // A fresh session token: the old state said subscribed, the new session has not.
    const RequestResult login = QCoro::waitFor(client.api->login("demo-pass-1001", "demo1001"));
    ASSERT_TRUE(login.ok);
    client.api->changeSessToken(QString::fromStdString(login.reply.value("Tok", std::string())));
    EXPECT_TRUE(call(false).ok);
    // The second 1 shows that the subscribe was posted again instead of being answered as already
    // subscribed.
    EXPECT_EQ(subTypes(), (std::vector<int>{1, 1}));

    // The market data service clearing the symbol's level-2 count renews its generation.
    client.mds.clearSubscriptionCntL2(*symbol);
    EXPECT_TRUE(call(false).ok);
    EXPECT_EQ(subTypes(), (std::vector<int>{1, 1, 1}));
}

TEST_F(Level2Test, ATokenChangeWhilePendingLeavesTheStateUnsubscribed)
{
    auto pending = client.api->subscribeMarketData(symbol);
    // The token must change after the server has the request but before its delayed reply returns,
    // so this waits for the recorded post first.
    ASSERT_TRUE(spinUntil([&] { return !client.server->restRequests().empty(); }));
    client.api->changeSessToken(client.api->loginInfo().token + "x");
    const RequestResult result = QCoro::waitFor(std::move(pending));
    // The reply belongs to a state that has since been replaced, so the caller gets a failure
    // whatever the server answered.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "L2 subscription state changed while the request was pending.");
}
