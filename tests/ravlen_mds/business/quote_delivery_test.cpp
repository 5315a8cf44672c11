/*
 * Pushes JSON quote and depth messages into a dispatcher built by QuoteRoad and checks which
 * callbacks hear them, and in what order, through one shared text log. A quote goes to the
 * application's raw callback first, then to the pools, then to the application's display callback.
 * The tests pin where that path is cut: an unknown symbol, fresh depth, an open display window, a
 * reset or a stop. Time comes from a manual clock, so a window ends when a test advances it.
 * Several tests clear the log first, so that only the step under test is judged.
 */
#include "quote_road_fixture.h"

#include "ravlen_mds/business/chart/engine/chart_bar_upd.h"
#include "ravlen_mds/business/quote_freshness_tracker.h"

#include <gtest/gtest.h>

using namespace mds;
using quotetest::QuoteRoad;

TEST(QuoteDeliveryTest, RawFirstThenPoolsThenApplication)
{
    QuoteRoad road;
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.1));
    EXPECT_EQ(road.log, QStringList({"raw EURUSD 1.1", "pools EURUSD", "app EURUSD 1.1"}));
    // The service's last quote time must be the receive time stamped on the delivered quote, so
    // the two cannot come from separate clock reads that differ.
    EXPECT_EQ(road.mds.lastQuoteTimeMs(), road.app.quotes.at(0).receiveTimeMs);
}

TEST(QuoteDeliveryTest, QuotesOfUnknownSymbolsAreDropped)
{
    QuoteRoad road;
    // XAUUSD is not among the three codes the fixture registers, so not even the raw callback may
    // hear it. Quotes and depth enter through different handler methods, so both are tried.
    road.handler->_onQuoteMsg(road.quoteNow("XAUUSD", 2000));
    road.handler->_onDepthMsg(road.depthNow("XAUUSD", 2000, 2001));
    EXPECT_TRUE(road.log.isEmpty());
}

TEST(QuoteDeliveryTest, MarksBidAndAskMoves)
{
    struct Step {
        double bid;
        double ask;
        SymbolQuoteChangeType bidMark;
        SymbolQuoteChangeType askMark;
        double lastBid;
    };
    using M = SymbolQuoteChangeType;
    // The rows run in order on one dispatcher, so each mark depends on the rows before it. In the
    // last row the bid 1.12 is compared with the kept 1.09, not with the 0 in between, and the ask
    // 1.21 equals the previous one and keeps its up mark.
    const Step steps[] = {
        {1.10, 1.20, M::up, M::up, 1.10},      // from nothing: up
        {1.10, 1.19, M::up, M::down, 1.10},    // equal bid keeps its mark
        {1.09, 1.19, M::down, M::down, 1.09},  // lower bid
        {0, 1.21, M::down, M::up, 1.09},       // a bid of 0 changes nothing
        {1.12, 1.21, M::up, M::up, 1.12},
    };
    QuoteRoad road;
    // This is the dictionary's own symbol object, so the marks the dispatcher writes show up
    // through this pointer.
    const SymbolPtr eur = road.symbol("EURUSD");
    for (const Step &step : steps) {
        SCOPED_TRACE(step.bid);
        road.handler->_onQuoteMsg(road.quoteNow("EURUSD", step.bid, step.ask));
        EXPECT_EQ(eur->bidChange, step.bidMark);
        EXPECT_EQ(eur->askChange, step.askMark);
        EXPECT_DOUBLE_EQ(eur->bid, step.lastBid);
    }
}

TEST(QuoteDeliveryTest, FreshDepthHoldsBackLevelOneQuotes)
{
    QuoteRoad road;
    const SymbolPtr eur = road.symbol("EURUSD");
    road.mds.updateSubscriptionCnt(*eur, MarketDataType::L2, 1);
    road.handler->_onDepthMsg(road.depthNow("EURUSD", 1.1, 1.2));
    EXPECT_EQ(road.log, QStringList({"raw EURUSD 1.1", "pools EURUSD", "app EURUSD 1.1"}));
    // The depth is now the held record, and its age decides whether later level-one quotes get
    // through.
    EXPECT_EQ(road.mds.latestQuote(*eur)->type, MarketDataType::L2);

    road.log.clear();
    // At 5 s the depth still counts as fresh, and the quote is held back even from the raw
    // callback.
    road.clock.advance(5000);
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.15));
    EXPECT_TRUE(road.log.isEmpty()) << road.log.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(eur->bid, 1.15) << "the mark still follows the quote";

    // The quote at 5 s did not renew the depth's freshness: 5 s + 6 s puts this one 11 s after the
    // depth, and it takes the full path again. The limit itself lies somewhere between the two and
    // is not pinned here.
    road.clock.advance(6000);  // 11 s after the depth
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.16));
    EXPECT_EQ(road.log, QStringList({"raw EURUSD 1.16", "pools EURUSD", "app EURUSD 1.16"}));
}

