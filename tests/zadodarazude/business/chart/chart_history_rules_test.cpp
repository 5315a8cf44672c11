// A pane's history replies and their hand-over to the page, on the test clock and a recording
// page: chunks assembled, repeats and older replies dropped, load-mores joined in front, whether
// older history exists, the series tag and its two confirmations, and the pane's history
// messages that need no server.
#include "business/chart/chart_data_model.h"
#include "business/chart/new_symbol_props.h"

#include "bridge/business_manager.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "support/offline_session.h"
#include "support/recording_page.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Feeds a pane hand-made history chunks and page messages, then reads the outcome from the pane's
// fields and from the calls a recording page has kept. A typical test takes a request from view,
// which also makes it the pane's current one, sends chunks through updateByChartHis and closes the
// reply with endMark, the step that triggers the hand-over. The fixture signs in offline, installs
// a manual clock and readies the page beforehand, and undoes the shared state afterwards. The
// has-more rule and the live tail merge are tested without a pane.
constexpr qint64 kNow = 1'750'000'000'000;  // 2025-06-15
constexpr qint64 kMinute = 60'000;

// Flat unless a high or low is given: bar(t, 1.1) has all four prices at 1.1. A 0 counts as not
// given, so a bar whose high or low really is 0 can't be built here.
mds::ChartBar bar(qint64 ms, double close, double high = 0, double low = 0)
{
    mds::ChartBar b;
    b.time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    b.open = close;
    b.close = close;
    b.high = high ? high : close;
    b.low = low ? low : close;
    return b;
}

// Comparing bare times checks order, duplicates and gaps in one expectation.
std::vector<qint64> timesOf(const std::vector<mds::ChartBar> &bars)
{
    std::vector<qint64> out;
    for (const mds::ChartBar &b : bars)
        out.push_back(b.time.toMSecsSinceEpoch());
    return out;
}

// Reads the page's form of the bars, whose time is in epoch milliseconds, so a hand-over compares
// directly with the pane's own bars.
std::vector<qint64> timesOf(const Json &history)
{
    std::vector<qint64> out;
    for (const Json &b : history)
        out.push_back(b.at("time").get<qint64>());
    return out;
}

class ChartHistoryRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed first, so that the sign-in and the pane already run on the test time.
        clock.install();
        testsupport::signInOffline();
        ASSERT_TRUE(Session::instance().canUpdate());
        AppConfigs::instance().serverKind = 0;
        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config, clock);
        // The index that message() puts into its JSON.
        pane->chartIndex = 1;
        pane->setSym(QStringLiteral("EURUSD"));
        pane->controller = page;
        ready(true);
        // Forgets calls made while the page became ready, so that tests count from zero.
        page->clear();
    }
    void TearDown() override
    {
        // The pane goes while the session is still signed in and the test clock still installed.
        pane->clear();
        pane.reset();
        testsupport::signOutOffline();
        AppConfigs::instance().serverKind = 0;
        // The clock is a member of the fixture and dies with it, so the shared instance must not
        // keep pointing at it.
        mds::Clock::setInstance(nullptr);
    }

    void ready(bool value)
    {
        pane->setWrapperLoaded(value);
        pane->setChartReady(value);
        // Runs the work queued by the two flags before returning, so a test can look at the page's
        // calls at once.
        mds::Microtasks::drain();
    }
    // The view request the pane has on the wire, as its query step leaves it.
    mds::ChartRequest view(qint64 id, qint64 endMs = kNow)
    {
        mds::ChartRequest request(id, QStringLiteral("EURUSD"), mds::ChartType::minute, pane->chartConfig.days,
                                  std::nullopt, QDateTime::fromMSecsSinceEpoch(endMs, Qt::UTC),
                                  pane->chartConfig.groupSize, pane->chartConfig.interval);
        // Replies are judged against this request, so a second call to view turns the first
        // request into the older one.
        pane->chartData.request = request;
        return request;
    }
    static mds::ChartData chunk(const mds::ChartRequest &request, std::vector<mds::ChartBar> bars)
    {
        return mds::ChartData{request, std::move(bars)};
    }
    // A reply ends with a chunk holding a single default-constructed bar; without it the pane
    // keeps collecting.
    static mds::ChartData endMark(const mds::ChartRequest &request) { return chunk(request, {mds::ChartBar()}); }
    Json lastSetSymbol() const
    {
        const auto calls = page->callsOf(QStringLiteral("setSymbol"));
        // Null when no call came, which the test of a page that isn't ready checks before reading
        // any key.
        return calls.empty() ? Json() : calls.back().data();
    }
    // Drops the handler's result; tests that need it call onMessageReceived themselves.
    void message(const char *key, Json value)
    {
        const Json m{{"key", key}, {"chartIndex", 1}, {"value", std::move(value)}};
        pane->onMessageReceived(QString::fromStdString(m.dump()), m);
    }

    // Declared before the pane, which is built with it, and so destroyed after it.
    mds::ManualClock clock{kNow};
    std::shared_ptr<testsupport::RecordingPage> page = std::make_shared<testsupport::RecordingPage>();
    std::unique_ptr<ChartDataModel> pane;
};

