/*
 * Checks how chart queries are spaced out, held back after rate limits and numbered, on a clock
 * that moves when the test moves it. Scheduler tests submit keyed actions and compare the order
 * and time of their runs with a 300 ms gap. Detector tests raise rate limits and watch the delay
 * and the actions held until it ends. The request id tests use state shared by all ChartCommand
 * objects, so one of them clears that state before it relies on exact ids.
 */
#include "business/chart/batch_query_scheduler.h"
#include "business/chart/chart_command.h"
#include "state/chart_config.h"
#include "business/chart/chart_detector.h"

#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Runs of the scheduler's actions: (key, tag, time of the run).
struct Fired {
    int key;
    int tag;
    qint64 at;
    // Lets a test compare a whole run, or a vector of runs, in one check.
    friend bool operator==(const Fired &, const Fired &) = default;
};

// The clock is declared before the scheduler built on it, so it is constructed first and destroyed
// last. The tag tells apart submissions made under the same key.
class BatchQuerySchedulerTest : public ::testing::Test
{
protected:
    mds::ManualClock clock{1'000'000};
    BatchQueryScheduler scheduler{300, clock};
    std::vector<Fired> runs;

    void submit(int key, int tag)
    {
        scheduler.submit(key, [this, key, tag] { runs.push_back({key, tag, clock.nowMs()}); });
    }
};

// A submission 100 ms after the first run waits the remaining 200 ms, not a fresh 300: nothing
// happens at 299 and it runs at 300.
TEST_F(BatchQuerySchedulerTest, FirstRunsAtOnceThenTheRestOfTheGap)
{
    submit(1, 1);
    ASSERT_EQ(runs.size(), 1u);
    clock.advance(100);
    submit(2, 2);
    EXPECT_EQ(runs.size(), 1u);
    clock.advance(199);
    EXPECT_EQ(runs.size(), 1u);
    clock.advance(1);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (Fired{2, 2, 1'000'300}));
}

TEST_F(BatchQuerySchedulerTest, NewerSubmissionOfAKeyReplacesTheWaitingOne)
{
    // Uses up the immediate run, so the submissions that follow have to wait.
    submit(9, 0);
    submit(1, 1);
    submit(2, 2);
    // Replacing also gives up the old place in the queue: key 1 now runs after key 2, and tag 1
    // never runs.
    submit(1, 3);
    clock.advance(2000);
    const std::vector<Fired> expected{{9, 0, 1'000'000}, {2, 2, 1'000'300}, {1, 3, 1'000'600}};
    EXPECT_EQ(runs, expected);
}

TEST_F(BatchQuerySchedulerTest, WaitingQueueKeepsLaterSubmissionsBehindEvenAfterTheGap)
{
    submit(1, 1);
    submit(2, 2);
    clock.setNow(clock.nowMs() + 5000);  // the gap passed but the drain timer has not fired yet
    submit(3, 3);
    EXPECT_EQ(runs.size(), 1u);
    // Moving by zero fires the timer that setNow left overdue, which runs key 2. Key 3 then waits
    // a full gap of its own.
    clock.advance(0);
    clock.advance(300);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].key, 2);
    EXPECT_EQ(runs[2].key, 3);
}

// Cancelling the last waiting key also stops the timer, but the time of the first run is
// remembered, so key 3 still waits until 300 ms after it.
TEST_F(BatchQuerySchedulerTest, CancelForStopsTheDrainAndTheGapStillHolds)
{
    submit(1, 1);
    submit(2, 2);
    scheduler.cancelFor(2);
    EXPECT_FALSE(scheduler.draining());
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(100);
    submit(3, 3);
    clock.advance(199);
    EXPECT_EQ(runs.size(), 1u);
    clock.advance(1);
    EXPECT_EQ(runs.size(), 2u);
}

// Unlike cancelFor, this drops the remembered run too, so key 3 runs in the same millisecond as
// key 1.
TEST_F(BatchQuerySchedulerTest, CancelAllForgetsTheLastStart)
{
    submit(1, 1);
    submit(2, 2);
    scheduler.cancelAll();
    submit(3, 3);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], (Fired{3, 3, 1'000'000}));
}

// An action may submit under its own key while it runs. The new submission joins the end of the
// queue, so key 3 runs at 600 ms and tag 4 at 900 ms.
TEST_F(BatchQuerySchedulerTest, ActionSubmittingAgainLandsBehindTheWaitingOnes)
{
    submit(1, 1);
    scheduler.submit(2, [this] {
        runs.push_back({2, 2, clock.nowMs()});
        submit(2, 4);
    });
    submit(3, 3);
    clock.advance(1000);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[2], (Fired{3, 3, 1'000'600}));
    EXPECT_EQ(runs[3], (Fired{2, 4, 1'000'900}));
}

class ChartDetectorBackoffTest : public ::testing::Test
{
protected:
    mds::ManualClock clock{1'000'000};
    ChartDetector detector{clock};
};

// A fourth doubling step would give 48000, so the delay is held at 30000 from there on. The clock
// stands still, so what remains is the full delay each time.
TEST_F(ChartDetectorBackoffTest, DelaysDoubleToThirtySecondsAndRestartAfterSuccess)
{
    const qint64 expected[] = {6000, 12000, 24000, 30000, 30000, 30000};
    for (const qint64 delay : expected) {
        detector.noteRateLimited();
        EXPECT_EQ(detector.backoffRemainingMs(), delay);
    }
    EXPECT_EQ(detector.consecutiveRateLimits(), 6);
    detector.clearBackoff();
    detector.noteRateLimited();
    EXPECT_EQ(detector.backoffRemainingMs(), 6000);
}

