#include "ravlen_mds/business/market_data.h"
#include "ravlen_mds/business/quote_freshness_tracker.h"
#include "ravlen_mds/util/clock.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

class QuoteFreshnessTest : public ::testing::Test
{
protected:
    QuoteFreshnessTest() : tracker(&clock, [this] { return switchOn; }) {}

    // Quotes after each gap in seconds, starting with one quote now.
    void feed(const char *code, std::initializer_list<double> gapsSeconds)
    {
        quote.symbol = std::make_shared<Symbol>();
        quote.symbol->code = QString::fromLatin1(code);
        tracker.onMarketData(quote);
        for (double gap : gapsSeconds) {
            clock.advance(qint64(gap * 1000));
            tracker.onMarketData(quote);
        }
    }

    // The time in ms after the last quote at which the code turns possibly stale.
    qint64 staleAfterMs(const char *code)
    {
        qint64 waited = 0;
        while (!tracker.isPossiblyStale(QString::fromLatin1(code))) {
            clock.advance(1000);
            waited += 1000;
        }
        return waited;
    }

    bool switchOn = true;
    ManualClock clock;
    QuoteFreshnessTracker tracker;
    MarketData quote;
};

} // namespace

TEST_F(QuoteFreshnessTest, UnknownAndEmptyCodesAreStale)
{
    EXPECT_TRUE(tracker.isPossiblyStale("EURUSD"));
    EXPECT_TRUE(tracker.isPossiblyStale(""));
}

TEST_F(QuoteFreshnessTest, ThresholdFollowsTheLongestRecentGap)
{
    feed("EURUSD", {});
    clock.advance(14999);
    EXPECT_FALSE(tracker.isPossiblyStale("EURUSD"));
    clock.advance(1);
    EXPECT_TRUE(tracker.isPossiblyStale("EURUSD"));  // exactly at the threshold

    feed("every2s", {2, 2, 2});
    EXPECT_EQ(staleAfterMs("every2s"), 15000);

    feed("burst", {1, 1, 1, 20});
    EXPECT_EQ(staleAfterMs("burst"), 100000);

    feed("burst", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});  // the 20 s and 100 s gaps left the last 10
    EXPECT_EQ(staleAfterMs("burst"), 15000);

    feed("slow", {70});
    EXPECT_EQ(staleAfterMs("slow"), 300000);
}

TEST_F(QuoteFreshnessTest, SwitchOffRecordsNothingAndIsReadOnce)
{
    switchOn = false;
    feed("EURUSD", {1});
    EXPECT_FALSE(tracker.warningEnabled());
    EXPECT_TRUE(tracker.isPossiblyStale("EURUSD"));
    switchOn = true;  // kept from the first read
    EXPECT_FALSE(tracker.warningEnabled());
}
