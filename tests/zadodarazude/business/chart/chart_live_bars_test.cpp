// A pane's live bars and quote bar on the test clock and a recording page: the live tail the bar
// engine holds beyond the page's last bar goes out with pushChartBarUpd (too long a tail reloads
// instead), paced so that a new bucket never follows a push within 100 ms, dropped when built
// for a series the page no longer holds; the wire objects; the integrity reports; bars the page
// would refuse; and the quote bar with its refusals and the report of a silent bar stream.
#include "business/chart/chart_data_model.h"

#include "bridge/business_manager.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "support/log_capture.h"
#include "support/offline_session.h"
#include "support/recording_page.h"

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>


#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 k1000Z = 1'740'996'000'000;  // 2025-03-03T10:00:00Z, a Monday
const QString kSym = QStringLiteral("EURUSD");
const QString kTag = QStringLiteral("1@1000");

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

mds::ChartBarUpdItem item(const char *type, qint64 ms, double close, double high = 0, double low = 0)
{
    mds::ChartBarUpdItem i;
    static_cast<mds::ChartBar &>(i) = bar(ms, close, high, low);
    i.type = QString::fromLatin1(type);
    return i;
}

using testsupport::LogCapture;

class LiveBars : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        testsupport::signInOffline();
        ASSERT_TRUE(Session::instance().canUpdate());
        Session::instance().supportBarUpdate = true;
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(AppUtils::currentServiceClient());
        engine = AppUtils::currentServiceClient()->barEngine();
        ASSERT_TRUE(engine);
        engine->clear();
        makePane(QStringLiteral("1"));
    }
    void TearDown() override
    {
        if (pane)
            pane->clear();
        pane.reset();
        Session::instance().supportBarUpdate = false;
        testsupport::signOutOffline();
        mds::Clock::setInstance(nullptr);
    }

    // A pane of the interval showing a live series whose last history bar is anchorBar.
    void makePane(const QString &interval, std::optional<mds::ChartBar> anchorBar = std::nullopt)
    {
        if (pane)
            pane->clear();
        ChartConfig config = ChartConfig::from();
        config.initByInterval(interval, true);
        pane = std::make_unique<ChartDataModel>(config, clock);
        pane->chartIndex = 1;
        pane->setSym(kSym);
        pane->controller = page;
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
        mds::Microtasks::drain();
        pane->chartData.request = mds::ChartRequest(1000, kSym, config.type, config.days, std::nullopt,
                                                    QDateTime::fromMSecsSinceEpoch(k1000Z, Qt::UTC),
                                                    config.groupSize, interval);
        goLive(kTag, anchorBar.value_or(bar(k1000Z, 1.1)));
        page->clear();
    }
    // What the page's confirmation of a new series leaves.
    void goLive(const QString &tag, const mds::ChartBar &anchorBar)
    {
        pane->updatedTag = tag;
        pane->liveSince = clock.nowMs();
        pane->liveBarAnchor = ChartModel::LiveBarAnchor{anchorBar, kSym, pane->chartConfig.interval};
    }
    // One server bar update of the pane's symbol through the engine to the pane, as the page
    // model routes it.
    void barUpdate(std::vector<mds::ChartBarUpdItem> items, int intervalMinutes = 1)
    {
        mds::ChartBarUpd update;
        update.symbol = kSym;
        update.interval = intervalMinutes;
        update.items = std::move(items);
        const mds::BarIngestResult result = engine->ingest(update);
        pane->pushLiveBar(result.isQuote, result.minuteKey);
    }
    void minute(qint64 ms, double close, double high = 0, double low = 0)
    {
        barUpdate({item("m", ms, close, high, low)});
    }
    std::vector<Json> pushes() const
    {
        std::vector<Json> out;
        for (const auto &call : page->callsOf(QStringLiteral("pushChartBarUpd")))
            out.push_back(call.data());
        return out;
    }
    void step(qint64 ms) { clock.advance(ms); }

    mds::ManualClock clock{k1000Z + 30 * kMinute};
    std::shared_ptr<testsupport::RecordingPage> page = std::make_shared<testsupport::RecordingPage>();
    std::unique_ptr<ChartDataModel> pane;
    mds::BarUpdateEngine *engine = nullptr;
};