// The server's 1500 ms replaces the computed delay once but still moves the doubling on: the third
// limit gives 6000 × 4 = 24000.
TEST_F(ChartDetectorBackoffTest, ServerRetryTimeWinsButStillCounts)
{
    detector.noteRateLimited();
    detector.noteRateLimited(1500);
    EXPECT_EQ(detector.backoffRemainingMs(), 1500);
    EXPECT_EQ(detector.consecutiveRateLimits(), 2);
    detector.noteRateLimited();
    EXPECT_EQ(detector.backoffRemainingMs(), 24000);
}

// Outside a back-off the call returns false and does not keep the action, so the caller has to run
// it. During one, a newer view action replaces the older, while load-more is held separately and
// runs after the view even if queued earlier.
TEST_F(ChartDetectorBackoffTest, TimerRunsNewestViewThenLoadMore)
{
    std::vector<int> ran;
    EXPECT_FALSE(detector.enqueueIfBackoff([&] { ran.push_back(0); }));
    detector.noteRateLimited();
    EXPECT_TRUE(detector.enqueueIfBackoff([&] { ran.push_back(1); }));
    EXPECT_TRUE(detector.enqueueLoadMoreIfBackoff([&] { ran.push_back(3); }));
    EXPECT_TRUE(detector.enqueueIfBackoff([&] { ran.push_back(2); }));
    clock.advance(5999);
    EXPECT_TRUE(ran.empty());
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<int>{2, 3}));
}

TEST_F(ChartDetectorBackoffTest, FailingHeldActionDoesNotStopTheOther)
{
    bool loadMoreRan = false;
    detector.noteRateLimited();
    detector.enqueueIfBackoff([] { throw std::runtime_error("boom"); });
    detector.enqueueLoadMoreIfBackoff([&] { loadMoreRan = true; });
    // Clearing runs the held actions at once, without waiting for the timer, and the exception
    // from the first does not get out to the caller.
    detector.clearBackoff();
    EXPECT_TRUE(loadMoreRan);
}

// The current time decides whether a back-off is on, not whether its timer has fired.
TEST_F(ChartDetectorBackoffTest, ExpiredBackoffIsForgottenBeforeItsTimer)
{
    detector.noteRateLimited();
    clock.setNow(clock.nowMs() + 6000);
    EXPECT_FALSE(detector.isInBackoff());
    EXPECT_EQ(detector.backoffRemainingMs(), 0);
    EXPECT_FALSE(detector.enqueueIfBackoff([] {}));
}

// Cancelling drops what clearBackoff would run, and resets the count. The first-defer flag is
// given out once per back-off, so a new one offers it again.
TEST_F(ChartDetectorBackoffTest, CancelDropsHeldActionsAndFirstDeferLogsOnce)
{
    bool ran = false;
    detector.noteRateLimited();
    EXPECT_TRUE(detector.consumeFirstDeferLog());
    EXPECT_FALSE(detector.consumeFirstDeferLog());
    detector.enqueueIfBackoff([&] { ran = true; });
    detector.cancelBackoff();
    clock.advance(60000);
    EXPECT_FALSE(ran);
    EXPECT_EQ(detector.consecutiveRateLimits(), 0);
    detector.noteRateLimited();
    EXPECT_TRUE(detector.consumeFirstDeferLog());
}

TEST(ChartCommandIds, UniqueGrowingAndMarkedUntilClear)
{
    mds::ManualClock clock(2'000'000);
    // The ids are made by static functions that take no clock, so this one has to be installed for
    // them to read.
    clock.install();
    ChartCommand::clear();
    const qint64 a = ChartCommand::getCommandReqId();
    const qint64 b = ChartCommand::getCommandReqId(true);
    // Ids are the time in microseconds, 2'000'000 ms × 1000. A second id in the same microsecond
    // takes the next number up.
    EXPECT_EQ(a, 2'000'000'000);
    EXPECT_EQ(b, a + 1);
    mds::ChartRequest request;
    request.reqId = b;
    EXPECT_TRUE(ChartCommand::isMarketWatchHistoryRequest(&request));
    request.reqId = a;
    EXPECT_FALSE(ChartCommand::isMarketWatchHistoryRequest(&request));
    EXPECT_FALSE(ChartCommand::isMarketWatchHistoryRequest(nullptr));
    ChartCommand::clear();
    request.reqId = b;
    EXPECT_FALSE(ChartCommand::isMarketWatchHistoryRequest(&request));
    EXPECT_EQ(ChartCommand::getCommandReqId(), a);  // the same microsecond is free again
}

// Both calls return a request with an id of its own although nothing is sent, so an id alone does
// not mean that a reply will come. Neither leaves a query counted as in flight.
TEST(ChartCommandIds, EmptySymbolOrNoClientSendsNothing)
{
    ChartCommand command;
    ChartConfig config;
    config.groupSize = 60;
    config.interval = QStringLiteral("60");
    int replies = 0;
    const mds::ChartRequest empty = command.queryChart({}, QDateTime::currentDateTimeUtc(), config, 0,
                                                       QStringLiteral("test"), false, [&](auto &) { ++replies; });
    EXPECT_GT(empty.reqId, 0);
    EXPECT_EQ(ChartCommand::inFlightCount(), 0);
    EXPECT_FALSE(command.viewQueryInFlight);
    const mds::ChartRequest noClient = command.queryChart(QStringLiteral("EURUSD"), QDateTime::currentDateTimeUtc(),
                                                          config, 0, QStringLiteral("test"), false, nullptr);
    EXPECT_NE(noClient.reqId, empty.reqId);
    EXPECT_EQ(ChartCommand::inFlightCount(), 0);
    EXPECT_EQ(replies, 0);
}

} // namespace
