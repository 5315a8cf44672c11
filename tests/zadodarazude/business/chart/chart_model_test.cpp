// The chart models' page-call rules that need no page: the log form of a script, the restart
// verdict, the line state and the view refresh through the settings bus.
#include "business/chart/chart_model.h"

#include "bridge/business_manager.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "support/offline_session.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives a ChartModel a fixed index, because the expected scripts and log texts below carry it, as
// in "chart-2".
class Pane final : public ChartModel
{
public:
    explicit Pane(int index) { chartIndex = index; }
};

TEST(ChartModelScriptTest, TheLogFormKeepsAtMostTheHeadAndTheTail)
{
    const auto script = [](int size) {
        QString text;
        // The letters cycle with a period of 26, so head and tail differ: at size 600 the tail
        // starts at character 344, which is 'g', while the head starts with 'a'. A form that
        // repeated the head would fail.
        for (int i = 0; i < size; ++i)
            text += QChar(u'a' + i % 26);
        return text;
    };
    for (const int size : {0, 256}) {
        EXPECT_EQ(ChartModel::_getJsStrLog(script(size)), script(size)) << size;
    }
    // Up to 512 characters the second part is left out altogether; the tail joins the log form
    // from 513 on, where head and tail no longer cover the whole text.
    for (const int size : {257, 512}) {
        EXPECT_EQ(ChartModel::_getJsStrLog(script(size)), script(size).left(256) + QStringLiteral("......")) << size;
    }
    for (const int size : {513, 600}) {
        EXPECT_EQ(ChartModel::_getJsStrLog(script(size)),
                  script(size).left(256) + QStringLiteral("......, ......") + script(size).right(256))
            << size;
    }
}

TEST(ChartModelScriptTest, ScriptsTestTheFunctionAndWrapAPanesArgument)
{
    Pane pane(2);
    EXPECT_EQ(pane.windowFunctionScript(QStringLiteral("removeAllOrderLines"), QStringLiteral("0")),
              QStringLiteral("if (typeof window.removeAllOrderLines === 'function') "
                             "{window.removeAllOrderLines('{\"chartIndex\": 2, \"data\": 0}');}"));
    // With the last argument true the text is escaped twice. JSON first turns the one backslash
    // into two, then the single-quoted JavaScript literal doubles them to four and escapes the
    // apostrophe. Without that argument the data goes in as written, like the bare 0 above.
    EXPECT_EQ(pane.windowFunctionScript(QStringLiteral("f"), QStringLiteral("it's \\"), true),
              QStringLiteral("if (typeof window.f === 'function') {window.f('{\"chartIndex\": 2, \"data\": \"it\\'s \\\\\\\\\"}');}"));
    // Strings, objects and arrays become quoted literals, while numbers, booleans and null stay
    // bare JavaScript values.
    EXPECT_EQ(ChartModel::windowFunctionScriptWithMultiParams(
                  QStringLiteral("f"), {Json("a'b"), Json{{"k", 1}}, Json::array({1}), Json(2), Json(false), Json()}),
              QStringLiteral("if (typeof window.f === 'function') {window.f('a\\'b', '{\"k\":1}', '[1]', 2, false, null);}"));
    EXPECT_EQ(pane.chartTag(), QStringLiteral("chart-2"));
    pane.setWrapperLoaded(true);
    EXPECT_EQ(pane.cantRunJsInfo(),
              QStringLiteral("chart-2 can't runJS, chartWrapper:true, chartReady:false, chartClosed:false"));
    EXPECT_FALSE(pane.canRunJs());
}

