/*
 * Drives a ChartAndBooksPanelModel without any widget: tests put known sizes into its public
 * fields, replay pointer steps, window sizes or drops, and compare the sizes that come out.
 * Splitter steps count between startDragging and endDragging, and the books' height is settled
 * when the drag ends. A chart height or width of 0 stands for not measured yet: screen and
 * visibility changes write it, layout() replaces it with a derived size, and splitter steps and
 * drops are ignored while the height is 0. The parameterised suites take their cases from tables
 * of inputs and expected results.
 */
#include "business/main/chart_and_books_panel_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Splitter = ChartAndBooksPanelModel::Splitter;

// A model laid out as in a 1280 x 800 window: chart 586 high (800 - 104 - 312 + 2),
// market column 380 wide.
void prepare(ChartAndBooksPanelModel &model)
{
    model.chartHeight.set(586);
    model.chartWidth.set(880);
    model.lastScreenWidth = 1280;
}

// One drag of the splitter between chart and books. A step moves height from one to the other, so
// both ends of a row add up alike: 400 + 312 and 430 + 282 are both 712.
struct ChartStepCase {
    // Becomes the end of the generated test's name, so it must be unique in its table and hold
    // only letters, digits and underscores.
    const char *name;
    double chartHeight;
    double booksHeight;
    // Fed one call at a time; positive is downwards and grows the chart. A refused step leaves no
    // remainder: from 250, -50 is dropped and -49 then starts again from 250, giving 201.
    std::vector<double> steps;
    double expectedChart;
    double expectedBooks;
};

class ChartSplitterTest : public ::testing::TestWithParam<ChartStepCase> {};

TEST_P(ChartSplitterTest, StepsThatWouldCrossALimitAreIgnoredWhole)
{
    const ChartStepCase &c = GetParam();
    ChartAndBooksPanelModel model;
    model.chartHeight.set(c.chartHeight);
    model.booksPanelHeight.set(c.booksHeight);
    model.startDragging(Splitter::chartBooks);
    for (const double dy : c.steps)
        model.inChartResizeDragging(dy);
    EXPECT_DOUBLE_EQ(model.chartHeight(), c.expectedChart);
    EXPECT_DOUBLE_EQ(model.booksPanelHeight(), c.expectedBooks);
    // 312 is the settled height of a new model. In the case that starts with books at 150 it still
    // holds, so writing the live height does not settle it.
    EXPECT_DOUBLE_EQ(model.settledBooksPanelHeight(), 312);  // only the end of the drag settles
    model.endDragging(Splitter::chartBooks);
    EXPECT_DOUBLE_EQ(model.settledBooksPanelHeight(), c.expectedBooks);
}

