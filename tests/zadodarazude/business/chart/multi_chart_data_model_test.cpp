// The chart page model on the test clock and a recording page: which panes it holds and what it
// stores when they change, its ready flags when an earlier settings push finishes last, the
// routing of quotes, history replies and corporate actions to panes, the live-bar holds of the
// open panes, and the stored layout in a real preference file: restoring, the edition's preset,
// records it cannot use, and the page's layout changes.
#include "business/chart/multi_chart_data_model.h"

#include "bridge/business_events.h"
#include "foundation/storage/chart_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "support/log_capture.h"
#include "support/main_chart_aside.h"
#include "support/offline_session.h"
#include "support/recording_page.h"
#include "support/spin.h"

#include <ravlen_mds/business/corp_action.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <tuple>
#include <vector>

namespace {

using testsupport::paneSymbol;

const QString A = QStringLiteral("EUR/USD");
const QString B = QStringLiteral("GBP/USD");
const QString C = QStringLiteral("USD/JPY");

// Built anew on each call, because the key ends in a part taken from the signed-in user. Layouts
// are thus stored per user, next to the device-wide list under kLayoutKey.
QString userKey()
{
    return MultiChartDataModel::kUiKey + Session::instance().userInfo().distinguish();
}

// A missing key reads as an empty list, so the two cannot be told apart through this helper.
QStringList stored(const QString &key)
{
    return SpUtils::instance().getListString(key).value_or(QStringList());
}

// Gives each test its own preference folder, clock and page model. The session, settings, edition
// record and log throttle are process-wide, so SetUp and TearDown put them into a known state by
// hand.
class MultiChartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        testsupport::signInOffline();
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        // The settings object outlives a test, so it has to read its values again from the store
        // that was just opened.
        LocalSettings::instance().reload();
        // The edition record is shared by the whole process. It is saved here and put back in
        // TearDown, and the preset is erased so that a test sees one only if it sets it.
        savedEdition = AppConfigs::instance().whiteLabelConfigs.record;
        AppConfigs::instance().whiteLabelConfigs.record.erase("wl_chart_cfg");
        // The times of the last logged lines are static and outlive a model. Left in place, an
        // entry from an earlier test could suppress a line that this one counts.
        MultiChartDataModel::_r3LastLoggedAt().clear();
        makeCharts();
    }
    void TearDown() override
    {
        // A test may have cleared and reset the model itself, hence the null check.
        if (charts)
            charts->clear();
        charts.reset();
        AppConfigs::instance().whiteLabelConfigs.record = savedEdition;
        testsupport::signOutOffline();
        // The installed clock is a member of this fixture, so the global pointer has to be reset
        // before the member is destroyed.
        mds::Clock::setInstance(nullptr);
    }
    // Can be called again within a test: the old model is cleared before it is replaced, and the
    // new one gets a fresh recording page.
    void makeCharts()
    {
        if (charts)
            charts->clear();
        charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
        page = testsupport::attachRecordingPage(*charts);
    }
    // A history reply of the request.
    static mds::ChartData reply(qint64 reqId, const QString &sym, bool daily = false)
    {
        mds::ChartData data;
        // The daily form differs from the minute form in type, length and interval, so a test can
        // send a reply for the right symbol but for another view than the pane asked for.
        data.request = mds::ChartRequest(reqId, sym, daily ? mds::ChartType::daily : mds::ChartType::minute,
                                         daily ? 365 : 3, std::nullopt,
                                         QDateTime::fromMSecsSinceEpoch(1733220000000, Qt::UTC), 1,
                                         daily ? QStringLiteral("1D") : QStringLiteral("1"));
        data.bars.emplace_back();  // the end mark alone
        return data;
    }

    // Declared before charts and so destroyed after it, since the model is built with this clock.
    mds::ManualClock clock;
    QTemporaryDir prefs;
    Json savedEdition;
    std::unique_ptr<MultiChartDataModel> charts;
    std::shared_ptr<testsupport::RecordingPage> page;
};

