/*
 * Signs in to a simulated server and follows the dispatcher from the login steps to the ready
 * state, then through a redial, a stop, daily refreshes and a forced logout. The tests share no
 * session: each builds its own, and signIn must succeed before anything else is checked. Input
 * arrives as server pushes, dropped sockets or hand-made onWebsocketStatus reports; results are
 * read from the server's request records and from what session.app recorded. Replies arrive
 * asynchronously, so the tests spin until an effect shows, and waits in the dispatcher pass only
 * when the session clock is moved.
 */
#include "ravlen_mds/business/dispatch_sim_session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/symbol_dict.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace mds;
using testsupport::DispatchSimSession;
using testsupport::spinUntil;

namespace {

// Counts over the server's whole REST record, sign-in included, so callers take a baseline first
// and compare differences. Requests sent over the socket are not in it; session.received counts
// those.
int restRequestsOf(const DispatchSimSession &session, const char *mt)
{
    int count = 0;
    // The is_object test has to come first, since value() throws on JSON that is not an object. An
    // object without "MT" reads as an empty string and adds 0.
    for (const auto &record : session.server->restRequests())
        count += record.json.is_object() && record.json.value("MT", "") == mt;
    return count;
}

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

} // namespace

TEST(LoginSequence, RunsEveryStepToTheReadyState)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());

    const std::vector<LoginInitSequences> expected = {LoginInitSequences::LoginToREST,
                                                      LoginInitSequences::LoginToWebsocket,
                                                      LoginInitSequences::GetAccountInfo,
                                                      LoginInitSequences::GetSymbolInfo, LoginInitSequences::InitDone};
    // Compares the whole list, so a repeated, missing or reordered step fails as well.
    EXPECT_EQ(session.app.steps, expected);
    BasicBizHandler &dispatcher = session.dispatcher();
    EXPECT_EQ(dispatcher.status(), ConnectionStatus::loginDone);
    EXPECT_TRUE(dispatcher.accountReady());
    EXPECT_TRUE(dispatcher.initSeqDone());
    EXPECT_FALSE(dispatcher.symListNeeded());
    EXPECT_TRUE(dispatcher.acctInfoSettled());
    EXPECT_EQ(dispatcher.account(), DispatchSimSession::kLogin);
    EXPECT_TRUE(dispatcher.accounts.count(DispatchSimSession::kLogin));
    const int symbols = session.biz->symbolDict()->length();
    EXPECT_GT(symbols, 0);
    EXPECT_FALSE(dispatcher.symbolGroupDict().isEmpty());
    EXPECT_TRUE(dispatcher.symListRequestDate().isValid());
    EXPECT_TRUE(session.app.calls.contains(QStringLiteral("onAccountInfo:demo1001:1")));
    EXPECT_TRUE(session.app.calls.contains(QStringLiteral("onSymbolInfo:%1").arg(symbols)));
    EXPECT_TRUE(session.app.sawStatus(ConnectionStatus::loginInProgress));
    EXPECT_TRUE(session.app.sawStatus(ConnectionStatus::loginDone));
    EXPECT_EQ(session.received("Login"), 1);  // one socket login for the one dial

    // The login reply, the account and the symbol list were each acknowledged.
    session.server->setSilent(true);
    ASSERT_TRUE(session.sync());
    // A lower bound, so acknowledgements of other messages do not break the test.
    EXPECT_GE(session.acks(), 3);
}

TEST(LoginSequence, OneSocketLoginPerDial)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    // The symbol list may be requested over REST or over the socket, so both are added up; the sum
    // must be unchanged after the redial.
    const int symListRequests = restRequestsOf(session, "SymListReq") + session.received("SymListReq");

    // A repeated connected report for the same socket sends nothing.
    session.dispatcher().onWebsocketStatus(ConnectionStatus::connected, ConnectionStatus::connected,
                                           QStringLiteral("again"));
    ASSERT_TRUE(session.sync());
    EXPECT_EQ(session.received("Login"), 1);
    EXPECT_TRUE(session.app.logged(QStringLiteral("WebSkt login skipped: duplicate `connected` broadcast"), true));

    // A new dial logs in again; with the symbols held and no stale quotes it asks for the
    // order state instead of a new symbol list.
    session.app.calls.clear();
    session.server->dropAllSockets();
    // Each pass spins briefly, then moves the clock 500 ms, so the redial can come due without its
    // delay being written here. It gives up after 100 passes, 50 s of session time, which is why
    // the count is asserted afterwards.
    for (int i = 0; i < 100 && !spinUntil([&] { return session.received("Login") == 2; }, 30); ++i)
        session.clock.advance(500);
    ASSERT_EQ(session.received("Login"), 2);
    ASSERT_TRUE(spinUntil([&] { return session.app.calls.contains(QStringLiteral("requestOrderInfo")); }));
    EXPECT_EQ(restRequestsOf(session, "SymListReq") + session.received("SymListReq"), symListRequests);
    EXPECT_EQ(session.dispatcher().status(), ConnectionStatus::loginDone);
}

