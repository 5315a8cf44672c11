/*
 * Feeds JSON messages to MultiChartDataModel::onMessageReceived as the chart page would, and
 * checks what comes out: callbacks noted as text in a list, records on the chart panel bus, stored
 * values, log lines and calls made on a recording page. The fixture builds a new model for each
 * test on a manual clock and a temporary store, and puts the application-wide settings it touches
 * back afterwards. Log captures are opened before the message whose lines they check. Changes of
 * the ready flag may need the event loop to spin, so tests wait for them before going on.
 */
#include "app/app_context.h"
#include "business/chart/chart_session.h"
// The chart page model's side of the page's messages, on the test clock and a recording page:
// every page-level key in one table, the ready handshake, the page's stores (kept compressed,
// spaced out, refused when oversized), the trade requests of the order and ticket lines on the
// chart panel's bus, bad input, and the page's theme, language and time zones.
#include "business/chart/chart_panel_event_bus.h"
#include "business/chart/multi_chart_data_model.h"

#include "bridge/business_events.h"
#include "foundation/storage/chart_meta_store.h"
#include "foundation/storage/sp_utils.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "support/log_capture.h"
#include "support/main_chart_aside.h"
#include "support/offline_session.h"
#include "support/recording_page.h"
#include "support/spin.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Where a test opens panes, this symbol goes into pane 0 and the next one into pane 1.
const QString A = QStringLiteral("EUR/USD");
const QString B = QStringLiteral("USD/JPY");

// A time later than every earlier one of this run: the symbol list's tap guard is shared by
// the whole application and remembers the last accepted tap of any test.
qint64 afterEveryEarlierTap()
{
    static qint64 next = 2000000000000;  // 2033
    // The static value climbs through the whole process: 2000100000000 on the first call,
    // 2000200000000 on the second. The step of 100000 seconds is far above the guard's one second.
    next += 100000000;
    return next;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Holds one model with its page and collects its effects in seen, orderRecords and ticketRecords.
// The members are public below because the table's check functions reach them from outside the
// class.
class ChartPageMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        testsupport::signInOffline();
        // The store is opened in the temporary directory before the settings reload, so the reload
        // reads from there. waitFor blocks until the coroutine has finished.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        LocalSettings::instance().reload();
        // The copy is taken before the erase, so TearDown can put the complete record back,
        // including the chart entry removed here.
        savedEdition = AppConfigs::instance().whiteLabelConfigs.record;
        AppConfigs::instance().whiteLabelConfigs.record.erase("wl_chart_cfg");
        savedRegion = AppConfigs::instance().clientRegion;
        AppConfigs::instance().clientRegion = ClientRegion::na;
        // The model is built after the settings, edition and region are in place, so it starts
        // from these values.
        charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
        page = testsupport::attachRecordingPage(*charts);
        wire();
        // The returned handle is stored in a member, so the subscription lasts as long as the
        // test.
        orders = chartPanelEventBus().subscribe<ChartPanelOrder>(
            nullptr, [this](const ChartPanelOrder &order) { orderRecords.push_back(order); });
        tickets = chartPanelEventBus().subscribe<ChartPanelTicket>(
            nullptr, [this](const ChartPanelTicket &ticket) { ticketRecords.push_back(ticket); });
    }
    void TearDown() override
    {
        // Tests change these three settings in application-wide objects, so they go back to their
        // defaults here and do not reach the next test.
        Session::instance().setIsViewOnly(false);
        LocalSettings::instance().setLanguageUsed(MultiLanguage::enUS);
        LocalSettings::instance().setChartTimezoneId(QString());
        // clear() writes out store values that are still waiting, so it runs while the temporary
        // store and the test clock still exist.
        charts->clear();
        charts.reset();
        AppConfigs::instance().whiteLabelConfigs.record = savedEdition;
        AppConfigs::instance().clientRegion = savedRegion;
        testsupport::signOutOffline();
        // The clock is a member of this fixture, so the global pointer to it is dropped before the
        // member is destroyed.
        mds::Clock::setInstance(nullptr);
    }

public:
    // The callbacks belong to one model, so a test that builds another must call this again. Each
    // callback adds one line to seen, which lets a test compare effects, their arguments and their
    // order in one step.
    void wire()
    {
        charts->openBigChart = [this](bool full) { seen << QStringLiteral("openBigChart:") + flag(full); };
        // The text has the form action:name:pane:symbol:interval with "-" for an absent part.
        // Closing pane 1 gives "action:ChartAction.closeChart:1:-:-".
        charts->updateByAction = [this](ChartAction action, std::optional<int> index, std::optional<QString> symbol,
                                        std::optional<QString> interval) {
            seen << QStringLiteral("action:") + toString(action) + QLatin1Char(':')
                        + (index ? QString::number(*index) : QStringLiteral("-")) + QLatin1Char(':')
                        + symbol.value_or(QStringLiteral("-")) + QLatin1Char(':') + interval.value_or(QStringLiteral("-"));
        };
        charts->showSymbolList = [this](const ChartPosition &position) {
            seen << QStringLiteral("symbolList:%1:%2:%3").arg(position.chartIndex).arg(position.x).arg(position.y);
        };
        charts->toggleMarketWatch = [this](bool collapse) { seen << QStringLiteral("marketWatch:") + flag(collapse); };
        charts->showBSBtnOnChart = [this](bool show) { seen << QStringLiteral("bsButtons:") + flag(show); };
        charts->redrawTradeLines = [this] { seen << QStringLiteral("redrawLines"); };
    }
    void send(const QString &raw)
    {
        charts->onMessageReceived(raw);
        // Reactions may be queued rather than run inside the call, so the events are drained
        // before the caller checks anything.
        testsupport::drainEvents();
    }
    // Serialises the message and takes the text path, so messages built in code are parsed just
    // like the literal ones.
    void send(const Json &message) { send(QString::fromStdString(message.dump())); }

    mds::ManualClock clock;
    QTemporaryDir prefs;
    Json savedEdition;
    ClientRegion savedRegion = ClientRegion::na;
    std::unique_ptr<MultiChartDataModel> charts;
    std::shared_ptr<testsupport::RecordingPage> page;
    QStringList seen;
    std::vector<ChartPanelOrder> orderRecords;
    std::vector<ChartPanelTicket> ticketRecords;
    // Both handles are declared after the record vectors and therefore destroyed before them, so
    // no handler outlives the vector it fills.
    mds::EventBus::Subscription orders;
    mds::EventBus::Subscription tickets;
};