// With no panes at all the model is empty. If pane 0 exists its symbol decides, so an unset one or
// the "--" placeholder means empty even while pane 1 shows EUR/USD. Later panes without a pane 0
// do not count as empty.
TEST_F(MultiChartTest, IsEmptyLooksAtPaneZeroOnly)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, QString>> panes;
        bool empty;
    };
    const Case cases[] = {
        {"noPanes", {}, true},
        {"paneZeroWithoutSymbol", {{0, QString()}}, true},
        {"paneZeroPlaceholder", {{0, QStringLiteral("--")}, {1, A}}, true},
        {"paneZeroShows", {{0, A}}, false},
        {"onlyLaterPanes", {{1, A}, {2, B}, {3, C}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Panes add up within one model, so each case starts from a new one.
        makeCharts();
        for (const auto &[index, symbol] : c.panes)
            charts->addNewSymbol(index, symbol, QStringLiteral("test"), false);
        EXPECT_EQ(charts->isEmpty(), c.empty);
    }
}

TEST_F(MultiChartTest, PanesKeepTheTitlesAndStoreTheLayoutOnlyWhenASymbolChanges)
{
    charts->setChartType(MultiChartType::quad);
    // Planted as if pane 2 had been hidden earlier, to see that a new pane at that index removes
    // the entry.
    charts->hiddenChartTitles[2] = C;
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, A, QStringLiteral("test"), false);
    // Index 2 has no pane yet, so changing its symbol also creates the pane, with the given
    // interval.
    charts->changeChartSymbol(2, B, QStringLiteral("test"), QStringLiteral("5"));
    EXPECT_EQ(charts->titles(), (std::set<QString>{A, B}));
    EXPECT_FALSE(charts->hiddenChartTitles.count(2));  // a pane is there again
    EXPECT_EQ(charts->pane(2)->chartConfig.interval, QStringLiteral("5"));

    // A stored device list that only a save would overwrite.
    const QStringList marker{QStringLiteral("marker"), QStringLiteral("9")};
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setListString(MultiChartDataModel::kLayoutKey, marker)));
    charts->changeChartSymbol(0, A, QStringLiteral("test"));
    EXPECT_EQ(stored(MultiChartDataModel::kLayoutKey), marker) << "the same symbol again saved the layout";
    charts->changeChartSymbol(0, C, QStringLiteral("test"));
    // The device list holds the layout name and the focused pane index, both as strings.
    EXPECT_EQ(stored(MultiChartDataModel::kLayoutKey), (QStringList{QStringLiteral("quad"), QStringLiteral("0")}));
    // A still shows in pane 1.
    EXPECT_EQ(charts->titles(), (std::set<QString>{A, B, C}));

    // Removing: the pane leaves first, then the page model is told.
    charts->takePane(1);
    charts->removeChartSymbol(1, A, false);
    EXPECT_EQ(charts->titles(), (std::set<QString>{B, C}));

    // Forgets the calls made so far, so the counts below cover just the two removals.
    page->clear();
    charts->removeChartFromView(2);  // a pane holds it
    EXPECT_TRUE(page->callsOf(QStringLiteral("removeChart")).empty());
    EXPECT_TRUE(charts->removedChartIndexes.empty());
    // No pane is left at index 1, so the page is told and the index is remembered as removed until
    // a pane is added there again.
    charts->removeChartFromView(1);
    ASSERT_EQ(page->callsOf(QStringLiteral("removeChart")).size(), 1u);
    EXPECT_EQ(page->callsOf(QStringLiteral("removeChart")).front().argument, QStringLiteral(R"({"chartIndex":1})"));
    EXPECT_EQ(charts->removedChartIndexes, std::set<int>{1});
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    EXPECT_TRUE(charts->removedChartIndexes.empty());
}

