/*
 * Checks when the symbol list is asked for again after the server's midnight: at the trigger time,
 * at once when the date has already turned, after growing pauses on refusal, and not for an
 * account that was switched away. Two plain tests cover the date and pause arithmetic. The others
 * put the manual clock and the server offset in place, start the refresh timer, and compare the
 * requests the simulated server received with a count taken beforehand. Timers follow the manual
 * clock while answers travel in real time, so a test waits for the answer before it moves the
 * clock on.
 */
#include "e2e/market_watch_session.h"

#include "support/http_barrier.h"

using testsupport::spinUntil;

namespace {

// The trailing Z makes Qt read the text as UTC; without it the result would depend on the time
// zone of the machine.
qint64 at(const char *isoUtc)
{
    return QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate).toMSecsSinceEpoch();
}

// The symbol-list refresh after the server's midnight, timers on the test clock, against the
// simulated server.
class DailyRefreshE2E : public mwsession::SignedInMarket
{
protected:
    void SetUp() override
    {
        start(12);
        if (HasFatalFailure())
            return;
        openLists();
        if (HasFatalFailure())
            return;
        // Installed only after the lists are open, so signing in and opening them do not depend on
        // a clock that moves only when told to.
        clock.install();
        testsupport::drainEvents();
    }

    DailyBarRefresh &refresh() { return *lists->dailyBarRefresh; }
    mds::BasicBizHandler &handler() { return *testsupport::Terminal::serviceClient()->basicBiz(); }
    // Places the test clock at now with the server offsetMinutes ahead of UTC, the last
    // symbol-list request made on the server's current date.
    void placeAt(qint64 now, int offsetMinutes)
    {
        clock.setNow(now);
        handler().serverInfo.offsetMinutes = offsetMinutes;
        // Comes last because the recorded date depends on the clock and offset set above. A test
        // that then moves the clock past midnight leaves this date behind, which is what makes the
        // timer start ask at once.
        handler().recordSymbolListRequest();
    }
    int listRequests() const { return requestsOfType(QStringLiteral("SymListReq")); }
    // Call it after SetUp, which needs real lists. The refusal stays in force for every later list
    // request of the test.
    void refuseLists()
    {
        server->setResponder(QStringLiteral("SymListReq"), [](const Json &message) {
            return std::optional<Json>(simserver::SimServer::reject(message, 30, {}, QStringLiteral("busy")));
        });
    }

    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
};

} // namespace

TEST(DailyBarRefreshTimes, NextTriggerIsTwoSecondsAfterTheServersMidnight)
{
    struct Case {
        const char *now;
        int offsetMinutes;
        const char *trigger;
    };
    const Case cases[] = {
        {"2026-12-15T10:00:00Z", 120, "2026-12-15T22:00:02Z"},
        {"2026-12-15T22:30:00Z", 120, "2026-12-16T22:00:02Z"},  // the server's day has already turned
        {"2026-12-15T03:00:00Z", -300, "2026-12-15T05:00:02Z"},  // still the 14th at the server
        {"2026-12-15T06:00:00Z", -300, "2026-12-16T05:00:02Z"},
        {"2026-12-15T16:00:00Z", 540, "2026-12-16T15:00:02Z"},
        {"2026-12-15T23:59:59Z", 0, "2026-12-16T00:00:02Z"},
    };
    for (const Case &c : cases) {
        // The date is taken at the server, not in UTC: 22:30Z with +120 minutes is 00:30 on the
        // 16th there, so the next midnight is the 17th at 00:00, or 22:00Z on the 16th.
        const QDateTime date = DailyBarRefresh::serverDate(at(c.now), c.offsetMinutes);
        EXPECT_EQ(DailyBarRefresh::nextTrigger(date, c.offsetMinutes).toMSecsSinceEpoch(), at(c.trigger))
            << c.now << " " << c.offsetMinutes;
    }
}

TEST(DailyBarRefreshTimes, RetryPausesGrowToThirtySeconds)
{
    const qint64 expected[] = {2, 2, 4, 8, 16, 30, 30, 30, 30};
    for (int retries = 0; retries < 9; ++retries)
        EXPECT_EQ(DailyBarRefresh::retryDelaySeconds(retries), expected[retries]) << retries;
    // Counts near 31 and 63 are where a doubling done by bit shift would overflow; the pause must
    // still be 30.
    for (int retries : {31, 32, 63, 64, 1000})
        EXPECT_EQ(DailyBarRefresh::retryDelaySeconds(retries), 30) << retries;
}

