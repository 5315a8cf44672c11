/*
 * Feeds hand-built level-2 quotes into the desktop depth subscription and reads back the book and
 * the figures it keeps on its market controller; a separate test covers the retry pauses as plain
 * arithmetic. The subscription is one shared instance, so the fixture empties it around each test
 * and installs a fresh controller bound to EUR/USD, the symbol the quotes must carry to be taken.
 */
#include "business/market_watch/data/depth_subscription.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/market_data.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Prices step up by 0.0001 per level from the first one, so a size's position fixes its price: the
// third bid of a quote starting at 1.1 is 1.1002.
std::vector<mds::MDEntry> entries(std::vector<double> sizes, double firstPrice = 1.2)
{
    std::vector<mds::MDEntry> out;
    for (size_t i = 0; i < sizes.size(); ++i)
        out.push_back({firstPrice + 0.0001 * double(i), sizes[i], QStringLiteral("LP")});
    return out;
}

mds::MarketData depthQuote(const mds::SymbolPtr &symbol, std::vector<double> bids, std::vector<double> asks)
{
    mds::MarketData quote;
    quote.type = mds::MarketDataType::L2;
    quote.symbol = symbol;
    quote.bids = entries(std::move(bids), 1.1);
    quote.asks = entries(std::move(asks), 1.2);
    return quote;
}

class DepthBook : public ::testing::Test
{
protected:
    // The controller has to be in place before a quote is sent or controller() is called, since
    // that accessor dereferences it unchecked. Its symbol name must equal the quote's symbol code.
    void SetUp() override
    {
        symbol->code = QStringLiteral("EUR/USD");
        symbol->priceDecimals = 5;
        symbol->qtyDecimals = 0;
        depth().clear();
        depth().marketController = std::make_unique<MarketController>();
        depth().marketController->symbolName = symbol->code;
    }
    void TearDown() override
    {
        depth().clear();
        // The preference lives in a shared settings object and would otherwise carry over into
        // later tests.
        SettingsDataManager::instance().marketDepth.reset();
    }
    static DesktopDepthSubscription &depth() { return DesktopDepthSubscription::instance(); }
    MarketController &controller() { return *depth().marketController; }

    mds::SymbolPtr symbol = std::make_shared<mds::Symbol>();
};

} // namespace

TEST_F(DepthBook, AQuoteRefillsTheLevelsInPlaceAndDropsOrAppendsOnlyTheDifference)
{
    int changes = 0;
    QObject::connect(&controller().market, &ObservableBase::changed, [&] { ++changes; });
    depth().updateSubscribeBs(depthQuote(symbol, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}));
    EXPECT_EQ(changes, 1);
    // The address of the first level serves as identity: if it is unchanged after the next quote,
    // the levels were overwritten in place and not rebuilt.
    const DepthModel *firstBids = controller().market().bids.data();
    const DepthModel *firstAsks = controller().market().asks.data();

    // 3 bids and 5 asks after 5 and 5: the first three bid objects are kept.
    depth().updateSubscribeBs(depthQuote(symbol, {7, 8, 9}, {5, 4, 3, 2, 1}));
    EXPECT_EQ(changes, 2) << "one change per quote";
    const Market &book = controller().market();
    ASSERT_EQ(book.bids.size(), 3u);
    ASSERT_EQ(book.asks.size(), 5u);
    EXPECT_EQ(book.bids.data(), firstBids);
    EXPECT_EQ(book.asks.data(), firstAsks);
    EXPECT_EQ(book.bids[0].size, 7);
    EXPECT_EQ(book.bids[0].priceText, QStringLiteral("1.10000"));
    // The fifth ask had size 5 before, so 1 shows that the kept object took the new values.
    EXPECT_EQ(book.asks[4].size, 1);
    EXPECT_TRUE(book.time.has_value());

    // More levels than before are appended after the kept ones.
    depth().updateSubscribeBs(depthQuote(symbol, {1, 1, 1, 1, 1, 1}, {1}));
    EXPECT_EQ(controller().market().bids.size(), 6u);
    EXPECT_EQ(controller().market().asks.size(), 1u);
}

TEST_F(DepthBook, AQuoteOfAnotherSymbolLeavesTheBookAlone)
{
    auto other = std::make_shared<mds::Symbol>();
    other->code = QStringLiteral("USD/JPY");
    depth().updateSubscribeBs(depthQuote(other, {1, 2}, {1, 2}));
    EXPECT_TRUE(controller().market().bids.empty());
    // An unset time shows that the foreign quote did not even stamp the book.
    EXPECT_FALSE(controller().market().time.has_value());
}

TEST_F(DepthBook, FiguresCountTheShorterSideUpToThePreference)
{
    struct Case {
        std::optional<int> preference;
        std::vector<double> bids;
        std::vector<double> asks;
        int shown;
        double bidTotal;
        double askTotal;
        int bidRatio;
        int askRatio;
    };
    // Each ratio is a side's total over its own largest shown size, cut to a whole number. In the
    // first row bids give 10 / 4 = 2 and asks 4 / 1 = 4. In the second, the fourth bid of 40 lies
    // beyond the three levels and counts in neither total nor largest size. In the third, 0.75 is
    // divided by 1, giving 0.
    const Case cases[] = {
        {10, {1, 2, 3, 4}, {1, 1, 1, 1, 1, 1}, 4, 10, 4, 2, 4},
        {std::nullopt, {5, 10, 5, 40}, {2, 2, 2, 2}, 3, 20, 6, 2, 3},  // 3 levels while unset
        {2, {0.5, 0.25}, {3, 1}, 2, 0.75, 4, 0, 1},                   // largest size starts at 1
        {5, {}, {1, 2}, 0, 0, 0, 0, 0},                                  // an empty side
    };
    // All rows run on the same controller, so the empty side at the end must also bring the
    // previous row's figures back to zero.
    for (const Case &c : cases) {
        SettingsDataManager::instance().marketDepth = c.preference;
        depth().updateSubscribeBs(depthQuote(symbol, c.bids, c.asks));
        const MarketController &m = controller();
        EXPECT_EQ(m.shownLevels, c.shown) << c.bids.size();
        EXPECT_DOUBLE_EQ(m.bidTotal, c.bidTotal) << c.bids.size();
        EXPECT_DOUBLE_EQ(m.askTotal, c.askTotal) << c.bids.size();
        EXPECT_EQ(m.bidRatio, c.bidRatio) << c.bids.size();
        EXPECT_EQ(m.askRatio, c.askRatio) << c.bids.size();
        EXPECT_EQ(m.ratio, c.bidRatio) << c.bids.size();
    }
}

TEST(DepthRetry, PausesDoubleFromTwoSecondsAndStayAtThirtyWithoutOverflow)
{
    // Two seconds doubled per attempt: attempt 3 gives 16, and attempt 4 would give 32 but is held
    // at 30.
    const qint64 expected[] = {2, 4, 8, 16, 30, 30};
    for (int attempts = 0; attempts < 6; ++attempts)
        EXPECT_EQ(DesktopDepthSubscription::retryDelaySeconds(attempts), expected[attempts]) << attempts;
    // Shifts past 31 bits overflow a 32-bit value and turn negative or zero.
    for (int attempts : {29, 30, 31, 32, 62, 63, 64, 1000, std::numeric_limits<int>::max()})
        EXPECT_EQ(DesktopDepthSubscription::retryDelaySeconds(attempts), 30) << attempts;
}