// A page whose scripts finish only when the test lets them.
class HeldPage final : public WrapperController
{
public:
    // An awaiter that always suspends: await_ready says false, and await_suspend puts the
    // coroutine's handle in the page's list, from where releaseAll resumes it.
    struct Hold {
        std::vector<std::coroutine_handle<>> *waiting;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { waiting->push_back(handle); }
        void await_resume() const noexcept {}
    };
    // Takes the script by value, so it lives in the coroutine frame across the suspension, and
    // records it before suspending, so a test can see a script that is still held.
    QCoro::Task<JavaScriptRunResult> runJavaScript(QString script) override
    {
        scripts.push_back(script);
        // Read once per call. Turning holding off lets later scripts through, but those already
        // waiting still need releaseAll.
        if (holding)
            co_await Hold{&waiting};
        co_return JavaScriptRunResult{};
    }
    void releaseAll()
    {
        // The list is swapped out first because a resumed coroutine can run the next script at
        // once and add to waiting, which would invalidate a loop over it. Handles added that way
        // stay for the next release.
        std::vector<std::coroutine_handle<>> handles;
        handles.swap(waiting);
        for (const auto handle : handles)
            handle.resume();
    }
    bool holding = true;
    std::vector<QString> scripts;
    std::vector<std::coroutine_handle<>> waiting;
};

TEST_F(MultiChartTest, TheLastReadyWriteWinsAndTheStoredSettingsGoFirst)
{
    // Something has to be stored, or becoming ready would have no settings to push and nothing
    // would be held.
    ASSERT_TRUE(QCoro::waitFor(ChartMetaStore::saveSettings(
        Json{{"chartIndex", 0}, {"platform", "desktop"}, {"version", 1}, {"settings", Json::object()}}, 0)));
    ASSERT_FALSE(ChartMetaStore::loadSettings(QStringLiteral("desktop")).isEmpty());

    auto held = std::make_shared<HeldPage>();
    charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
    charts->chartController(held);
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    charts->setWrapperLoaded(true);
    ASSERT_TRUE(charts->wrapperLoaded());

    charts->setChartReady(true);  // pushes the stored settings, held
    ASSERT_EQ(held->waiting.size(), 1u);
    EXPECT_FALSE(charts->chartReady()) << "the flags went before the settings";
    // Withdraws the ready state while the push from the first call is still waiting. When that
    // push ends, it must notice that a newer write came in and leave the flags false.
    charts->setChartReady(false);
    held->releaseAll();
    EXPECT_FALSE(charts->chartReady());
    EXPECT_FALSE(charts->pane(0)->chartReady());

    charts->setChartReady(true);
    // The first handle left the list with the release, so this one belongs to the second push.
    ASSERT_EQ(held->waiting.size(), 1u);
    EXPECT_TRUE(held->scripts.back().contains(QStringLiteral("setChartSettings")));
    // Switched off before the release, so any script the resumed push runs next goes straight
    // through instead of being held again.
    held->holding = false;
    held->releaseAll();
    EXPECT_TRUE(charts->chartReady());
    // The model's flag is passed on to each pane; both have to agree once the settings are
    // through.
    for (const auto &[index, pane] : charts->multiChart)
        EXPECT_TRUE(pane->chartReady()) << index;
    charts->setWrapperLoaded(false);
    for (const auto &[index, pane] : charts->multiChart)
        EXPECT_FALSE(pane->wrapperLoaded()) << index;
    // The model is taken down here, while this test's own page is still in use; TearDown accepts
    // the null pointer left behind.
    charts->clear();
    charts.reset();
}

