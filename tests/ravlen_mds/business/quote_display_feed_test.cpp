/*
 * Checks how the display feed thins a stream of quotes for each symbol. While throttled, the first
 * quote goes out at once and opens a window; later ones replace each other until the window ends,
 * when the last one goes out and opens the next window. The fixture's sink stores every delivery
 * with its time since the start, and a manual clock drives the feed's timer, so exact times can be
 * checked. A flush sends what is held, a reset drops it and raises the generation, and both close
 * the windows.
 */
#include "ravlen_mds/business/quote_display_feed.h"
#include "ravlen_mds/business/chart/engine/bar_update_engine.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/util/clock.h"

#include <gtest/gtest.h>

using namespace mds;


namespace {

// A bar result told apart by its minute key.
BarIngestResultPtr taggedResult(qint64 tag)
{
    auto result = std::make_shared<BarIngestResult>();
    result->minuteKey = tag;
    return result;
}

// What the sink saw, flattened to plain values, so a test can inspect it after the quote and the
// bar result are gone.
struct Delivery
{
    QString code;
    double bid;
    qint64 atMs;
    int resultTag;  // -1: none
};

class QuoteDisplayFeedTest : public ::testing::Test
{
protected:
    // The sink captures the fixture and is handed over while the fixture is still being built.
    // That works because the feed is the last member: the clock, the start time and the delivery
    // list exist before it and outlive it.
    QuoteDisplayFeedTest()
        : eur(std::make_shared<Symbol>()), gbp(std::make_shared<Symbol>()),
          feed([this](const MarketData &quote, const BarIngestResultPtr &result) {
              // A quote without a symbol, without bids or without a bar result is valid input
              // here, so each is tested before it is read and recorded as an empty code, 0 or -1.
              deliveries.push_back({quote.symbol ? quote.symbol->code : QString(), quote.bids.empty() ? 0 : quote.bids[0].price,
                                    clock.nowMs() - start, result && result->minuteKey ? int(*result->minuteKey) : -1});
          }, &clock)
    {
        eur->code = "EURUSD";
        gbp->code = "GBPUSD";
    }

    MarketData quote(const SymbolPtr &symbol, double bid)
    {
        MarketData q;
        q.type = MarketDataType::L1;
        q.symbol = symbol;
        q.bids.push_back({bid, 0, {}});
        return q;
    }

    // Moves the test clock to the given offset from the start.
    void at(qint64 ms) { clock.advance(start + ms - clock.nowMs()); }

    ManualClock clock;
    // Read once from the clock declared above it, so it must stay below the clock. All times in
    // these tests are offsets from it.
    const qint64 start = clock.nowMs();
    SymbolPtr eur;
    SymbolPtr gbp;
    std::vector<Delivery> deliveries;
    QuoteDisplayFeed feed;
};

} // namespace

TEST_F(QuoteDisplayFeedTest, UnthrottledDeliversEveryQuoteAtOnce)
{
    // The feed has not been configured yet, so this also shows that it starts unthrottled.
    feed.add(quote(eur, 1));
    feed.add(quote(eur, 2));
    feed.add(MarketData());  // no symbol: still delivered
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].code, "");
    // Nothing is held, so no timer may be running.
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(QuoteDisplayFeedTest, OneQuotePerSymbolPerWindow)
{
    feed.configure(true);
    EXPECT_EQ(feed.throttleMs(), 30);
    feed.add(quote(eur, 1));  // 0 ms: out at once
    at(10);
    feed.add(quote(eur, 2));
    at(20);
    feed.add(quote(eur, 3));
    at(29);
    ASSERT_EQ(deliveries.size(), 1u);
    at(30);  // the 20 ms quote ends the window
    ASSERT_EQ(deliveries.size(), 2u);
    // The quote of 10 ms was replaced by the one of 20 ms and is never delivered.
    EXPECT_EQ(deliveries[1].bid, 3);
    EXPECT_EQ(deliveries[1].atMs, 30);
    // The delivery at 30 ms opened a new window that runs to 60 ms, so this quote waits 20 ms.
    at(40);
    feed.add(quote(eur, 4));
    at(59);
    EXPECT_EQ(deliveries.size(), 2u);
    at(60);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].atMs, 60);
    at(100);  // the 60 ms window closed clean at 90 ms
    feed.add(quote(eur, 5));
    ASSERT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(deliveries[3].atMs, 100);
    EXPECT_EQ(clock.activeTimers(), 1);  // one timer for every symbol
}

// The EURUSD window runs from 0 to 30 ms and the GBPUSD window from 5 to 35 ms. With one common
// window both held quotes would come out together.
TEST_F(QuoteDisplayFeedTest, SymbolsAreIndependent)
{
    feed.configure(true);
    feed.add(quote(eur, 1));
    at(5);
    feed.add(quote(gbp, 1));
    at(10);
    feed.add(quote(eur, 2));
    feed.add(quote(gbp, 2));
    at(30);
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[2].code, "EURUSD");
    at(35);
    ASSERT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(deliveries[3].code, "GBPUSD");
    EXPECT_EQ(deliveries[3].atMs, 35);
}

