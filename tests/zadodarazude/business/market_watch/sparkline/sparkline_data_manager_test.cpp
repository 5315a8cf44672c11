/*
 * Drives the sparkline manager by hand through a test clock and a fake world that records the
 * requests sent and supplies panes, charts, symbols and session. The usual path is a lease for a
 * row, a wait for the start-up gate, a history request, its bars and an end mark, and then
 * publication to the leased list. Live quotes extend the newest hour after that. Because time
 * moves only when a test advances the clock, the order of leases, replies, quotes and clock steps
 * in each test is part of what it checks.
 */
#include "sparkline_support.h"

#include "business/chart/chart_command.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/util/microtask.h>

#include <cmath>
#include <limits>

using namespace sparklinetest;

namespace {

using Manager = MarketWatchSparklineDataManager;

class SparklineManagerTest : public SparklineFixture
{
};

TEST_F(SparklineManagerTest, AskedDayOfHourBarsGoOutOnceTheGateOpensAndArePublished)
{
    auto manager = makeManager();
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    // A lease registers the row and gives its list at once, still empty; the query follows later,
    // so the list is filled in place.
    const SparklinePointsPtr points = manager->lease(eur.get());
    EXPECT_TRUE(manager->hasLease(eur.get(), points.get()));
    // One millisecond short of the margin, to pin the exact moment the gate opens when no chart is
    // loading.
    clock.advance(Manager::kSettleMarginMs - 1);
    EXPECT_TRUE(world.sent.empty());
    clock.advance(1);
    ASSERT_EQ(world.sent.size(), 1u);
    // Copied, since a later request may make the vector move its elements.
    const mds::ChartRequest r = world.sent[0];
    EXPECT_EQ(r.sym, QStringLiteral("EURUSD"));
    EXPECT_EQ(r.type, mds::ChartType::minute);
    EXPECT_EQ(r.days, 1);
    // Sixty one-minute units per bar make hour bars, over a window that runs from exactly 24 hours
    // ago to now.
    EXPECT_EQ(r.groupSize, 60);
    EXPECT_EQ(r.interval, QStringLiteral("60"));
    EXPECT_EQ(r.endTime.toMSecsSinceEpoch(), clock.nowMs());
    EXPECT_EQ(r.startTime->toMSecsSinceEpoch(), clock.nowMs() - 24 * kHour);
    EXPECT_TRUE(ChartCommand::isMarketWatchHistoryRequest(&r));

    // This is 10:00. The bars are at 09:00, at 10:00 and at 09:00 of the day before; the window
    // begins a little after 10:30 of that day, so the last one falls outside.
    const qint64 h10 = kStart - 30 * kMinute;
    manager->_onHistory(history(r, {{h10 - kHour, 1.0}, {h10, 1.1}, {h10 - 25 * kHour, 9.0}}));
    manager->_onHistory(endMark(r));
    // Publishes now instead of with the next frame, so the list can be read without moving the
    // clock.
    manager->flushPublishes();
    EXPECT_EQ(closes(points), (std::vector<double>{1.0, 1.1}));  // the bar older than a day is skipped
    clock.advance(60'000);
    EXPECT_EQ(world.sent.size(), 1u);  // loaded: no second request
}

TEST_F(SparklineManagerTest, OwnQueriesAreSpacedAndUnsentOnesWithdrawnWhenTheRowGoes)
{
    auto manager = makeManager();
    const SymbolModelPtr a = row(QStringLiteral("AAA"));
    const SymbolModelPtr b = row(QStringLiteral("BBB"));
    const SymbolModelPtr c = row(QStringLiteral("CCC"));
    const SparklinePointsPtr pa = manager->lease(a.get());
    const SparklinePointsPtr pb = manager->lease(b.get());
    const SparklinePointsPtr pc = manager->lease(c.get());
    clock.advance(Manager::kSettleMarginMs);
    ASSERT_EQ(world.sent.size(), 1u);
    // Queries leave at least 1500 ms apart. AAA goes at the end of the margin, and this stops one
    // millisecond before the next turn.
    clock.advance(1499);
    EXPECT_EQ(world.sent.size(), 1u);
    // BBB is next in the queue. Its release takes it out, so CCC gets the turn that was BBB's
    // instead of waiting another 1500 ms.
    manager->release(b.get(), pb.get());  // scrolled out before its turn
    clock.advance(1);
    ASSERT_EQ(world.sent.size(), 2u);
    EXPECT_EQ(world.sent[1].sym, QStringLiteral("CCC"));
    // Long enough for several turns, which shows that BBB was withdrawn and not just put behind
    // CCC.
    clock.advance(10'000);
    EXPECT_EQ(world.sent.size(), 2u);

    // Its load was given back, so a later lease loads it.
    manager->lease(b.get());
    clock.advance(1500);
    ASSERT_EQ(world.sent.size(), 3u);
    EXPECT_EQ(world.sent[2].sym, QStringLiteral("BBB"));
}

TEST_F(SparklineManagerTest, LeasesCountPerRowAndRowsNotShownGetAnUnregisteredList)
{
    auto manager = makeManager();
    const SymbolModelPtr a = row(QStringLiteral("AAA"));
    // Both leases give the same list and raise one count, so the row stays leased until the second
    // release. A missing release would keep it leased.
    const SparklinePointsPtr first = manager->lease(a.get());
    const SparklinePointsPtr second = manager->lease(a.get());
    EXPECT_EQ(first, second);
    manager->release(a.get(), first.get());
    EXPECT_TRUE(manager->hasLease(a.get(), first.get()));
    manager->release(a.get(), first.get());
    EXPECT_FALSE(manager->hasLease(a.get(), first.get()));

    const SymbolModelPtr hidden = row(QStringLiteral("HID"));
    // A row that is neither used nor a favourite still gets a list, but the manager does not
    // register it. Once the row is starred, the next lease gives a different, registered list; the
    // earlier one is not adopted.
    hidden->isUsed = false;
    const SparklinePointsPtr none = manager->lease(hidden.get());
    EXPECT_FALSE(manager->hasLease(hidden.get(), none.get()));
    world.favourites << QStringLiteral("HID");
    const SparklinePointsPtr starred = manager->lease(hidden.get());
    EXPECT_TRUE(manager->hasLease(hidden.get(), starred.get()));
    EXPECT_NE(starred, none);
}

// The start-up gate: own queries wait for the charts' own history loads.
struct GateCase {
    const char *name;
    bool chartDataPresent;   // the main window has chart data (a map, possibly empty)
    bool onePane;            // one chart pane shows a symbol
    qint64 endMarkAfterMs;   // -1: the pane's history never ends
    // Counted from the lease and seen in steps of 100 ms, so the expected values are multiples of
    // 100.
    qint64 firstQueryAtMs;
};

class SparklineGateTest : public SparklineFixture, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(SparklineGateTest, FirstQueryWaitsForTheCharts)
{
    const GateCase &c = GetParam();
    // The row is made first because that puts the symbol into the dictionary read right after it.
    const mds::SymbolPtr gbp = row(QStringLiteral("GBPUSD")) ? world.symbols[QStringLiteral("GBPUSD")] : nullptr;
    mds::ChartRequest paneRequest(ChartCommand::getCommandReqId(), QStringLiteral("GBPUSD"), mds::ChartType::minute, 3,
                                  std::nullopt, QDateTime::fromMSecsSinceEpoch(kStart, Qt::UTC), 1, QStringLiteral("1"));
    // Its address alone serves as the identity of the pane; the value is not used.
    int owner = 0;
    if (!c.chartDataPresent)
        world.panes.reset();
    else if (c.onePane)
        world.panes = std::map<int, Manager::PriorityChart>{{0, Manager::PriorityChart{&owner, paneRequest, gbp}}};
    auto manager = makeManager();
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    manager->lease(eur.get());
    qint64 firstAt = -1;
    // Each step delivers the end mark if it is due, then looks for a query, then moves the clock.
    // The loop stops at 12 s, beyond the longest expected wait, and leaves -1 if no query went
    // out, so the comparison fails instead of hanging.
    for (qint64 t = 0; t <= 12'000 && firstAt < 0; t += 100) {
        if (t == c.endMarkAfterMs)
            manager->_onHistory(endMark(paneRequest));
        if (!world.sent.empty())
            firstAt = t;
        else
            clock.advance(100);
    }
    EXPECT_EQ(firstAt, c.firstQueryAtMs);
}

// A pane that ends its load at 2000 ms lets the first query out at 2500, after the settle margin,
// and with no panes the margin alone counts, giving 500. If the pane never finishes, or there is
// no chart data yet, the gate opens after ten seconds anyway, so a stuck chart cannot hold back
// the lines for good.
INSTANTIATE_TEST_SUITE_P(
    Sparkline, SparklineGateTest,
    ::testing::Values(GateCase{"paneNeverLoads", true, true, -1, 10'000},
                      GateCase{"paneEndsAfterTwoSeconds", true, true, 2000, 2500},
                      GateCase{"noPanes", true, false, -1, 500},
                      GateCase{"noChartDataYet", false, false, -1, 10'000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SparklineManagerTest, OpeningAPaneClosesTheGateWithdrawingQueuedButNotSentQueries)
{
    auto manager = makeManager();
    const SymbolModelPtr a = row(QStringLiteral("AAA"));
    const SymbolModelPtr b = row(QStringLiteral("BBB"));
    const SparklinePointsPtr pa = manager->lease(a.get());
    manager->lease(b.get());
    clock.advance(Manager::kSettleMarginMs);
    ASSERT_EQ(world.sent.size(), 1u);  // AAA sent, BBB waits its turn
    const mds::ChartRequest sentA = world.sent[0];

    int owner = 0;
    // Three days of one-minute bars for the same symbol as the query already sent. It differs in
    // shape from the hour query, so the two loads end separately, each with its own end mark.
    mds::ChartRequest paneRequest(ChartCommand::getCommandReqId(), QStringLiteral("AAA"), mds::ChartType::minute, 3,
                                  std::nullopt, QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC), 1,
                                  QStringLiteral("1"));
    world.panes = std::map<int, Manager::PriorityChart>{
        {0, Manager::PriorityChart{&owner, paneRequest, world.symbols[QStringLiteral("AAA")]}}};
    clock.advance(9000);  // BBB's turn came at 2 s and found the gate closed by the new pane
    EXPECT_FALSE(manager->released());
    // Ten seconds have not passed since the pane was opened, so the gate is not yet opened by its
    // time limit and BBB is still held.
    EXPECT_EQ(world.sent.size(), 1u);
    // The sent query still completes.
    manager->_onHistory(history(sentA, {{kStart - 30 * kMinute, 1.5}}));
    manager->_onHistory(endMark(sentA));
    manager->flushPublishes();
    EXPECT_EQ(closes(pa), (std::vector<double>{1.5}));
    manager->_onHistory(endMark(paneRequest));
    // The settle margin counts again from the pane's end mark, and then BBB, withdrawn but still
    // leased, is asked for.
    clock.advance(500);
    ASSERT_EQ(world.sent.size(), 2u);
    EXPECT_EQ(world.sent[1].sym, QStringLiteral("BBB"));
}

TEST_F(SparklineManagerTest, FailuresBackOffAndAParkedRetryRunsWhenTheBackoffEnds)
{
    // Each request is refused, so the first one, sent after the margin, already counts as a
    // failure.
    world.answer = {false, QStringLiteral("request is too frequent"), Json::object()};
    auto manager = makeManager();
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    const SparklinePointsPtr points = manager->lease(eur.get());
    clock.advance(Manager::kSettleMarginMs);
    ASSERT_EQ(world.sent.size(), 1u);
    std::vector<qint64> gaps;
    qint64 last = clock.nowMs();
    for (int attempt = 0; attempt < 4; ++attempt) {
        manager->retryFailed(eur.get(), points.get());  // parked: the back-off runs
        // Read after retryFailed(), which must not send during the back-off. Had it sent at once,
        // the count would include that request and the loop would run on to its limit of 60 s.
        const std::size_t before = world.sent.size();
        while (world.sent.size() == before && clock.nowMs() - last < 60'000)
            clock.advance(100);
        gaps.push_back(clock.nowMs() - last);
        last = clock.nowMs();
    }
    // The wait doubles from 6 s to 12 s and 24 s; the next step would be 48 s but is held at 30 s.
    EXPECT_EQ(gaps, (std::vector<qint64>{6000, 12000, 24000, 30000}));

    // An end mark without a bar is a failure too; a delivered bar ends the back-off.
    world.answer = {true, {}, Json::object()};
    // The fourth retry failed too, so this one is parked for the full 30 s before it is sent and
    // accepted.
    manager->retryFailed(eur.get(), points.get());
    clock.advance(30'000);
    const mds::ChartRequest r = world.sent.back();
    manager->_onHistory(endMark(r));  // nothing delivered: the count goes on
    manager->retryFailed(eur.get(), points.get());
    const std::size_t before = world.sent.size();
    // Had the empty answer reset the count, the retry would have left after 6 s. The wait is still
    // the full 30 s, checked to the millisecond.
    clock.advance(29'999);
    EXPECT_EQ(world.sent.size(), before);
    clock.advance(1);
    ASSERT_EQ(world.sent.size(), before + 1);
    // One bar without an end mark is enough to clear the failure: the next retryFailed() has
    // nothing to retry and a minute passes without a request.
    manager->_onHistory(history(world.sent.back(), {{clock.nowMs() - kHour, 1.0}}));
    manager->retryFailed(eur.get(), points.get());
    clock.advance(60'000);
    EXPECT_EQ(world.sent.size(), before + 1);
}

// Live extension of the newest hour: each case loads a history ending at the load time, then
// sends quotes; the expected closes and whether a reload went out.
struct QuoteCase {
    const char *name;
    qint64 loadAt;                                   // clock when the history was asked
    std::vector<std::pair<qint64, double>> history;  // bar time, close
    mds::OHLCPriceMode mode;
    std::vector<std::tuple<qint64, std::optional<double>, std::optional<double>>> quotes;  // time, bid, ask
    // Not compared when a reload is expected, so those cases leave it empty.
    std::vector<double> closes;
    bool reload;
};

class SparklineQuoteTest : public SparklineFixture, public ::testing::WithParamInterface<QuoteCase>
{
};

// By this reckoning kStart is h(10, 30), the time at which most of the cases load.
constexpr qint64 h(int hour, int minute = 0)
{
    // Hours of 2026-12-15 (UTC).
    return kStart - 10 * kHour - 30 * kMinute + hour * kHour + minute * kMinute;
}

TEST_P(SparklineQuoteTest, QuotesExtendTheNewestHour)
{
    const QuoteCase &c = GetParam();
    world.mode = c.mode;
    // The query leaves one settle margin after the lease, so starting that much earlier makes the
    // load happen at loadAt.
    clock.setNow(c.loadAt - Manager::kSettleMarginMs);
    auto manager = makeManager();
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    const SparklinePointsPtr points = loaded(*manager, eur, c.history);
    // Taken after the load, so a higher count at the end can only mean a reload.
    const std::size_t requests = world.sent.size();
    for (const auto &[t, bid, ask] : c.quotes) {
        // The clock never runs back. In earlierQuoteIgnored the quote of 11:05 arrives while the
        // clock stays at 11:10, as a late delivery would.
        clock.setNow(std::max(clock.nowMs(), t));
        manager->_onQuote(quote(QStringLiteral("EURUSD"), t, bid, ask));
    }
    manager->flushPublishes();
    // Two seconds cover the 1500 ms between queries, so a reload that was asked for has time to
    // leave. The second flush brings out what was published meanwhile.
    clock.advance(2000);
    manager->flushPublishes();
    if (!c.reload)
        EXPECT_EQ(closes(points), c.closes);
    EXPECT_EQ(world.sent.size() > requests, c.reload);
}

const auto kNone = std::optional<double>();

INSTANTIATE_TEST_SUITE_P(
    Sparkline, SparklineQuoteTest,
    ::testing::Values(
        QuoteCase{"newHourOpensABar", h(10, 30), {{h(9), 1.0}, {h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(11, 5), 1.3, 1.31}}, {1.0, 1.1, 1.3}, false},
        QuoteCase{"sameHourQuoteNewerThanTheBar", h(10, 30), {{h(9), 1.0}, {h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(10, 40), 1.2, 1.21}}, {1.0, 1.2}, false},
        QuoteCase{"earlierQuoteIgnored", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(11, 10), 1.3, 1.31}, {h(11, 5), 1.9, 1.91}}, {1.1, 1.3}, false},
        QuoteCase{"bidModeNeedsABid", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(11, 10), kNone, 1.31}}, {1.1}, false},
        QuoteCase{"meanModeNeedsBoth", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::ab,
                  {{h(11, 10), 1.3, kNone}, {h(11, 20), 1.3, 1.5}}, {1.1, 1.4}, false},
        QuoteCase{"askMode", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::a, {{h(11, 10), 1.3, 1.5}}, {1.1, 1.5},
                  false},
        QuoteCase{"nanPriceIgnored", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(11, 10), std::numeric_limits<double>::quiet_NaN(), 1.5}}, {1.1}, false},
        QuoteCase{"sixtyMinutesAfterValidityNextHourIsNoGap", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(11, 30), 1.2, 1.21}}, {1.1, 1.2}, false},
        QuoteCase{"ninetyMinutesAfterValidityReloads", h(10, 30), {{h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(12, 0) + 1, 1.2, 1.21}}, {}, true},
        QuoteCase{"twoHourNumbersLaterReloads", h(11, 0), {{h(10), 1.1}}, mds::OHLCPriceMode::b,
                  {{h(12, 0), 1.2, 1.21}}, {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SparklineManagerTest, QuotesNeverStartALineAndPublishOncePerFrame)
{
    auto manager = makeManager();
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    const SparklinePointsPtr points = manager->lease(eur.get());
    // The row is leased but its history has not come, so the quote has no bar to extend and is not
    // used to begin a line.
    manager->_onQuote(quote(QStringLiteral("EURUSD"), kStart, 1.2, 1.3));
    manager->flushPublishes();
    EXPECT_TRUE(points->value().empty());

    const SparklinePointsPtr loadedPoints = loaded(*manager, eur, {{h(10), 1.1}});
    int notified = 0;
    QObject::connect(loadedPoints.get(), &ObservableBase::changed, [&] { ++notified; });
    // Fifty quotes within 50 ms, each bid higher than the last. They fall into the hour of the
    // 10:00 bar, and no listener hears of them until the frame ends.
    for (int i = 0; i < 50; ++i)
        manager->_onQuote(quote(QStringLiteral("EURUSD"), clock.nowMs() + i, 1.2 + i * 0.001, 1.3));
    EXPECT_EQ(notified, 0);
    clock.advance(FrameClock::kFrameMs);
    EXPECT_EQ(notified, 1);
    // The last bid is 1.2 + 49 * 0.001 = 1.249. Since the bids only rise, it is the high as well,
    // so no quote was lost by publishing once.
    EXPECT_DOUBLE_EQ(loadedPoints->value().back().close, 1.2 + 49 * 0.001);
    EXPECT_DOUBLE_EQ(loadedPoints->value().back().high, 1.2 + 49 * 0.001);
}

// After a reconnection: a line down for more than an hour loads again, a shorter gap keeps it,
// and a query that went out before the link went down (its answer lost with the link) goes out
// again instead of being waited for.
TEST_F(SparklineManagerTest, AReconnectionReloadsLongGapsAndQueriesLostWithTheLink)
{
    struct Case {
        const char *name;
        bool answered;
        qint64 downMinutes;
        bool asksAgain;
    };
    for (const Case &c : {Case{"loaded, down 59 min", true, 59, false}, Case{"loaded, down 61 min", true, 61, true},
                          Case{"query out, down 1 min", false, 1, true}}) {
        SCOPED_TRACE(c.name);
        // The world is kept from case to case, so the requests of the previous manager are removed
        // and the clock is set back.
        world.sent.clear();
        clock.setNow(kStart);
        auto manager = makeManager();
        manager->initialize();
        const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
        // Filled by either branch: a finished load, or a lease whose query is out but unanswered.
        SparklinePointsPtr points;
        if (c.answered) {
            points = loaded(*manager, eur, {{h(10), 1.1}});
        } else {
            points = manager->lease(eur.get());
            clock.advance(Manager::kSettleMarginMs);
            ASSERT_EQ(world.sent.size(), 1u);
        }
        const std::size_t requests = world.sent.size();
        // The loss is reported before the clock moves, so the manager can tell how long the link
        // was down. 59 and 61 minutes lie on either side of the one-hour limit.
        manager->_onConnectionStatus(mds::ConnectionStatus::disconnected);
        world.canExecute = false;
        clock.advance(c.downMinutes * kMinute);
        world.canExecute = true;
        manager->_onConnectionStatus(mds::ConnectionStatus::loginDone);
        // Work started by the login is queued as microtasks and would not run by itself here. The
        // two seconds after it exceed the spacing between queries.
        mds::Microtasks::drain();
        clock.advance(2000);
        ASSERT_EQ(world.sent.size() > requests, c.asksAgain);
        if (c.answered)
            continue;
        // The new query's answer draws the line.
        const mds::ChartRequest again = world.sent.back();
        // Answers the repeated request, not the lost one; the list leased before the break is the
        // one that must fill.
        manager->_onHistory(history(again, {{h(10), 1.2}}));
        manager->_onHistory(endMark(again));
        manager->flushPublishes();
        EXPECT_EQ(closes(points), (std::vector<double>{1.2}));
    }
}

TEST_F(SparklineManagerTest, AnotherUserOrHostEmptiesEveryLineAnotherDomainKeepsThem)
{
    // The user or the host decides whose data a line shows, so all lists are emptied. A domain
    // change keeps the old list with its points but no longer counts its lease.
    struct Switch {
        const char *name;
        std::function<void(World &)> apply;
        bool emptied;
    };
    const Switch cases[] = {
        {"user", [](World &w) { w.signInName = w.account = QStringLiteral("user2"); }, true},
        {"host", [](World &w) { w.host = QStringLiteral("host2"); }, true},
        {"domain", [](World &w) { w.domain = QStringLiteral("domain:8"); }, false},
    };
    for (const Switch &s : cases) {
        SCOPED_TRACE(s.name);
        world = World();
        clock.setNow(kStart);
        auto manager = makeManager();
        const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
        const SparklinePointsPtr points = loaded(*manager, eur, {{h(10), 1.1}});
        ASSERT_EQ(points->value().size(), 1u);
        s.apply(world);
        // The first call after the switch, and the old list is read after it. No separate notice
        // of the change is given to the manager.
        EXPECT_FALSE(manager->hasLease(eur.get(), points.get()));
        EXPECT_EQ(points->value().empty(), s.emptied);
        const SparklinePointsPtr fresh = manager->lease(eur.get());
        EXPECT_NE(fresh, points);
        // After a user or host switch just the fresh entry is left. After a domain switch the old
        // entry stays beside the new one, which makes two.
        EXPECT_EQ(manager->entryCount(), s.emptied ? 1 : 2);
    }
}

TEST_F(SparklineManagerTest, ChartOneHourHistoryOfTheSamePriceFeedsTheLineAndCountsAsItsLoad)
{
    for (const bool samePrice : {true, false}) {
        SCOPED_TRACE(samePrice);
        world = World();
        clock.setNow(kStart);
        auto manager = makeManager();
        const SymbolModelPtr a = row(QStringLiteral("AAA"));
        const SymbolModelPtr b = row(QStringLiteral("BBB"));
        // AAA takes the first turn and is never answered, so BBB's own query is still queued when
        // the chart's reply arrives.
        manager->lease(a.get());
        const SparklinePointsPtr pb = manager->lease(b.get());
        clock.advance(Manager::kSettleMarginMs);
        ASSERT_EQ(world.sent.size(), 1u);  // BBB's own query waits its turn

        mds::ChartRequest chart(ChartCommand::getCommandReqId(), QStringLiteral("BBB"), mds::ChartType::minute, 1,
                                std::nullopt, QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC), 60,
                                QStringLiteral("60"));
        // The reply is matched against the charts listed here. Hour bars made from another price
        // than the line's would not agree with its quotes, so they must not be taken.
        world.charts = {{samePrice ? mds::OHLCPriceMode::b : mds::OHLCPriceMode::ab, chart,
                         world.symbols[QStringLiteral("BBB")]}};
        manager->_onHistory(history(chart, {{h(9), 2.0}, {h(10), 2.1}}));
        manager->_onHistory(endMark(chart));
        manager->flushPublishes();
        clock.advance(10'000);
        if (samePrice) {
            EXPECT_EQ(closes(pb), (std::vector<double>{2.0, 2.1}));
            // The chart's history counts as BBB's load and its queued query is dropped, leaving
            // just AAA's. In the other branch that query goes out as the second request and,
            // unanswered, leaves the line empty.
            EXPECT_EQ(world.sent.size(), 1u);
        } else {
            EXPECT_TRUE(pb->value().empty());
            EXPECT_EQ(world.sent.size(), 2u);
        }
    }
}

TEST_F(SparklineManagerTest, ChartReplyIssuedBeforeARemovalIsNotTaken)
{
    auto manager = makeManager();
    const SymbolModelPtr b = row(QStringLiteral("BBB"));
    // The request id is drawn before the removal below, and this order is the point: a reply to an
    // older request must not bring the removed symbol back as an entry.
    mds::ChartRequest chart(ChartCommand::getCommandReqId(), QStringLiteral("BBB"), mds::ChartType::minute, 1,
                            std::nullopt, QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC), 60,
                            QStringLiteral("60"));
    world.charts = {{mds::OHLCPriceMode::b, chart, world.symbols[QStringLiteral("BBB")]}};
    manager->removeSymbol(QStringLiteral("BBB"));
    manager->_onHistory(history(chart, {{h(10), 2.1}}));
    EXPECT_EQ(manager->entryCount(), 0);
}

TEST_F(SparklineManagerTest, RemovalEmptiesTheShownList)
{
    auto manager = makeManager();
    const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
    const SparklinePointsPtr points = loaded(*manager, eur, {{h(10), 1.1}});
    ASSERT_FALSE(points->value().empty());
    // GBPUSD is the one name to keep. The row still holds its pointer to the EURUSD list, so
    // dropping the entry is not enough; the list has to be emptied for the line to vanish.
    manager->retainSymbols({QStringLiteral("GBPUSD")});
    EXPECT_TRUE(points->value().empty());
    EXPECT_EQ(manager->entryCount(), 0);
}

} // namespace

namespace {

// A level-1 quote of the symbol object at t, bid price.
mds::MarketData quoteOf(const mds::SymbolPtr &symbol, qint64 t, double bid)
{
    mds::MarketData q;
    q.type = mds::MarketDataType::L1;
    // The quote carries this very object, so a test can tell two symbols of the same code apart.
    q.symbol = symbol;
    q.serverTimeMs = t;
    q.bids.push_back(mds::MDEntry{bid, 1, {}});
    q.asks.push_back(mds::MDEntry{bid + 0.01, 1, {}});
    return q;
}

} // namespace

// The manager remembers where a symbol's quotes went; each case changes the entries, the
// domain or the symbol between two quotes, and the second must land where a fresh lookup by
// name would put it.
TEST_F(SparklineManagerTest, QuotesFollowEntriesAddedRemovedAndMovedBetweenQuotes)
{
    struct Case {
        const char *name;
        // Run between the first and the second quote; returns the line to look at after it.
        std::function<SparklinePointsPtr(Manager &, const SymbolModelPtr &, SparklinePointsPtr)> change;
        // Closes of the returned line after the second quote, whose bid is 1.3.
        std::vector<double> closes;
    };
    // The symbol's line loaded afresh, which takes a request.
    const auto reloaded = [this](Manager &m, const SymbolModelPtr &eur) {
        // Passes the spacing since the last query, so the new one is not held back by it. The
        // count below proves that the line was loaded again and not found in place.
        clock.advance(Manager::kSchedulerGapMs);
        const std::size_t requests = world.sent.size();
        SparklinePointsPtr fresh = loaded(m, eur, {{h(10), 1.1}});
        EXPECT_GT(world.sent.size(), requests);
        return fresh;
    };
    // A second quote that reaches the line turns its close to 1.3. The removed line stays empty.
    // The line of the other domain keeps 1.2, because the quote belongs to the current domain,
    // which has no line yet; once one is loaded there, the quote goes to it. A new symbol object
    // under the same name still feeds the same line.
    const Case cases[] = {
        {"unchanged", [](Manager &, const SymbolModelPtr &, SparklinePointsPtr p) { return p; }, {1.3}},
        {"removedThenLeasedAgain",
         [&reloaded](Manager &m, const SymbolModelPtr &eur, SparklinePointsPtr old) {
             m.retainSymbols({QStringLiteral("GBPUSD")});
             EXPECT_TRUE(old->value().empty());
             return reloaded(m, eur);
         },
         {1.3}},
        {"removed",
         [](Manager &m, const SymbolModelPtr &, SparklinePointsPtr old) {
             m.retainSymbols({QStringLiteral("GBPUSD")});
             return old;
         },
         {}},
        {"otherDomainWithoutALine",
         [this](Manager &m, const SymbolModelPtr &, SparklinePointsPtr old) {
             world.domain = QStringLiteral("domain:8");
             m.invalidateScope();
             return old;
         },
         {1.2}},
        {"otherDomain",
         [this, &reloaded](Manager &m, const SymbolModelPtr &eur, SparklinePointsPtr) {
             world.domain = QStringLiteral("domain:8");
             m.invalidateScope();
             return reloaded(m, eur);
         },
         {1.3}},
        {"symbolReplacedInTheDictionary",
         [this](Manager &, const SymbolModelPtr &, SparklinePointsPtr p) {
             auto symbol = std::make_shared<mds::Symbol>();
             symbol->code = QStringLiteral("EURUSD");
             world.symbols[QStringLiteral("EURUSD")] = symbol;
             return p;
         },
         {1.3}},
    };
    // A minute on: newer than the history just answered, so the quote shows as the close.
    const auto later = [this] {
        clock.advance(kMinute);
        return clock.nowMs();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world = World();
        clock.setNow(kStart);
        auto manager = makeManager();
        const SymbolModelPtr eur = row(QStringLiteral("EURUSD"));
        // Holds the first object even after a case puts another in the dictionary, so it can still
        // be quoted.
        const mds::SymbolPtr first = world.symbols[QStringLiteral("EURUSD")];
        // Quoted before any line exists: nothing to extend.
        manager->_onQuote(quoteOf(first, clock.nowMs(), 1.0));
        SparklinePointsPtr points = loaded(*manager, eur, {{h(10), 1.1}});
        // The quote before the load found no entry. This one must reach the line added since, so
        // that earlier result may not be reused.
        manager->_onQuote(quoteOf(first, later(), 1.2));
        manager->flushPublishes();
        ASSERT_EQ(closes(points), (std::vector<double>{1.2}));

        const SparklinePointsPtr target = c.change(*manager, eur, points);
        // Looked up again after the change, as a case may have replaced the object; for the other
        // cases it is the same pointer.
        const mds::SymbolPtr now = world.symbols[QStringLiteral("EURUSD")];
        if (now != first) {
            // The old object is no longer the dictionary's: its quotes are not taken.
            manager->_onQuote(quoteOf(first, later(), 1.25));
            manager->flushPublishes();
            EXPECT_EQ(closes(target), (std::vector<double>{1.2}));
        }
        manager->_onQuote(quoteOf(now, later(), 1.3));
        manager->flushPublishes();
        EXPECT_EQ(closes(target), c.closes);
    }
}