TEST(QuoteDeliveryTest, WithoutDepthDisplayQuotesReplaceTheDepthRecord)
{
    QuoteRoad road;
    // With L2 switched off, a depth of the same instant no longer holds the quote back, although
    // the same sequence with L2 on would log nothing.
    road.handler->setEnableL2(false);
    const SymbolPtr eur = road.symbol("EURUSD");
    road.mds.updateSubscriptionCnt(*eur, MarketDataType::L2, 1);
    road.handler->_onDepthMsg(road.depthNow("EURUSD", 1.1, 1.2));
    road.log.clear();
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.15));
    EXPECT_EQ(road.log, QStringList({"raw EURUSD 1.15", "pools EURUSD", "app EURUSD 1.15"}));
    EXPECT_EQ(road.mds.latestQuote(*eur)->type, MarketDataType::L1);
}

// Depth carries no day values: on the own server (the day's figures beside the quote) as on a
// bridge (inside it), the depth a row shows takes them from the quotes that depth holds back.
TEST(QuoteDeliveryTest, DepthTakesTheDayValuesOfTheQuotes)
{
    for (const int mtVersion : {0, 5}) {
        SCOPED_TRACE(mtVersion);
        QuoteRoad road(mtVersion);
        const SymbolPtr eur = road.symbol("EURUSD");
        road.mds.updateSubscriptionCnt(*eur, MarketDataType::L2, 1);
        // Builds the same quote in the form of each server kind. For version 0 the figures sit
        // beside "Q" under their full names; for version 5 they sit inside "Q" under "day" with
        // one-letter keys, and the time is whole epoch seconds instead of text.
        const auto quoteWithHigh = [&](double high) {
            const Json day{{"o", 1.0}, {"h", high}, {"l", 0.9}, {"c", 1.1}};
            if (mtVersion == 0) {
                Json quote = road.quoteNow("EURUSD", 1.1, 1.2);
                quote.update(Json{{"open", 1.0}, {"high", high}, {"low", 0.9}, {"close", 1.1}});
                return quote;
            }
            return Json{{"MT", "Q"},
                        {"Q", {{"s", "EURUSD"}, {"b", 1.1}, {"a", 1.2}, {"t", road.clock.nowMs() / 1000}, {"day", day}}}};
        };
        road.handler->_onQuoteMsg(quoteWithHigh(1.3));  // no depth yet: the quote becomes the held record
        road.handler->_onDepthMsg(road.depthNow("EURUSD", 1.1, 1.2));
        // Day values are optional, so the test stops here rather than dereference an empty one.
        ASSERT_TRUE(road.app.quotes.back().dayHigh);
        EXPECT_DOUBLE_EQ(*road.app.quotes.back().dayHigh, 1.3);

        road.handler->_onQuoteMsg(quoteWithHigh(1.4));  // depth is fresh: only the held record's day values move
        ASSERT_TRUE(road.mds.latestQuote(*eur)->dayHigh);
        EXPECT_DOUBLE_EQ(*road.mds.latestQuote(*eur)->dayHigh, 1.4);
        // The record must still be the depth: the quote may change its day values but not take its
        // place.
        EXPECT_EQ(road.mds.latestQuote(*eur)->type, MarketDataType::L2);
        road.handler->_onDepthMsg(road.depthNow("EURUSD", 1.1, 1.2));
        ASSERT_TRUE(road.app.quotes.back().dayHigh);
        EXPECT_DOUBLE_EQ(*road.app.quotes.back().dayHigh, 1.4) << "the next depth shows the new high";
    }
}

TEST(QuoteDeliveryTest, CoalescedDisplaySeesEveryRawQuote)
{
    QuoteRoad road;
    // The callback is the tracker's on switch. It returns true here because a tracker that is off
    // records nothing.
    QuoteFreshnessTracker freshness(&road.clock, [] { return true; });
    road.handler->setQuoteFreshness(&freshness);
    road.handler->configureQuoteDisplay(true);
    // All three bids arrive at the same clock time. 1.1 opens the window and is shown at once; 1.2
    // and 1.3 reach only the raw callback, and 1.3 replaces 1.2 as the held quote. GBPUSD has its
    // own window and so is shown at once.
    for (const double bid : {1.1, 1.2, 1.3})
        road.handler->_onQuoteMsg(road.quoteNow("EURUSD", bid));
    road.handler->_onQuoteMsg(road.quoteNow("GBPUSD", 1.5));
    EXPECT_EQ(road.log, QStringList({"raw EURUSD 1.1", "pools EURUSD", "app EURUSD 1.1", "raw EURUSD 1.2",
                                     "raw EURUSD 1.3", "raw GBPUSD 1.5", "pools GBPUSD", "app GBPUSD 1.5"}));
    EXPECT_EQ(freshness.trackedCount(), 2) << "the freshness tracker is fed where the raw stage runs";
    // ABC is a registered symbol that never got a quote, so it has no record and counts as stale.
    EXPECT_TRUE(freshness.isPossiblyStale(QStringLiteral("ABC")));
    road.log.clear();
    // Exactly one window of 30 ms ends here. The held quote goes to the pools and the application
    // without a second raw line, since its raw stage ran on arrival.
    road.clock.advance(30);
    EXPECT_EQ(road.log, QStringList({"pools EURUSD", "app EURUSD 1.3"}));
}

