#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_row_model.h"

#include <ravlen_mds/util/clock.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Rows of plain symbol models; quotes are their price texts changing.
class MarketWatchRowModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.setNow(1'000'000);
        clock.install();
        for (int i = 0; i < 6; ++i) {
            auto symbol = std::make_shared<SymbolModel>();
            symbol->symbolName = QStringLiteral("S%1").arg(i);
            symbols.push_back(symbol);
            items.push_back(symbol);
        }
        model.setItems(items);
    }
    void TearDown() override { mds::Clock::setInstance(nullptr); }

    void quote(int row, double bid)
    {
        SymbolModel &s = *symbols[std::size_t(row)];
        s.setBid(bid);
        s.bidPrice.priceText.set(QString::number(bid, 'f', 5));
    }

    mds::ManualClock clock;
    QuoteFlashClock flashClock;
    MarketWatchRowModel model{&flashClock};
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
};

TEST_F(MarketWatchRowModelTest, QuotesWithinAFrameReachTheViewOnceAsRunsOfNeighbouringRows)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    for (int round = 0; round < 3; ++round)
        for (int row : {1, 2, 4})
            quote(row, 1.1 + round * 0.001 + row * 0.01);
    // Nothing is told before the frame; what the rows show is still the old text.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.shown(1).bidText, QStringLiteral("--"));
    model.flush();
    EXPECT_EQ(model.flushes(), 1);
    EXPECT_EQ(model.rowsTold(), 3);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 4);
    EXPECT_EQ(changed.at(1).at(1).toModelIndex().row(), 4);
    // The last quote of the frame is what the row shows.
    EXPECT_EQ(model.shown(4).bidText, QStringLiteral("1.14200"));
    // An empty frame tells nothing.
    model.flush();
    EXPECT_EQ(model.flushes(), 1);
}

TEST_F(MarketWatchRowModelTest, AMovedPriceFlashesAndTheSameRowsKeepTheirState)
{
    QSignalSpy flashes(&model, &MarketWatchRowModel::flashStarted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    quote(0, 1.1);
    model.flush();
    EXPECT_EQ(flashes.count(), 0);  // from no price to a price: nothing moved
    quote(0, 1.2);
    model.flush();
    ASSERT_EQ(flashes.count(), 1);
    EXPECT_TRUE(model.shown(0).bidFlash.isLive(clock.nowMs()));
    EXPECT_TRUE(model.shown(0).bidFlash.up);

    // The same rows handed over again keep their flash; other rows start afresh.
    model.setItems(items);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(model.shown(0).bidFlash.isLive(clock.nowMs()));
    auto reversed = items;
    std::reverse(reversed.begin(), reversed.end());
    model.setItems(reversed);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowOf(symbols[0].get()), 5);
    EXPECT_EQ(model.shown(5).bidText, QStringLiteral("1.20000"));
    EXPECT_FALSE(model.shown(5).bidFlash.isLive(clock.nowMs()));
}

TEST_F(MarketWatchRowModelTest, APriceMovedWhileAFlashIsHeldBackShowsWithoutOneUntilTheThrottleEnds)
{
    QSignalSpy flashes(&model, &MarketWatchRowModel::flashStarted);
    quote(0, 1.1);
    model.flush();
    quote(0, 1.2);
    model.flush();
    ASSERT_EQ(flashes.count(), 1);
    const qint64 first = model.shown(0).bidFlash.startMs;
    // Within the throttle time the new text shows, and the flash stays the one that started.
    clock.advance(QuoteFlash::kThrottleMs - 1);
    quote(0, 1.1);
    model.flush();
    EXPECT_EQ(flashes.count(), 1);
    EXPECT_EQ(model.shown(0).bidText, QStringLiteral("1.10000"));
    EXPECT_EQ(model.shown(0).bidFlash.startMs, first);
    EXPECT_TRUE(model.shown(0).bidFlash.up);
    // From the end of the throttle time a move flashes again, in its own direction.
    clock.advance(1);
    quote(0, 1.0);
    model.flush();
    ASSERT_EQ(flashes.count(), 2);
    EXPECT_EQ(model.shown(0).bidFlash.startMs, clock.nowMs());
    EXPECT_FALSE(model.shown(0).bidFlash.up);
    // Without animations nothing flashes, long after the last one too.
    flashClock.setAnimationsEnabled(false);
    clock.advance(10 * QuoteFlash::kThrottleMs);
    quote(0, 1.3);
    model.flush();
    EXPECT_EQ(flashes.count(), 2);
    EXPECT_EQ(model.shown(0).bidText, QStringLiteral("1.30000"));
}