TEST_F(ChartHistoryRules, ChunksAreJoinedARepeatedOneIsDroppedAndTheReplyGoesOutOnce)
{
    const mds::ChartRequest request = view(1000);
    const qint64 t0 = kNow - 10 * kMinute;
    EXPECT_TRUE(pane->updateByChartHis(chunk(request, {bar(t0, 1.1), bar(t0 + kMinute, 1.2)})));
    EXPECT_TRUE(pane->updateByChartHis(chunk(request, {bar(t0 + 2 * kMinute, 1.3)})));
    EXPECT_TRUE(pane->updateByChartHis(chunk(request, {bar(t0 + 2 * kMinute, 1.3)})));  // sent twice
    // Three chunks are in, yet nothing goes out until the end mark.
    EXPECT_TRUE(page->callsOf(QStringLiteral("setSymbol")).empty());
    EXPECT_TRUE(pane->updateByChartHis(endMark(request)));

    EXPECT_EQ(timesOf(pane->chartData.bars), (std::vector<qint64>{t0, t0 + kMinute, t0 + 2 * kMinute}));
    ASSERT_EQ(page->callsOf(QStringLiteral("setSymbol")).size(), 1u);
    const Json props = lastSetSymbol();
    EXPECT_EQ(timesOf(props.at("history")), timesOf(pane->chartData.bars));
    EXPECT_EQ(props.at("hasMore"), true);
    // The tag is the number of hand-overs, then the id of the request answered: first hand-over,
    // request 1000.
    EXPECT_EQ(props.at("updatedTag"), "1@1000");
    EXPECT_FALSE(pane->pendingHistory.has_value());
    EXPECT_EQ(pane->lastDeliveredReqId, 1000);
}

TEST_F(ChartHistoryRules, ANewerRequestAbandonsTheOlderReplyAndTwoBarsOfOneMillisecondKeepTheLater)
{
    const mds::ChartRequest older = view(1000);
    // This reply never gets its end mark, and its bar at 9.9 must not turn up in the history of
    // request 2000.
    pane->updateByChartHis(chunk(older, {bar(kNow - 50 * kMinute, 9.9)}));
    const mds::ChartRequest newer = view(2000);
    const qint64 t = kNow - 5 * kMinute;
    // Out of order on purpose, and t comes again in the next chunk with 1.2. The result must be
    // sorted and hold t once, with the close that arrived last.
    pane->updateByChartHis(chunk(newer, {bar(t + kMinute, 1.0), bar(t, 1.1)}));
    pane->updateByChartHis(chunk(newer, {bar(t, 1.2)}));
    pane->updateByChartHis(endMark(newer));
    ASSERT_EQ(timesOf(pane->chartData.bars), (std::vector<qint64>{t, t + kMinute}));
    EXPECT_DOUBLE_EQ(pane->chartData.bars.front().close, 1.2);
    // The count is 1, so the abandoned reply was not counted as a hand-over.
    EXPECT_EQ(lastSetSymbol().at("updatedTag"), "1@2000");
}