TEST_F(MultiChartTest, QuotesAndHistoryRepliesReachTheirPanesOnly)
{
    charts->setChartType(MultiChartType::quad);
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    // The same symbol in panes 0 and 2, so a lookup that stops at the first match would miss the
    // second.
    charts->addNewSymbol(2, A, QStringLiteral("test"), false);
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = A;
    mds::MarketData quote;
    quote.symbol = symbol;
    quote.bids.push_back({1.1, 1, {}});
    quote.asks.push_back({1.2, 1, {}});
    // A quote is matched by symbol alone and so reaches both EUR/USD panes, while the GBP/USD pane
    // stays without a quote bar.
    charts->updateChartBarData(quote, 1, 3);
    EXPECT_TRUE(charts->pane(0)->quoteBar);
    EXPECT_FALSE(charts->pane(1)->quoteBar);
    EXPECT_TRUE(charts->pane(2)->quoteBar);

    // Each pane holds the request it sent.
    charts->pane(0)->chartData.request = reply(100, A).request;
    charts->pane(1)->chartData.request = reply(101, B).request;
    charts->pane(2)->chartData.request = reply(102, A).request;
    struct Case {
        const char *name;
        qint64 reqId;
        QString sym;
        std::optional<int> pane;
    };
    // A reply needs both the id and the symbol of a pane's request. Id 102 picks pane 2 although
    // pane 0 shows the same symbol; id 101 with EUR/USD finds nothing, because pane 1 sent that id
    // for GBP/USD.
    const Case cases[] = {
        {"second pane of the symbol", 102, A, 2},
        {"other symbol", 101, B, 1},
        {"id of another pane's symbol", 101, A, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(charts->updateByChartHis(reply(c.reqId, c.sym)).second, c.pane);
    }
}

TEST_F(MultiChartTest, UnmatchedRepliesAreLoggedOncePerIdWithinFiveSeconds)
{
    testsupport::LogCapture log;
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    // The pane waits for id 100, so neither 555 nor 777 below can match it.
    charts->pane(0)->chartData.request = reply(100, A).request;

    // No pane shows USD/JPY, so this reply counts as belonging elsewhere, which is a different log
    // line from a wrong id for a symbol that is shown.
    EXPECT_EQ(charts->updateByChartHis(reply(555, C)), (std::pair<bool, std::optional<int>>{true, std::nullopt}));
    // A daily reply of the pane's symbol: not the view the pane asked for. Logged at once, not
    // again within the next four seconds, again after five.
    EXPECT_FALSE(charts->updateByChartHis(reply(777, A, true)).second);
    // Replies arrive 1, 2, 3, 4 and 5 seconds after the first. Four fall inside the window and
    // stay silent; the fifth, at exactly 5000 ms, is logged again, which makes two lines. The
    // manual clock supplies the time, so nothing really waits.
    for (int i = 0; i < 5; ++i) {
        clock.advance(1000);
        charts->updateByChartHis(reply(777, A, true));
    }
    const QString text = log.loggedText();  // read once: the capture ends with its first read
    EXPECT_EQ(text.count(QLatin1String("R3:cross-instance")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("incoming reqId=555 sym=USD/JPY")));
    // The active list reads pane index, colon, request id, slash, symbol; the last slash belongs
    // to the symbol EUR/USD itself.
    EXPECT_TRUE(text.contains(QStringLiteral("active=0:100/EUR/USD")));
    EXPECT_EQ(text.count(QLatin1String("R3:stale-reqId")), 2) << text.toStdString();
}

TEST_F(MultiChartTest, ASplitReloadsThePanesOfItsSymbol)
{
    testsupport::LogCapture log;
    charts->setChartType(MultiChartType::dualHorizontal);
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    mds::CorpActionSchedItem item;
    // The leading space and the "#" must be dropped before the comparison, otherwise pane 0 with
    // plain EUR/USD would not match.
    item.symbol = QStringLiteral(" #") + A;
    item.event = QStringLiteral("Split");
    charts->onCorpActionApplied(item);
    const QString text = log.loggedText();
    EXPECT_TRUE(text.contains(QStringLiteral("chart-all reloading chart-0 after")));
    EXPECT_FALSE(text.contains(QStringLiteral("reloading chart-1")));
    EXPECT_TRUE(text.contains(QStringLiteral("@onCorpActionApplied@split@")));
}

// The layout across a restart: what one page model stores, the next one restores from the file.
TEST_F(MultiChartTest, TheLayoutComesBackFromTheFileAfterARestart)
{
    charts->setChartType(MultiChartType::dualHorizontal);
    charts->changeChartSymbol(0, A, QStringLiteral("test"), QStringLiteral("15"));
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    // Moving the focus is itself enough to store the layout, as the "1" in the next expectation
    // shows.
    charts->setChartIndex(1);
    EXPECT_EQ(stored(MultiChartDataModel::kLayoutKey), (QStringList{QStringLiteral("dualHorizontal"), QStringLiteral("1")}));
    // Writes pending values out, since the restart below reads them back from the folder.
    ASSERT_TRUE(SpUtils::instance().flush());

    charts->clear();
    charts.reset();
    // Opening the store again on the same folder stands in for the restart, so what the new model
    // finds comes from what was written there.
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
    LocalSettings::instance().reload();
    charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
    charts->loadChartUICfg();
    EXPECT_EQ(charts->chartType(), MultiChartType::dualHorizontal);
    EXPECT_EQ(charts->chartIndex, 1);
    EXPECT_EQ(paneSymbol(*charts, 0), A);
    EXPECT_EQ(paneSymbol(*charts, 1), B);
    EXPECT_EQ(charts->pane(0)->chartConfig.interval, QStringLiteral("15"));
    // The user's list starts with layout name and focus, followed by one JSON record per pane. Two
    // panes therefore need at least four entries, and the record of pane 0 is at position 2.
    const QStringList user = stored(userKey());
    ASSERT_GE(user.size(), 4);
    // Compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(Json::parse(user.at(2).toStdString()), (Json{{"chartIndex", 0}, {"sym", "EUR/USD"}, {"interval", "15"},
                                                           {"seriesType", int(charts->pane(0)->chartConfig.seriesType)}}));
}