// A step past a limit is refused rather than clamped: 500 down would put the books at 312 - 500 =
// -188, and both sizes stay where they were.
INSTANTIATE_TEST_SUITE_P(
    Panel, ChartSplitterTest,
    ::testing::Values(ChartStepCase{"downWithinLimits", 400, 312, {10, 20}, 430, 282},
                      // The chart would be exactly 200: refused, a smaller step still goes.
                      ChartStepCase{"chartStopsAbove200", 250, 312, {-50, -49}, 201, 361},
                      // The books would be exactly 120: refused.
                      ChartStepCase{"booksStopAbove120", 400, 150, {30, 29}, 429, 121},
                      ChartStepCase{"oneBigStepIgnored", 400, 312, {500}, 400, 312},
                      ChartStepCase{"zeroStepIgnored", 400, 312, {0}, 400, 312}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChartAndBooksPanelModelTest, SplitterStepsNeedTheirDragAndAMeasuredArea)
{
    ChartAndBooksPanelModel model;
    model.chartHeight.set(400);
    model.inChartResizeDragging(10);  // not dragging
    EXPECT_DOUBLE_EQ(model.chartHeight(), 400);

    model.chartHeight.set(0);
    model.startDragging(Splitter::chartBooks);
    model.inChartResizeDragging(10);  // chart not measured yet
    EXPECT_DOUBLE_EQ(model.chartHeight(), 0);

    // A click or a cancelled drag settles the live height like a finished drag.
    model.booksPanelHeight.set(250);
    model.endDragging(Splitter::chartBooks);
    EXPECT_DOUBLE_EQ(model.settledBooksPanelHeight(), 250);
    model.booksPanelHeight.set(260);
    model.endDragging(Splitter::chartBooks);  // not dragging any more: nothing settles
    EXPECT_DOUBLE_EQ(model.settledBooksPanelHeight(), 250);
}

// Column and chart share a fixed 1200: whatever the column gains the chart loses, as in 350 + 850
// or 160 + 1040.
struct MarketStepCase {
    const char *name;
    bool rightToLeft;
    std::vector<double> steps;
    double expectedMarket;
    double expectedChart;
};

class MarketSplitterTest : public ::testing::TestWithParam<MarketStepCase> {};

TEST_P(MarketSplitterTest, KeepsTheColumnBetween160And380)
{
    const MarketStepCase &c = GetParam();
    ChartAndBooksPanelModel model;
    model.marketWidth.set(300);
    model.chartWidth.set(900);
    model.startDragging(Splitter::market);
    for (const double dx : c.steps)
        model.inMarketResizeDragging(dx, c.rightToLeft);
    EXPECT_DOUBLE_EQ(model.marketWidth(), c.expectedMarket);
    EXPECT_DOUBLE_EQ(model.chartWidth(), c.expectedChart);
}

// Both limits belong to the range, unlike those of the chart splitter: 300 + 80 = 380 and 300 -
// 140 = 160 are taken, while 300 - 141 = 159 is refused.
INSTANTIATE_TEST_SUITE_P(
    Panel, MarketSplitterTest,
    ::testing::Values(MarketStepCase{"widenLeftToRight", false, {50}, 350, 850},
                      MarketStepCase{"upToTheMaximum", false, {80}, 380, 820},
                      // 300 + 60 + 30 would pass 380: the second step is ignored, stopping short.
                      MarketStepCase{"stepPastMaximumIgnored", false, {60, 30}, 360, 840},
                      MarketStepCase{"stepBelowMinimumIgnored", false, {-141}, 300, 900},
                      MarketStepCase{"downToTheMinimum", false, {-140}, 160, 1040},
                      // Right to left the column is on the right: dragging left widens it.
                      MarketStepCase{"rightToLeftWidensWhenDraggedLeft", true, {-50}, 350, 850},
                      MarketStepCase{"rightToLeftNarrowsWhenDraggedRight", true, {40}, 260, 940}),
    [](const auto &info) { return std::string(info.param.name); });

struct ScreenCase {
    const char *name;
    double screenHeight;
    double screenWidth;
    double booksBefore;
    bool changes;
    double booksAfter;
};

class ScreenSizeTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenSizeTest, ResetsTheChartSizesAndKeepsTheBooksInRange)
{
    const ScreenCase &c = GetParam();
    ChartAndBooksPanelModel model;
    prepare(model);  // chart + books + 7 = 586 + 312 + 7 = 905: a window 1009 high, 1280 wide
    model.booksPanelHeight.set(c.booksBefore);
    // The chart takes what the books leave, so that the parts again describe a window 1009 high:
    // books of 100 give a chart of 798.
    model.chartHeight.set(1009 - 104 - c.booksBefore - 7);
    int notified = 0;
    QObject::connect(&model, &ChartAndBooksPanelModel::changed, [&] { ++notified; });
    EXPECT_EQ(model.updatePositionByScreenSize(c.screenHeight, c.screenWidth), c.changes);
    EXPECT_EQ(notified, c.changes ? 1 : 0);
    EXPECT_DOUBLE_EQ(model.booksPanelHeight(), c.booksAfter);
    if (c.changes) {
        // Back to unmeasured, so that the next layout() derives the chart's size from the new
        // window.
        EXPECT_DOUBLE_EQ(model.chartHeight(), 0);
        EXPECT_DOUBLE_EQ(model.chartWidth(), 0);
    }
    // The width is taken over even when the call reports no change: the first case leaves 1280.5
    // here.
    EXPECT_DOUBLE_EQ(model.lastScreenWidth, c.screenWidth);
}

