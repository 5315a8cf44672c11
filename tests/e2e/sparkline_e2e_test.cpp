#include "e2e/market_watch_session.h"
#include "support/main_chart_aside.h"

#include "business/chart/chart_bar_subscriber.h"
#include "business/chart/chart_command.h"
#include "business/chart/chart_data_model.h"
#include "bridge/business_events.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "state/chart_config.h"
#include "business/market_watch/sparkline/market_watch_sparkline_data_manager.h"
#include "ui/frame_clock.h"
#include "simserver/chart_history.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>

using testsupport::spinUntil;

namespace {

// The sparklines' own history queries and the chart services against the simulated server's
// demo market, timers on the test clock.
class SparklineE2E : public mwsession::SignedInMarket
{
protected:
    void SetUp() override
    {
        startWithLists();
        if (HasFatalFailure())
            return;
        // The chart over the whole window, as the user makes it: the market watch column goes,
        // and with it the window's own sparkline leases, so every history query the server sees
        // is this test's.
        MainIndexPage *main = terminal.mainIndexPage();
        ASSERT_TRUE(main && main->panel() && main->panel()->model());
        main->panel()->model()->isBigChart.set(true);
        ASSERT_TRUE(spinUntil([&] { return !terminal.marketWatch()->isVisible(); }));
        // The main window's chart steps aside: its own requests are not the test's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 10000));
        desk = std::make_unique<simserver::ChartHistoryDesk>(*server, market);
        clock.install();
        manager = std::make_unique<MarketWatchSparklineDataManager>(
            [] { return std::vector<MarketWatchSparklineDataManager::ChartRequestSource>{}; },
            [] {
                return std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>>(
                    std::map<int, MarketWatchSparklineDataManager::PriorityChart>{});
            },
            SparklineEnvironment::application(), clock);
        manager->initialize();
    }
    void finishTest() override
    {
        manager.reset();
        if (MainIndexPage *main = terminal.mainIndexPage())
            main->panel()->model()->isBigChart.set(false);
    }