TEST(LoginSequence, StoppedServiceClosesANewConnection)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    session.dispatcher().setStopped(true);
    session.dispatcher().onWebsocketStatus(ConnectionStatus::disconnected, ConnectionStatus::connected,
                                           QStringLiteral("late dial"));
    // The sign-in's own socket login may have closed a socket before: look for this close.
    const auto closedAsStopped = [&] {
        const auto &records = session.server->closeRecords();
        return std::any_of(records.begin(), records.end(), [](const simserver::CloseRecord &r) {
            return r.code == 1000 && r.reason == QStringLiteral("Logout(shouldStopped)");
        });
    };
    ASSERT_TRUE(spinUntil(closedAsStopped));
    // Must be an assertion that ends the test: back() on an empty container is undefined.
    ASSERT_FALSE(session.app.statuses.empty());
    EXPECT_EQ(session.app.statuses.back().second, ConnectionStatus::disconnected);
    EXPECT_TRUE(session.app.calls.contains(QStringLiteral("onWebsocketLogout")));
}

TEST(LoginSequence, DailyRefreshRunsOncePerDay)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    // Baselines taken after the sign-in, whose own queries would otherwise be counted as the
    // refresh's.
    const int accountQueries = restRequestsOf(session, "GetAcctInfo");
    const int symbolQueries = restRequestsOf(session, "SymListReq");

    session.server->pushToAll(Json{{"MT", "DailyRefresh"}});
    session.server->pushToAll(Json{{"MT", "DailyRefresh"}});
    // The sign-in reached InitDone once already, so the second occurrence is the refresh's; the
    // next day's is the third.
    ASSERT_TRUE(session.waitForStep(LoginInitSequences::InitDone, 2));
    ASSERT_TRUE(spinUntil([&] { return session.app.count("onDailyRefresh") == 1; }));
    EXPECT_EQ(restRequestsOf(session, "GetAcctInfo") - accountQueries, 1);
    EXPECT_EQ(restRequestsOf(session, "SymListReq") - symbolQueries, 1);
    EXPECT_TRUE(session.dispatcher().initSeqDone());

    // Shortly after the next UTC midnight it runs again.
    const qint64 now = session.clock.nowMs();
    // Subtracting the remainder gives today's UTC midnight; a day and 30 s more lands at 00:00:30
    // tomorrow. With now = 100,000,000 the remainder is 13,600,000, the midnight 86,400,000 and
    // the new time 172,830,000.
    session.clock.setNow(now - now % kDayMs + kDayMs + 30000);
    session.server->pushToAll(Json{{"MT", "DailyRefresh"}});
    ASSERT_TRUE(session.waitForStep(LoginInitSequences::InitDone, 3));
    EXPECT_EQ(session.app.count("onDailyRefresh"), 2);
    EXPECT_EQ(restRequestsOf(session, "GetAcctInfo") - accountQueries, 2);
}

TEST(LoginSequence, DailyRefreshRetriesWhileTheServerIsNotReady)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    // Installed only after the sign-in, which needs a good account reply to succeed.
    session.server->setResponder(QStringLiteral("GetAcctInfo"), [](const Json &request) {
        return simserver::SimServer::reject(request, 106004, QStringLiteral("GetAcctInfo"), QStringLiteral("not ready"));
    });
    const int before = restRequestsOf(session, "GetAcctInfo");
    const auto queries = [&] { return restRequestsOf(session, "GetAcctInfo") - before; };

    session.server->pushToAll(Json{{"MT", "DailyRefresh"}});
    ASSERT_TRUE(spinUntil([&] { return session.dispatcher().dailyRefreshRetries() == 1; }));
    EXPECT_EQ(queries(), 1);
    EXPECT_TRUE(session.app.logged(QStringLiteral("DailyRefresh re-init rejected (code:106004); retry #1 in 5s.")));
    EXPECT_EQ(session.app.count("onServerDataNotReady:106004"), 1);

    // The retries wait 5, 10, 15 and 20 s.
    for (int retry = 1; retry <= 4; ++retry) {
        SCOPED_TRACE(retry);
        // Stops 1 ms short to show that the retry is not early. For retry 3 the clock moves 14,999
        // ms and the count stays at 3 (the first query and two retries); the last millisecond
        // makes it 4.
        session.clock.advance(5000 * retry - 1);
        testsupport::drainEvents();
        EXPECT_EQ(queries(), retry);
        session.clock.advance(1);
        ASSERT_TRUE(spinUntil([&] { return queries() == retry + 1; }));
        // Waits until the rejection is heard, not just the query sent. Moving the clock sooner
        // could use up time before the next retry's wait has begun.
        ASSERT_TRUE(spinUntil([&] { return session.app.count("onServerDataNotReady:106004") == retry + 1; }));
    }
    EXPECT_FALSE(session.dispatcher().dailyRefreshPending());
    EXPECT_TRUE(session.app.logged(QStringLiteral("DailyRefresh re-init gave up after 4 retries (code:106004)."), true));
    session.clock.advance(60000);
    testsupport::drainEvents();
    // The first query and four retries make 5; another minute on the clock adds none.
    EXPECT_EQ(queries(), 5);
}

TEST(LoginSequence, ForcedLogoutReachesTheApplicationOnce)
{
    DispatchSimSession session;
    ASSERT_TRUE(session.signIn());
    const int acks = session.acks();
    session.server->pushToAll(
        simserver::SimServer::reject(Json{{"MT", "GetTickets"}}, 14, QString(), QStringLiteral("user is deleted")));
    ASSERT_TRUE(spinUntil([&] { return session.app.count("forceLogout:14") == 1; }));
    // Waited for separately, because the acknowledgement may reach the server after the
    // application has heard of the logout.
    ASSERT_TRUE(spinUntil([&] { return session.acks() > acks; }));
}