TEST_F(ChartHistoryRules, LoadMoreJoinsOnlyOlderBarsAndOneWithNothingOlderKeepsTheHistoryOnce)
{
    const mds::ChartRequest request = view(1000);
    const qint64 t = kNow - 100 * kMinute;
    pane->updateByChartHis(chunk(request, {bar(t, 1.0), bar(t + kMinute, 1.1), bar(t + 2 * kMinute, 1.2)}));
    pane->updateByChartHis(endMark(request));

    mds::ChartRequest more = request;
    more.reqId = 1500;
    // Names the load-more the pane is waiting for, while its current request still carries id
    // 1000.
    pane->loadMoreReqId = 1500;
    // The two bars before t are new and the two closing at 5 overlap the history. Only the older
    // ones join: 2 + 3 = 5 bars.
    pane->updateByChartHis(chunk(more, {bar(t - 2 * kMinute, 0.8), bar(t - kMinute, 0.9), bar(t, 5), bar(t + kMinute, 5)}));
    EXPECT_TRUE(pane->updateByChartHis(endMark(more)));
    EXPECT_EQ(timesOf(pane->chartData.bars),
              (std::vector<qint64>{t - 2 * kMinute, t - kMinute, t, t + kMinute, t + 2 * kMinute}));
    EXPECT_DOUBLE_EQ(pane->chartData.bars[2].close, 1.0);  // the history's own bar, not the overlap's
    EXPECT_EQ(lastSetSymbol().at("updatedTag"), "2@1500");

    // Nothing older than the first bar: the page is told there is no more, and the history
    // handed over holds its first bar once.
    more.reqId = 1600;
    pane->loadMoreReqId = 1600;
    pane->updateByChartHis(chunk(more, {bar(t - 2 * kMinute, 7), bar(t - kMinute, 7)}));
    pane->updateByChartHis(endMark(more));
    // The first bar is now t - 2 minutes, so neither bar of 1600 is older and the count stays 5.
    // Request 1700 repeats this with just that first bar, to show that a second fruitless
    // load-more neither adds nor removes anything.
    const std::vector<qint64> before = timesOf(pane->chartData.bars);
    EXPECT_EQ(before.size(), 5u);
    more.reqId = 1700;
    pane->loadMoreReqId = 1700;
    pane->updateByChartHis(chunk(more, {bar(t - 2 * kMinute, 7)}));
    pane->updateByChartHis(endMark(more));
    EXPECT_EQ(timesOf(pane->chartData.bars), before);
    const Json props = lastSetSymbol();
    EXPECT_EQ(timesOf(props.at("history")), before);
    EXPECT_EQ(props.at("hasMore"), false);
    // The pane's own request records the answer too, as an explicit false rather than an unset
    // value.
    EXPECT_EQ(pane->chartData.request.hasMore, std::optional<bool>(false));
}

TEST_F(ChartHistoryRules, AnEmptyReplyIsHandedOverWithNoMoreHistory)
{
    const mds::ChartRequest request = view(1000);
    // False here, where an end mark after real bars gives true in the load-more test, yet the page
    // still gets its setSymbol call.
    EXPECT_FALSE(pane->updateByChartHis(endMark(request)));
    const Json props = lastSetSymbol();
    EXPECT_TRUE(props.at("history").empty());
    EXPECT_EQ(props.at("hasMore"), false);
}

