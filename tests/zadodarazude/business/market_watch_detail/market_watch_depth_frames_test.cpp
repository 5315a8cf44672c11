#include "depth_test_book.h"
#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch_controls/shaped_text_cache.h"
#include "business/market_watch_controls/widgets/list_frames.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "ui/frame_clock.h"
#include "foundation/languages/message_tables.h"

#include "support/paint_counter.h"

#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using testsupport::PaintCounter;

// The depth view at the frames of a list: the books arrive through the subscription's own
// level-2 update, the list's frames are called by hand or come from the frame clock, which runs
// on the test clock.
class MarketWatchDepthFramesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), {{"depth_bids", "Bids"}, {"depth_asks", "Asks"}});
        symbol = depthtest::eurusd();
        row = depthtest::followedRow(symbol);
    }
    void TearDown() override
    {
        view.reset();
        DesktopDepthSubscription::instance().clear();
        MessageTables::instance().reset();
        mds::Clock::setInstance(nullptr);
    }

    void quote(const std::vector<double> &bids, const std::vector<double> &asks, double shift = 0)
    {
        depthtest::sendBook(symbol, bids, asks, shift);
    }
    MarketWatchDepthWidget &make()
    {
        view = std::make_unique<MarketWatchDepthWidget>(row);
        view->setListFrames(&frames);
        view->resize(360, view->sizeHint().height());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->canvas()->installEventFilter(&canvasPaints);
        return *view;
    }
    // Moves the test clock (frames come from the frame clock's timer at their time).
    void wait(qint64 ms)
    {
        clock.advance(ms);
        QCoreApplication::sendPostedEvents();
    }
    void listFrame()
    {
        frames.frame();
        QCoreApplication::sendPostedEvents();
    }
    // A frame of the frame clock, without moving the test clock: it takes the books received
    // since the last one, then the list's frame.
    void clockFrame()
    {
        FrameClock::instance().runFrame();
        QCoreApplication::sendPostedEvents();
    }
    QImage canvasPicture() { return view->canvas()->grab().toImage(); }

    mds::ManualClock clock{1'000'000};
    ListFrames frames;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    std::unique_ptr<MarketWatchDepthWidget> view;
    PaintCounter canvasPaints;
};

} // namespace

TEST_F(MarketWatchDepthFramesTest, ABurstOfBooksInOneFrameIsOneRepaintShowingTheLastBook)
{
    quote({30, 20}, {60});
    MarketWatchDepthWidget &depth = make();
    wait(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);  // the first animation ends
    canvasPaints.paints = 0;

    // Five books within a frame, each moving the prices, the sizes and the bars.
    for (int i = 1; i <= 5; ++i) {
        quote({30.0 + i, 20.0 * i}, {60.0 - i}, 0.0001 * i);
        wait(1);
    }
    EXPECT_EQ(canvasPaints.paints, 0) << "nothing repaints between the list's frames";
    clockFrame();
    EXPECT_EQ(canvasPaints.paints, 1);

    // The bars animate at the list's frames, and only at those.
    for (int frame = 0; frame < 3; ++frame) {
        wait(FrameClock::kFrameMs - 2);
        const int before = canvasPaints.paints;
        listFrame();
        EXPECT_EQ(canvasPaints.paints, before + 1) << "frame " << frame;
    }
    wait(MarketWatchDepthState::kShrinkMs);  // the frame clock's frames end the animation
    EXPECT_FALSE(depth.frameTickerRunning());
    const int settled = canvasPaints.paints;
    wait(100);
    EXPECT_EQ(canvasPaints.paints, settled) << "no frames asked for once the bars stand";

    // What it shows after the frame is what a view made for the last book shows.
    MarketWatchDepthWidget fresh(row);
    fresh.resize(depth.size());
    EXPECT_EQ(canvasPicture(), fresh.canvas()->grab().toImage());
    EXPECT_EQ(depth.totalsText(false), QStringLiteral("Bids 135"));
    EXPECT_EQ(depth.totalsText(true), QStringLiteral("Asks 55"));
}