TEST_F(MultiChartTest, RestoringTakesTheStoredListsThePresetOrNothing)
{
    // A missing device or user list means that the key is never written, which differs from
    // writing an empty list.
    struct Case {
        const char *name;
        std::optional<QStringList> device;
        std::optional<QStringList> user;
        bool preset;
        MultiChartType type;
        int focus;
        std::map<int, QString> panes;
        std::map<int, std::optional<QString>> hidden;
        QStringList deviceAfter;
    };
    // Holds the untidy input an edition may carry: spaces around a symbol, a blank entry and a
    // snake-case layout name. Trimmed and with the blank skipped, the symbols become EUR/USD,
    // GBP/USD and USD/JPY at indexes 0, 1 and 2.
    const QString presetAbc = QStringLiteral(R"({"syms": [" EUR/USD ", "GBP/USD", "", "USD/JPY"], "chart_type": "dual_vertical"})");
    // With the preset alone the third symbol is left out, since its layout has two panes; under a
    // stored two-pane layout it becomes the hidden title of index 2. The unknown name "triple"
    // falls back to quad, and a focus that is no number or lies outside the layout becomes 0. In
    // the last case the device list beats the user's "single", five unusable records are skipped,
    // pane 1 shows USD/JPY and the record for index 2 is hidden.
    const Case cases[] = {
        {"presetOnly", std::nullopt, std::nullopt, true, MultiChartType::dualVertical, 0, {{0, A}, {1, B}}, {},
         {QStringLiteral("dualVertical"), QStringLiteral("0")}},
        {"presetUnderAStoredLayout", QStringList{QStringLiteral("dualHorizontal"), QStringLiteral("1")}, std::nullopt,
         true, MultiChartType::dualHorizontal, 1, {{0, A}, {1, B}}, {{2, C}},
         {QStringLiteral("dualHorizontal"), QStringLiteral("1")}},
        {"nothingStored", std::nullopt, std::nullopt, false, MultiChartType::single, 0, {}, {},
         {QStringLiteral("single"), QStringLiteral("0")}},
        {"unknownNameAndBadFocus", std::nullopt,
         QStringList{QStringLiteral("triple"), QStringLiteral("x"), QStringLiteral(R"({"chartIndex":3,"sym":"GBP/USD"})")},
         false, MultiChartType::quad, 0, {{3, B}}, {}, {QStringLiteral("quad"), QStringLiteral("0")}},
        {"focusOutsideTheLayout", std::nullopt, QStringList{QStringLiteral("single"), QStringLiteral("3")}, false,
         MultiChartType::single, 0, {}, {}, {QStringLiteral("single"), QStringLiteral("0")}},
        {"unusableRecordsSkipped", QStringList{QStringLiteral("dualVertical"), QStringLiteral("0")},
         QStringList{QStringLiteral("single"), QStringLiteral("0"), QStringLiteral(R"({"chartIndex":0,"sym":"--"})"),
                     QStringLiteral(R"({"chartIndex":"1","sym":"GBP/USD"})"), QStringLiteral(R"(["chartIndex",1])"),
                     QStringLiteral("not json"), QStringLiteral(R"({"chartIndex":1,"sym":7})"),
                     QStringLiteral(R"({"chartIndex":1,"sym":"USD/JPY"})"),
                     QStringLiteral(R"({"chartIndex":2,"sym":"EUR/USD"})")},
         false, MultiChartType::dualVertical, 0, {{1, C}}, {{2, A}}, {QStringLiteral("dualVertical"), QStringLiteral("0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own per case, so that no list from the case before is found.
        QTemporaryDir dir;
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(dir.path())));
        if (c.device) {
            ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setListString(MultiChartDataModel::kLayoutKey, *c.device)));
        }
        if (c.user) {
            ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setListString(userKey(), *c.user)));
        }
        // Refers to the shared record itself, so the preset of the previous case has to be erased
        // before this one decides whether to set it.
        Json &edition = AppConfigs::instance().whiteLabelConfigs.record;
        edition.erase("wl_chart_cfg");
        if (c.preset)
            edition["wl_chart_cfg"] = Json::parse(presetAbc.toStdString());
        makeCharts();
        charts->loadChartUICfg();
        EXPECT_EQ(charts->chartType(), c.type);
        EXPECT_EQ(charts->chartIndex, c.focus);
        std::map<int, QString> panes;
        for (const auto &[index, pane] : charts->multiChart)
            panes[index] = pane->sym();
        EXPECT_EQ(panes, c.panes);
        EXPECT_EQ(charts->hiddenChartTitles, c.hidden);
        // Loading also writes the device list back: with nothing stored before, it holds "single"
        // and "0" afterwards.
        EXPECT_EQ(stored(MultiChartDataModel::kLayoutKey), c.deviceAfter);
        // The first two entries are name and focus, so just the cases that stored pane records go
        // through this.
        if (c.user && c.user->size() > 2) {
            // The next save keeps only the records it can read.
            charts->_saveChartUICfg();
            for (const QString &record : stored(userKey()).mid(2)) {
                // With exceptions turned off, text that is not JSON gives a discarded value, which
                // is_object refuses, instead of ending the test with a throw.
                const Json json = Json::parse(record.toStdString(), nullptr, false);
                ASSERT_TRUE(json.is_object()) << record.toStdString();
                // The record whose index was the string "1" has to be gone; an index counts only
                // as an integer.
                EXPECT_TRUE(json["chartIndex"].is_number_integer()) << record.toStdString();
            }
        }
    }
}

