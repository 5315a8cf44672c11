// The chart pane model without a page: its symbol and the page model's callback, closing, the
// page messages it does not handle, the drawings tracker, the title alias and the layout entry.
#include "business/chart/chart_data_model.h"
#include "business/chart/drawing_sync_tracker.h"
#include "business/chart/new_symbol_props.h"

#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The smallest page model a pane can be made from. It supplies a tag and says that it addresses
// the whole page.
class Page final : public ChartModel
{
public:
    explicit Page(mds::Clock &clock) : ChartModel(ChartConfig{}, clock) {}
    QString chartTag() const override { return QStringLiteral("chart-all"); }
    bool addressesWholePage() const override { return true; }
};

class ChartDataModelTest : public ::testing::Test
{
protected:
    // The pane gets index 1 and just the first of its three callbacks, which counts into told. The
    // pane refers to the fixture's page and clock, so it must not outlive the test; the tests hold
    // it in a local variable.
    std::unique_ptr<ChartDataModel> paneOf(const QString &symbol, const ChartConfig *config = nullptr)
    {
        return ChartDataModel::fromMultiChartModel(1, symbol, page, config, {[this] { ++told; }, {}, {}}, clock);
    }
    // Fills the sending state by hand: one queued push and the two last-sent marks. The numbers
    // have no meaning beyond being set, so that a later clearing can be seen.
    void queueABar(ChartDataModel &pane)
    {
        pane.pendingBarUpds.push_back({1, Json::object()});
        pane.lastSentAt = 5;
        pane.lastSentBarTime = 1;
    }

    // The clock is declared before the page because the page is constructed from it.
    mds::ManualClock clock{1'700'000'000'000};
    Page page{clock};
    int told = 0;
};

TEST_F(ChartDataModelTest, ASymbolChangeDropsTheQueuedPushesAndTellsThePageModelOnce)
{
    const std::unique_ptr<ChartDataModel> pane = paneOf(QStringLiteral("EURUSD"));
    EXPECT_EQ(pane->sym(), QStringLiteral("EURUSD"));
    EXPECT_EQ(told, 0) << "the first symbol tells nobody";
    queueABar(*pane);
    pane->lastPushedBar = mds::ChartBar();
    // Setting the symbol the pane already has must change nothing: the queued push stays and the
    // page model is not told.
    pane->setSym(QStringLiteral("EURUSD"));
    EXPECT_EQ(told, 0);
    EXPECT_EQ(pane->pendingBarUpds.size(), 1u);
    pane->setSym(QStringLiteral("GBPUSD"));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(pane->pendingBarUpds.empty());
    EXPECT_FALSE(pane->lastSentAt);
    EXPECT_FALSE(pane->lastSentBarTime);
    EXPECT_FALSE(pane->lastPushedBar);
    EXPECT_EQ(pane->currentChartSymbol(), QStringLiteral("GBPUSD"));
    // An empty symbol is reported as no symbol at all, not as an empty string.
    pane->setSym({});
    EXPECT_EQ(pane->currentChartSymbol(), std::nullopt);
}

TEST_F(ChartDataModelTest, ClosingTwiceClearsTwiceAndTellsOnce)
{
    const std::unique_ptr<ChartDataModel> pane = paneOf(QStringLiteral("EURUSD"));
    pane->controller = std::shared_ptr<WrapperController>();
    queueABar(*pane);
    pane->setChartClosed(true);
    EXPECT_TRUE(pane->chartClosed());
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(pane->pendingBarUpds.empty());
    EXPECT_TRUE(pane->historyObserver.disposed());
    // The queue is filled again between the two closings. Only then can the test show that the
    // second one still clears, although it no longer tells the page model.
    queueABar(*pane);
    pane->setChartClosed(true);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(pane->pendingBarUpds.empty()) << "cleared again";
    EXPECT_EQ(pane->sym(), QStringLiteral("EURUSD")) << "a closed pane keeps its symbol";
}