// Every page-level key, with what the page model does for it; none of them is taken for a pane
// message or ends in the error line.
TEST_F(ChartPageMessagesTest, EveryPageLevelKeyHasItsOwnReaction)
{
    // The seen list must match exactly, so an empty list claims that no callback ran. The check is
    // optional and covers state that the callbacks do not show.
    struct Case {
        const char *message;
        QStringList seen;
        std::function<void(ChartPageMessagesTest &)> check;
    };
    // Some rows pin down what must not happen. A zone change reported with from "page" is not
    // stored, and SEND_ORDER_ENTRY_POSITION leaves the layout single although it carries
    // multiChartType 3. The two menu rows show an inversion: an open menu hides the buttons, a
    // closed one shows them.
    const Case cases[] = {
        {R"({"key":"CHART_READY","value":{"version":"v0"}})", {},
         [](ChartPageMessagesTest &t) { EXPECT_TRUE(t.charts->chartReady()); }},
        {R"({"key":"ENTER_FULL_CHART"})", {QStringLiteral("openBigChart:true")}, {}},
        {R"({"key":"EXIT_FULL_CHART"})", {QStringLiteral("openBigChart:false")}, {}},
        {R"({"key":"CHART_REMOVE","chartIndex":3})", {}, {}},  // no pane there: nothing
        {R"({"key":"CHART_THEME_CHANGED","value":{"lang":"en"}})", {}, {}},
        {R"({"key":"CHART_TIMEZONE_CHANGED","value":{"from":"page","timezoneId":"Asia/Tokyo"}})", {},
         [](ChartPageMessagesTest &) { EXPECT_EQ(LocalSettings::instance().chartTimezoneId(), QString()); }},
        {R"({"key":"CHART_LANGUAGE_CHANGED"})", {}, {}},
        {R"({"key":"SAVED_CHART_SETTINGS","chartIndex":1,"value":{"version":2,"platform":"desktop","settings":{"grid":true}}})",
         {},
         [](ChartPageMessagesTest &) {
             // The settings are looked up by platform alone, although the message names pane 1.
             // Looking for a fragment leaves the rest of the stored snapshot open.
             EXPECT_TRUE(ChartMetaStore::loadSettings(QStringLiteral("desktop")).contains(QStringLiteral("\"grid\":true")));
         }},
        {R"({"key":"SAVED_DRAWINGS","value":{"symbol":"EUR/USD","shapes":[{"id":"s1"}]}})", {},
         [](ChartPageMessagesTest &t) {
             // The shapes array is stored by itself, without the symbol or the message around it;
             // the symbol serves as the lookup key.
             EXPECT_EQ(ChartMetaStore::loadDrawings(A), QStringLiteral(R"([{"id":"s1"}])"));
             EXPECT_TRUE(t.charts->drawingSyncTracker->isFresh(A));
         }},
        {R"({"key":"LEFT_TOOLBAR_CHANGED","chartIndex":2,"value":true})", {},
         [](ChartPageMessagesTest &) { EXPECT_TRUE(LocalSettings::instance().chartLeftToolbar()[2]); }},
        {R"({"key":"ORDER_MODIFY","value":{"orderId":"C-1","price":1.5}})", {},
         [](ChartPageMessagesTest &t) { EXPECT_EQ(t.orderRecords.size(), 1u); }},
        {R"({"key":"ORDER_CANCEL","value":{"orderId":"C-1"}})", {},
         [](ChartPageMessagesTest &t) { EXPECT_EQ(t.orderRecords.size(), 1u); }},
        {R"({"key":"TICKET_MODIFY","value":{"ticketId":"T-1","price":1.5,"type":"SL"}})", {},
         [](ChartPageMessagesTest &t) { EXPECT_EQ(t.ticketRecords.size(), 1u); }},
        {R"({"key":"TICKET_CLOSE","value":{"ticketId":"T-1"}})", {},
         [](ChartPageMessagesTest &t) { EXPECT_EQ(t.ticketRecords.size(), 1u); }},
        {R"({"key":"MENU_CLICK","value":{"showMenu":true}})", {QStringLiteral("bsButtons:false")}, {}},
        {R"({"key":"TOOL_BAR_POP_STATUS","value":{"status":false}})", {QStringLiteral("bsButtons:true")}, {}},
        {R"({"key":"ON_LOADING","value":{"showLoading":false}})", {}, {}},
        {R"({"key":"REQUEST_ADD_CHART","chartIndex":2,"value":{"startTopX":12.5,"startTopY":40,"width":300,"height":200}})",
         {QStringLiteral("symbolList:2:12.5:40")}, {}},
        {R"({"key":"CHART_ADDED","chartIndex":1,"value":{"multiChartType":2}})",
         {QStringLiteral("action:ChartAction.updateAbPrice:1:-:-")},
         [](ChartPageMessagesTest &t) { EXPECT_EQ(t.charts->chartType(), MultiChartType::dualHorizontal); }},
        {R"({"key":"FOCUS_CHART_CHANGED","chartIndex":3,"value":{"multiChartType":4}})", {},
         [](ChartPageMessagesTest &t) {
             // One message sets both the layout, 4 giving quad, and the current pane index, even
             // though just panes 0 and 1 were opened for this row.
             EXPECT_EQ(t.charts->chartType(), MultiChartType::quad);
             EXPECT_EQ(t.charts->chartIndex, 3);
         }},
        {R"({"key":"MULTI_CHART_TYPE_CHANGED","value":{"multiChartType":1}})",
         {QStringLiteral("action:ChartAction.retractFromMaximum:-:-:-")}, {}},
        {R"({"key":"SEND_ORDER_ENTRY_POSITION","chartIndex":0,"value":{"multiChartType":3}})", {},
         [](ChartPageMessagesTest &t) { EXPECT_EQ(t.charts->chartType(), MultiChartType::single); }},
        {R"({"key":"CHART_REMOVED","chartIndex":1})", {QStringLiteral("action:ChartAction.closeChart:1:-:-")}, {}},
        {R"({"key":"CHART_MAXIMIZED"})", {QStringLiteral("action:ChartAction.expandToMaximize:-:-:-")}, {}},
        {R"({"key":"CHART_MINIMIZED"})", {}, {}},
        {R"({"key":"CHART_RESTORED"})", {QStringLiteral("action:ChartAction.retractFromMaximum:-:-:-")}, {}},
        {R"({"key":"MULTI_CHART_CLOSED","chartIndex":1})", {},
         [](ChartPageMessagesTest &t) { EXPECT_TRUE(t.charts->pane(1)->chartClosed()); }},
        {R"({"key":"CHART_BLURRED"})", {}, {}},
        {R"({"key":"SWITCH_SYMBOL","chartIndex":0,"value":{"symbol":"USD/JPY","resolution":"60"}})",
         {QStringLiteral("action:ChartAction.loadTemplateChart:0:USD/JPY:60")}, {}},
        {R"({"key":"CHART_ERROR","value":{"code":"VERSION_MISMATCH","detail":"old"}})", {},
         [](ChartPageMessagesTest &) {}},
        {R"({"key":"OPERATION_SKIPPED","value":{"method":"setSymbol","reason":"busy"}})", {}, {}},
        {R"({"key":"REQUEST_TOGGLE_MARKET_WATCH","value":{"collapse":true}})", {QStringLiteral("marketWatch:true")}, {}},
    };
    // Pins the number of rows, so adding or dropping a key has to be done here as well.
    ASSERT_EQ(std::size(cases), 32u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Each row gets its own model, because earlier rows change the layout, close panes or
        // start a reload. The new model has neither page nor callbacks until the next lines attach
        // them.
        charts->clear();
        charts = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
        page = testsupport::attachRecordingPage(*charts);
        wire();
        charts->addNewSymbol(0, A, QStringLiteral("test"), false);
        charts->addNewSymbol(1, B, QStringLiteral("test"), false);
        // Emptied after the panes are opened, so what that setup reported is not counted as a
        // reaction to the message.
        seen.clear();
        orderRecords.clear();
        ticketRecords.clear();
        // Moves past the shared tap guard; otherwise the REQUEST_ADD_CHART row could be refused
        // because of a tap in another test.
        clock.setNow(afterEveryEarlierTap());

        testsupport::LogCapture log;
        send(QString::fromLatin1(c.message));
        EXPECT_EQ(seen, c.seen);
        // An empty function converts to false, which is how rows written with {} skip the extra
        // check.
        if (c.check)
            c.check(*this);
        const QString logged = log.loggedText();
        // The first text would mean that the key reached the fallback for unknown messages, the
        // second that its handler failed. A row whose seen list is empty needs this to prove that
        // it was recognised.
        EXPECT_FALSE(logged.contains(QStringLiteral("no matching handler")));
        EXPECT_FALSE(logged.contains(QStringLiteral("onMessageReceived ERROR")));
    }
}