TEST_F(LiveBars, ATailOf120BarsIsPushedAndOneLongerReloadsTheHistoryInstead)
{
    for (const std::size_t length : {std::size_t(120), std::size_t(121)}) {
        makePane(QStringLiteral("1"), bar(k1000Z - 200 * kMinute, 1.0));
        engine->clear();
        std::vector<mds::ChartBarUpdItem> items;
        for (std::size_t i = 1; i <= length; ++i)
            items.push_back(item("m", k1000Z - 200 * kMinute + qint64(i) * kMinute, 1.0 + double(i) / 1000));
        barUpdate(items);
        const std::vector<Json> sent = pushes();
        if (length == 120) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].size(), 120u);
            EXPECT_FALSE(pane->reloadRequested);
            EXPECT_EQ(pane->liveBarAnchor->bar.time.toMSecsSinceEpoch(), k1000Z - 80 * kMinute);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_TRUE(pane->reloadRequested);
        }
    }
}

TEST_F(LiveBars, TheSameBarIsPushedOnceUnderOneTagAndAgainForANewSeries)
{
    minute(k1000Z + kMinute, 1.2);
    minute(k1000Z + kMinute, 1.2);  // the server repeats itself
    ASSERT_EQ(pushes().size(), 1u);

    // The page confirmed a new series on the same history: it holds none of the live bars.
    goLive(QStringLiteral("2@1000"), bar(k1000Z, 1.1));
    step(1000);
    pane->pushLiveBar(false, k1000Z + kMinute);
    const std::vector<Json> sent = pushes();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at(0).at("time"), k1000Z + kMinute);
    EXPECT_EQ(sent[1].at(0).at("updatedTag"), "2@1000");

    // claimLiveBarPush on its own: the tag and the exact bar decide.
    EXPECT_FALSE(pane->claimLiveBarPush(bar(k1000Z + kMinute, 1.2)));
    EXPECT_TRUE(pane->claimLiveBarPush(bar(k1000Z + kMinute, 1.25)));
    pane->updatedTag = QStringLiteral("3@1000");
    EXPECT_TRUE(pane->claimLiveBarPush(bar(k1000Z + kMinute, 1.25)));
}

TEST_F(LiveBars, ANewBucketWaitsOutTheHundredMillisecondsAndTheLatestStateOfItGoes)
{
    minute(k1000Z + kMinute, 1.2);
    step(30);
    minute(k1000Z + kMinute, 1.21, 1.21);  // same bucket within 100 ms: at once
    ASSERT_EQ(pushes().size(), 2u);
    EXPECT_FALSE(pane->barUpdFlushTimer);

    step(40);
    minute(k1000Z + 2 * kMinute, 1.3);  // a new bucket 40 ms after the push
    EXPECT_EQ(pushes().size(), 2u);
    ASSERT_TRUE(pane->barUpdFlushTimer && pane->barUpdFlushTimer->isActive());
    EXPECT_EQ(pane->barUpdFlushTimer->intervalMs(), 60);
    step(30);
    minute(k1000Z + 2 * kMinute, 1.35, 1.35);  // replaces the queued one
    step(29);
    EXPECT_EQ(pushes().size(), 2u);
    step(1);
    const std::vector<Json> sent = pushes();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[2].size(), 1u);
    EXPECT_EQ(sent[2].at(0).at("time"), k1000Z + 2 * kMinute);
    EXPECT_DOUBLE_EQ(sent[2].at(0).at("c").get<double>(), 1.35);
    EXPECT_TRUE(pane->pendingBarUpds.empty());

    // Long after the last push a new bucket goes at once.
    step(500);
    minute(k1000Z + 3 * kMinute, 1.4);
    EXPECT_EQ(pushes().size(), 4u);
}