TEST_F(MultiChartTest, ShrinkingHidesThePanesAndGrowingBringsThemBackWithOneQuery)
{
    // Collects the calls the model makes to its owner, in order, without the unused last argument.
    std::vector<std::tuple<ChartAction, std::optional<int>, std::optional<QString>>> actions;
    charts->updateByAction = [&](ChartAction action, std::optional<int> index, std::optional<QString> symbol,
                                 std::optional<QString>) { actions.emplace_back(action, index, symbol); };
    int crowns = 0;
    // The subscription is kept in a local, and the counter it refers to is declared before it and
    // so outlives it.
    auto listen = mds::businessEventBus().subscribe<WSMsgType>(nullptr, [&](const WSMsgType &type) {
        crowns += type == WSMsgType::crownQuery;
    });
    charts->setChartType(MultiChartType::quad);
    // Pane 3 gets the placeholder. The list has three entries, and the conditional keeps at(3)
    // from being reached.
    for (int i = 0; i < 4; ++i)
        charts->addNewSymbol(i, i == 3 ? QStringLiteral("--") : QStringList{A, B, C}.at(i), QStringLiteral("test"), false);

    // Code 3 is the single layout. This message closes panes 1 to 3 and keeps their symbols as
    // hidden titles, the placeholder included, but leaves the layout at quad; the change follows
    // with the next message.
    charts->_onMultiChartTypeChanged(Json{{"multiChartType", 3}});
    EXPECT_EQ(charts->chartType(), MultiChartType::quad) << "the message itself changes no layout";
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(charts->pane(i)->chartClosed()) << i;
    EXPECT_EQ(charts->hiddenChartTitles,
              (std::map<int, std::optional<QString>>{{1, B}, {2, C}, {3, QStringLiteral("--")}}));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<0>(actions[0]), ChartAction::retractFromMaximum);

    actions.clear();
    // Carries out the shrink: the layout becomes single here, although both messages name the same
    // code.
    charts->_onSendOrderEntryPosition(Json{{"chartIndex", 0}, {"value", {{"multiChartType", 3}}}});
    EXPECT_EQ(charts->chartType(), MultiChartType::single);
    // Drops the calls of the shrink, so the count of four below belongs to the growth alone.
    actions.clear();
    // Code 4 is quad, and the message's chartIndex becomes the focus. The owner is first asked to
    // place the buttons, then to bring back panes 1, 2 and 3 in that order, each with its hidden
    // title.
    charts->_onSendOrderEntryPosition(Json{{"chartIndex", 2}, {"value", {{"multiChartType", 4}}}});
    EXPECT_EQ(charts->chartType(), MultiChartType::quad);
    EXPECT_EQ(charts->chartIndex, 2);
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(std::get<0>(actions[0]), ChartAction::updateBsBtnPos);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(std::get<0>(actions[i]), ChartAction::addChartBack);
        EXPECT_EQ(std::get<1>(actions[i]), i);
    }
    EXPECT_EQ(std::get<2>(actions[1]), B);
    // Waits for the first query, then drains what is still pending, so a second one would be
    // counted before the check for exactly one.
    EXPECT_TRUE(testsupport::spinUntil([&] { return crowns >= 1; }));
    testsupport::drainEvents();
    EXPECT_EQ(crowns, 1);
    // The device list follows; the user's list keeps its first two entries.
    EXPECT_EQ(stored(MultiChartDataModel::kLayoutKey), (QStringList{QStringLiteral("quad"), QStringLiteral("2")}));
    EXPECT_EQ(stored(userKey()).mid(0, 2), (QStringList{QStringLiteral("quad"), QStringLiteral("0")}));
}