TEST_F(ChartDataModelTest, APaneTakesThePagesFlagsAndItsOwnCopyOfTheConfiguration)
{
    // The flags and the scheduler are set before the pane is made, because the pane takes them
    // over from the page as it is created.
    page.setWrapperLoaded(true);
    page.setChartReady(true);
    page.setBigChart(false);
    page.scheduler = std::make_shared<BatchQueryScheduler>(300, clock);
    ChartConfig stored;
    stored.initByInterval(QStringLiteral("1W"));
    stored.seriesType = ChartSeriesStyle::line;
    stored.marketWatch = QStringLiteral("expanded");
    // The interval and the series style come from the stored configuration, while its market watch
    // value is left behind. The page's big-chart flag is taken without going through the setter,
    // which would have put the interval back to 1.
    const std::unique_ptr<ChartDataModel> pane = paneOf(QStringLiteral("XAUUSD"), &stored);
    EXPECT_TRUE(pane->chartReady());
    EXPECT_TRUE(pane->wrapperLoaded());
    EXPECT_FALSE(pane->bigChart());
    EXPECT_EQ(pane->scheduler, page.scheduler);
    EXPECT_EQ(pane->chartIndex, 1);
    EXPECT_EQ(pane->chartConfig.interval, QStringLiteral("1W")) << "taking the flag is no view reset";
    EXPECT_TRUE(pane->chartConfig.marketWatch.isEmpty());
    // The layout entry holds four values, and the line style is written as the number 2.
    EXPECT_EQ(pane->toMap(), Json::parse(R"({"chartIndex":1,"sym":"XAUUSD","interval":"1W","seriesType":2})"));

    // Setting the big-chart flag puts the chart back on the one-minute view, either way.
    for (const bool big : {true, false}) {
        // The interval is moved to 240 before each call, so the return to one minute is visible
        // both times. The line style is not part of that reset and stays.
        pane->chartConfig.initByInterval(QStringLiteral("240"));
        pane->setBigChart(big);
        EXPECT_EQ(pane->bigChart(), big);
        EXPECT_EQ(pane->chartConfig.interval, QStringLiteral("1")) << big;
        EXPECT_EQ(pane->chartConfig.groupSize, 1) << big;
        EXPECT_EQ(pane->chartConfig.seriesType, ChartSeriesStyle::line) << big;
    }
}

TEST_F(ChartDataModelTest, MessagesThePaneDoesNotHandleAreAnsweredFalseFalse)
{
    const std::unique_ptr<ChartDataModel> pane = paneOf(QStringLiteral("EURUSD"));
    // The cases are an unknown key, a missing key, a key that is a number, a message that is not
    // an object, and CHART_READY with no value. None may throw, and both result flags stay false.
    for (const char *message : {R"({"key":"NO_SUCH_KEY","value":1})", R"({"value":1})", R"({"key":5})", R"([1])",
                                R"({"key":"CHART_READY"})"}) {
        const Json decoded = Json::parse(message);
        EXPECT_EQ(pane->onMessageReceived(QString::fromLatin1(message), decoded), (ChartDataModel::MessageResult{false, false}))
            << message;
    }
}

TEST(DrawingSyncTrackerTest, HoldsTheSixtyMostRecentSymbols)
{
    DrawingSyncTracker tracker;
    // This fills the tracker to exactly its limit, with S0 as the oldest entry.
    for (int i = 0; i < 60; ++i)
        tracker.touch(QStringLiteral("S%1").arg(i));
    EXPECT_TRUE(tracker.isFresh(QStringLiteral("S0")));
    // Touching a held symbol moves it to the end without growing the list.
    tracker.touch(QStringLiteral("S0"));
    EXPECT_EQ(tracker.symbols().size(), 60);
    EXPECT_EQ(tracker.symbols().last(), QStringLiteral("S0"));
    // A 61st forgets the oldest, now S1.
    tracker.touch(QStringLiteral("S60"));
    EXPECT_EQ(tracker.symbols().size(), 60);
    EXPECT_FALSE(tracker.isFresh(QStringLiteral("S1")));
    EXPECT_TRUE(tracker.isFresh(QStringLiteral("S0")));
    EXPECT_TRUE(tracker.isFresh(QStringLiteral("S60")));
}

TEST(NewSymbolPropsTest, TheTitleAlias)
{
    // The resolver is shared by the whole process, so the one in place is kept and put back at the
    // end. The checks between are EXPECTs, which carry on after a failure, so the last line is
    // still reached.
    mds::DisplayNameResolver previous = mds::displayNameResolver();
    // GER40 gets a name with a straight apostrophe and two Unicode line breaks, SAME gets a name
    // equal to its code, and other codes get none.
    mds::setDisplayNameResolver({[](const QString &code) -> std::optional<QString> {
                                     if (code == QLatin1String("GER40"))
                                         return QStringLiteral("Germany's 40") + QChar(0x2028) + QStringLiteral("Index")
                                                + QChar(0x2029);
                                     if (code == QLatin1String("SAME"))
                                         return QStringLiteral("SAME");
                                     return std::nullopt;
                                 },
                                 {}});
    mds::Symbol named;
    named.code = QStringLiteral("GER40");
    mds::Symbol same;
    same.code = QStringLiteral("SAME");
    mds::Symbol plain;
    plain.code = QStringLiteral("EURUSD");
    // The apostrophe becomes the typographic U+2019, and U+2028 and U+2029 each become a space.
    // The second one ends the name, so the alias keeps a trailing space.
    EXPECT_EQ(NewSymbolProps::titleAliasOf(&named), QStringLiteral("Germany") + QChar(0x2019)
                                                        + QStringLiteral("s 40 Index "));
    // A name equal to the code gives no alias, and neither does a symbol without a name or a null
    // symbol.
    EXPECT_EQ(NewSymbolProps::titleAliasOf(&same), std::nullopt);
    EXPECT_EQ(NewSymbolProps::titleAliasOf(&plain), std::nullopt);
    EXPECT_EQ(NewSymbolProps::titleAliasOf(nullptr), std::nullopt);
    mds::setDisplayNameResolver(previous);
}

} // namespace