// The rows each dataChanged told, as (first, last) pairs.
std::vector<std::pair<int, int>> runs(const QSignalSpy &changed)
{
    std::vector<std::pair<int, int>> told;
    for (const QList<QVariant> &signal : changed)
        told.emplace_back(signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row());
    return told;
}

TEST_F(MarketWatchRowModelTest, EachFrameTellsTheRowsQuotedSinceTheLastOne)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Many quotes of one symbol in a frame: its row once, with the last prices.
    for (int i = 0; i < 20; ++i)
        quote(3, 1.1 + i * 0.001);
    model.flush();
    EXPECT_EQ(runs(changed), (std::vector<std::pair<int, int>>{{3, 3}}));
    EXPECT_EQ(model.shown(3).bidText, QStringLiteral("1.11900"));
    // A quote after that frame waits for the next, which tells only it.
    quote(3, 1.2);
    quote(5, 1.3);
    EXPECT_EQ(model.shown(3).bidText, QStringLiteral("1.11900"));
    model.flush();
    EXPECT_EQ(runs(changed), (std::vector<std::pair<int, int>>{{3, 3}, {3, 3}, {5, 5}}));
    EXPECT_EQ(model.shown(3).bidText, QStringLiteral("1.20000"));
    EXPECT_EQ(model.flushes(), 2);
    EXPECT_EQ(model.rowsTold(), 3);
    // A change of the remove mark alone tells its row too, whole.
    symbols[0]->isRemoving.set(true);
    model.flush();
    EXPECT_EQ(runs(changed).back(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(model.shown(0).changed, MarketWatchRowModel::WholeRow);
}

TEST_F(MarketWatchRowModelTest, ASymbolListedTwiceIsToldInBothRowsAndTwoListsBothHearIt)
{
    items.push_back(symbols[1]);
    model.setItems(items);  // S0 ... S5, S1
    MarketWatchRowModel other(&flashClock);
    other.setItems({symbols[1]});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy otherChanged(&other, &QAbstractItemModel::dataChanged);
    // Another follower of the same text keeps hearing its signal.
    QSignalSpy text(&symbols[1]->bidPrice.priceText, &ObservableBase::changed);
    quote(1, 1.1);
    quote(2, 1.2);
    model.flush();
    other.flush();
    EXPECT_EQ(runs(changed), (std::vector<std::pair<int, int>>{{1, 2}, {6, 6}}));
    EXPECT_EQ(model.shown(6).bidText, QStringLiteral("1.10000"));
    EXPECT_EQ(runs(otherChanged), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(text.count(), 1);
}

TEST_F(MarketWatchRowModelTest, RowsMovedRemovedOrReplacedBeforeTheirFrame)
{
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Moved between a quote and its frame: the new rows show the quote at once, and the frame
    // has nothing left to tell.
    quote(0, 1.1);
    auto reversed = items;
    std::reverse(reversed.begin(), reversed.end());
    model.setItems(reversed);
    EXPECT_EQ(model.shown(5).bidText, QStringLiteral("1.10000"));
    model.flush();
    EXPECT_EQ(changed.count(), 0);
    // Later quotes reach the symbol's new row.
    quote(0, 1.2);
    model.flush();
    EXPECT_EQ(runs(changed), (std::vector<std::pair<int, int>>{{5, 5}}));

    // Removed, or replaced by another model of the same name: the old one's quotes are not
    // the list's any more; the new one's are.
    auto replacement = std::make_shared<SymbolModel>();
    replacement->symbolName = QStringLiteral("S2");
    std::vector<std::shared_ptr<TradeSymbolInterface>> fewer{symbols[1], replacement, symbols[3]};
    model.setItems(fewer);
    changed.clear();
    quote(0, 1.3);
    quote(2, 1.3);
    model.flush();
    EXPECT_EQ(changed.count(), 0);
    replacement->setBid(1.4);
    replacement->bidPrice.priceText.set(QStringLiteral("1.40000"));
    model.flush();
    EXPECT_EQ(runs(changed), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_EQ(model.shown(1).bidText, QStringLiteral("1.40000"));

    // A list gone before its symbols: their quotes reach no one.
    {
        MarketWatchRowModel gone(&flashClock);
        gone.setItems(items);
    }
    quote(3, 1.5);
    model.flush();
    EXPECT_EQ(runs(changed).back(), (std::pair<int, int>{2, 2}));
}

} // namespace