// Books are cut to the window's height less 104, as in 400 - 104 = 296, with 120 as the floor; a
// taller window does not stretch them. A height of 20 leaves nothing after the 104 and is ignored.
INSTANTIATE_TEST_SUITE_P(
    Panel, ScreenSizeTest,
    ::testing::Values(ScreenCase{"underHalfAPixelIgnored", 1009.4, 1280.5, 312, false, 312},
                      ScreenCase{"widthChangeCounts", 1009, 1281, 312, true, 312},
                      ScreenCase{"growingKeepsTheBooks", 1200, 1280, 312, true, 312},
                      ScreenCase{"shrinkingShrinksTheBooks", 400, 1280, 312, true, 296},
                      // The available height (150 - 104) is below the books' minimum: 120 holds.
                      ScreenCase{"neverBelowTheMinimum", 150, 1280, 312, true, 120},
                      ScreenCase{"tooSmallBooksGrowTo120", 1200, 1280, 100, true, 120},
                      ScreenCase{"noWindowYet", 20, 1280, 312, false, 312}),
    [](const auto &info) { return std::string(info.param.name); });

struct DropCase {
    const char *name;
    bool rightToLeft;
    bool marketVisible;
    QPointF point;
    bool over;
};

class DropZoneTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropZoneTest, BoundsAreExclusiveAtTheEdges)
{
    const DropCase &c = GetParam();
    ChartAndBooksPanelModel model;
    prepare(model);  // market column 390, screen 1280, chart 586
    model.setMarketPanelVisible(c.marketVisible);
    EXPECT_EQ(model.isOverChartArea(c.point, c.rightToLeft), c.over);
}

