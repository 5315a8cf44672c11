#include "depth_test_book.h"
#include "zadodarazude/business/market_watch_controls/controls_support.h"

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch_detail/widgets/market_watch_depth_widget.h"
#include "foundation/languages/message_tables.h"
#include "themes/qt_theme.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/util/clock.h>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// The depth view over the desktop depth subscription's one book, filled through the
// subscription's own level-2 update; the animations and the scale timer run on the test clock.
class MarketWatchDepthViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        MessageTables::instance().reset();
        MessageTables::instance().add(QStringLiteral("en_US"), {{"depth_bids", "Bids"},
                                                                {"depth_asks", "Asks"},
                                                                {"depth_amount", "Amount"},
                                                                {"depth_amount_logarithmic", "Amount (log)"},
                                                                {"depth_cumulative", "Cumulative"}});
        symbol = depthtest::eurusd();
        row = depthtest::followedRow(symbol);
    }
    void TearDown() override
    {
        view.reset();
        DesktopDepthSubscription::instance().clear();
        MessageTables::instance().reset();
    }

    // A book and the frame after it, which shows it.
    void quote(const std::vector<double> &bids, const std::vector<double> &asks, double shift = 0)
    {
        depthtest::sendBook(symbol, bids, asks, shift);
        FrameClock::instance().runFrame();
    }
    MarketWatchDepthWidget &make()
    {
        view = std::make_unique<MarketWatchDepthWidget>(row);
        view->resize(360, view->sizeHint().height());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }
    // The bar lengths the painter draws now.
    std::vector<double> painted()
    {
        view->canvas()->grab();
        return view->canvas()->paintedRatios();
    }

    mds::ManualClock clock;
    mds::SymbolPtr symbol;
    SymbolModelPtr row;
    std::unique_ptr<MarketWatchDepthWidget> view;
};

} // namespace

TEST_F(MarketWatchDepthViewTest, TwoBidsAndFourAsksAreFiveRowsTallWithoutBidBarsBelowTheBook)
{
    quote({10, 20}, {10, 20, 30, 40});
    MarketWatchDepthWidget &depth = make();
    EXPECT_EQ(depth.state().rows(), 4);
    const DepthViewStyle style = DepthViewStyle::fromSkin();
    EXPECT_EQ(depth.canvas()->height(), int(std::lround(style.rowHeight * 5))) << "at least five rows tall";
    EXPECT_EQ(depth.height(), int(std::lround(style.rowHeight * 5)) + int(std::lround(style.footerHeight)));
    const std::vector<double> bars = painted();
    ASSERT_EQ(bars.size(), 8u);
    EXPECT_DOUBLE_EQ(bars[4], 0) << "row 3 has no bid";
    EXPECT_DOUBLE_EQ(bars[6], 0) << "row 4 has no bid";
    EXPECT_DOUBLE_EQ(bars[7], 1.0) << "the largest level spans the half";
    EXPECT_DOUBLE_EQ(bars[0], 0.25);
    EXPECT_EQ(depth.totalsText(false), QStringLiteral("Bids 30"));
    EXPECT_EQ(depth.totalsText(true), QStringLiteral("Asks 100"));
    controlstest::saveShot(depth.grab().toImage(), QStringLiteral("market_watch_depth_two_four"));

    // A book emptied on both sides: the empty box, no footer, and an open mode list goes.
    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    ASSERT_TRUE(depth.modeListOpen());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    quote({}, {});
    EXPECT_EQ(depth.height(), int(std::lround(style.emptyHeight)));
    EXPECT_FALSE(depth.modeListOpen());
    EXPECT_FALSE(depth.modeList()->isVisible());
    // Quantities that are not finite or not positive count as nothing.
    quote({nan, -5}, {0});
    EXPECT_EQ(depth.totalsText(false), QStringLiteral("Bids 0"));
    const std::vector<double> none = painted();
    for (const double bar : none)
        EXPECT_DOUBLE_EQ(bar, 0);
}

