/*
 * Exercises the chart detector's decision whether a pane's history is still in order or has to be
 * loaded again, using a manual clock so that deadlines can be checked to the millisecond. A
 * reconnect, a moved page server or a rate limit raises the suspicion, and the age of the bars
 * then settles most cases. After a reconnect a watchdog spaces the reloads until the page reports
 * that it has taken a history. The remaining tests cover the queries held during a back-off, the
 * random spread of the delays, the lag between quotes and chart, resetting, and the length of each
 * interval.
 */
#include "state/chart_config.h"
#include "business/chart/chart_detector.h"

#include "foundation/utils/log.h"
#include "support/log_capture.h"

#include <ravlen_mds/util/clock.h>


#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

ChartConfig configOf(const char *interval)
{
    ChartConfig config;
    config.interval = QString::fromLatin1(interval);
    return config;
}

// The tag has to match the log text checked below, which names the pane as chart-0.
const QString kTag = QStringLiteral("chart-0");

using testsupport::LogCapture;

class ChartDetectorFlowTest : public ::testing::Test
{
protected:
    // The clock is declared before the detector, which is constructed from it.
    mds::ManualClock clock;
    ChartDetector detector{clock};
    std::vector<int> delayAsked; // the retry attempts the watchdog asked a delay for

    // Fixed watchdog delays per attempt, so the schedule is exact.
    void fixDelays(std::map<int, int> seconds)
    {
        // The table is copied into the callback. An attempt it does not list makes at() throw, so
        // a test that retries more often than it planned fails instead of running on with some
        // other delay.
        detector.reloadWatchdogDelaySecondsForTesting = [this, seconds](int attempt) {
            delayAsked.push_back(attempt);
            return seconds.at(attempt);
        };
    }
    qint64 agoMs(qint64 ms) const { return clock.nowMs() - ms; }
};

// One row of the staleness table. An empty age means that the time was never recorded, which the
// detector must tell apart from an old one.
struct StalenessCase
{
    const char *name;
    bool reconnectWs;
    bool resetWebServer;
    bool rateLimit;
    const char *interval;
    std::optional<qint64> handedOverAgoMs; // chartBarsLocalTime
    std::optional<qint64> newestBarAgoMs;  // lastHistoryBarTime
    // The expected return value of localBuildDetection: true leaves the chart as it is, false asks
    // for a reload.
    bool inOrder;
    bool watchdogStarts;
};