// Left to right, x must lie strictly between 390 - 5 = 385 and 1280 - 20 = 1260; right to left the
// range is mirrored to 20 and 1280 - 385 = 895. With the column hidden its width counts as 0, so
// the start is -5.
INSTANTIATE_TEST_SUITE_P(
    Panel, DropZoneTest,
    ::testing::Values(DropCase{"leftEdgeExactly", false, true, {385, 300}, false},
                      DropCase{"justInsideLeft", false, true, {385.5, 300}, true},
                      DropCase{"rightEdgeExactly", false, true, {1260, 300}, false},
                      DropCase{"topEdgeExactly", false, true, {600, 80}, false},
                      DropCase{"justBelowTop", false, true, {600, 81}, true},
                      DropCase{"bottomEdgeExactly", false, true, {600, 692}, false},
                      DropCase{"justAboveBottom", false, true, {600, 691.5}, true},
                      DropCase{"hiddenColumnCountsFromMinus5", false, false, {-4, 300}, true},
                      DropCase{"rightToLeftStartEdge", true, true, {20, 300}, false},
                      DropCase{"rightToLeftJustInside", true, true, {21, 300}, true},
                      DropCase{"rightToLeftColumnEdge", true, true, {895, 300}, false},
                      DropCase{"rightToLeftBeforeColumn", true, true, {894, 300}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChartAndBooksPanelModelTest, ASymbolDragDropsOnTheChartAndAlwaysClearsTheBubble)
{
    ChartAndBooksPanelModel model;
    prepare(model);
    QStringList dropped;
    const auto change = [&](const QString &symbol, QPointF) { dropped << symbol; };

    model.symbolDragStart(QStringLiteral("EUR/USD"), {100, 100});
    model.symbolDragUpdate({600, 300});
    EXPECT_EQ(model.draggedSymbol(), QStringLiteral("EUR/USD"));
    EXPECT_TRUE(model.shieldVisible());
    EXPECT_FALSE(model.marketSplitterVisible());
    EXPECT_FALSE(model.chartSplitterVisible());
    model.symbolDragEnd(QStringLiteral("EUR/USD"), {600, 300}, false, change);
    EXPECT_EQ(dropped, QStringList{QStringLiteral("EUR/USD")});
    EXPECT_FALSE(model.symbolDragging());
    EXPECT_TRUE(model.draggedSymbol().isEmpty());
    EXPECT_EQ(model.dragPosition(), QPointF());

    // Outside the chart, and before the chart is measured: nothing changes, the bubble clears.
    model.symbolDragStart(QStringLiteral("GBP/USD"), {100, 100});
    // x = 100 is left of the chart's start at 385, so the callback is not called, but the drag
    // still ends and empties the symbol.
    model.symbolDragEnd(QStringLiteral("GBP/USD"), {100, 300}, false, change);
    model.chartHeight.set(0);
    model.symbolDragStart(QStringLiteral("USD/JPY"), {100, 100});
    model.symbolDragEnd(QStringLiteral("USD/JPY"), {600, 300}, false, change);
    EXPECT_EQ(dropped.size(), 1);
    EXPECT_TRUE(model.draggedSymbol().isEmpty());

    // A cancelled drag only ends the drag.
    model.symbolDragStart(QStringLiteral("AUD/USD"), {100, 100});
    model.symbolDragCancel();
    EXPECT_FALSE(model.symbolDragging());
    // Cancelling keeps the symbol, so whether a drag is running has to be read from
    // symbolDragging(), not from the symbol being empty.
    EXPECT_EQ(model.draggedSymbol(), QStringLiteral("AUD/USD"));
}

TEST(ChartAndBooksPanelModelTest, LayoutDerivesOpenSizesAndTheBigChartTakesEverything)
{
    ChartAndBooksPanelModel model;
    model.layout(1280, 700, 1.0);
    EXPECT_DOUBLE_EQ(model.chartHeight(), 700 - 312 - 14);
    EXPECT_DOUBLE_EQ(model.chartWidth(), 1280 - 396);
    // layout() fills in a size only while it is 0, which is why the chart is still 374 and not 500
    // - 312 - 14 = 174.
    model.layout(1000, 500, 1.0);  // measured sizes stay until reset
    EXPECT_DOUBLE_EQ(model.chartHeight(), 374);

    model.isBigChart.set(true);
    model.chartHeight.set(0);
    model.chartWidth.set(0);
    model.layout(1280, 700, 1.0);
    EXPECT_DOUBLE_EQ(model.chartHeight(), 700);
    EXPECT_DOUBLE_EQ(model.chartWidth(), 1280);

    // The application-wide rebuild derives all of them again, books never below 120.
    model.isBigChart.set(false);
    // The last argument makes layout() replace sizes that are already set: 300 is too low for
    // books of 312, so they drop to 120 and the chart gets 166.
    model.layout(1280, 300, 1.0, true);
    EXPECT_DOUBLE_EQ(model.booksPanelHeight(), 120);
    EXPECT_DOUBLE_EQ(model.chartHeight(), 300 - 120 - 14);
}

TEST(ChartAndBooksPanelModelTest, MarketVisibilityResetsTheChartWidthAndTellsTheChart)
{
    ChartAndBooksPanelModel model;
    model.chartWidth.set(900);
    std::vector<bool> told;
    model.onMarketPanelVisibleChanged = [&](bool visible) { told.push_back(visible); };
    // A new model already shows the market panel, so this neither resets the width nor calls the
    // callback.
    model.setMarketPanelVisible(true);  // unchanged
    EXPECT_DOUBLE_EQ(model.chartWidth(), 900);
    model.setMarketPanelVisible(false);
    EXPECT_DOUBLE_EQ(model.chartWidth(), 0);
    EXPECT_DOUBLE_EQ(model.marketColumnWidth(), 0);
    EXPECT_EQ(told, std::vector<bool>{false});

    // After the clean-up the model tells nobody.
    model.cleanup();
    int notified = 0;
    QObject::connect(&model, &ChartAndBooksPanelModel::changed, [&] { ++notified; });
    model.setMarketPanelVisible(true);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(told.size(), 1u);
}

} // namespace