TEST_F(DailyRefreshE2E, FiresAtTheServersNextMidnightForPositiveAndNegativeOffsets)
{
    if (HasFatalFailure())
        return;
    struct Case {
        const char *now;
        int offsetMinutes;
        qint64 delayMs;
    };
    // 10:00Z is noon at +120 minutes, 12 hours before midnight; 03:00Z is 22:00 at -300, 2 hours
    // before it.
    for (const Case &c : {Case{"2026-12-15T10:00:00Z", 120, 12 * 3600000 + 2000},
                          Case{"2026-12-15T03:00:00Z", -300, 2 * 3600000 + 2000}}) {
        // The second round sets the clock back while the first round's timer is still armed, so
        // the interval checked below also shows that a new start replaces it.
        placeAt(at(c.now), c.offsetMinutes);
        refresh()._startDailyBarRefreshTimer();
        ASSERT_TRUE(refresh().timerPending()) << c.now;
        EXPECT_EQ(refresh().timerIntervalMs(), c.delayMs) << c.now;
        const int before = listRequests();
        clock.advance(c.delayMs - 1);
        EXPECT_EQ(listRequests(), before) << c.now;
        clock.advance(1);
        ASSERT_TRUE(spinUntil([&] { return listRequests() == before + 1; })) << c.now;
        // The answer comes as a new symbol list and the next midnight is armed.
        ASSERT_TRUE(spinUntil([&] { return !refresh().isDailyRefreshInFlight && refresh().timerPending(); })) << c.now;
        // The clock has stood still since the trigger, so exactly one day is left.
        EXPECT_EQ(refresh().timerIntervalMs(), 24 * 3600000) << c.now;
    }
}

TEST_F(DailyRefreshE2E, ACrossedDateAsksAtOnceAndSchedulesOnlyWhenTheAnswerIsIn)
{
    if (HasFatalFailure())
        return;
    placeAt(at("2026-12-15T23:00:00Z"), 0);
    clock.setNow(at("2026-12-16T00:10:00Z"));  // the date turned without a request
    // Holds the answer back in real time, so the state with a request out and no timer armed can
    // be seen.
    server->setReplyDelayMs(300);
    const int before = listRequests();
    refresh()._startDailyBarRefreshTimer();
    EXPECT_TRUE(refresh().isDailyRefreshInFlight);
    EXPECT_FALSE(refresh().timerPending());
    ASSERT_TRUE(spinUntil([&] { return listRequests() == before + 1; }));
    ASSERT_TRUE(spinUntil([&] { return !refresh().isDailyRefreshInFlight && refresh().timerPending(); }));
    EXPECT_EQ(refresh().timerIntervalMs(), (23 * 60 + 50) * 60000 + 2000);
    EXPECT_EQ(refresh().dailyRefreshRequestCount, 0);
}

TEST_F(DailyRefreshE2E, TenFailuresInARowWaitForTheNextMidnight)
{
    if (HasFatalFailure())
        return;
    refuseLists();
    placeAt(at("2026-12-15T23:00:00Z"), 0);
    clock.setNow(at("2026-12-16T00:00:05Z"));
    const int before = listRequests();
    refresh()._startDailyBarRefreshTimer();
    // These are the nine pauses between ten requests. Each round waits for the refusal to arm the
    // timer first; advancing earlier would use up test time before there is a timer to fire.
    for (const qint64 pause : {2, 2, 4, 8, 16, 30, 30, 30, 30}) {
        const int sent = listRequests() - before;
        ASSERT_TRUE(spinUntil([&] { return !refresh().isDailyRefreshInFlight && refresh().timerPending(); }))
            << sent;
        EXPECT_EQ(refresh().timerIntervalMs(), pause * 1000) << sent;
        clock.advance(pause * 1000);
        ASSERT_TRUE(spinUntil([&] { return listRequests() - before == sent + 1; })) << sent;
    }
    // The tenth failure gives up until the next midnight.
    ASSERT_TRUE(spinUntil([&] { return !refresh().isDailyRefreshInFlight && refresh().timerPending(); }));
    EXPECT_EQ(listRequests() - before, 10);
    EXPECT_EQ(refresh().dailyRefreshRequestCount, 0);
    // The pauses add up to 152 s, so the clock stands at 00:02:37 and 86,245 s remain.
    const qint64 untilMidnight = at("2026-12-17T00:00:02Z") - clock.nowMs();
    EXPECT_EQ(refresh().timerIntervalMs(), untilMidnight);
    clock.advance(untilMidnight - 1);
    testsupport::drainEvents();
    EXPECT_EQ(listRequests() - before, 10);
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return listRequests() - before == 11; }));
}

TEST_F(DailyRefreshE2E, ALateAnswerAfterAnAccountSwitchChangesNothing)
{
    if (HasFatalFailure())
        return;
    refuseLists();
    placeAt(at("2026-12-15T23:00:00Z"), 0);
    clock.setNow(at("2026-12-16T00:00:05Z"));
    testsupport::HttpReplies replies;
    // Keeps the refusal outstanding while the account changes below.
    server->setReplyDelayMs(400);
    refresh()._startDailyBarRefreshTimer();
    ASSERT_TRUE(refresh().isDailyRefreshInFlight);

    Session::instance().userInfo().account = QStringLiteral("demo2002");
    lists->restartDailyBarRefreshTimer();
    // Without this wait the checks below could pass merely because the late answer had not come
    // yet.
    ASSERT_TRUE(replies.settle());  // the refusal for the old account is in, or its request cut off
    EXPECT_FALSE(refresh().timerPending()) << "a retry was armed for the old account";
    EXPECT_FALSE(refresh().isDailyRefreshInFlight);
    // An empty optional passes too: the field only must not hold the old account.
    EXPECT_NE(refresh().dailyRefreshAccount, std::optional<QString>(account));
}