TEST(ChartModelStateTest, RestartVerdictFollowsTheHeldHistory)
{
    struct Case {
        const char *name;
        bool bars;
        const char *symbol;
        bool withCommand;
        bool inFlight;
        bool held;
        bool reload;
    };
    // A reload is due when no bars are held, a symbol was asked for and no view query is in
    // flight. Held bars give historyHeldForReady instead, and with neither bars nor a symbol both
    // stay false.
    const Case cases[] = {
        {"bars held", true, "EURUSD", false, false, true, false},
        {"no bars, a symbol asked", false, "EURUSD", false, false, false, true},
        {"no bars, nothing asked", false, "", false, false, false, false},
        {"no bars, the view query on its way", false, "EURUSD", true, true, false, false},
        {"no bars, a command idle", false, "EURUSD", true, false, false, true},
    };
    for (const Case &c : cases) {
        Pane pane(0);
        if (c.bars)
            pane.chartData.bars.emplace_back();
        pane.chartData.request.sym = QString::fromLatin1(c.symbol);
        if (c.withCommand) {
            pane._dataCommand = std::make_unique<ChartCommand>();
            pane._dataCommand->viewQueryInFlight = c.inFlight;
        }
        EXPECT_EQ(pane.onRestartWebServer(), c.reload) << c.name;
        EXPECT_EQ(pane.reloadRequested, c.reload) << c.name;
        EXPECT_EQ(pane.historyHeldForReady, c.held) << c.name;
    }
}

TEST(ChartModelStateTest, LineStateNamesTheSymbolAndTheSeries)
{
    Pane pane(1);
    EXPECT_EQ(pane.lineStateForLog(), QStringLiteral("chart-1 -, reload pending -"));
    pane.chartData.request.sym = QStringLiteral("EURUSD");
    pane.pendingTag = QStringLiteral("t7");
    EXPECT_EQ(pane.lineStateForLog(), QStringLiteral("chart-1 EURUSD, reload pending t7"));
    // The updated tag wins although pendingTag still holds t7, so the line reads "live t8".
    pane.updatedTag = QStringLiteral("t8");
    EXPECT_EQ(pane.lineStateForLog(), QStringLiteral("chart-1 EURUSD, live t8"));
}

TEST(ChartModelStateTest, ClearDropsTheHistoryUnlessAskedToKeepIt)
{
    Pane pane(0);
    const auto fill = [&] {
        pane.chartData.bars.emplace_back();
        pane.chartDataPushCount = 3;
        pane.pendingHistory = mds::ChartData{};
        pane.historyReady = true;
        pane.loadMoreReqId = 9;
    };
    fill();
    // Keeping the pending data spares the bars and the ready flag, but the load-more request id
    // still falls from 9 to 0.
    pane._clear({.keepPendingSetSymbolData = true});
    EXPECT_EQ(pane.chartData.bars.size(), 1u);
    EXPECT_TRUE(pane.historyReady);
    EXPECT_EQ(pane.loadMoreReqId, 0);
    // Filling again restores the request id and adds a second bar, so the full clear has every
    // field to reset.
    fill();
    pane.lastAskAt = 5;
    pane.controller = std::make_shared<WrapperController>();
    pane.clear();
    EXPECT_TRUE(pane.chartData.bars.empty());
    EXPECT_EQ(pane.chartDataPushCount, 0);
    EXPECT_FALSE(pane.pendingHistory.has_value());
    EXPECT_FALSE(pane.historyReady);
    EXPECT_FALSE(pane.lastAskAt.has_value());
    EXPECT_FALSE(pane.controller);
}

class ChartViewRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        testsupport::signInOffline();
        ASSERT_TRUE(Session::instance().canUpdate());
        // The handler records the name of each changed setting, so the test can compare both how
        // many events came and which.
        _sub = settingsChangedEventBus().subscribe<QString>(nullptr, [this](const QString &t) { fired.push_back(t); });
    }
    void TearDown() override
    {
        testsupport::signOutOffline();
    }

    mds::ManualClock _clock;
    mds::EventBus::Subscription _sub;
    std::vector<QString> fired;
};

TEST_F(ChartViewRefreshTest, ABurstMakesOneRefreshAndClearCancelsIt)
{
    Pane pane(0);
    pane.updateChartView();
    pane.updateChartView();
    pane.updateChartView();
    // Nothing is published inside the calls themselves; the single event appears after the clock
    // step and the microtask drain.
    EXPECT_TRUE(fired.empty());
    _clock.advance(0);
    mds::Microtasks::drain();
    EXPECT_EQ(fired, std::vector<QString>{QStringLiteral("settingsChartValueChanged")});

    fired.clear();
    pane.updateChartView();
    // The refresh is already requested here, so an event after this point would mean that clear()
    // had left it scheduled.
    pane.clear();
    _clock.advance(10);
    mds::Microtasks::drain();
    EXPECT_TRUE(fired.empty());
}

} // namespace