TEST_F(LiveBars, AQueuedPushIsDroppedWhenItsSeriesGoes)
{
    struct Case {
        const char *name;
        bool newSymbol;  // else only a new tag
    };
    for (const Case c : {Case{"a new symbol drops the queue", true}, Case{"a new tag drops it at the flush", false}}) {
        makePane(QStringLiteral("1"));
        engine->clear();
        LogCapture log;
        minute(k1000Z + kMinute, 1.2);
        step(40);
        minute(k1000Z + 2 * kMinute, 1.3);
        ASSERT_EQ(pane->pendingBarUpds.size(), 1u) << c.name;
        if (c.newSymbol) {
            pane->setSym(QStringLiteral("GBPUSD"));
            EXPECT_TRUE(pane->pendingBarUpds.empty()) << c.name;
            EXPECT_FALSE(pane->barUpdFlushTimer) << c.name;
            EXPECT_FALSE(pane->lastSentAt) << c.name;
        } else {
            pane->updatedTag = QStringLiteral("2@2000");
        }
        step(200);
        EXPECT_EQ(pushes().size(), 1u) << c.name;
        EXPECT_EQ(log.logged().contains("dropped 1 queued bar(s): built for a series the chart no longer holds"),
                  !c.newSymbol)
            << c.name;
    }
}

TEST_F(LiveBars, WireObjectsKeepTheirKeyOrderAndAWeeklyBarGoesOutADayLater)
{
    minute(k1000Z + kMinute, 1.15, 1.2, 1.0);
    ASSERT_EQ(page->callsOf(QStringLiteral("pushChartBarUpd")).size(), 1u);
    EXPECT_EQ(page->callsOf(QStringLiteral("pushChartBarUpd"))[0].argument.toStdString(),
              R"({"chartIndex": 1, "data": [{"symbol":"EURUSD","i":"1","time":1740996060000,"o":1.15,"h":1.2,)"
              R"("l":1.0,"c":1.15,"volume":0,"updatedTag":"1@1000"}]})");

    // Epoch milliseconds worked out by hand from the calendar, not by the code under test.
    struct Case {
        const char *interval;
        qint64 barTime;
        qint64 wireTime;
    };
    const Case cases[] = {
        {"1W", 1'740'960'000'000, 1'741'046'400'000},  // Mon 2025-03-03 -> Tue 2025-03-04
        {"1D", 1'740'960'000'000, 1'740'960'000'000},  // 2025-03-03
        {"1M", 1'740'787'200'000, 1'740'787'200'000},  // 2025-03-01
        {"5", 1'740'996'300'000, 1'740'996'300'000},   // 2025-03-03T10:05Z
    };
    for (const Case &c : cases) {
        makePane(QString::fromLatin1(c.interval));
        const Json wire = pane->liveBarWire(bar(c.barTime, 2.0));
        EXPECT_EQ(wire.at("time").get<qint64>(), c.wireTime) << c.interval;
        EXPECT_EQ(wire.at("i"), c.interval);
        EXPECT_TRUE(wire.at("volume").is_number_integer());
    }

    // Through the engine: a weekly pane takes the daily bars of a new week.
    makePane(QStringLiteral("1W"), bar(1'740'355'200'000, 1.0));  // Mon 2025-02-24
    engine->clear();
    barUpdate({item("d", 1'740'960'000'000, 1.3)});                 // Mon 2025-03-03
    const std::vector<Json> sent = pushes();
    ASSERT_FALSE(sent.empty());
    const Json &last = sent.back().back();
    EXPECT_EQ(last.at("i"), "1W");
    // The engine's weeks start on Sunday 2025-03-02; the page's a day later.
    EXPECT_EQ(last.at("time").get<qint64>(), 1'740'873'600'000 + 86'400'000);
}