TEST_F(MarketWatchDepthViewTest, OneOutlierSwitchesToTheLogScaleAfterItsDelayAndBackAfterTheLongerOne)
{
    quote({1, 1}, {1, 60});
    MarketWatchDepthWidget &depth = make();
    const MarketWatchDepthState &state = depth.state();
    EXPECT_DOUBLE_EQ(state.medianQuantity(), 1);
    EXPECT_FALSE(state.logScale());
    EXPECT_EQ(state.pendingLogScale(), std::optional<bool>(true));
    clock.advance(200);
    quote({1, 1}, {1, 60});  // wants the same switch: the running timer goes on
    clock.advance(99);
    EXPECT_FALSE(state.logScale());
    clock.advance(1);
    EXPECT_TRUE(state.logScale());
    EXPECT_DOUBLE_EQ(state.logBase(), 1);
    EXPECT_FALSE(state.scaleSwitchPending());
    EXPECT_EQ(depth.modeLabel(), QStringLiteral("Amount (log)"));
    EXPECT_NEAR(state.toRatios()[3], 1.0, 1e-12);
    EXPECT_NEAR(state.toRatios()[0], std::log1p(1) / std::log1p(60), 1e-12);

    quote({1, 1}, {1, 25});  // 25 > 20: stays logarithmic, nothing pending
    EXPECT_TRUE(state.logScale());
    EXPECT_FALSE(state.scaleSwitchPending());
    quote({1, 1}, {1, 20});
    EXPECT_EQ(state.pendingLogScale(), std::optional<bool>(false));
    clock.advance(2999);
    quote({1, 1}, {1, 20});
    EXPECT_TRUE(state.logScale());
    clock.advance(1);
    EXPECT_FALSE(state.logScale());
    EXPECT_DOUBLE_EQ(state.logBase(), 0);
    EXPECT_EQ(depth.modeLabel(), QStringLiteral("Amount"));

    // An update that wants the scale in force cancels a pending switch.
    quote({1, 1}, {1, 60});
    ASSERT_TRUE(state.scaleSwitchPending());
    quote({1, 1}, {1, 2});
    EXPECT_FALSE(state.scaleSwitchPending());
    clock.advance(1000);
    EXPECT_FALSE(state.logScale());
    // A single positive level is its own median: ratio 1, linear.
    quote({0, 0}, {7});
    EXPECT_DOUBLE_EQ(state.medianQuantity(), 7);
    EXPECT_FALSE(state.scaleSwitchPending());
}

