#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_controls/quote_flash.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"

#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class ViewportPaints final : public QObject
{
public:
    std::vector<qint64> atMs;
    const mds::Clock *clock = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            atMs.push_back(clock->nowMs());
        return false;
    }
};

// A shown list on a test clock moved a millisecond at a time, Qt's posted repaints delivered
// after each step, so every repaint the list asks for is painted as soon as it is asked.
class MarketWatchRowsViewPaintTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        view = std::make_unique<MarketWatchRowsView>();
        for (int i = 0; i < 12; ++i) {
            auto symbol = std::make_shared<SymbolModel>();
            symbol->symbolName = QStringLiteral("S%1").arg(i);
            symbols.push_back(symbol);
            items.push_back(symbol);
        }
        view->rowModel()->setItems(items);
        view->resize(378, int(view->rowDelegate()->rowHeight()) * 10);
        view->show();
        QCoreApplication::processEvents();
        paints.clock = &clock;
        view->viewport()->installEventFilter(&paints);
    }
    void TearDown() override
    {
        view.reset();
        mds::Clock::setInstance(nullptr);
    }

    void quote(int row, double bid)
    {
        SymbolModel &s = *symbols[std::size_t(row)];
        s.setBid(bid);
        s.bidPrice.priceText.set(QString::number(bid, 'f', 5));
    }
    void step()
    {
        clock.advance(1);
        QCoreApplication::sendPostedEvents();
    }

    mds::ManualClock clock{1'000'000};
    std::unique_ptr<MarketWatchRowsView> view;
    std::vector<SymbolModelPtr> symbols;
    std::vector<std::shared_ptr<TradeSymbolInterface>> items;
    ViewportPaints paints;
};

TEST_F(MarketWatchRowsViewPaintTest, QuotesAndFadingFlashesShareOnePaintPerFrameAndTheLastFadeIsCleared)
{
    // Every visible row quoted every few milliseconds for half a second, each quote moving the
    // price, so flashes start and fade all the time while new prices arrive.
    double price = 1.1;
    for (int ms = 0; ms < 500; ++ms) {
        const int row = ms % 10;
        price += ms % 2 ? 0.0003 : -0.0002;
        quote(row, price + row * 0.01);
        step();
    }
    ASSERT_GT(paints.atMs.size(), 20u);
    // The first paint may still be the list's own from being shown.
    for (std::size_t i = 2; i < paints.atMs.size(); ++i)
        ASSERT_GE(paints.atMs[i] - paints.atMs[i - 1], MarketWatchRowModel::kFrameMs) << "paint " << i;

    // After the last quote its frame takes it; the fade then goes on to its end and one more
    // paint clears it; then the list is still.
    for (int ms = 0; ms < MarketWatchRowModel::kFrameMs; ++ms)
        step();
    EXPECT_EQ(view->rowModel()->shown(9).bidText, QString::number(price + 9 * 0.01, 'f', 5));
    qint64 fadeEnd = 0;
    for (int row = 0; row < 10; ++row)
        fadeEnd = std::max(fadeEnd, view->rowModel()->shown(row).bidFlash.startMs + QuoteFlash::kFadeMs);
    for (int ms = 0; ms < 1000; ++ms)
        step();
    ASSERT_FALSE(paints.atMs.empty());
    EXPECT_GE(paints.atMs.back(), fadeEnd);
    EXPECT_LE(paints.atMs.back(), fadeEnd + MarketWatchRowModel::kFrameMs);
    EXPECT_EQ(clock.activeTimers(), 0);
}

} // namespace