TEST_F(QuoteDisplayFeedTest, DuplicateKeepsTheBarResult)
{
    struct Case { const char *name; double copyBid; int expectedTag; };
    // A repeat of the held quote arrives without a bar result. If it is the same quote, result 7
    // must survive; if its bid differs (2.5 against 2), it replaces the quote and its result,
    // which leaves -1.
    for (const Case &c : {Case{"sameQuote", 2, 7}, Case{"otherBid", 2.5, -1}}) {
        SCOPED_TRACE(c.name);
        // The feed is shared by both cases, so the second must not inherit windows or held quotes
        // from the first.
        feed.reset();
        feed.configure(true);
        deliveries.clear();
        feed.add(quote(eur, 1));
        clock.advance(10);
        feed.add(quote(eur, 2), taggedResult(7));
        clock.advance(10);
        feed.add(quote(eur, c.copyBid));
        // This is the third step of 10 ms, so the 30 ms window ends here and the held quote goes
        // out.
        clock.advance(10);
        ASSERT_EQ(deliveries.size(), 2u);
        EXPECT_EQ(deliveries[1].bid, c.copyBid);
        EXPECT_EQ(deliveries[1].resultTag, c.expectedTag);
        clock.advance(100);
    }
}

TEST_F(QuoteDisplayFeedTest, FlushDeliversHeldQuotesInDirtyOrderAndClosesWindows)
{
    feed.configure(true);
    feed.add(quote(eur, 1));
    feed.add(quote(gbp, 1));
    at(5);
    // GBPUSD gets its held quote first, although EURUSD was seen first. The flush must follow the
    // order in which quotes became held.
    feed.add(quote(gbp, 2));
    feed.add(quote(eur, 2));
    feed.flush();
    ASSERT_EQ(deliveries.size(), 4u);
    EXPECT_EQ(deliveries[2].code, "GBPUSD");
    EXPECT_EQ(deliveries[3].code, "EURUSD");
    EXPECT_EQ(clock.activeTimers(), 0);
    feed.add(quote(eur, 3));  // windows are closed: out at once
    EXPECT_EQ(deliveries.size(), 5u);
}

TEST_F(QuoteDisplayFeedTest, ResetDropsHeldQuotes)
{
    feed.configure(true);
    feed.add(quote(eur, 1));
    at(5);
    feed.add(quote(eur, 2));
    // Read before the reset, because a delivery in progress detects a reset by comparing this
    // number.
    const quint64 generation = feed.generation();
    feed.reset();
    EXPECT_EQ(feed.generation(), generation + 1);
    // This is past the end of the window that was open at the reset, so a held quote that survived
    // would have come out by now.
    at(60);
    EXPECT_EQ(deliveries.size(), 1u);
    feed.add(quote(eur, 3));
    EXPECT_EQ(deliveries.size(), 2u);
}

TEST_F(QuoteDisplayFeedTest, ConfigureFlushesOnlyOnChange)
{
    feed.configure(true);
    feed.add(quote(eur, 1));
    at(5);
    feed.add(quote(eur, 2));
    feed.configure(true);  // unchanged: the quote stays held
    EXPECT_EQ(deliveries.size(), 1u);
    feed.configure(false);  // held quote goes out first
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1].bid, 2);
    // A throttle of 0 ms means that each quote is delivered at once.
    EXPECT_EQ(feed.throttleMs(), 0);
}

TEST_F(QuoteDisplayFeedTest, SinkMayResetTheFeed)
{
    // The sink has to call the feed it belongs to, so it goes through a pointer that is set once
    // the feed exists and before any quote is added.
    QuoteDisplayFeed *self = nullptr;
    int delivered = 0;
    bool resetOnDelivery = false;
    QuoteDisplayFeed resetting([&](const MarketData &q, const BarIngestResultPtr &) {
        ++delivered;
        if (!resetOnDelivery) return;
        self->reset();
        EXPECT_EQ(q.symbol->code.size(), 6);  // the quote outlives the reset
    }, &clock);
    self = &resetting;
    resetting.configure(true);
    resetting.add(quote(eur, 1));
    resetting.add(quote(gbp, 1));
    at(5);
    resetting.add(quote(eur, 2));
    resetting.add(quote(gbp, 2));
    resetOnDelivery = true;
    resetting.flush();  // stops after the first delivery: the generation changed
    // Two quotes went out at once and the flush delivered the held EURUSD quote, which makes 3.
    // The held GBPUSD quote was dropped by the reset.
    EXPECT_EQ(delivered, 3);
    resetOnDelivery = false;
    resetting.add(quote(eur, 3));  // the reset closed every window
    EXPECT_EQ(delivered, 4);
}