TEST_F(ChartDetectorFlowTest, StalenessTable)
{
    // A hand-over goes stale once it is one bar old: on the 1-minute chart 59,999 ms still passes
    // and 60,000 ms does not, while on the 5-minute chart 60,000 ms is fine. The newest bar is
    // held to one minute even on the 60-minute chart. A rate limit is stale however fresh the
    // hand-over. The watchdog starts in the two stale rows that have a reconnect, not in the other
    // stale ones.
    const StalenessCase cases[] = {
        {"nothing to suspect, never loaded", false, false, false, "1", std::nullopt, std::nullopt, true, false},
        {"rate limit alone is stale", false, false, true, "1", 1000, std::nullopt, false, false},
        {"page server moved, hand-over within one bar", false, true, false, "1", 59'999, std::nullopt, true, false},
        {"page server moved, hand-over one bar old", false, true, false, "1", 60'000, std::nullopt, false, false},
        {"page server moved, hand-over of a 5-minute chart", false, true, false, "5", 60'000, std::nullopt, true,
         false},
        {"page server moved, never handed over", false, true, false, "60", std::nullopt, std::nullopt, false, false},
        {"page server moved, newest bar a minute old", false, true, false, "60", 10'000, 60'000, false, false},
        {"page server moved, newest bar just under a minute", false, true, false, "60", 10'000, 59'999, true, false},
        {"reconnect, fresh hand-over", true, false, false, "1", 5000, std::nullopt, true, false},
        {"reconnect, hand-over 70 s old on a 1-minute chart", true, false, false, "1", 70'000, std::nullopt, false,
         true},
        {"reconnect and rate limit", true, false, true, "1D", 1000, std::nullopt, false, true},
    };
    fixDelays({{0, 10}});
    for (const StalenessCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own detector, because a watchdog started by one row would hold back
        // the reload expected in the next.
        ChartDetector d{clock};
        d.reloadWatchdogDelaySecondsForTesting = detector.reloadWatchdogDelaySecondsForTesting;
        d.reconnectWs = c.reconnectWs;
        d.rateLimit = c.rateLimit;
        if (c.handedOverAgoMs)
            d.chartBarsLocalTime = agoMs(*c.handedOverAgoMs);
        if (c.newestBarAgoMs)
            d.lastHistoryBarTime = agoMs(*c.newestBarAgoMs);
        EXPECT_EQ(d.localBuildDetection(configOf(c.interval), kTag, c.resetWebServer), c.inOrder);
        EXPECT_EQ(d.watchdogIdle(), !c.watchdogStarts);
        if (c.watchdogStarts) {
            EXPECT_EQ(d.watchdogInterval(), QString::fromLatin1(c.interval));
            EXPECT_EQ(d.watchdogStartedAt(), clock.nowMs());
            EXPECT_EQ(d.watchdogNextRetryAt(), clock.nowMs() + 10'000);
            EXPECT_EQ(d.retryAttempt(), 0);
        }
    }
}

// A pane whose history request gets no answer after a reconnect is reloaded on a spaced
// schedule, not on every quote, and the warning names the attempt that went unanswered.
TEST_F(ChartDetectorFlowTest, WatchdogSpacesReloadsUntilThePageTakesAHistory)
{
    LogCapture log;
    fixDelays({{0, 10}, {1, 20}, {2, 40}});
    const ChartConfig oneMinute = configOf("1");
    detector.markWsReconnect();
    // 70 seconds is more than one bar of the 1-minute chart, so the reconnect finds the history
    // stale.
    detector.chartBarsLocalTime = agoMs(70'000);
    const qint64 t0 = clock.nowMs();

    EXPECT_FALSE(detector.localBuildDetection(oneMinute, kTag)); // reload now, watchdog starts
    // One millisecond before the deadline the answer is true although the history is no fresher.
    // Here true means wait, not that the bars have arrived.
    clock.setNow(t0 + 9999);
    EXPECT_TRUE(detector.localBuildDetection(oneMinute, kTag));
    EXPECT_EQ(detector.retryAttempt(), 0);
    // At the deadline itself the reload is asked for again. The attempt becomes 1, and its delay
    // of 20 seconds is counted from now, which gives t0 + 30 s.
    clock.setNow(t0 + 10'000);
    EXPECT_FALSE(detector.localBuildDetection(oneMinute, kTag)); // first unanswered retry
    EXPECT_EQ(detector.retryAttempt(), 1);
    EXPECT_EQ(detector.watchdogStartedAt(), t0 + 10'000);
    EXPECT_EQ(detector.watchdogNextRetryAt(), t0 + 30'000);

    // The view reply succeeded but the page has not taken the history: the watchdog still paces.
    detector.reconnectWs = false;
    clock.setNow(t0 + 29'999);
    EXPECT_TRUE(detector.localBuildDetection(oneMinute, kTag));
    // The flag is already off, yet the reload still falls due. Attempt 2 waits 40 seconds, so the
    // next deadline is t0 + 70 s.
    clock.setNow(t0 + 30'000);
    EXPECT_FALSE(detector.localBuildDetection(oneMinute, kTag));
    EXPECT_EQ(detector.retryAttempt(), 2);
    EXPECT_EQ(detector.watchdogNextRetryAt(), t0 + 70'000);
    // A pane switched to another interval is not held by the old interval's watchdog.
    EXPECT_TRUE(detector.localBuildDetection(configOf("5"), kTag));
    EXPECT_EQ(detector.watchdogInterval(), QStringLiteral("1"));

    // The hand-over is recorded at t0 + 30 s, and the success call then stops the watchdog and
    // sets the attempt back to 0.
    detector.noteBarsHandedOver();
    detector.onReloadChartBarsSuccessfully();
    EXPECT_TRUE(detector.watchdogIdle());
    EXPECT_EQ(detector.retryAttempt(), 0);
    EXPECT_FALSE(detector.watchdogNextRetryAt().has_value());
    // Another reconnect 40 s after the hand-over: the history is within one bar, nothing to do.
    clock.setNow(t0 + 70'000);
    detector.markWsReconnect();
    EXPECT_TRUE(detector.localBuildDetection(oneMinute, kTag));
    EXPECT_TRUE(detector.watchdogIdle());
    // One delay was asked for at the start and one after each of the two missed deadlines. The
    // last reconnect asked for none, because it started no watchdog.
    EXPECT_EQ(delayAsked, (std::vector<int>{0, 1, 2}));

    const QByteArray logged = log.logged();
    // The log lines give the delay that ran out and the attempt it belonged to: 10 seconds for
    // attempt 0, then 20 seconds for attempt 1.
    EXPECT_TRUE(logged.contains("NO response was received from ChartHisReq chart-0@")) << logged.constData();
    EXPECT_TRUE(logged.contains(" within 10s, retryAttempt=0.")) << logged.constData();
    EXPECT_TRUE(logged.contains(" within 20s, retryAttempt=1.")) << logged.constData();
    EXPECT_TRUE(logged.contains(", reconnectWs:true, resetWebServer:false, rateLimit:false, interval=1."))
        << logged.constData();
}

TEST_F(ChartDetectorFlowTest, ReconnectPullsOnlyAFarRetryCloser)
{
    fixDelays({{0, 50}, {1, 5}});
    detector.markWsReconnect();
    const qint64 t0 = clock.nowMs();
    EXPECT_FALSE(detector.localBuildDetection(configOf("1"), kTag));
    EXPECT_EQ(detector.watchdogNextRetryAt(), t0 + 50'000);
    clock.setNow(t0 + 1000);
    // The retry is still 49 seconds away, so the reconnect brings it forward to 12 seconds from
    // now: t0 + 1 s + 12 s = t0 + 13 s.
    detector.markWsReconnect();
    EXPECT_EQ(detector.watchdogNextRetryAt(), t0 + 13'000);
    clock.setNow(t0 + 13'000);
    EXPECT_FALSE(detector.localBuildDetection(configOf("1"), kTag));
    EXPECT_EQ(detector.watchdogNextRetryAt(), t0 + 18'000);
    detector.markWsReconnect(); // 5 s ahead is already closer than 12 s
    EXPECT_EQ(detector.watchdogNextRetryAt(), t0 + 18'000);

    // An idle watchdog has nothing to pull in, and a held load-more is dropped as stale.
    detector.onReloadChartBarsSuccessfully();
    bool loadMoreRan = false;
    detector.noteRateLimited();
    // The load-more is held because of the rate limit. The reconnect then drops it, and a full
    // minute on the clock shows that it does not run later either.
    detector.enqueueLoadMoreIfBackoff([&] { loadMoreRan = true; });
    detector.markWsReconnect();
    EXPECT_FALSE(detector.watchdogNextRetryAt().has_value());
    clock.advance(60'000);
    EXPECT_FALSE(loadMoreRan);
}

TEST_F(ChartDetectorFlowTest, DrainFailuresAreLoggedPerHeldQuery)
{
    LogCapture log;
    int ran = 0;
    detector.noteRateLimited();
    // A reload and a load-more are held side by side, and both throw when they are let go. The
    // failure of one must not keep the other from running, which the counter checks.
    detector.enqueueIfBackoff([] { throw std::runtime_error("view gone"); });
    detector.enqueueLoadMoreIfBackoff([&] {
        ++ran;
        // An int is not a std::exception and has no text to report, so the log line expected for
        // it ends after the colon.
        throw 7;
    });
    // Advancing the manual clock runs what has fallen due before it returns, so the results can be
    // checked straight away.
    clock.advance(6000);
    EXPECT_EQ(ran, 1);
    const QByteArray logged = log.logged();
    EXPECT_TRUE(logged.contains("WARNING!!! ChartDetector backoff drain (view-reload) threw: view gone"))
        << logged.constData();
    EXPECT_TRUE(logged.contains("WARNING!!! ChartDetector backoff drain (loadMore) threw: ")) << logged.constData();
}

TEST(ChartDetectorJitter, DelayStaysInItsBoundsAndReachesBothEnds)
{
    struct Bounds
    {
        int attempt;
        int low;
        int high;
    };
    // A negative attempt is treated like attempt 0, and from attempt 3 on the range stays at 45 to
    // 60 seconds, even for attempt 40.
    const Bounds table[] = {{-1, 8, 16}, {0, 8, 16}, {1, 18, 30}, {2, 36, 60}, {3, 45, 60}, {5, 45, 60}, {40, 45, 60}};
    for (const Bounds &b : table) {
        SCOPED_TRACE(b.attempt);
        // Both start values lie outside every range, so the first draw replaces them.
        int seenLow = 1000;
        int seenHigh = -1;
        // The equality checks below need both ends to turn up as well as no value outside them.
        // The widest range, 36 to 60, has 25 values, so with evenly spread draws missing an end in
        // 3,000 tries is practically impossible.
        for (int i = 0; i < 3000; ++i) {
            const int s = ChartDetector::_defaultReloadWatchdogDelaySeconds(b.attempt);
            seenLow = std::min(seenLow, s);
            seenHigh = std::max(seenHigh, s);
        }
        EXPECT_EQ(seenLow, b.low);
        EXPECT_EQ(seenHigh, b.high);
    }
}

// Without a test delay the schedule runs on the jittered default: each gap lies in its
// attempt's bounds, and the delay stops growing at a minute however long no answer comes.
TEST_F(ChartDetectorFlowTest, DefaultScheduleGrowsToAMinuteAndStaysThere)
{
    // The lower bounds in seconds, by attempt. The upper bounds are 16, then 30, then 60 for the
    // rest.
    const int lows[] = {8, 18, 36, 45, 45, 45, 45, 45};
    const ChartConfig oneMinute = configOf("1");
    detector.markWsReconnect();
    // This has to be an ASSERT: the loop dereferences the watchdog's times, which have values only
    // once it has started. No bars were ever handed over, so the first check after the reconnect
    // is stale.
    ASSERT_FALSE(detector.localBuildDetection(oneMinute, kTag));
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        const qint64 gap = *detector.watchdogNextRetryAt() - *detector.watchdogStartedAt();
        EXPECT_GE(gap, lows[attempt] * 1000);
        EXPECT_LE(gap, (attempt == 0 ? 16 : attempt == 1 ? 30 : 60) * 1000);
        // The clock is moved to just before the deadline and then onto it. The second call
        // restarts the watchdog, so the next round measures the gap of the following attempt.
        clock.setNow(*detector.watchdogNextRetryAt() - 1);
        EXPECT_TRUE(detector.localBuildDetection(oneMinute, kTag));
        clock.setNow(*detector.watchdogNextRetryAt());
        EXPECT_FALSE(detector.localBuildDetection(oneMinute, kTag));
        EXPECT_EQ(detector.retryAttempt(), attempt + 1);
    }
}

TEST_F(ChartDetectorFlowTest, QuoteToChartLag)
{
    struct Case
    {
        std::optional<qint64> pushedMs;
        std::optional<qint64> loadedMs;
        qint64 lag;
        bool rebuild;
    };
    const qint64 t = clock.nowMs();
    // The lag is the push time minus the load time in whole seconds, with the rest cut off: 60,999
    // ms gives 60 and 61,000 ms gives 61. A rebuild needs more than 60 seconds. If either time is
    // missing the lag is 0, and a chart loaded after the last push gives a negative lag and no
    // rebuild.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, false},
        {std::nullopt, t, 0, false},
        {t, std::nullopt, 0, false},
        {t + 60'999, t, 60, false},
        {t + 61'000, t, 61, true},
        {t, t + 90'000, -90, false},
    };
    for (const Case &c : cases) {
        // Both times are overwritten in each row, also with nothing, so no row inherits a time
        // from the one before.
        detector.lastBarPushAt = c.pushedMs;
        detector.chartDataLoadedAt = c.loadedMs;
        EXPECT_EQ(detector.secondsDifferenceBid(), c.lag);
        EXPECT_EQ(detector.reloadChartView(), c.rebuild);
    }
}

TEST_F(ChartDetectorFlowTest, ResetForgetsTheTimesAndClearAlsoStopsTheWatchdog)
{
    fixDelays({{0, 10}});
    detector.noteBarPushed();
    detector.noteChartDataLoaded();
    detector.lastHistoryBarTime = agoMs(5000);
    detector.indicatorLoaded = true;
    detector.markWsReconnect();
    ASSERT_FALSE(detector.localBuildDetection(configOf("1"), kTag)); // never handed over: stale
    bool held = false;
    detector.noteRateLimited();
    detector.enqueueIfBackoff([&] { held = true; });

    // Reset drops the recorded times only. The running watchdog, the indicator flag and the
    // reconnect flag must survive it.
    detector.reset();
    EXPECT_FALSE(detector.lastBarPushAt || detector.chartDataLoadedAt || detector.lastHistoryBarTime ||
                 detector.chartBarsLocalTime);
    EXPECT_FALSE(detector.watchdogIdle());
    EXPECT_TRUE(detector.indicatorLoaded);
    EXPECT_TRUE(detector.reconnectWs);

    detector.clear();
    EXPECT_TRUE(detector.watchdogIdle());
    EXPECT_FALSE(detector.watchdogStartedAt() || detector.watchdogInterval() || detector.watchdogNextRetryAt());
    // The back-off is the chart model's to dispose: clearing the detector leaves the held query.
    EXPECT_TRUE(detector.isInBackoff());
    // The held query survived both reset and clear, and it runs once the back-off is over.
    clock.advance(6000);
    EXPECT_TRUE(held);
}

TEST(ChartConfigBarSeconds, IntervalTable)
{
    // The month counts as 21 days: 21 x 86,400 = 1,814,400 seconds. An interval that is not known
    // gives 0, as does the empty one, and the letter's case matters: 1D is a day but 1d is
    // unknown. Code that divides by the result has to allow for 0.
    const std::pair<const char *, qint64> table[] = {{"1", 60},       {"5", 300},     {"15", 900},   {"30", 1800},
                                                     {"60", 3600},    {"240", 14400}, {"1D", 86400}, {"1W", 604800},
                                                     {"1M", 1814400}, {"3", 0},       {"", 0},       {"1d", 0}};
    for (const auto &[interval, seconds] : table) {
        // The static function and the member that reads the configuration's own interval must
        // agree on every entry.
        EXPECT_EQ(ChartConfig::intervalToSeconds(QString::fromLatin1(interval)), seconds) << interval;
        EXPECT_EQ(configOf(interval).intervalToSeconds(), seconds) << interval;
    }
}

} // namespace