TEST_F(ChartPageMessagesTest, TheReadyHandshakeTakesThePageWhateverVersionItReports)
{
    struct Case {
        const char *name;
        QString message;
        QString logged;
    };
    // The expected version comes from the page's own version file in the source tree, so the test
    // keeps passing when that version changes.
    QFile file(QStringLiteral(RAVLEN_SOURCE_DIR "/web/chart/version.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString version = QString::fromStdString(Json::parse(file.readAll().toStdString())["version"].get<std::string>());
    const Case cases[] = {
        {"without a version", QStringLiteral(R"({"key":"CHART_READY"})"),
         QStringLiteral("chart did not report its version. Expected ") + version},
        {"with the version", QStringLiteral(R"({"key":"CHART_READY","value":{"version":"%1"}})").arg(version),
         QStringLiteral(", chart version OK (") + version + QStringLiteral(").")},
        {"with another version", QStringLiteral(R"({"key":"CHART_READY","value":{"version":"v1.0"}})"),
         QStringLiteral("chart version MISMATCH. app expects=") + version + QStringLiteral(", chart reports=v1.0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        charts->setChartReady(false);
        // The flag has to be seen false first; otherwise the wait after the message could succeed
        // on the old value.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !charts->chartReady(); }));
        // Set by hand to show that the handshake itself ends a pending rebuild, also when the
        // version is absent or different.
        charts->rebuildPending = true;
        testsupport::LogCapture log;
        send(c.message);
        EXPECT_TRUE(testsupport::spinUntil([&] { return charts->chartReady(); }));
        EXPECT_FALSE(charts->rebuildPending);
        EXPECT_TRUE(log.loggedText().contains(c.logged));
    }
}

TEST_F(ChartPageMessagesTest, APaneThePageLostRebuildsThePageAndAClosedOneIsClosed)
{
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    int rebuilds = 0;
    auto subscription = mds::businessEventBus().subscribe<WSMsgType>(nullptr, [&](const WSMsgType &type) {
        // The comparison adds 1 for a rebuild and 0 for other messages on this shared bus.
        rebuilds += type == WSMsgType::rebuildChart;
    });
    // The model still holds pane 1 as open, so its loss on the page means the two disagree. The
    // answer is a rebuild and a dropped ready flag, with no close action.
    send(QStringLiteral(R"({"key":"CHART_REMOVE","chartIndex":1})"));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(charts->rebuildPending);
    EXPECT_TRUE(testsupport::spinUntil([&] { return !charts->chartReady(); }));
    EXPECT_TRUE(seen.isEmpty());

    // Marking the pane closed turns the same message into an ordinary close: the rebuild count
    // stays at 1 and a closeChart action for pane 0 appears.
    charts->pane(0)->setChartClosed(true);
    send(QStringLiteral(R"({"key":"CHART_REMOVE","chartIndex":0})"));
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(seen, QStringList{QStringLiteral("action:ChartAction.closeChart:0:-:-")});
}

TEST_F(ChartPageMessagesTest, StoredChartSettingsNeedTheDesktopSnapshotOfAPaneFromZeroToThree)
{
    struct Case {
        const char *message;
        bool stored;
    };
    // Each refused row breaks one condition: index 4 is just past the last pane, the platform is
    // mobile, the version is the text "2" rather than a number, or globalSettings is not a map.
    // Index 3 marks the accepted upper end.
    const Case cases[] = {
        {R"({"key":"SAVED_CHART_SETTINGS","chartIndex":3,"value":{"version":2,"platform":"desktop","settings":{"a":1}}})", true},
        {R"({"key":"SAVED_CHART_SETTINGS","chartIndex":4,"value":{"version":2,"platform":"desktop","settings":{"a":1}}})", false},
        {R"({"key":"SAVED_CHART_SETTINGS","chartIndex":0,"value":{"version":2,"platform":"mobile","settings":{"a":1}}})", false},
        {R"({"key":"SAVED_CHART_SETTINGS","chartIndex":0,"value":{"version":"2","platform":"desktop","settings":{"a":1}}})", false},
        {R"({"key":"SAVED_CHART_SETTINGS","chartIndex":0,"value":{"version":2,"platform":"desktop","settings":{"a":1},"globalSettings":3}})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // The value of an accepted row would otherwise still be found in the next row and make a
        // refusal look like a write.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().remove(ChartMetaStore::settingsStorageKey(QStringLiteral("desktop")))));
        // Steps past the gap between store writes, so an accepted value is on disk at the check
        // and not still waiting.
        clock.advance(1000);
        testsupport::LogCapture log;
        send(QString::fromLatin1(c.message));
        EXPECT_EQ(!ChartMetaStore::loadSettings(QStringLiteral("desktop")).isEmpty(), c.stored);
        // The refusal line must appear exactly when nothing was stored, so a silent refusal fails
        // and so does a warning after a successful write.
        EXPECT_EQ(log.loggedText().contains(
                      QStringLiteral("=====SAVED_CHART_SETTINGS chart-all ignored: invalid snapshot, platform or chartIndex.")),
                  !c.stored);
    }
}

TEST_F(ChartPageMessagesTest, DrawingsAreStoredCompressedAndMarkTheSymbolFresh)
{
    send(QStringLiteral(R"({"key":"SAVED_DRAWINGS","value":{"symbol":"EUR/USD","shapes":[{"id":"x","p":[1,2]}]}})"));
    const QString key = ChartMetaStore::drawingsStorageKey(A);
    EXPECT_EQ(SpUtils::instance().getString(key, SpUtils::compress), QStringLiteral(R"([{"id":"x","p":[1,2]}])"));
    // A read without the compress flag must give something other than the plain JSON, which proves
    // that the stored form is compressed. The read above alone would not show that.
    EXPECT_NE(SpUtils::instance().getString(key), QStringLiteral(R"([{"id":"x","p":[1,2]}])"));
    EXPECT_TRUE(charts->drawingSyncTracker->isFresh(A));

    // Moves beyond the write gap so that the next drawing is written at once and can be read back.
    clock.advance(1000);
    // A report without shapes counts as an empty drawing and is stored as "[]", which differs from
    // a symbol with nothing stored.
    send(QStringLiteral(R"({"key":"SAVED_DRAWINGS","value":{"symbol":"USD/JPY"}})"));
    EXPECT_EQ(ChartMetaStore::loadDrawings(B), QStringLiteral("[]"));

    testsupport::LogCapture log;
    // These two fail at different points and must log different reasons: the first has a value map
    // without a symbol, the second has an array where the map should be.
    send(QStringLiteral(R"({"key":"SAVED_DRAWINGS","value":{"shapes":[]}})"));
    send(QStringLiteral(R"({"key":"SAVED_DRAWINGS","value":[1]})"));
    EXPECT_TRUE(log.loggedText().contains(QStringLiteral("=====SAVED_DRAWINGS chart-all ignored: no symbol.")));
    EXPECT_TRUE(log.loggedText().contains(QStringLiteral("=====SAVED_DRAWINGS chart-all ignored: no value map.")));
}

// A drawing dragged on the page reports its shapes about 20 times a second: the file is
// written at most twice a second, and the last report is what stays.
TEST_F(ChartPageMessagesTest, DrawingsReportedManyTimesASecondAreWrittenAtMostTwiceASecondKeepingTheLast)
{
    // The counter runs on for the life of the model, so the test compares against its value at the
    // start.
    const int batchesBefore = charts->storeWrites.batches();
    for (int i = 0; i < 40; ++i) {
        send(QString::fromStdString(
            Json{{"key", "SAVED_DRAWINGS"}, {"value", {{"symbol", "EUR/USD"}, {"shapes", Json::array({i})}}}}.dump()));
        // 40 reports at 50 ms cover 2000 ms. With a half second gap, writes can fall at 0, 500,
        // 1000, 1500 and 2000 ms, which gives the upper bound of 5.
        clock.advance(50);
    }
    // Lets the last waiting report fall due; until then the value 39 may exist only in memory.
    clock.advance(ChartStoreWriteDebouncer::kMinGapMs);
    const int batches = charts->storeWrites.batches() - batchesBefore;
    EXPECT_LE(batches, 5);  // 2 s of reports, and the last one
    EXPECT_GE(batches, 4);
    EXPECT_EQ(ChartMetaStore::loadDrawings(A), QStringLiteral("[39]"));
    EXPECT_EQ(charts->storeWrites.pendingCount(), 0);

    // The last report of a page that goes within the half second is kept all the same.
    send(QStringLiteral(R"({"key":"SAVED_DRAWINGS","value":{"symbol":"EUR/USD","shapes":[40]}})"));
    // 10 ms after a write is well inside the gap, so shape 41 has to wait and the next read still
    // finds 40.
    clock.advance(10);
    send(QStringLiteral(R"({"key":"SAVED_DRAWINGS","value":{"symbol":"EUR/USD","shapes":[41]}})"));
    EXPECT_EQ(ChartMetaStore::loadDrawings(A), QStringLiteral("[40]"));
    // Clearing the model writes out the waiting value instead of dropping it, without the clock
    // moving on.
    charts->clear();
    EXPECT_EQ(ChartMetaStore::loadDrawings(A), QStringLiteral("[41]"));
}

TEST_F(ChartPageMessagesTest, OversizedStoresAreRefusedWithAWarning)
{
    // One byte above the limit before any surrounding JSON is added, so each of the three messages
    // exceeds it.
    const std::string big(MultiChartDataModel::kMaxStoredValueBytes + 1, 'x');
    testsupport::LogCapture log;
    send(Json{{"key", "SAVED_DRAWINGS"}, {"value", {{"symbol", "EUR/USD"}, {"shapes", Json::array({big})}}}});
    send(Json{{"key", "SAVED_CHART_SETTINGS"},
              {"chartIndex", 0},
              {"value", {{"version", 2}, {"platform", "desktop"}, {"settings", {{"big", big}}}}}});
    // SAVED_INDICATOR belongs to a pane, so pane 0 must exist to receive it. That is also why its
    // warning names chart-0 where the other two name chart-all.
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    send(Json{{"key", "SAVED_INDICATOR"}, {"chartIndex", 0}, {"value", {{"big", big}}}});
    // An empty result means that nothing was stored, not even a shortened value.
    EXPECT_EQ(ChartMetaStore::loadDrawings(A), QString());
    EXPECT_EQ(ChartMetaStore::loadSettings(QStringLiteral("desktop")), QString());
    EXPECT_EQ(ChartMetaStore::loadIndicator(0), QString());
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("=====SAVED_DRAWINGS chart-all ignored: its value of")));
    EXPECT_TRUE(logged.contains(QStringLiteral("=====SAVED_CHART_SETTINGS chart-all ignored: its value of")));
    EXPECT_TRUE(logged.contains(QStringLiteral("=====SAVED_INDICATOR chart-0 ignored: its value of")));
}

TEST_F(ChartPageMessagesTest, TheLeftToolbarTakesBoolsNumbersAndTheirTexts)
{
    struct Case {
        Json value;
        std::optional<bool> visible;
    };
    // Text is trimmed and compared without regard to case, so " TRUE " counts as true. Among
    // numbers 0 and 1 are accepted and 2 is not; unreadable values give nullopt rather than false.
    const Case cases[] = {
        {true, true},       {0, false},           {1, true},  {" TRUE ", true}, {"0", false},
        {"False", false},   {"yes", std::nullopt}, {2, std::nullopt}, {Json(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(MultiChartDataModel::parseLeftToolbarVisible(c.value), c.visible);
    }
    send(QStringLiteral(R"({"key":"LEFT_TOOLBAR_CHANGED","chartIndex":1,"value":" TRUE "})"));
    EXPECT_TRUE(LocalSettings::instance().chartLeftToolbar()[1]);
    testsupport::LogCapture log;
    send(QStringLiteral(R"({"key":"LEFT_TOOLBAR_CHANGED","chartIndex":1,"value":"yes"})"));
    // The stored flag is still true from the message before, so an unreadable value leaves the
    // setting alone instead of hiding the toolbar.
    EXPECT_TRUE(LocalSettings::instance().chartLeftToolbar()[1]);
    EXPECT_TRUE(log.loggedText().contains(QStringLiteral("=====LEFT_TOOLBAR_CHANGED ignored: chartIndex/value not readable.")));
}

TEST_F(ChartPageMessagesTest, TheSymbolListOpensOnceASecond)
{
    const QString request = QStringLiteral(R"({"key":"REQUEST_ADD_CHART","chartIndex":1,"value":{"startTopX":1,"startTopY":2}})");
    // The guard outlives single tests, so the first request needs a time beyond any tap accepted
    // before.
    clock.setNow(afterEveryEarlierTap());
    send(request);
    clock.advance(999);
    send(request);
    EXPECT_EQ(seen.size(), 1);
    // The third request comes 1000 ms after the accepted one but just 1 ms after the refused one.
    // It passes, so a refused tap does not start the second over again.
    clock.advance(1);
    send(request);
    EXPECT_EQ(seen.size(), 2);
}

TEST_F(ChartPageMessagesTest, ChartErrorsRetryOnlyAnEvenSetSymbolIdleBelowThirty)
{
    struct Case {
        Json count;
        bool retry;
    };
    // The count must be even and below 30, as a number or as its text: 28 and "4" retry, 5 and 30
    // do not, and a missing count does not either.
    const Case counts[] = {{4, true}, {"4", true}, {5, false}, {30, false}, {28, true}, {Json(), false}};
    for (const Case &c : counts) {
        SCOPED_TRACE(c.count.dump());
        EXPECT_EQ(MultiChartDataModel::shouldRetryOnSetSymbolIdle(QStringLiteral("SET_SYMBOL_IDLE"), c.count), c.retry);
    }
    // The count 4 would allow a retry, so it is the error code that refuses this one.
    EXPECT_FALSE(MultiChartDataModel::shouldRetryOnSetSymbolIdle(QStringLiteral("BAD_ARGUMENT"), 4));

    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    struct Logged {
        const char *message;
        const char *line;
    };
    // Each text is a fragment the log must contain. Draw failures also name their pane, or say
    // that it was not found, as for chart-3 here. A message lacking code or detail gets a line of
    // its own instead of a half-filled one.
    const Logged cases[] = {
        {R"({"key":"CHART_ERROR","value":{"code":"SET_SYMBOL_IDLE","detail":"d","count":4}})", "SET_SYMBOL_IDLE"},
        {R"({"key":"CHART_ERROR","value":{"code":"SET_SYMBOL_IDLE","detail":"d","count":5}})",
         "WARNING!!! CHART_ERROR chart-all - code: SET_SYMBOL_IDLE, detail: d, raw:"},
        {R"({"key":"CHART_ERROR","value":{"code":"SET_SYMBOL_IDLE","detail":"d","count":30}})",
         "WARNING!!! CHART_ERROR chart-all - code: SET_SYMBOL_IDLE, detail: d, raw:"},
        {R"({"key":"CHART_ERROR","value":{"code":"BAD_ARGUMENT","detail":"no symbol"}})",
         "WARNING!!! CHART_ERROR chart-all - code: BAD_ARGUMENT, detail: no symbol, raw:"},
        {R"({"key":"CHART_ERROR","value":{"code":"PAGE_CALL_FAILED","detail":"setSymbol threw"}})",
         "WARNING!!! CHART_ERROR chart-all - code: PAGE_CALL_FAILED, detail: setSymbol threw, raw:"},
        {R"({"key":"CHART_ERROR","chartIndex":1,"value":{"code":"DRAW_LINE_FAILED","detail":"x"}})",
         "WARNING!!! CHART_ERROR chart-all - code: DRAW_LINE_FAILED, detail: x, pane: "},
        {R"({"key":"CHART_ERROR","chartIndex":3,"value":{"code":"DRAW_ASK_PRICE_LINE_FAILED","detail":"x"}})",
         ", pane: chart-3 not found, raw:"},
        {R"({"key":"CHART_ERROR","value":{"code":"VERSION_MISMATCH","detail":"v"}})",
         "WARNING!!! CHART_ERROR chart-all - code: VERSION_MISMATCH, detail: v, raw:"},
        {R"({"key":"CHART_ERROR","value":{"code":"X"}})",
         "WARNING!!! CHART_ERROR chart-all - message does not contain expected code/detail fields, raw:"},
    };
    for (const Logged &c : cases) {
        SCOPED_TRACE(c.message);
        testsupport::LogCapture log;
        send(QString::fromLatin1(c.message));
        EXPECT_TRUE(log.loggedText().contains(QString::fromLatin1(c.line)));
    }
    // An even count re-issues or says why not; it is never the plain error line.
    testsupport::LogCapture log;
    send(QStringLiteral(R"({"key":"CHART_ERROR","value":{"code":"SET_SYMBOL_IDLE","detail":"d","count":4}})"));
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("SET_SYMBOL_IDLE (even count), re-issuing bars query."))
                || logged.contains(QStringLiteral("SET_SYMBOL_IDLE skipped: chart model exists")));
    EXPECT_FALSE(logged.contains(QStringLiteral("code: SET_SYMBOL_IDLE")));

    // The recorded ask time is set so that its removal can be seen: a failed ask line on pane 1
    // must clear that pane's lastAskAt.
    charts->pane(1)->lastAskAt = 5;
    send(QStringLiteral(R"({"key":"CHART_ERROR","chartIndex":1,"value":{"code":"DRAW_ASK_PRICE_LINE_FAILED","detail":"x"}})"));
    EXPECT_EQ(charts->pane(1)->lastAskAt, std::nullopt);
}

TEST_F(ChartPageMessagesTest, SkippedOperationsUnknownKeysAndPaneMessagesAreLoggedOrRouted)
{
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    charts->addNewSymbol(1, B, QStringLiteral("test"), false);
    testsupport::LogCapture log;
    send(QStringLiteral(R"({"key":"OPERATION_SKIPPED","value":{"method":"drawLine","reason":"not ready"}})"));
    send(QStringLiteral(R"({"key":"OPERATION_SKIPPED","value":{}})"));
    send(QStringLiteral(R"({"key":"NO_SUCH_KEY","value":1})"));
    // The message has no chartIndex, so it goes to both open panes and each logs its own loadMore
    // line.
    send(QStringLiteral(R"({"key":"LOAD_MORE"})"));
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("WARNING!!! OPERATION_SKIPPED chart-all - method: drawLine, reason: not ready, raw:")));
    EXPECT_TRUE(logged.contains(QStringLiteral(
        "WARNING!!! OPERATION_SKIPPED chart-all - message does not contain expected method/reason fields, raw:")));
    EXPECT_TRUE(logged.contains(QStringLiteral(
        R"(Javascript message received chart-all: {"key":"NO_SUCH_KEY","value":1} -- no matching handler; message logged only)")));
    EXPECT_TRUE(logged.contains(QStringLiteral("chart-0 loadMore")));
    EXPECT_TRUE(logged.contains(QStringLiteral("chart-1 loadMore")));
    EXPECT_FALSE(logged.contains(QStringLiteral(R"({"key":"LOAD_MORE"} -- no matching handler)")));
}

TEST_F(ChartPageMessagesTest, AReadyReportOfARemovedPaneSendsTheRemovalAgainOnce)
{
    charts->removeChartFromView(3);
    ASSERT_EQ(page->callsOf(QStringLiteral("removeChart")).size(), 1u);
    // Drops the first removal from the record, so the count below covers just what the ready
    // report causes.
    page->clear();
    send(QStringLiteral(R"({"key":"TV_WIDGET_READY","chartIndex":3})"));
    ASSERT_EQ(page->callsOf(QStringLiteral("removeChart")).size(), 1u);
    EXPECT_EQ(page->callsOf(QStringLiteral("removeChart"))[0].argument, QStringLiteral(R"({"chartIndex":3})"));
    // The first ready report used up the note that pane 3 was removed. The second therefore sends
    // nothing, and the count stays at 1.
    send(QStringLiteral(R"({"key":"TV_WIDGET_READY","chartIndex":3})"));
    EXPECT_EQ(page->callsOf(QStringLiteral("removeChart")).size(), 1u);
}

TEST_F(ChartPageMessagesTest, TheLinesRequestsBecomeRecordsOnTheChartPanelBus)
{
    send(QStringLiteral(R"({"key":"ORDER_MODIFY","value":{"orderId":"C-1","price":1.2345}})"));
    send(QStringLiteral(R"({"key":"ORDER_CANCEL","value":{"orderId":"C-2","price":1.5}})"));
    send(QStringLiteral(R"({"key":"TICKET_MODIFY","value":{"ticketId":"T-1","price":1.3,"type":"SL"}})"));
    // Leaves out the type to check the default: a ticket change without one is recorded as "TP".
    send(QStringLiteral(R"({"key":"TICKET_MODIFY","value":{"ticketId":"T-2","price":1.4}})"));
    send(QStringLiteral(R"({"key":"TICKET_CLOSE","value":{"ticketId":"T-3"}})"));
    ASSERT_EQ(orderRecords.size(), 2u);
    EXPECT_EQ(orderRecords[0].id, QStringLiteral("C-1"));
    EXPECT_DOUBLE_EQ(orderRecords[0].price, 1.2345);
    EXPECT_EQ(orderRecords[0].action, ChartPanelBooksAction::modifyOrder);
    // The page's message carries neither side nor order type, so both are recorded as na and a
    // receiver cannot rely on them.
    EXPECT_EQ(orderRecords[0].side, mds::OrderSide::na);
    EXPECT_EQ(orderRecords[0].orderType, mds::OrderType::na);
    EXPECT_EQ(orderRecords[1].action, ChartPanelBooksAction::cancelOrder);
    ASSERT_EQ(ticketRecords.size(), 3u);
    EXPECT_EQ(ticketRecords[0].type, QStringLiteral("SL"));
    EXPECT_EQ(ticketRecords[0].action, ChartPanelBooksAction::modifyTicket);
    EXPECT_DOUBLE_EQ(ticketRecords[0].price, 1.3);
    EXPECT_EQ(ticketRecords[1].type, QStringLiteral("TP"));
    EXPECT_EQ(ticketRecords[1].id, QStringLiteral("T-2"));
    EXPECT_EQ(ticketRecords[2].action, ChartPanelBooksAction::closeTicket);
    // A close request has no price, and the record shows this as 0.
    EXPECT_DOUBLE_EQ(ticketRecords[2].price, 0);
    // Trade requests travel on the bus alone; none of the model's callbacks runs for them.
    EXPECT_TRUE(seen.isEmpty());
}

namespace {
// A view-only user's session, whatever the composition in use holds.
struct ViewOnlyChartSession final : ChartSession {
    // The permission answers here are all positive, so a refused trade request can come from
    // isViewOnly and not from a missing right or service.
    bool canUpdate() const override { return true; }
    bool canUpdateAtForeground() const override { return true; }
    bool canUpdateAtBackground() const override { return true; }
    bool canExecuteCommands() const override { return true; }
    bool hasService() const override { return true; }
    bool isViewOnly() const override { return true; }
    bool supportBarUpdate() const override { return true; }
    mds::SymbolPtr symbolByName(const QString &) const override { return nullptr; }
    QString userKey() const override { return {}; }
};
} // namespace

TEST_F(ChartPageMessagesTest, AViewOnlyUsersDragGivesNoRecordAndTheLinesAreDrawnAgain)
{
    Session::instance().setIsViewOnly(true);
    ViewOnlyChartSession viewOnly;
    // Declared after viewOnly and therefore destroyed before it, so the replacement does not
    // outlast the object it refers to.
    AppContext::Replacement<ChartSession> sessionSlot = AppContext::replaceForTest<ChartSession>(viewOnly);
    send(QStringLiteral(R"({"key":"ORDER_MODIFY","value":{"orderId":"C-1","price":1.2345}})"));
    send(QStringLiteral(R"({"key":"TICKET_MODIFY","value":{"ticketId":"T-1","price":1.3}})"));
    EXPECT_TRUE(orderRecords.empty());
    EXPECT_TRUE(ticketRecords.empty());
    // There is one redraw for each refused drag. The page has already moved the line, so drawing
    // it again brings it back to the real order or ticket.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("redrawLines"), QStringLiteral("redrawLines")}));
}

TEST_F(ChartPageMessagesTest, BadInputIsOneErrorLineAndTheNextMessageIsHandled)
{
    // Covers different kinds of failure: broken JSON, a top level that is not an object, fields of
    // the wrong type, and required fields left out. Each has to end in the same error line.
    const char *const bad[] = {
        R"({"key":"ORDER_MODIFY","value":{"orderId":"C-1","price":1.2)",  // does not parse
        R"([1,2])",
        R"({"key":"ORDER_MODIFY","value":{"orderId":"C-1","price":"high"}})",
        R"({"key":"ORDER_MODIFY","value":{"price":1.5}})",
        R"({"key":"TICKET_MODIFY","value":{"ticketId":7}})",
        R"({"key":"TICKET_CLOSE","value":"T-1"})",
        R"({"key":"MENU_CLICK","value":{"showMenu":"yes"}})",
        R"({"key":"ON_LOADING","value":{}})",
        R"({"key":"CHART_REMOVED","chartIndex":"one"})",
    };
    for (const char *message : bad) {
        SCOPED_TRACE(message);
        testsupport::LogCapture log;
        send(QString::fromLatin1(message));
        // The count must be exactly 1, so an error that is reported twice on its way out fails as
        // well.
        EXPECT_EQ(log.loggedText().count(QStringLiteral("onMessageReceived ERROR=======================chart-all")), 1);
        EXPECT_TRUE(orderRecords.empty());
        EXPECT_TRUE(ticketRecords.empty());
        EXPECT_TRUE(seen.isEmpty());
    }
    // A valid message after all the failures shows that none of them left the model unable to
    // handle input.
    send(QStringLiteral(R"({"key":"ORDER_CANCEL","value":{"orderId":"C-9"}})"));
    ASSERT_EQ(orderRecords.size(), 1u);
    EXPECT_EQ(orderRecords[0].id, QStringLiteral("C-9"));
    // Without a key the message is dropped silently; without a value a trade request is too.
    testsupport::LogCapture log;
    send(QStringLiteral(R"({"value":1})"));
    send(QStringLiteral(R"({"key":"ORDER_MODIFY"})"));
    EXPECT_FALSE(log.loggedText().contains(QStringLiteral("onMessageReceived ERROR")));
    EXPECT_EQ(orderRecords.size(), 1u);
}

// ---- theme, language and time zones

TEST_F(ChartPageMessagesTest, APinnedZoneIsOnlyRecorded)
{
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    page->clear();
    LocalSettings::instance().setChartTimezoneId(QStringLiteral("Asia/Tokyo"));
    // With a zone pinned by the user the page gets no call, yet the offset is still recorded in
    // the page model and in its pane.
    QCoro::waitFor(charts->updateChartTimeZone(-200));
    EXPECT_TRUE(page->scripts.empty());
    EXPECT_EQ(charts->chartConfig.timezone, -200);
    EXPECT_EQ(charts->pane(0)->chartConfig.timezone, -200);

    // An empty id removes the pin, so from here on the offset itself decides whether the page is
    // told.
    LocalSettings::instance().setChartTimezoneId(QString());
    QCoro::waitFor(charts->updateChartTimeZone(-100));  // no zone of that offset: recorded only
    EXPECT_TRUE(page->scripts.empty());
    EXPECT_EQ(charts->chartConfig.timezone, -100);
    // The step before recorded -100, so -200 is a change again. Unlike -100 it matches a zone in
    // the list, and the page is sent that zone's id rather than the number.
    QCoro::waitFor(charts->updateChartTimeZone(-200));
    ASSERT_EQ(page->callsOf(QStringLiteral("changeLocalTimeZone")).size(), 1u);
    EXPECT_EQ(page->callsOf(QStringLiteral("changeLocalTimeZone"))[0].argument, QStringLiteral("America/Los_Angeles"));
}

TEST_F(ChartPageMessagesTest, TheUiUpdateSendsTheThemeFirstAndTheLanguageAfterThePageReportsTheTheme)
{
    LocalSettings::instance().setLanguageUsed(MultiLanguage::zhCN);
    // The recorded theme is set to the opposite of the application's, so a theme change is due
    // whichever mode the settings hold.
    charts->chartConfig.theme = LocalSettings::instance().isDarkMode() ? QStringLiteral("light") : QStringLiteral("dark");
    charts->chartConfig.language = MultiLanguage::enUS;
    const ChartConfig app = ChartConfig::from();
    // The remaining fields are made equal to the application's values, leaving theme and language
    // as the differences to be sent.
    charts->chartConfig.timezone = app.timezone;
    charts->chartConfig.splitTimezone = app.splitTimezone;
    charts->chartConfig.priceMode = app.priceMode;

    QCoro::waitFor(charts->updateChartUI());
    // changeLang is missing although the language differs as well: it waits until the page reports
    // that the theme has been applied.
    EXPECT_EQ(page->names(), (QStringList{QStringLiteral("applyThemeTokens"), QStringLiteral("setPriceColorMode")}));
    EXPECT_EQ(charts->chartConfig.theme, app.theme);
    page->clear();

    send(QStringLiteral(R"({"key":"CHART_THEME_CHANGED","value":{"lang":"en"}})"));
    ASSERT_EQ(page->names(), QStringList{QStringLiteral("changeLang")});
    EXPECT_EQ(page->calls()[0].argument, QStringLiteral("zh"));
    page->clear();
    // By now theme and language are both recorded as sent, so a second update finds no difference
    // and makes no call.
    QCoro::waitFor(charts->updateChartUI());
    EXPECT_TRUE(page->scripts.empty());
}

TEST_F(ChartPageMessagesTest, ThePagesLanguageReportIsAnsweredWithTheApplicationsLanguage)
{
    struct Case {
        MultiLanguage app;
        MultiLanguage recorded;
        const char *reported;
        QStringList sent;
    };
    // A language is sent when it differs from both the page's report and the recorded one. Row one
    // sends nothing because the page already reports zh_TW, row three because zhCN is already
    // recorded although the page reports zh_TW.
    const Case cases[] = {
        {MultiLanguage::zhHK, MultiLanguage::enUS, "zh_TW", {}},
        {MultiLanguage::zhCN, MultiLanguage::enUS, "zh_TW", {QStringLiteral("zh")}},
        {MultiLanguage::zhCN, MultiLanguage::zhCN, "zh_TW", {}},
        {MultiLanguage::zhHK, MultiLanguage::enUS, "en", {QStringLiteral("zh_TW")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported);
        LocalSettings::instance().setLanguageUsed(c.app);
        charts->chartConfig.language = c.recorded;
        // Removes the calls of the row before, so the comparison covers the answer to this report
        // alone.
        page->clear();
        send(QStringLiteral(R"({"key":"CHART_THEME_CHANGED","value":{"lang":"%1"}})").arg(QLatin1String(c.reported)));
        QStringList sent;
        for (const auto &call : page->callsOf(QStringLiteral("changeLang")))
            sent << call.argument;
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(ChartPageMessagesTest, AUsersZoneChoiceIsStoredOnlyWhenTheListKnowsIt)
{
    send(QStringLiteral(R"({"key":"CHART_TIMEZONE_CHANGED","value":{"from":"user","timezoneId":"Etc/UTC","lang":"en"}})"));
    EXPECT_EQ(LocalSettings::instance().chartTimezoneId(), QStringLiteral("Etc/UTC"));
    testsupport::LogCapture log;
    // Asia/Kabul is a real zone name but is not in the application's list. The choice is refused
    // with a log line, and the earlier Etc/UTC stays stored.
    send(QStringLiteral(R"({"key":"CHART_TIMEZONE_CHANGED","value":{"from":"user","timezoneId":"Asia/Kabul"}})"));
    EXPECT_EQ(LocalSettings::instance().chartTimezoneId(), QStringLiteral("Etc/UTC"));
    EXPECT_TRUE(log.loggedText().contains(QStringLiteral(
        R"(=====CHART_TIMEZONE_CHANGED chart-all from=user ignored: timezoneId "Asia/Kabul" is not a known trTimezone id.)")));
}

TEST_F(ChartPageMessagesTest, WhileThePageIsNotReadyNothingIsSentOrRecorded)
{
    charts->setChartReady(false);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !charts->chartReady(); }));
    page->clear();
    // A copy taken before the updates, so the checks below compare with the old values and not
    // with the live configuration.
    const ChartConfig before = charts->chartConfig;
    LocalSettings::instance().setLanguageUsed(MultiLanguage::jaJP);
    testsupport::LogCapture log;
    // This and the calls after it ask for values meant to differ from the recorded ones. Otherwise
    // the lack of a call could simply mean that there was nothing to change.
    charts->updateChartTheme(before.theme == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark"),
                             QStringLiteral("test"));
    charts->updateChartLanguage(MultiLanguage::jaJP, QStringLiteral("test"));
    QCoro::waitFor(charts->updateChartTimeZone(before.timezone + 60));
    charts->updateSplitTimezone(before.splitTimezone + 1);
    charts->updateChartPriceMode(mds::OHLCPriceMode::ab);
    EXPECT_TRUE(page->scripts.empty());
    // The old values must stay: if a new one were recorded without being sent, a later update
    // would see no difference and the page would never get it.
    EXPECT_EQ(charts->chartConfig.theme, before.theme);
    EXPECT_EQ(charts->chartConfig.language.value(), before.language.value());
    EXPECT_EQ(charts->chartConfig.timezone, before.timezone);
    EXPECT_EQ(charts->chartConfig.splitTimezone, before.splitTimezone);
    EXPECT_EQ(charts->chartConfig.priceMode, before.priceMode);
    const QString logged = log.loggedText();
    for (const char *line : {"=====changeTheme to ", "=====changeLang to ja failed, ", "failed, ",
                             "=====changeSplitTimezone to ", "=====updateChartPriceMode to ab failed, "})
        EXPECT_TRUE(logged.contains(QLatin1String(line))) << line;
}

TEST_F(ChartPageMessagesTest, SplitTimeZoneAndPriceModeAreSentAndRecorded)
{
    charts->addNewSymbol(0, A, QStringLiteral("test"), false);
    // Opening a pane may itself call the page, so the record is emptied before the two updates
    // under test.
    page->clear();
    charts->updateSplitTimezone(-300);
    charts->updateChartPriceMode(mds::OHLCPriceMode::ab);
    EXPECT_EQ(page->names(), (QStringList{QStringLiteral("changeSplitTimezone"), QStringLiteral("setPriceMode")}));
    // The offset reaches the page as text, minus sign included, while the configuration keeps it
    // as a number.
    EXPECT_EQ(page->calls()[0].argument, QStringLiteral("-300"));
    EXPECT_EQ(page->calls()[1].argument, QStringLiteral("ab"));
    // Both values must also arrive in the open pane, which holds its own copy of the
    // configuration.
    EXPECT_EQ(charts->pane(0)->chartConfig.splitTimezone, -300);
    EXPECT_EQ(charts->pane(0)->chartConfig.priceMode, mds::OHLCPriceMode::ab);
}

} // namespace