TEST_F(LiveBars, IntegrityChecksOfIntradayTails)
{
    const qint64 m5 = 5 * kMinute;
    makePane(QStringLiteral("5"));
    const ChartModel::LiveBarAnchor anchor = *pane->liveBarAnchor;  // 10:00

    // Seam gap: 10:00 to 10:20 misses three buckets; to 10:05 none.
    EXPECT_EQ(pane->seamGapOf(anchor, {bar(k1000Z + 4 * m5, 1)}), 3);
    EXPECT_EQ(pane->seamGapOf(anchor, {bar(k1000Z + m5, 1)}), 0);
    EXPECT_EQ(pane->seamGapOf(anchor, {bar(k1000Z, 1), bar(k1000Z + 4 * m5, 1)}), 0);
    EXPECT_EQ(pane->seamGapOf(anchor, {}), 0);

    // Late bar: a minute before the anchor names its bucket.
    EXPECT_EQ(pane->missedBucketOf(anchor, k1000Z - 4 * kMinute), k1000Z - m5);
    EXPECT_EQ(pane->missedBucketOf(anchor, k1000Z), std::nullopt);
    EXPECT_EQ(pane->missedBucketOf(anchor, std::nullopt), std::nullopt);

    // Tail gaps.
    using Gap = ChartModel::TailGap;
    EXPECT_EQ(pane->tailGapsOf(anchor.bar, {bar(k1000Z + m5, 1), bar(k1000Z + 4 * m5, 1), bar(k1000Z + 5 * m5, 1)}),
              (std::vector<Gap>{{k1000Z + m5, k1000Z + 4 * m5, 2}}));
    EXPECT_TRUE(pane->tailGapsOf(std::nullopt, {bar(k1000Z + 4 * m5, 1)}).empty());

    // Partial boundary: the history cut at 10:02:30 inside the anchor's bucket, nothing cached
    // from 10:02 to 10:05, and the tail moved on: the bucket stays partial.
    pane->chartData.request.endTime = QDateTime::fromMSecsSinceEpoch(k1000Z + 150'000, Qt::UTC);
    const std::vector<mds::ChartBar> tail{bar(k1000Z + m5, 1)};
    EXPECT_EQ(pane->partialBoundaryOf(anchor, tail), k1000Z);
    engine->ingest(mds::ChartBarUpd{kSym, 1, {item("m", k1000Z + 3 * kMinute, 1.1)}});
    EXPECT_EQ(pane->partialBoundaryOf(anchor, tail), std::nullopt);  // a minute completes it
    engine->clear();
    pane->chartData.request.endTime = QDateTime::fromMSecsSinceEpoch(k1000Z + m5 - 999, Qt::UTC);
    EXPECT_EQ(pane->partialBoundaryOf(anchor, tail), std::nullopt);  // under a second uncovered
    pane->chartData.request.endTime = QDateTime::fromMSecsSinceEpoch(k1000Z + m5 + 1000, Qt::UTC);
    EXPECT_EQ(pane->partialBoundaryOf(anchor, tail), std::nullopt);  // the cut lies in the next bucket

    // Daily intervals have none of them.
    for (const char *interval : {"1D", "1W", "1M"}) {
        makePane(QString::fromLatin1(interval));
        const ChartModel::LiveBarAnchor daily = *pane->liveBarAnchor;
        const std::vector<mds::ChartBar> far{bar(k1000Z + 10 * mds::BarBucket::kDayMs, 1)};
        EXPECT_EQ(pane->seamGapOf(daily, far), 0) << interval;
        EXPECT_EQ(pane->missedBucketOf(daily, k1000Z - kMinute), std::nullopt) << interval;
        EXPECT_EQ(pane->partialBoundaryOf(daily, far), std::nullopt) << interval;
        EXPECT_TRUE(pane->tailGapsOf(daily.bar, far).empty()) << interval;
    }
}

TEST_F(LiveBars, EachIntegrityReportIsLoggedOncePerSeries)
{
    LogCapture log;
    makePane(QStringLiteral("5"));
    engine->clear();
    pane->chartData.request.endTime = QDateTime::fromMSecsSinceEpoch(k1000Z + 150'000, Qt::UTC);
    // The first live bar at 10:20: a seam of three buckets, and the boundary bucket left partial.
    minute(k1000Z + 20 * kMinute, 1.2);
    ASSERT_EQ(pushes().size(), 1u);
    minute(k1000Z + 25 * kMinute, 1.3);
    // Late bars: two minutes of the 09:55 bucket, one of 09:50.
    step(1000);
    barUpdate({item("m", k1000Z - 4 * kMinute, 1.0)});
    barUpdate({item("m", k1000Z - 3 * kMinute, 1.0)});
    barUpdate({item("m", k1000Z - 9 * kMinute, 1.0)});
    // A new series is examined again.
    goLive(QStringLiteral("2@1000"), bar(k1000Z, 1.1));
    step(1000);
    pane->pushLiveBar(false, std::nullopt);

    const QByteArray text = log.logged();
    EXPECT_EQ(text.count("seam gap: sym=EURUSD, i=5, missing=3 bucket(s) between the history end "
                         "2025-03-03 10:00:00.000Z and the first live bar 2025-03-03 10:20:00.000Z"),
              2)
        << text.right(3000).constData();
    EXPECT_EQ(text.count("boundary bucket left partial: sym=EURUSD, i=5, bucket=2025-03-03 10:00:00.000Z, history "
                         "cut at 2025-03-03 10:02:30.000Z, uncovered=150s"),
              2);
    EXPECT_EQ(text.count("late bar for a passed bucket: sym=EURUSD, i=5, bucket=2025-03-03 09:55:00.000Z"), 1);
    EXPECT_EQ(text.count("late bar for a passed bucket: sym=EURUSD, i=5, bucket=2025-03-03 09:50:00.000Z"), 1);
}

TEST_F(LiveBars, BarsThePageWouldRefuseAndUpdatesNoPaneShowsPushNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::function<void()> feed;
    };
    const Case cases[] = {
        {"high below low", [&] { minute(k1000Z + kMinute, 1.2, 1.1, 1.3); }},
        {"a price that is no number", [&] { minute(k1000Z + kMinute, nan); }},
        {"another interval's bars", [&] { barUpdate({item("m", k1000Z + 5 * kMinute, 1.2)}, 5); }},
        {"a result with no minute", [&] { barUpdate({item("d", k1000Z + mds::BarBucket::kDayMs, 1.2)}); }},
        {"another symbol's bars",
         [&] {
             engine->ingest(mds::ChartBarUpd{QStringLiteral("GBPUSD"), 1, {item("m", k1000Z + kMinute, 1.2)}});
             pane->pushLiveBar(false, k1000Z + kMinute);
         }},
    };
    for (const Case &c : cases) {
        makePane(QStringLiteral("1"));
        engine->clear();
        LogCapture log;
        c.feed();
        c.feed();
        EXPECT_TRUE(pushes().empty()) << c.name;
        EXPECT_FALSE(pane->reloadRequested) << c.name;
        EXPECT_EQ(pane->liveBarAnchor->bar.time.toMSecsSinceEpoch(), k1000Z) << c.name;
        const QByteArray text = log.logged();
        EXPECT_FALSE(text.contains("seam gap") || text.contains("late bar") || text.contains("boundary bucket"))
            << c.name << ": " << text.constData();
        // A sound bar afterwards goes out as usual.
        minute(k1000Z + 2 * kMinute, 1.25);
        EXPECT_EQ(pushes().size(), 1u) << c.name;
    }
}

// ---- the quote bar

mds::MarketData quote(const QString &symbol, qint64 serverMs, std::optional<double> bid, std::optional<double> ask,
                      double high = 1.3, double low = 1.0)
{
    mds::MarketData q;
    q.type = mds::MarketDataType::L1;
    auto s = std::make_shared<mds::Symbol>();
    s->code = symbol;
    q.symbol = s;
    q.serverTimeMs = serverMs;
    if (bid)
        q.bids = {mds::MDEntry{*bid, 1, {}}};
    if (ask)
        q.asks = {mds::MDEntry{*ask, 1, {}}};
    q.dayHigh = high;
    q.dayLow = low;
    q.dayOpen = 1.05;
    return q;
}

TEST_F(LiveBars, AQuoteBarReachesThePageOnlyWhenItCanBeDrawn)
{
    constexpr qint64 kLast2024 = 1'735'689'599'999;  // 2024-12-31T23:59:59.999Z
    struct Case {
        const char *name;
        mds::MarketData quote;
        bool pushed;
        const char *warning;
    };
    const Case cases[] = {
        {"a 2025 time", quote(kSym, kLast2024 + 1, 1.1, 1.1002), true, nullptr},
        {"a 2024 time", quote(kSym, kLast2024, 1.1, 1.1002), false, "WARNING!!! Time in \"MT\":\"Q\"(L1) is error! "},
        {"bid 0", quote(kSym, k1000Z, 0.0, 1.1002), false, "WARNING!!! Bid or ask in \"MT\":\"Q\"(L1) is error! "},
        {"ask 0", quote(kSym, k1000Z, 1.1, 0.0), false, "WARNING!!! Bid or ask in"},
        {"no ask", quote(kSym, k1000Z, 1.1, std::nullopt), false, nullptr},
        {"no bid", quote(kSym, k1000Z, std::nullopt, 1.1), false, nullptr},
        {"another symbol (the last request still names the old one)", quote(QStringLiteral("GBPUSD"), k1000Z, 1.3, 1.3002),
         false, nullptr},
    };
    for (const Case &c : cases) {
        page->clear();
        pane->quoteBar.reset();
        LogCapture log;
        pane->updateChartBarData(c.quote, 1, 3);
        const auto calls = page->callsOf(QStringLiteral("pushChartData"));
        EXPECT_EQ(calls.size(), c.pushed ? 1u : 0u) << c.name;
        const QByteArray text = log.logged();
        if (c.warning)
            EXPECT_EQ(text.count(c.warning), 1) << c.name << ": " << text.constData();
        else
            EXPECT_FALSE(text.contains("WARNING!!!")) << c.name << ": " << text.constData();
    }
}

TEST_F(LiveBars, TheQuoteBarsTextLeavesOutHighAndLowWhenEitherIsZero)
{
    struct Case {
        double high;
        double low;
        const char *text;
    };
    const Case cases[] = {
        {1.2, 1.0,
         R"({"time":1740996000000,"volume":0,"as":1,"bs":3,"symbol":"EURUSD","a":1.1002,"b":1.1,"h":1.2,"l":1.0,"i":"1"})"},
        {1.2, 0, R"({"time":1740996000000,"volume":0,"as":1,"bs":3,"symbol":"EURUSD","a":1.1002,"b":1.1,"i":"1"})"},
        {0, 1.0, R"({"time":1740996000000,"volume":0,"as":1,"bs":3,"symbol":"EURUSD","a":1.1002,"b":1.1,"i":"1"})"},
    };
    for (const Case &c : cases) {
        page->clear();
        pane->updateChartBarData(quote(kSym, k1000Z, 1.1, 1.1002, c.high, c.low), 1, 3);
        const auto calls = page->callsOf(QStringLiteral("pushChartData"));
        ASSERT_EQ(calls.size(), 1u) << c.text;
        EXPECT_EQ(calls[0].data().dump(), c.text);
    }
    EXPECT_TRUE(pane->detector.lastBarPushAt.has_value());
}

TEST_F(LiveBars, ASilentBarStreamIsReportedOncePerSeries)
{
    struct Case {
        const char *name;
        std::optional<qint64> lastBarAgo;  // ms before the quote; none: never a bar update
        qint64 liveFor;
        bool reported;
    };
    const Case cases[] = {
        {"never a bar update, live 31 s", std::nullopt, 31'000, true},
        {"never a bar update, live 29 s", std::nullopt, 29'999, false},
        {"the last bar update 30 s ago", 30'000, 60'000, true},
        {"the last bar update 29 s ago", 29'999, 60'000, false},
    };
    for (const Case &c : cases) {
        makePane(QStringLiteral("1"));
        LogCapture log;
        const qint64 start = clock.nowMs();
        pane->liveSince = start;
        pane->lastLiveBarAt.reset();
        step(c.liveFor);
        if (c.lastBarAgo)
            pane->lastLiveBarAt = clock.nowMs() - *c.lastBarAgo;
        pane->updateChartBarData(quote(kSym, clock.nowMs(), 1.1, 1.1002), 2, 2);
        EXPECT_EQ(pane->liveBarStreamBroken(), c.reported) << c.name;
        if (c.reported) {  // later quotes of the same series stay quiet
            step(1000);
            pane->updateChartBarData(quote(kSym, clock.nowMs(), 1.2, 1.2002), 2, 2);
        }
        const QByteArray text = log.logged();
        EXPECT_EQ(text.count("live bar stream broken: quotes are arriving but no ChartBarUpd for EURUSD in 30s+ (ever="),
                  c.reported ? 1 : 0)
            << c.name;
    }
    // Without bar updates on the server there is no stream to miss.
    Session::instance().supportBarUpdate = false;
    EXPECT_FALSE(pane->liveBarStreamBroken());
}

TEST_F(LiveBars, ABarUpdateMarksTheStreamAliveEvenWhenNothingIsPushed)
{
    pane->updatedTag.clear();  // the series is not confirmed yet
    step(5000);
    minute(k1000Z + kMinute, 1.2);
    EXPECT_EQ(pane->lastLiveBarAt, clock.nowMs());
    EXPECT_TRUE(pushes().empty());
    const std::optional<qint64> marked = pane->lastLiveBarAt;
    step(5000);
    pane->pushLiveBar(true, k1000Z + kMinute);  // a quote's result is no sign of the stream
    EXPECT_EQ(pane->lastLiveBarAt, marked);
}

} // namespace
