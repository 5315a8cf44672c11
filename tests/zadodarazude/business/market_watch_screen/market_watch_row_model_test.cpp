#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_row_model.h"

#include <ravlen_mds/util/clock.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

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

} // namespace