TEST_F(ChartHistoryRules, AnOlderReplyOfTheSameViewIsTakenWhileFreshAndUndelivered)
{
    struct Case {
        const char *name;
        qint64 endAgoMs;
        // The id last handed to the page. The stale reply has id 1000, so 1500 rules it out even
        // though it ended only 20 s ago.
        qint64 delivered;
        bool taken;
    };
    const Case cases[] = {
        {"ended 20 s ago", 20'000, 0, true},
        {"ended 40 s ago", 40'000, 0, false},
        {"a newer reply of the view was delivered", 20'000, 1500, false},
    };
    for (const Case &c : cases) {
        // The cases share one pane, so what the previous one accepted or left half collected must
        // go first.
        pane->pendingHistory.reset();
        pane->lastDeliveredReqId = c.delivered;
        view(2000);
        mds::ChartRequest stale = pane->chartData.request;
        stale.reqId = 1000;
        // Freshness is measured from the request's end time to the clock's now; the limit lies
        // somewhere between 20 and 40 s.
        stale.endTime = QDateTime::fromMSecsSinceEpoch(kNow - c.endAgoMs, Qt::UTC);
        EXPECT_EQ(pane->isHisReqChart(chunk(stale, {bar(kNow - kMinute, 1)})), c.taken) << c.name;
    }
}

TEST_F(ChartHistoryRules, BadChunksAreIgnoredAndTheHeldHistoryStaysWhole)
{
    const mds::ChartRequest request = view(1000);
    const qint64 t = kNow - 3 * kMinute;
    pane->updateByChartHis(chunk(request, {bar(t, 1.0), bar(t + kMinute, 1.1)}));
    mds::ChartBar noTime = bar(0, 1.5);
    noTime.time = mds::Util::utc0();
    // Ignored chunks return true as well, so the return value does not tell whether bars were
    // kept.
    EXPECT_TRUE(pane->updateByChartHis(chunk(request, {noTime})));
    mds::ChartRequest noId = request;
    noId.reqId = 0;
    EXPECT_TRUE(pane->updateByChartHis(chunk(noId, {bar(t + 2 * kMinute, 9)})));
    mds::ChartRequest unknown = request;
    unknown.reqId = 777;
    // Had this chunk or the one with id 0 been taken, a third bar at t + 2 minutes would appear in
    // the final check.
    EXPECT_TRUE(pane->updateByChartHis(chunk(unknown, {bar(t + 2 * kMinute, 9)})));
    pane->updateByChartHis(endMark(request));
    EXPECT_EQ(timesOf(pane->chartData.bars), (std::vector<qint64>{t, t + kMinute}));
}

TEST(ChartHistoryHasMore, FollowsTheReplySizeTheServerKindAndTheInterval)
{
    const QDateTime end = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
    const QDateTime start1990(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC);
    constexpr qint64 day = 86'400'000;
    struct Case {
        const char *name;
        int serverKind;
        const char *interval;
        std::optional<QDateTime> start;
        std::optional<QDateTime> first;
        bool loadMore;
        int bars;
        bool more;
    };
    // Expected values by rule: 1000 bars mean more, even 400 days after the start, and so do
    // server kinds 4 and 5, even for an empty reply. A weekly first bar 5 days after the start
    // means more for a view but not for a load-more, and 30 days after means none. For daily bars
    // the start is 100 days before the end, so a first bar at 69 days lies 31 days in and ends the
    // history, while one at 90 days lies 10 days in and does not.
    const Case cases[] = {
        {"1000 bars, weekly", 0, "1W", start1990, start1990.addDays(400), false, 1000, true},
        {"bridge, daily", 4, "1D", std::nullopt, end.addDays(-1), false, 3, true},
        {"bridge 5, empty", 5, "1", std::nullopt, std::nullopt, false, 0, true},
        {"1W within 7 days of the start, view", 0, "1W", start1990, start1990.addDays(5), false, 10, true},
        {"1W within 7 days of the start, load-more", 0, "1W", start1990, start1990.addDays(5), true, 10, false},
        {"1W far after the start", 0, "1W", start1990, start1990.addDays(30), false, 10, false},
        {"1M within 21 days", 0, "1M", start1990, start1990.addDays(20), false, 10, true},
        {"1D first bar 31 days after the start", 0, "1D", end.addDays(-100), end.addDays(-69), false, 60, false},
        {"1D first bar 10 days after the start", 0, "1D", end.addDays(-100), end.addDays(-90), false, 60, true},
        {"minute, empty reply, no history", 0, "1", std::nullopt, std::nullopt, false, 0, false},
        {"minute, bars", 0, "1", std::nullopt, end.addDays(-1), false, 5, true},
    };
    for (const Case &c : cases) {
        // havingMoreData takes no server kind as an argument, so it has to be set before the call.
        AppConfigs::instance().serverKind = c.serverKind;
        ChartConfig config;
        config.initByInterval(QString::fromLatin1(c.interval), true);
        EXPECT_EQ(ChartCommand::havingMoreData(c.start, end, c.first, config, c.loadMore, c.bars), c.more) << c.name;
    }
    // This test has no fixture to put the shared setting back for the tests that follow.
    AppConfigs::instance().serverKind = 0;
    (void)day;
}

TEST_F(ChartHistoryRules, TheTagCountsHandOversAndOnlyItsOwnConfirmationMakesTheSeriesLive)
{
    const mds::ChartRequest request = view(42);
    // With 4 hand-overs already counted, the next must carry 5, which shows that the tag continues
    // the count and doesn't restart at 1.
    pane->chartDataPushCount = 4;  // four hand-overs since the last clear
    pane->updateByChartHis(chunk(request, {bar(kNow - kMinute, 1)}));
    pane->updateByChartHis(endMark(request));
    EXPECT_EQ(lastSetSymbol().at("updatedTag"), "5@42");
    EXPECT_EQ(pane->pendingTag, QStringLiteral("5@42"));

    // A late confirmation of an earlier hand-over: symbol and interval match, but the tag does
    // not, so the series must not go live.
    message("SET_SYMBOL_SUCCESS", {{"symbol", "EURUSD"}, {"interval", "1"}, {"updateTag", "4@41"}});
    EXPECT_TRUE(pane->updatedTag.isEmpty());
    message("SET_SYMBOL_SUCCESS", {{"symbol", "EURUSD"}, {"interval", "1"}, {"updateTag", "5@42"}});
    EXPECT_EQ(pane->updatedTag, QStringLiteral("5@42"));
    // Confirmation moves the tag from pending to updated, leaving nothing to wait for.
    EXPECT_TRUE(pane->pendingTag.isEmpty());
}

TEST_F(ChartHistoryRules, TheWatchdogReloadsThePageBarsWhenNoRenderingFollowsInThreeSeconds)
{
    // One wait on each side of the 3 s limit.
    for (const qint64 wait : {2900, 3100}) {
        page->clear();
        // The wait doubles as the request id, so the second round's 3100 is newer than the 2900
        // delivered before it.
        const mds::ChartRequest request = view(wait);
        pane->updateByChartHis(chunk(request, {bar(kNow - kMinute, 1)}));
        pane->updateByChartHis(endMark(request));
        const QString tag = pane->pendingTag;
        const Json value{{"symbol", "EURUSD"}, {"interval", "1"}, {"updateTag", tag.toStdString()}};
        message("GET_HISTORY_SUCCESS", value);
        // No test time passes before this, so the whole wait falls between the page taking the
        // history and its confirmation.
        clock.advance(wait);
        message("SET_SYMBOL_SUCCESS", value);
        EXPECT_EQ(page->callsOf(QStringLiteral("reloadChart")).size(), wait > 3000 ? 1u : 0u) << wait;
        // Gone in both rounds, whether the confirmation came in time or the watchdog had already
        // reloaded the page.
        EXPECT_FALSE(pane->setSymbolWatchdog) << wait;
    }
}

TEST_F(ChartHistoryRules, APageNotReadyKeepsTheReplyAndGetsItAfterTheDrawings)
{
    ready(false);
    const mds::ChartRequest request = view(1000);
    pane->updateByChartHis(chunk(request, {bar(kNow - kMinute, 1)}));
    pane->updateByChartHis(endMark(request));
    EXPECT_TRUE(page->callsOf(QStringLiteral("setSymbol")).empty());
    // Both halves must be kept: the waiting setSymbol call and the bars it will carry.
    EXPECT_TRUE(pane->pendingSetSymbol.isSet);
    EXPECT_TRUE(pane->pendingHistory.has_value());

    // Readiness alone triggers the hand-over; no further chunk arrives.
    ready(true);
    const Json props = lastSetSymbol();
    ASSERT_TRUE(props.is_object());
    EXPECT_EQ(timesOf(props.at("history")), (std::vector<qint64>{kNow - kMinute}));
    EXPECT_FALSE(pane->pendingSetSymbol.isSet);
    EXPECT_FALSE(pane->pendingHistory.has_value());
}

TEST_F(ChartHistoryRules, AnUnknownSymbolGoesWithFiveDigitsNoTypeAndNoDisplayName)
{
    const mds::ChartRequest request = view(1000);
    pane->updateByChartHis(chunk(request, {bar(kNow - kMinute, 1)}));
    pane->updateByChartHis(endMark(request));
    const auto calls = page->callsOf(QStringLiteral("setSymbol"));
    ASSERT_EQ(calls.size(), 1u);
    const Json props = calls.back().data();
    EXPECT_EQ(props.at("digit"), 5);
    EXPECT_TRUE(props.at("symbolType").is_null());
    EXPECT_FALSE(props.contains("displayName"));
    // Checks the order of the keys as well as their presence. An unknown symbol keeps symbolType
    // with a null value but leaves displayName out altogether.
    std::vector<std::string> keys;
    for (auto it = props.begin(); it != props.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "symbolType", "interval", "chart_type", "hasMore", "digit",
                                              "history", "updatedTag"}));
    const Json first = props.at("history").at(0);
    // Bars go to the page in the very form ChartBar::toJson gives them.
    EXPECT_EQ(first, bar(kNow - kMinute, 1).toJson());
}

TEST(NewSymbolPropsTail, ALiveBarOfTheLastTimeWidensItAndANewerOneFollows)
{
    const qint64 t1005 = kNow;
    const std::vector<mds::ChartBar> history{bar(t1005 - kMinute, 1.0), bar(t1005, 1.10, 1.12, 1.08)};
    mds::ChartBar tail1005 = bar(t1005, 1.11, 1.15, 1.09);
    // The live bar two minutes back lies before the history's last bar and is dropped. The one at
    // t1005 merges with its counterpart: open 1.10 stays from the history, low is min(1.08, 1.09)
    // = 1.08, high is max(1.12, 1.15) = 1.15 and close 1.11 comes from the live bar. The one a
    // minute later is appended.
    const std::vector<mds::ChartBar> merged =
        NewSymbolProps::mergeLiveTail(history, {bar(t1005 - 2 * kMinute, 9), tail1005, bar(t1005 + kMinute, 1.2)});
    ASSERT_EQ(timesOf(merged), (std::vector<qint64>{t1005 - kMinute, t1005, t1005 + kMinute}));
    EXPECT_DOUBLE_EQ(merged[1].open, 1.10);
    EXPECT_DOUBLE_EQ(merged[1].low, 1.08);
    EXPECT_DOUBLE_EQ(merged[1].high, 1.15);
    EXPECT_DOUBLE_EQ(merged[1].close, 1.11);
}

TEST_F(ChartHistoryRules, PaneMessagesOfTheWrongShapeOrAnotherViewChangeNothing)
{
    view(1000);
    pane->chartConfig.seriesType = ChartSeriesStyle::line;
    for (const char *code : {"11", "abc"}) {
        // Set back to line each round, so that ending on candles proves this code was handled and
        // not the one before.
        pane->chartConfig.seriesType = ChartSeriesStyle::line;
        message("CHART_TYPE_CHANGED", code);
        EXPECT_EQ(pane->chartConfig.seriesType, ChartSeriesStyle::candles) << code;
    }
    const Json m{{"key", "CHART_TYPE_CHANGED"}, {"value", 1}};
    EXPECT_FALSE(pane->onMessageReceived(QStringLiteral("{}"), m).second);  // already candles

    // The type differs from the "1" of this minute pane, so the request is not acted on and the
    // current request keeps id 1000.
    const Json typeTwo{{"key", "LOAD_HISTORY"},
                       {"value", {{"type", "2"}, {"interval", "1"}, {"sym", "EURUSD"}, {"days", 3}, {"groupSize", 1}}}};
    EXPECT_FALSE(pane->onMessageReceived(QStringLiteral("{}"), typeTwo).second);
    EXPECT_FALSE(pane->chartData.request.reqId != 1000);

    // Names the pane's symbol but not its interval. Both must match before missing bars ask for a
    // reload, as the next message shows.
    message("CHART_BARS_MISSING", {{"symbol", "EURUSD"}, {"interval", "60"}});
    EXPECT_FALSE(pane->reloadRequested);
    message("CHART_BARS_MISSING", {{"symbol", "EURUSD"}, {"interval", "1"}});
    EXPECT_TRUE(pane->reloadRequested);

    // The page names the new interval before it asks for its history: still a new interval.
    message("CHART_RESOLUTION_CHANGED", "5");
    // The pane already moved to 5 with the message above. If it only compared intervals here, this
    // request would look like a repeat of the current view.
    const Json five{{"key", "LOAD_HISTORY"},
                    {"value", {{"type", "1"}, {"interval", "5"}, {"sym", "EURUSD"}, {"days", 7}, {"groupSize", 5}}}};
    EXPECT_EQ(pane->onMessageReceived(QStringLiteral("{}"), five), (ChartDataModel::MessageResult{true, true}));

    // A malformed message stops its handler and is told.
    const Json badDays{{"key", "LOAD_HISTORY"},
                       {"value", {{"type", "1"}, {"interval", "5"}, {"sym", "EURUSD"}, {"days", "x"}, {"groupSize", 1}}}};
    EXPECT_EQ(pane->onMessageReceived(QStringLiteral("{}"), badDays), (ChartDataModel::MessageResult{true, false}));
}

} // namespace