    SymbolModelPtr rowAt(int i) const { return symbolMap().value(market->symbols()[i].code); }
    // Waits, moving the test clock a frame at a time, until done holds. Each frame also gives the
    // real socket a few milliseconds: the server's replies take real time, and a clock that runs
    // through its frames faster than they arrive sends the next query before the reply it waits for.
    bool until(const std::function<bool()> &done, int frames = 400)
    {
        for (int i = 0; i < frames && !done(); ++i) {
            advance(clock, FrameClock::kFrameMs, FrameClock::kFrameMs);
            spinUntil(done, 5);
        }
        return done();
    }

    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    testsupport::MainChartAside aside;
    std::unique_ptr<simserver::ChartHistoryDesk> desk;
    std::unique_ptr<MarketWatchSparklineDataManager> manager;
};

TEST_F(SparklineE2E, LeasedRowsGetADayOfHourBarsPacedAndARefusalIsRetriedAfterItsBackoff)
{
    if (HasFatalFailure())
        return;
    const SymbolModelPtr a = rowAt(0);
    const SymbolModelPtr b = rowAt(1);
    ASSERT_TRUE(a && b);
    const SparklinePointsPtr pa = manager->lease(a.get());
    const SparklinePointsPtr pb = manager->lease(b.get());
    ASSERT_TRUE(until([&] { return desk->requests().size() == 1; }));
    desk->refuseNext(1);  // the second query is refused as too frequent

    ASSERT_TRUE(until([&] { return !pa->value().empty(); }));
    ASSERT_EQ(desk->requests().size(), 1u);
    const Json first = desk->requests()[0];
    EXPECT_EQ(first.value("groupSize", 0), 60);
    EXPECT_EQ(first.value("interval", std::string()), "60");
    EXPECT_GE(pa->value().size(), 23u);
    EXPECT_LE(pa->value().size(), 25u);

    // Spaced 1500 ms from the first; refused; a retry waits out the 6 s back-off.
    // The refusal must have reached the loader (not only the server) before the retry is asked.
    ASSERT_TRUE(until([&] { return desk->refused() == 1 && manager->inFlightCount() == 0; }));
    manager->retryFailed(b.get(), pb.get());
    advance(clock, 5000, 100);
    EXPECT_EQ(desk->requests().size(), 2u);
    ASSERT_TRUE(until([&] { return !pb->value().empty(); }));
    EXPECT_EQ(desk->requests().size(), 3u);
}

TEST_F(SparklineE2E, EqualChartQueriesWithinTwoSecondsShareOneExchange)
{
    if (HasFatalFailure())
        return;
    const QString code = market->symbols()[2].code;
    ChartCommand first;
    ChartCommand second;
    ChartConfig config;
    config.interval = QStringLiteral("60");
    config.groupSize = 60;
    const QDateTime end = clock.nowUtc();
    int replies = 0;
    const mds::ChartRequest r1 =
        first.queryChart(code, end, config, 0, QStringLiteral("test"), false, [&](const auto &) { ++replies; });
    const mds::ChartRequest r2 = second.queryChart(code, end.addSecs(2), config, 1, QStringLiteral("test"), false,
                                                   [&](const auto &) { ++replies; });
    const mds::ChartRequest r3 = second.queryChart(code, end.addSecs(3), config, 1, QStringLiteral("test"), true,
                                                   [&](const auto &) { ++replies; });
    EXPECT_EQ(r2.reqId, r1.reqId);
    EXPECT_NE(r3.reqId, r1.reqId);  // a load-more never joins a view query
    EXPECT_TRUE(ChartCommand::hasInFlightForView(config.days, 60, code, mds::ChartType::minute));
    EXPECT_FALSE(second.canExecuteCommands());
    ASSERT_TRUE(until([&] { return replies == 3; }));
    EXPECT_EQ(desk->requests().size(), 2u);
    EXPECT_FALSE(first.viewQueryInFlight);
    EXPECT_FALSE(second.viewQueryInFlight);
    EXPECT_EQ(ChartCommand::inFlightCount(), 0);
}

TEST_F(SparklineE2E, LiveBarLedgerHoldsExactlyWhatItsOwnerWants)
{
    if (HasFatalFailure())
        return;
    mds::ChartBarSubscribe &book = *testsupport::Terminal::serviceClient()->chartBarSubscribe();
    const QString a = market->symbols()[0].code;
    const QString b = market->symbols()[1].code;
    const int baseA = book.holdersFor(a);
    const int baseB = book.holdersFor(b);
    Session::instance().supportBarUpdate = true;
    ChartBarSubscriber ledger;
    ledger.reconcile({{1, a}, {1, a}, {1, b}, {1, QString()}}, QStringLiteral("test"));
    EXPECT_EQ((book.holdersFor(a) - baseA), 2);
    EXPECT_EQ((book.holdersFor(b) - baseB), 1);
    ledger.reconcile({{1, a}, {1, a}, {1, b}}, QStringLiteral("test"));  // nothing to do
    EXPECT_EQ((book.holdersFor(a) - baseA), 2);
    ledger.reconcile({{1, a}}, QStringLiteral("test"));
    EXPECT_EQ((book.holdersFor(a) - baseA), 1);
    EXPECT_EQ((book.holdersFor(b) - baseB), 0);
    book.acquire(b);  // someone else's hold is never released by the ledger
    ledger.reconcile({}, QStringLiteral("test"));
    EXPECT_EQ((book.holdersFor(a) - baseA), 0);
    EXPECT_EQ((book.holdersFor(b) - baseB), 1);
    ledger.reconcile({{1, a}}, QStringLiteral("test"));
    Session::instance().supportBarUpdate = false;  // without bar updates everything goes back
    ledger.reconcile({{1, a}}, QStringLiteral("test"));
    EXPECT_EQ((book.holdersFor(a) - baseA), 0);
    EXPECT_TRUE(ledger.held().empty());
    book.release(b);
}

TEST_F(SparklineE2E, AChartsFailedViewRequestIsToldAndOpensTheSparklinesStartUpGate)
{
    if (HasFatalFailure())
        return;
    const SymbolModelPtr row = rowAt(3);
    ASSERT_TRUE(row);
    std::vector<ChartHistoryRequestFailed> failures;
    QObject context;
    mds::EventBus::Subscription heard = mds::businessEventBus().subscribe<ChartHistoryRequestFailed>(
        &context, [&](const ChartHistoryRequestFailed &f) { failures.push_back(f); });

    // A chart pane asks for its history; the server refuses it.
    ChartConfig config;
    config.initByInterval(QStringLiteral("5"));
    ChartDataModel pane(config, clock);
    const QString code = market->symbols()[4].code;
    desk->refuseNext(1);
    bool replied = false;
    const mds::ChartRequest request = pane._dataCommand->queryChart(
        code, clock.nowUtc(), pane.chartConfig, 0, QStringLiteral("test"), false, [&](const mds::RequestResult &r) {
            pane._onViewStatusReply(r);
            replied = true;
        });
    pane._noteViewIssued(request);

    // The sparklines wait for that pane's history before their own queries go out.
    MarketWatchSparklineDataManager gated(
        [] { return std::vector<MarketWatchSparklineDataManager::ChartRequestSource>{}; },
        [&] {
            std::map<int, MarketWatchSparklineDataManager::PriorityChart> panes;
            panes[0] = {&pane, request, nullptr};
            return std::optional<std::map<int, MarketWatchSparklineDataManager::PriorityChart>>(panes);
        },
        SparklineEnvironment::application(), clock);
    gated.initialize();
    const qint64 leasedAt = clock.nowMs();
    const SparklinePointsPtr points = gated.lease(row.get());

    ASSERT_TRUE(until([&] { return replied && !failures.empty(); }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].request.reqId, request.reqId);
    EXPECT_EQ(failures[0].owner, &pane);
    EXPECT_EQ(failures[0].client, static_cast<const void *>(testsupport::Terminal::serviceClient()));
    EXPECT_EQ(desk->refused(), 1);

    // The refusal settles the pane: the gate opens long before its 10 s limit.
    ASSERT_TRUE(until([&] { return desk->requests().size() == 2; }));
    EXPECT_LT(clock.nowMs() - leasedAt, MarketWatchSparklineDataManager::kStartupLimitMs / 2);
    ASSERT_TRUE(until([&] { return !points->value().empty(); }));
    EXPECT_EQ(failures.size(), 1u) << "a success is told to nobody";
    heard.cancel();
    pane.clear();
}

} // namespace