TEST_F(MarketWatchDepthViewTest, LargestLevelIsHighlightedAndCumulativeBarsReachTheFullHalf)
{
    quote({5, 10}, {10, 2, 3});
    MarketWatchDepthWidget &depth = make();
    const MarketWatchDepthState &state = depth.state();
    EXPECT_TRUE(state.isHighlighted(2)) << "bid level 1 is the largest";
    EXPECT_TRUE(state.isHighlighted(1)) << "ask level 0 ties with it";
    EXPECT_FALSE(state.isHighlighted(0));
    EXPECT_FALSE(state.isHighlighted(3));
    // The highlighted bar is painted at the stronger opacity.
    QImage amount(depth.canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    amount.fill(Qt::transparent);
    depth.canvas()->render(&amount, QPoint(), QRegion(), QWidget::DrawChildren);
    const DepthViewStyle style = DepthViewStyle::fromSkin();
    const int y = int(style.rowHeight * 1.5);
    const QColor strong = amount.pixelColor(depth.canvas()->width() / 2 - 3, y);
    const QColor normal = amount.pixelColor(depth.canvas()->width() / 2 - 3, int(style.rowHeight * 0.5));
    EXPECT_GT(strong.alpha(), normal.alpha());

    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    ASSERT_TRUE(depth.modeListOpen());
    QTest::mouseClick(depth.modeList()->entry(true), Qt::LeftButton);
    EXPECT_FALSE(depth.modeListOpen());
    EXPECT_TRUE(state.cumulative());
    EXPECT_EQ(depth.modeLabel(), QStringLiteral("Cumulative"));
    clock.advance(MarketWatchDepthState::kShrinkMs);
    const std::vector<double> bars = painted();
    ASSERT_EQ(bars.size(), 6u);
    EXPECT_DOUBLE_EQ(bars[2], 1.0) << "the deepest bid";
    EXPECT_DOUBLE_EQ(bars[5], 1.0) << "the deepest ask";
    EXPECT_NEAR(bars[0], 5.0 / 15, 1e-12);
    EXPECT_NEAR(bars[3], 12.0 / 15, 1e-12);
    for (size_t i = 0; i < bars.size(); ++i)
        EXPECT_FALSE(state.isHighlighted(i)) << i;
    // No automatic scale in cumulative mode.
    quote({1, 1}, {1, 60});
    EXPECT_FALSE(state.scaleSwitchPending());
    clock.advance(1000);
    EXPECT_FALSE(state.logScale());
}

TEST_F(MarketWatchDepthViewTest, BarsLengthenOverTheLongDurationAndShortenOverTheShortOne)
{
    quote({30}, {60});
    MarketWatchDepthWidget &depth = make();
    EXPECT_FALSE(depth.frameTickerRunning()) << "new bars do not grow in";
    EXPECT_DOUBLE_EQ(painted()[0], 0.5);
    const int layers = depth.canvas()->rowLayerBuilds();
    const int redraws = depth.canvas()->cellRedraws();

    // The largest level halves: the bars lengthen over 600 ms.
    quote({30}, {30});
    EXPECT_EQ(depth.state().durationMs(), MarketWatchDepthState::kShrinkMs);
    EXPECT_TRUE(depth.frameTickerRunning());
    EXPECT_NEAR(painted()[0], 0.5, 1e-9);
    double previous = 0.5;
    for (const qint64 step : {150, 150, 150, 100}) {
        clock.advance(step);
        const double now = painted()[0];
        EXPECT_GT(now, previous) << "at " << step;
        EXPECT_LT(now, 1.0);
        previous = now;
    }
    clock.advance(50);  // 600 ms
    EXPECT_DOUBLE_EQ(painted()[0], 1.0);
    clock.advance(FrameClock::kFrameMs * 2);
    EXPECT_FALSE(depth.frameTickerRunning()) << "the ticker stops with the animation";

    // It doubles: the bars shorten within 150 ms.
    quote({30}, {60});
    EXPECT_EQ(depth.state().durationMs(), MarketWatchDepthState::kQuoteMs);
    EXPECT_DOUBLE_EQ(painted()[0], 1.0);
    clock.advance(100);
    const double midway = painted()[0];
    EXPECT_GT(midway, 0.5);
    EXPECT_LT(midway, 1.0);
    clock.advance(50);
    EXPECT_DOUBLE_EQ(painted()[0], 0.5);

    // Frames repaint the bars only: the texts were drawn again once per book change, and only
    // the one that changed (the ask's size), into the layer kept.
    EXPECT_EQ(depth.canvas()->rowLayerBuilds(), layers);
    EXPECT_EQ(depth.canvas()->cellRedraws(), redraws + 2);
    // The same book again restarts nothing.
    quote({30}, {60});
    EXPECT_FALSE(depth.state().isAnimating(clock.nowMs()));
}

TEST_F(MarketWatchDepthViewTest, ModeListClosesOnEscapeAndOnATapOutsideAndTheSameModeKeepsTheScale)
{
    quote({1, 1}, {1, 60});
    MarketWatchDepthWidget &depth = make();
    clock.advance(MarketWatchDepthState::kToLogarithmicMs);
    ASSERT_TRUE(depth.state().logScale());

    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    ASSERT_TRUE(depth.modeList()->isVisible());
    EXPECT_EQ(depth.modeList()->objectName(), QStringLiteral("depth-mode-list"));
    EXPECT_EQ(depth.modeToggle()->objectName(), QStringLiteral("depth-mode-toggle"));
    EXPECT_TRUE(depth.modeList()->entry(false)->hasFocus()) << "the current mode takes the focus";
    controlstest::saveShot(depth.grab().toImage(), QStringLiteral("market_watch_depth_mode_list"));
    QTest::keyClick(depth.modeList()->entry(false), Qt::Key_Escape);
    EXPECT_FALSE(depth.modeListOpen());
    EXPECT_FALSE(depth.modeList()->isVisible());

    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    ASSERT_TRUE(depth.modeListOpen());
    QTest::mouseClick(depth.canvas(), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_FALSE(depth.modeListOpen()) << "a tap outside the list and the toggle";

    // The toggle is in the list's tap group: it closes the list by toggling, once.
    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    ASSERT_TRUE(depth.modeListOpen());
    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    EXPECT_FALSE(depth.modeListOpen());

    QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
    QTest::mouseClick(depth.modeList()->entry(false), Qt::LeftButton);
    EXPECT_FALSE(depth.modeListOpen());
    EXPECT_TRUE(depth.state().logScale()) << "choosing the mode shown keeps the automatic scale";
    EXPECT_FALSE(depth.state().cumulative());
}

TEST_F(MarketWatchDepthViewTest, ABookOfAnotherSymbolShowsTheEmptyBoxAndALateScaleSwitchIsDropped)
{
    quote({1, 1}, {1, 60});
    MarketWatchDepthWidget &depth = make();
    ASSERT_TRUE(depth.state().scaleSwitchPending());
    const DepthViewStyle style = DepthViewStyle::fromSkin();
    // The one book moves to another symbol before the switch is due.
    DesktopDepthSubscription::instance().marketController->symbolName = QStringLiteral("GBPUSD");
    DesktopDepthSubscription::instance().marketController->reset();
    FrameClock::instance().runFrame();
    EXPECT_EQ(depth.height(), int(std::lround(style.emptyHeight)));
    EXPECT_FALSE(depth.state().scaleSwitchPending());
    clock.advance(1000);
    EXPECT_FALSE(depth.state().logScale());
    // Its own book again starts from linear bars without an animation.
    DesktopDepthSubscription::instance().marketController->symbolName = symbol->code;
    quote({10}, {20});
    EXPECT_EQ(depth.state().rows(), 1);
    EXPECT_FALSE(depth.state().isAnimating(clock.nowMs()));
}

// A level-2 stream repeats an unchanged book many times a second; the canvas is transparent, so
// each repaint it asks for repaints the row and the list under it too.
TEST_F(MarketWatchDepthViewTest, ARepeatedBookAsksForNoRepaintWhileEachChangeOfWhatIsDrawnDoes)
{
    std::function<void()> sendBook;
    const auto book = [&](std::vector<double> bids, std::vector<double> asks, double shift) {
        sendBook = [=, this] { quote(bids, asks, shift); };
        sendBook();
    };
    book({30, 20}, {60}, 0);
    MarketWatchDepthWidget &depth = make();
    const auto settle = [&] {
        // Any bar animation ends, and the frame that draws its end is taken (a book's own frame
        // would take it otherwise).
        clock.advance(MarketWatchDepthState::kShrinkMs + FrameClock::kFrameMs);
        QCoreApplication::processEvents();
    };
    settle();
    int paints = depth.canvas()->paints();
    // The texts drawn: the whole layer or changed texts into the layer kept.
    const auto textDraws = [&] { return depth.canvas()->rowLayerBuilds() + depth.canvas()->cellRedraws(); };
    int layers = textDraws();
    for (int i = 0; i < 5; ++i)
        sendBook();
    QCoreApplication::processEvents();
    EXPECT_EQ(depth.canvas()->paints(), paints) << "the same book again";
    EXPECT_FALSE(depth.frameTickerRunning());

    struct Change {
        const char *what;
        std::function<void()> apply;
        bool texts;  // the level texts are laid out again
    };
    const Change changes[] = {
        {"a price moves, sizes and bars stay", [&] { book({30, 20}, {60}, 0.0002); }, true},
        {"a size changes", [&] { book({30, 25}, {60}, 0.0002); }, true},
        {"sizes in thousands", [&] { book({30000, 25000}, {60000}, 0.0002); }, true},
        {"a size moves within its shown text (30K)", [&] { book({30400, 25000}, {60000}, 0.0002); }, false},
        {"a level goes", [&] { book({30}, {60}, 0.0002); }, true},
        {"a level comes back", [&] { book({30, 25}, {60}, 0.0002); }, true},
        {"the mode changes, the texts stay",
         [&] {
             QTest::mouseClick(depth.modeToggle(), Qt::LeftButton);
             QTest::mouseClick(depth.modeList()->entry(true), Qt::LeftButton);
         },
         false},
        {"the theme changes", [&] { emit QtTheme::instance().themeChanged(); }, true},
    };
    for (const Change &change : changes) {
        change.apply();
        settle();
        EXPECT_GT(depth.canvas()->paints(), paints) << change.what;
        EXPECT_EQ(textDraws() > layers, change.texts) << change.what;
        if (!depth.state().cumulative()) {
            // Nothing stale is left on screen: a view made now for this book draws the same.
            MarketWatchDepthWidget fresh(row);
            fresh.resize(depth.size());
            EXPECT_EQ(depth.canvas()->grab().toImage(), fresh.canvas()->grab().toImage()) << change.what;
        }
        paints = depth.canvas()->paints();
        layers = textDraws();
        sendBook();
        QCoreApplication::processEvents();
        EXPECT_EQ(depth.canvas()->paints(), paints) << "repeated after " << change.what;
    }
}

// A narrow view: the sizes fill their boxes up to the prices beside them, so a moving price's
// cleared band takes a size's edge with it, and the size must be drawn there again.
TEST_F(MarketWatchDepthViewTest, TextsRedrawnBesideTextsThatFillTheirBoxesMatchAWholeLayer)
{
    const std::vector<double> bids{3000000, 2000000, 1000000};
    const std::vector<double> asks{2500000, 4000000, 1500000};
    quote(bids, asks);
    MarketWatchDepthWidget &depth = make();
    depth.resize(150, depth.height());
    QCoreApplication::processEvents();
    depth.canvas()->grab();
    const struct {
        const char *what;
        double shift;
    } moves[] = {{"a tick up", 0.0001}, {"a tick down", 0}, {"prices too wide for their boxes", 100}, {"back", 0.0002}};
    for (const auto &move : moves) {
        const int builds = depth.canvas()->rowLayerBuilds();
        const int redraws = depth.canvas()->cellRedraws();
        quote(bids, asks, move.shift);
        QCoreApplication::processEvents();
        const QImage shown = depth.canvas()->grab().toImage();
        EXPECT_EQ(depth.canvas()->rowLayerBuilds(), builds) << move.what;
        EXPECT_GT(depth.canvas()->cellRedraws() - redraws, 6) << move.what << ": the sizes beside the prices too";
        MarketWatchDepthWidget fresh(row);
        fresh.resize(depth.size());
        EXPECT_EQ(shown, fresh.canvas()->grab().toImage()) << move.what;
    }
}