// Checks each layout in both directions, from type to code and name and back, along with its
// number of panes. The message tests above rely on these codes.
TEST(MultiChartTypeTest, NamesAndCodes)
{
    struct Case {
        MultiChartType type;
        int code;
        const char *name;
        int panes;
    };
    for (const Case &c : {Case{MultiChartType::dualVertical, 1, "dualVertical", 2},
                          Case{MultiChartType::dualHorizontal, 2, "dualHorizontal", 2},
                          Case{MultiChartType::single, 3, "single", 1}, Case{MultiChartType::quad, 4, "quad", 4}}) {
        EXPECT_EQ(pageCodeOf(c.type), c.code);
        EXPECT_EQ(layoutOfCode(c.code), c.type);
        EXPECT_EQ(nameOf(c.type), QLatin1String(c.name));
        EXPECT_EQ(multiChartTypeFromName(QLatin1String(c.name)), c.type);
        EXPECT_EQ(paneCountOf(c.type), c.panes);
    }
    // The snake-case spellings are those an edition preset uses; they are read but never produced
    // by nameOf.
    EXPECT_EQ(multiChartTypeFromName(QStringLiteral("dual_vertical")), MultiChartType::dualVertical);
    EXPECT_EQ(multiChartTypeFromName(QStringLiteral("dual_horizontal")), MultiChartType::dualHorizontal);
    // Input that matches nothing falls back to quad: an empty name here, and the codes 0 and 7 on
    // either side of the valid range 1 to 4.
    EXPECT_EQ(multiChartTypeFromName(QString()), MultiChartType::quad);
    EXPECT_EQ(layoutOfCode(0), MultiChartType::quad);
    EXPECT_EQ(layoutOfCode(7), MultiChartType::quad);
}

} // namespace
