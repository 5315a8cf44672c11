#include "business/chart_panel/chart_panel_widget.h"
#include "business/main/main_data_model.h"

#include <gtest/gtest.h>

namespace {

// The focused pane is 3 in every case.
struct PaneCase {
    const char *name;
    MultiChartType type;
    bool maximized;
    QSizeF area;
    QPointF point;
    std::optional<int> pane;
    QPointF corner;
};

class ChartPaneAtTest : public ::testing::TestWithParam<PaneCase> {};

TEST_P(ChartPaneAtTest, FindsThePaneUnderThePointAndItsCorner)
{
    const PaneCase &c = GetParam();
    MainDataModel model{nullptr, QString()};
    model.charts.setChartType(c.type);
    model.charts.setChartIndex(3);
    model.noChartMaximized.set(!c.maximized);
    const auto found = ChartPanelWidget::paneAt(model, c.point, c.area);
    ASSERT_EQ(found.has_value(), c.pane.has_value());
    if (!found)
        return;
    EXPECT_EQ(found->chartIndex, *c.pane);
    EXPECT_DOUBLE_EQ(found->topLeft.x(), c.corner.x());
    EXPECT_DOUBLE_EQ(found->topLeft.y(), c.corner.y());
}

INSTANTIATE_TEST_SUITE_P(
    ChartPanel, ChartPaneAtTest,
    ::testing::Values(
        // The first row of a quad 1000 x 800 spans 34 to 417.
        PaneCase{"quadLowerRight", MultiChartType::quad, false, {1000, 800}, {600, 500}, 3, {500, 417}},
        PaneCase{"quadUpperLeft", MultiChartType::quad, false, {1000, 800}, {200, 400}, 0, {0, 34}},
        PaneCase{"quadUpperRight", MultiChartType::quad, false, {1000, 800}, {999, 35}, 1, {500, 34}},
        PaneCase{"quadLowerLeft", MultiChartType::quad, false, {1000, 800}, {1, 799}, 2, {0, 417}},
        PaneCase{"sideBySideEnd", MultiChartType::dualHorizontal, false, {1400, 600}, {701, 300}, 1, {700, 34}},
        PaneCase{"stackedLower", MultiChartType::dualVertical, false, {1000, 834}, {10, 500}, 1, {0, 434}},
        PaneCase{"single", MultiChartType::single, false, {1000, 800}, {900, 700}, 0, {0, 34}},
        // The page's top bar and the edges belong to no pane.
        PaneCase{"topBar", MultiChartType::quad, false, {1000, 800}, {600, 34}, std::nullopt, {}},
        PaneCase{"startEdge", MultiChartType::quad, false, {1000, 800}, {0, 500}, std::nullopt, {}},
        PaneCase{"beyondTheEnd", MultiChartType::quad, false, {1000, 800}, {1000, 500}, std::nullopt, {}},
        PaneCase{"belowTheBottom", MultiChartType::quad, false, {1000, 800}, {600, 800}, std::nullopt, {}},
        // A maximised pane takes every point, even the top bar and beyond the area.
        PaneCase{"maximisedLowerRight", MultiChartType::quad, true, {1000, 800}, {100, 100}, 3, {0, 34}},
        PaneCase{"maximisedOutside", MultiChartType::quad, true, {1000, 800}, {-5, 2000}, 3, {0, 34}}),
    [](const auto &info) { return std::string(info.param.name); });

struct StripCase {
    const char *name;
    MultiChartType type;
    bool maximized;
    QSizeF area;
    int pane;
    QPointF offset;
    bool visible;
};

class ChartStripPlaceTest : public ::testing::TestWithParam<StripCase> {};

// Buttons shown by the settings and the page; the focused pane is 3.
TEST_P(ChartStripPlaceTest, PlacesThePanesStripColumn)
{
    const StripCase &c = GetParam();
    MainDataModel model{nullptr, QString()};
    model.charts.setChartType(c.type);
    model.charts.setChartIndex(3);
    model.noChartMaximized.set(!c.maximized);
    model.showBsBtnBySettings.set(true);
    model.showBsBtnByPage.set(true);
    const ChartPanelWidget::StripPlace place = ChartPanelWidget::stripPlace(model, c.pane, c.area);
    EXPECT_DOUBLE_EQ(place.offset.x(), c.offset.x());
    EXPECT_DOUBLE_EQ(place.offset.y(), c.offset.y());
    EXPECT_EQ(place.visible, c.visible);
}

INSTANTIATE_TEST_SUITE_P(
    ChartPanel, ChartStripPlaceTest,
    ::testing::Values(
        // Two columns of 700 (> 641): 60 in and 90 down, per pane.
        StripCase{"wideStart", MultiChartType::dualHorizontal, false, {1400, 800}, 0, {60, 90}, true},
        StripCase{"wideEnd", MultiChartType::dualHorizontal, false, {1400, 800}, 1, {760, 90}, true},
        // Quad 1000 x 800: panes of 500 are narrow; the lower row adds (800 - 40) / 2.
        StripCase{"narrowUpperRight", MultiChartType::quad, false, {1000, 800}, 1, {515, 86}, true},
        StripCase{"narrowLowerLeft", MultiChartType::quad, false, {1000, 800}, 2, {15, 466}, true},
        StripCase{"narrowLowerRight", MultiChartType::quad, false, {1000, 800}, 3, {515, 466}, true},
        // Quad 1400 x 800: panes of 700 are wide; the lower row adds (800 - 44) / 2.
        StripCase{"wideLowerRight", MultiChartType::quad, false, {1400, 800}, 3, {760, 468}, true},
        // Exactly 641 is not wider.
        StripCase{"edgeIsNarrow", MultiChartType::dualHorizontal, false, {1282, 800}, 1, {656, 86}, true},
        // Maximised: the focused pane's strip is wide at the corner; the others hide.
        StripCase{"maximisedHere", MultiChartType::quad, true, {1000, 800}, 3, {60, 90}, true},
        StripCase{"maximisedElsewhere", MultiChartType::quad, true, {1000, 800}, 0, {15, 86}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Without the settings' or the page's buttons no toggle shows.
TEST(ChartStripPlace, HiddenUnlessTheSettingsAndThePageShowTheButtons)
{
    MainDataModel model{nullptr, QString()};
    model.charts.setChartType(MultiChartType::quad);
    for (const auto &[settings, page] : {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
        model.showBsBtnBySettings.set(settings);
        model.showBsBtnByPage.set(page);
        EXPECT_FALSE(ChartPanelWidget::stripPlace(model, 0, {1000, 800}).visible);
    }
}

} // namespace