// A level-2 stream faster than the display: the books between two frames are taken once, in the
// frame, and that frame paints the last of them; the same at the list's frames and on the view's
// own.
TEST_F(MarketWatchDepthFramesTest, BooksBetweenTwoFramesAreTakenOnceAndTheFramePaintsTheLast)
{
    for (const bool listFrames : {true, false}) {
        SCOPED_TRACE(listFrames ? "at the list's frames" : "at the view's own frames");
        quote({30, 20}, {60});
        MarketWatchDepthWidget &depth = make();
        if (!listFrames)
            depth.setListFrames(nullptr);
        wait(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);
        canvasPaints.paints = 0;
        const quint64 revision = depth.state().revision();

        // Four books, each moving the bars, the prices and the totals, between two frames.
        for (int i = 1; i <= 4; ++i)
            quote({30.0 + 10 * i, 20}, {60}, 0.0001 * i);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(depth.state().revision(), revision) << "nothing is taken before the frame";
        EXPECT_EQ(depth.totalsText(false), QStringLiteral("Bids 50"));
        EXPECT_EQ(canvasPaints.paints, 0);

        clockFrame();
        EXPECT_EQ(depth.state().revision(), revision + 1) << "the four books are taken once";
        EXPECT_EQ(depth.totalsText(false), QStringLiteral("Bids 90"));
        EXPECT_EQ(depth.state().toRatios()[0], 1.0) << "the last book's bars";
        EXPECT_EQ(canvasPaints.paints, 1) << "the frame paints the book it took";

        // Once its bars stand, it shows what a view made for the last book shows.
        wait(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);
        MarketWatchDepthWidget fresh(row);
        fresh.resize(depth.size());
        EXPECT_EQ(canvasPicture(), fresh.canvas()->grab().toImage());
        view.reset();
    }
}

TEST_F(MarketWatchDepthFramesTest, WithoutAFrameTakenByHandTheBookShowsAtTheFrameClocksNextFrame)
{
    quote({30, 20}, {60});
    make();
    wait(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);
    canvasPaints.paints = 0;
    quote({31, 20}, {60}, 0.0001);
    wait(FrameClock::kFrameMs - 1);
    EXPECT_EQ(canvasPaints.paints, 0);
    wait(1);
    EXPECT_EQ(canvasPaints.paints, 1);
}

TEST_F(MarketWatchDepthFramesTest, AnAnimationGoesOnOnItsOwnTickerWhenTheFramesAreTakenAway)
{
    quote({30, 20}, {60});
    MarketWatchDepthWidget &depth = make();
    wait(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);
    quote({60, 20}, {60}, 0.0001);  // the first bar lengthens
    clockFrame();
    ASSERT_TRUE(depth.frameTickerRunning());
    depth.setListFrames(nullptr);
    EXPECT_TRUE(depth.frameTickerRunning());
    canvasPaints.paints = 0;
    wait(FrameClock::kFrameMs);
    EXPECT_EQ(canvasPaints.paints, 1);
    wait(MarketWatchDepthState::kShrinkMs);
    EXPECT_FALSE(depth.frameTickerRunning());
    EXPECT_FALSE(frames.requested());
}

TEST_F(MarketWatchDepthFramesTest, AViewHiddenOrGoneBeforeTheFrameIsSafe)
{
    quote({30, 20}, {60});
    make();
    wait(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);

    quote({31, 20}, {60}, 0.0001);
    view->hide();
    clockFrame();
    quote({32, 20}, {60}, 0.0002);
    view.reset();
    clockFrame();
    quote({33, 20}, {60}, 0.0003);
    wait(MarketWatchDepthState::kShrinkMs);
    EXPECT_FALSE(frames.requested());
}

TEST_F(MarketWatchDepthFramesTest, TheLevelsAndTotalsDrawWhatDrawTextDraws)
{
    // Sizes and prices too wide for narrow views shrink to fit; the kept layouts must draw what
    // QPainter::drawText draws for them, shrunk or not.
    quote({30, 123456789, 7}, {60, 5, 987654321}, 0.12345);
    for (const int width : {360, 200, 120}) {
        SCOPED_TRACE(width);
        const auto picture = [&](bool kept) {
            ShapedTextCache::setEnabled(kept);
            MarketWatchDepthWidget depth(row);
            depth.resize(width, depth.sizeHint().height());
            wait(MarketWatchDepthState::kShrinkMs);  // the bars at their length
            QImage image = depth.grab().toImage();
            ShapedTextCache::setEnabled(true);
            return image;
        };
        const QImage drawn = picture(false);
        ShapedTextCache::clear();
        // Twice: the first draw lays the texts out, the second reuses them.
        for (int pass = 0; pass < 2; ++pass)
            EXPECT_EQ(picture(true), drawn) << "pass " << pass;
    }
}