TEST(QuoteDeliveryTest, SocketDropDeliversEachHeldQuoteOnce)
{
    QuoteRoad road;
    road.handler->configureQuoteDisplay(true);
    // For each symbol the first quote is shown at once and the second is held, which leaves 1.2
    // and 1.6 waiting.
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.1));
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.2));
    road.handler->_onQuoteMsg(road.quoteNow("GBPUSD", 1.5));
    road.handler->_onQuoteMsg(road.quoteNow("GBPUSD", 1.6));
    road.log.clear();
    road.handler->flushQuoteDisplay();
    // This goes well past the 30 ms window. A timer still running after the flush, or a held quote
    // not removed by it, would add lines to the log.
    road.clock.advance(100);
    EXPECT_EQ(road.log, QStringList({"pools EURUSD", "app EURUSD 1.2", "pools GBPUSD", "app GBPUSD 1.6"}));
}

// A callback may reset the display in the middle of a delivery. The stages after it must then be
// skipped, so the expected log ends with the callback that did the reset.
TEST(QuoteDeliveryTest, ResetDuringDeliveryDropsTheQuoteInHand)
{
    struct Case {
        const char *name;
        bool resetInRaw;
        QStringList expected;
    };
    const Case cases[] = {
        {"raw listener resets", true, {"raw EURUSD 1.1"}},
        {"pools reset", false, {"raw EURUSD 1.1", "pools EURUSD"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QuoteRoad road;
        // The same reset goes into one of two hooks. Each hook runs after its callback has written
        // its log line, so that line is still expected.
        auto reset = [&road] { road.handler->resetQuoteDisplay(); };
        (c.resetInRaw ? road.app.onRaw : road.pools.onQuote) = reset;
        road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.1));
        EXPECT_EQ(road.log, c.expected);
    }
}

TEST(QuoteDeliveryTest, StoppedDispatcherDeliversOnlyTheRawQuote)
{
    QuoteRoad road;
    // Stopping cuts the path after the raw stage; neither the pools nor the display callback is
    // reached.
    road.handler->setStopped(true);
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.1));
    EXPECT_EQ(road.log, QStringList({"raw EURUSD 1.1"}));
}

TEST(QuoteDeliveryTest, QuotesMoveLiveBarsOfHeldSymbols)
{
    QuoteRoad road;
    // The server opens the current minute bar; quotes then move it.
    const qint64 minute = road.clock.nowMs() - road.clock.nowMs() % 60000;
    // The bar starts at the clock's time rounded down to a minute: 125000 ms, for example, gives
    // 125000 - 5000 = 120000.
    ChartBarUpd open;
    open.symbol = "EURUSD";
    ChartBarUpdItem bar;
    bar.type = "m";
    bar.time = QDateTime::fromMSecsSinceEpoch(minute, Qt::UTC);
    bar.open = bar.high = bar.low = bar.close = 1.1;
    open.items.push_back(bar);
    // The bar goes straight into the engine, not through the handler. It gives the following
    // quotes a bar to move.
    road.engine.ingest(open);

    road.clock.advance(1000);
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.2));
    EXPECT_FALSE(road.log.join('\n').contains("bar ")) << "no holder: nothing published";

    // Holding the symbol is the one thing that differs from the quote before, so the extra log
    // line must come from it.
    road.bars.acquire("EURUSD");
    road.log.clear();
    road.clock.advance(1000);
    road.handler->_onQuoteMsg(road.quoteNow("EURUSD", 1.3));
    // The four lines are raw, pools, app and bar, in that order. The check must stop the test on
    // failure, because the next line reads index 3.
    ASSERT_EQ(road.log.size(), 4) << road.log.join('\n').toStdString();
    // The key is still the minute the server opened, although the quote came 2 s later. The day
    // part is null because no day bar was ingested.
    EXPECT_EQ(road.log[3], QStringLiteral("bar {sym:EURUSD, minute:%1, day:null}").arg(minute));
}
