// The chart page wrapper with the page model, the real page server and the built page in the
// browser engine, timers on the test clock: the page address and what the page reads back from
// it, the service events, the page following the server to a new port (also after a port the
// engine refuses), the history watchdog, foreground and background, and theme changes.
#include "business/chart/widgets/chart_widget_wrapper.h"

#include "app/app_context.h"
#include "bridge/business_events.h"
#include "business/chart/multi_chart_data_model.h"
#include "business/chart/server/local_web_server.h"
#include "business/chart/widgets/chart_page_address.h"
#include "business/wrapper/web_view_windows_wrapper.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/app_utils.h"
#include "foundation/storage/sp_utils.h"
#include "platform/app_activity.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/offline_session.h"
#include "support/recording_page.h"
#include "support/spin.h"
#include "themes/skin_service.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

using Parameters = std::vector<std::pair<QString, QString>>;

// Gives an empty string when the file cannot be opened, is not valid JSON or has no version. The
// address test asserts that it is not empty first, because two empty strings would otherwise
// compare as equal.
QString versionFromPageSources()
{
    QFile file(QStringLiteral(RAVLEN_SOURCE_DIR "/web/chart/version.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("version")).toString();
}

// Keeps the order and the duplicates, so comparing the result with an expected list checks the
// order too, and counting a name in it shows whether a parameter was added twice.
QStringList namesOf(const Parameters &parameters)
{
    QStringList names;
    for (const auto &[name, value] : parameters)
        names << name;
    return names;
}

// Returns the first match. The marker for a missing name keeps it apart from a parameter that was
// sent with an empty value: a storage address over http must give an empty string here, not the
// marker.
QString valueOf(const Parameters &parameters, const QString &name)
{
    for (const auto &[n, value] : parameters)
        if (n == name)
            return value;
    return QStringLiteral("<absent>");
}

// A loopback address where nothing listens: the page never loads, and its failure is not one of
// an unsafe port.
QString unreachableAddress()
{
    // Port 0 lets the system choose a free port. The number has to be read before close, since a
    // closed server reports port 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:") + QString::number(port);
}

// The foreground watch as the wrapper registers with it; the test plays the moves.
class RecordedActivity final : public AppActivity
{
public:
    void listen(const QString &id, std::function<void(int)> onActive, std::function<void()> onBackground) override
    {
        // An empty callback leaves no entry, so finding an id in one of the maps means that a real
        // function was given for it. The wrapper uses two ids, its hash for coming to the
        // foreground and the hash with a prefix for going to the background.
        if (onActive)
            active[id] = std::move(onActive);
        if (onBackground)
            background[id] = std::move(onBackground);
    }
    void stopListening(const QString &id) override
    {
        // One id may be in either map or in both, so both are cleared. Erasing an id that is not
        // there does nothing.
        active.erase(id);
        background.erase(id);
    }
    void forgetAll() override
    {
        active.clear();
        background.clear();
    }
    std::map<QString, std::function<void(int)>> active;
    std::map<QString, std::function<void()>> background;
};

// A page whose scripts all throw.
class ThrowingPage final : public WrapperController
{
public:
    QCoro::Task<JavaScriptRunResult> runJavaScript(QString script) override
    {
        // The script is kept before the failure is returned, so a test can tell a script that ran
        // and failed from one that was never sent.
        scripts.push_back(script);
        JavaScriptRunResult result;
        result.ok = false;
        result.error = QStringLiteral("TypeError: drawings store is gone");
        co_return result;
    }
    std::vector<QString> scripts;
};

// Session, settings, server address and region are process-wide, so a test may overwrite them only
// because TearDown puts them back or clears them. A test that needs a page which never loads must
// change the server address before makeWrapper.
class ChartWidgetWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock goes in first, so what is built below runs on test time. The same object is
        // also handed to the model and the wrapper, which puts their timers under clock.advance.
        clock.install();
        testsupport::signInOffline();
        UserInfo &user = Session::instance().userInfo();
        user.defaultAccount = QStringLiteral("trader7");
        // The preferences live in a temporary directory that goes away with the fixture. The
        // reload comes after init, so the settings are read with this store in place and not with
        // what an earlier test left in memory.
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        LocalSettings::instance().reload();
        // Tests overwrite these two globals, so their values are taken before any test body runs
        // and written back in TearDown.
        savedStorage = QBUrl::chartStorageApi;
        savedRegion = AppConfigs::instance().clientRegion;
        const std::optional<QString> started =
            testsupport::awaitTask(LocalWebServerManager::_instance().start(), 20000);
        ASSERT_TRUE(started.has_value());
        serverAddress = *started;
        // The page address is built from this base. It is also how a test learns of a server move,
        // by comparing the port in it with the port of the loaded page.
        AppUtils::instance().chartServerBaseUrl = serverAddress;
        model = std::make_unique<MultiChartDataModel>(std::nullopt, clock);
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->show();
        // Records the events in the order they are fired. firedCount reads this list, for example
        // to prove that a server restart was asked for once and not twice.
        _events = mds::businessEventBus().subscribe<WSMsgType>(nullptr,
                                                               [this](const WSMsgType &e) { fired.push_back(e); });
    }
    void TearDown() override
    {
        // The wrapper goes first because it refers to the model and the clock. The pointer is null
        // if a test has already deleted the wrapper, and deleting null does nothing. Events still
        // queued are then run while the model exists, and only after that is the model cleared and
        // destroyed.
        delete wrapper.data();
        window.reset();
        drainEvents();
        model->clear();
        model.reset();
        LocalWebServerManager::_instance().stopServer(true);
        AppUtils::instance().chartServerBaseUrl.clear();
        QBUrl::chartStorageApi = savedStorage;
        AppConfigs::instance().clientRegion = savedRegion;
        LocalSettings::instance().setChartTimezoneId(QString());
        testsupport::signOutOffline();
        // The installed clock is a member of the fixture and dies with it, so the global pointer
        // to it has to be dropped before then.
        mds::Clock::setInstance(nullptr);
    }

    // The window is the parent and owns the wrapper; the fixture keeps only a guarded pointer.
    // Call this after the globals and the model are set up as the test needs them, since the
    // wrapper works from them. Pass a skin service to drive theme changes from a test's own
    // instance.
    ChartWidgetWrapper *makeWrapper(SkinService *skins = nullptr)
    {
        wrapper = new ChartWidgetWrapper(*model, nullptr, window.get(), clock, skins);
        window->layout()->addWidget(wrapper);
        wrapper->show();
        return wrapper;
    }
    bool pageReady(int limitMs = 30000)
    {
        // Both flags are needed. They stay true from an earlier load until something resets them,
        // so a test that expects a reload must first see chartReady drop, or this returns at once
        // for the old page.
        return spinUntil([&] { return model->chartReady() && model->wrapperLoaded(); }, limitMs);
    }
    QVariant evaluate(const QString &script)
    {
        // The engine answers through a callback, so events are spun until it comes. The optional
        // keeps "no answer yet" apart from an answer of undefined, which arrives as an invalid
        // variant. After ten seconds without an answer the caller gets an invalid variant as well.
        std::optional<QVariant> value;
        wrapper->host()->webView()->page()->runJavaScript(script, [&](const QVariant &v) { value = v; });
        spinUntil([&] { return value.has_value(); }, 10000);
        return value.value_or(QVariant());
    }
    // What the loaded page's URLSearchParams reads from its address, in order.
    Parameters pageParameters()
    {
        // An array of pairs keeps the order and any repeated name, both of which an object keyed
        // by name would lose. It travels as JSON text, so the result is one plain string.
        // URLSearchParams has already undone the escaping, so these are the values as page scripts
        // see them.
        const QString text =
            evaluate(QStringLiteral("JSON.stringify(Array.from(new URLSearchParams(location.search)))")).toString();
        Parameters out;
        for (const QJsonValue &pair : QJsonDocument::fromJson(text.toUtf8()).array())
            out.emplace_back(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
        return out;
    }
    int pagePort() { return wrapper->host()->webView()->page()->url().port(); }
    std::size_t firedCount(WSMsgType type) const { return std::count(fired.begin(), fired.end(), type); }

    mds::ManualClock clock;
    QTemporaryDir prefs;
    QString serverAddress;
    QString savedStorage;
    ClientRegion savedRegion = ClientRegion::na;
    std::unique_ptr<MultiChartDataModel> model;
    std::unique_ptr<QWidget> window;
    // Guarded, because the window's destructor or the test itself may delete the wrapper; the
    // pointer then turns null instead of dangling.
    QPointer<ChartWidgetWrapper> wrapper;
    mds::EventBus::Subscription _events;
    std::vector<WSMsgType> fired;
};

TEST_F(ChartWidgetWrapperTest, TheAddressCarriesEveryParameterInThePagesOrder)
{
    const QString version = versionFromPageSources();
    ASSERT_FALSE(version.isEmpty());
    // The expected order is put together from three groups common to the cases. The optional names
    // go between them: those of a small chart before the layout group, the zone, colour and market
    // watch names after it.
    const QStringList head = {QStringLiteral("lang"), QStringLiteral("timezone"), QStringLiteral("split_timezone"),
                              QStringLiteral("price_mode"), QStringLiteral("btn_mode")};
    const QStringList layout = {QStringLiteral("interval"), QStringLiteral("date_range"), QStringLiteral("chart_type"),
                                QStringLiteral("multi_chart_type"), QStringLiteral("chart_index"),
                                QStringLiteral("left_toolbar")};
    const QStringList tail = {QStringLiteral("charts_storage_url"), QStringLiteral("client_id"),
                              QStringLiteral("user_id"),
                              QStringLiteral("persistence_user_id"), QStringLiteral("v"), QStringLiteral("debugTrace"),
                              QStringLiteral("chart_theme")};
    struct Case {
        const char *name;
        bool bigChart;
        ClientRegion region;
        QString chosenZone;
        QString marketWatch;
        QStringList names;
        QString timezoneId;
    };
    // The cases cover the choice of zone. With region na and no chosen zone the parameter is left
    // out, region tw alone gives Asia/Taipei, and a chosen Europe/London wins over region tw. An
    // empty market watch leaves its parameter out too.
    const Case cases[] = {
        {"bigChart", true, ClientRegion::na, QString(), QString(),
         head + layout + QStringList{"price_color_mode", "hide_symbol_settings_tab", "support_bar_update"} + tail,
         QStringLiteral("<absent>")},
        {"smallChartInTw", false, ClientRegion::tw, QString(), QStringLiteral("collapsed"),
         head + QStringList{"disabled_features", "hideTool"} + layout
             + QStringList{"timezone_id", "price_color_mode", "hide_symbol_settings_tab", "support_bar_update",
                           "market_watch"}
             + tail,
         QStringLiteral("Asia/Taipei")},
        {"userZoneWins", true, ClientRegion::tw, QStringLiteral("Europe/London"), QStringLiteral("expanded"),
         head + layout
             + QStringList{"timezone_id", "price_color_mode", "hide_symbol_settings_tab", "support_bar_update",
                           "market_watch"}
             + tail,
         QStringLiteral("Europe/London")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves the three cases, so each field that a case depends on is set again on
        // each turn and nothing carries over from the case before.
        model->setBigChart(c.bigChart);
        model->chartConfig.marketWatch = c.marketWatch;
        AppConfigs::instance().clientRegion = c.region;
        LocalSettings::instance().setChartTimezoneId(c.chosenZone);
        const Parameters p = ChartPageAddress::of(*model).parameters();
        EXPECT_EQ(namesOf(p), c.names);
        EXPECT_EQ(valueOf(p, QStringLiteral("btn_mode")),
                  c.bigChart ? QStringLiteral("bottom") : QStringLiteral("top"));
        EXPECT_EQ(valueOf(p, QStringLiteral("timezone_id")), c.timezoneId);
        EXPECT_EQ(valueOf(p, QStringLiteral("market_watch")),
                  c.marketWatch.isEmpty() ? QStringLiteral("<absent>") : c.marketWatch);
        if (!c.bigChart) {
            EXPECT_EQ(valueOf(p, QStringLiteral("disabled_features")), QStringLiteral("legend_widget"));
            EXPECT_EQ(valueOf(p, QStringLiteral("hideTool")), QStringLiteral("1"));
        }
        EXPECT_EQ(valueOf(p, QStringLiteral("v")), version);
        EXPECT_EQ(valueOf(p, QStringLiteral("hide_symbol_settings_tab")), QStringLiteral("1"));
        EXPECT_EQ(valueOf(p, QStringLiteral("multi_chart_type")), QStringLiteral("3"));
        EXPECT_EQ(valueOf(p, QStringLiteral("user_id")), QStringLiteral("trader7"));
        EXPECT_EQ(valueOf(p, QStringLiteral("client_id")), Session::instance().userInfo().hostUrl);
        EXPECT_EQ(valueOf(p, QStringLiteral("persistence_user_id")), Session::instance().userInfo().distinguish());
        // The expected payload is taken for the current dark or light setting, so the check holds
        // in either mode. It compares the whole dumped text, which also fixes the order of the
        // keys.
        EXPECT_EQ(valueOf(p, QStringLiteral("chart_theme")),
                  QString::fromStdString(SkinService::instance()
                                             .chartThemePayload(LocalSettings::instance().isDarkMode()
                                                                    ? QStringLiteral("dark")
                                                                    : QStringLiteral("light"))
                                             .dump()));
    }
}

TEST_F(ChartWidgetWrapperTest, OnlyAnHttpsStorageAddressReachesThePage)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("https://charts.example/settings"), QStringLiteral("https://charts.example/settings")},
        {QStringLiteral("http://charts.example/settings"), QString()},
        {QStringLiteral("javascript:alert(1)"), QString()},
        {QStringLiteral("https://"), QString()},
        {QString(), QString()},
    };
    for (const auto &[configured, sent] : cases) {
        SCOPED_TRACE(configured.toStdString());
        EXPECT_EQ(ChartPageAddress::storageAddressOf(configured), sent);
    }
}

TEST_F(ChartWidgetWrapperTest, ThePageReadsEveryValueBackEqualAndTheLogHidesTheUser)
{
    // Values that would add or override parameters if they went unescaped.
    QBUrl::chartStorageApi = QStringLiteral("https://store.example/a b?x=1&v=evil#frag+more");
    // Left unescaped, the "&v=evil" in this value would reach the page as a second v. In the user
    // name below, a raw plus would be read as a space and a raw hash would cut off the rest of the
    // query.
    Session::instance().userInfo().hostUrl = QStringLiteral("demo.example:8443&v=evil");
    Session::instance().userInfo().defaultAccount = QStringLiteral("a+b &c#d=e");
    testsupport::LogCapture log;
    makeWrapper();
    ASSERT_TRUE(pageReady()) << "no ready message";

    // Nothing that feeds the address changes between the load and this call, so building it again
    // gives what the page was sent. The comparison covers names, values and order together.
    const Parameters sent = ChartPageAddress::of(*model).parameters();
    const Parameters read = pageParameters();
    EXPECT_EQ(read, sent);
    EXPECT_EQ(namesOf(read).count(QStringLiteral("v")), 1);
    EXPECT_EQ(valueOf(read, QStringLiteral("v")), versionFromPageSources());
    EXPECT_EQ(valueOf(read, QStringLiteral("user_id")), QStringLiteral("a+b &c#d=e"));
    EXPECT_EQ(valueOf(read, QStringLiteral("client_id")), QStringLiteral("demo.example:8443&v=evil"));
    EXPECT_EQ(valueOf(read, QStringLiteral("charts_storage_url")),
              QStringLiteral("https://store.example/a b?x=1&v=evil#frag+more"));

    const QString logged = log.loggedText();
    const qsizetype at = logged.indexOf(QStringLiteral("=====initChartUrl===== url="));
    ASSERT_GE(at, 0);
    // Cuts out the one log line that starts at the marker, so that the masked ids are looked for
    // in the logged address and not somewhere else in the log.
    const QString line = logged.mid(at, logged.indexOf(QLatin1Char('\n'), at) - at);
    EXPECT_TRUE(line.contains(QStringLiteral("&client_id=***&user_id=***&persistence_user_id=***&v=")))
        << line.toStdString();
    EXPECT_FALSE(logged.contains(Session::instance().userInfo().distinguish()));
    // "a%2Bb" is how the user name "a+b &c#d=e" starts once it is escaped. Searching for the raw
    // name alone would miss a leak inside an escaped address.
    EXPECT_FALSE(logged.contains(QStringLiteral("a%2Bb")));
}

TEST_F(ChartWidgetWrapperTest, TheStorageAddressOverHttpGoesEmpty)
{
    QBUrl::chartStorageApi = QStringLiteral("http://store.example/settings?user=1");
    EXPECT_EQ(valueOf(ChartPageAddress::of(*model).parameters(), QStringLiteral("charts_storage_url")), QString());
}

TEST_F(ChartWidgetWrapperTest, ThePageFollowsTheServerToANewPortEvenWhenOnlyThePortChanged)
{
    makeWrapper();
    ASSERT_TRUE(pageReady());
    WebViewWindowsWrapper *host = wrapper->host();
    const int oldPort = pagePort();

    LocalWebServerManager::_instance().stopServer(false, true);
    const std::optional<bool> restarted =
        testsupport::awaitTask(LocalWebServerManager::_instance().checkWebServer(QStringLiteral("test")), 20000);
    ASSERT_EQ(restarted, std::optional<bool>(true));
    const int newPort = QUrl(AppUtils::instance().chartServerBaseUrl).port();
    ASSERT_NE(newPort, oldPort);
    // The ready flag has to fall before it is waited for again. Without this step pageReady would
    // pass on the flags of the old page, and the port check below could run before the reload.
    ASSERT_TRUE(spinUntil([&] { return !model->chartReady(); }));
    ASSERT_TRUE(pageReady());
    EXPECT_EQ(wrapper->host(), host) << "a reload, not a new web view";
    EXPECT_EQ(pagePort(), newPort);
    EXPECT_TRUE(wrapper->initialUrl().startsWith(AppUtils::instance().chartServerBaseUrl + QLatin1Char('?')));
}

TEST_F(ChartWidgetWrapperTest, AQuoteToChartLagOverAMinuteRebuildsThePage)
{
    model->addNewSymbol(0, QStringLiteral("EUR/USD"), QStringLiteral("test"), false);
    makeWrapper();
    ASSERT_TRUE(pageReady());
    ChartDetector &detector = model->pane(0)->detector;
    struct Case {
        qint64 lagSeconds;
        bool rebuilt;
    };
    // The lag is the time of the last bar push minus the time the chart data was loaded. At 60000
    // ms the page stays and at 61000 ms it is rebuilt, so exactly one minute is still within the
    // limit.
    for (const Case c : {Case{60, false}, Case{61, true}}) {
        SCOPED_TRACE(c.lagSeconds);
        ASSERT_TRUE(pageReady());
        WebViewWindowsWrapper *host = wrapper->host();
        const QString key = model->viewKey;
        detector.chartDataLoadedAt = clock.nowMs();
        detector.lastBarPushAt = clock.nowMs() + c.lagSeconds * 1000;
        mds::businessEventBus().fire(WSMsgType::checkChart);
        drainEvents();
        // A rebuild shows in two ways that must agree: the model gets a new view key, and the
        // wrapper replaces its web view with one that carries this key. A plain reload, as after a
        // port change, keeps the web view.
        EXPECT_EQ(model->viewKey != key, c.rebuilt);
        EXPECT_EQ(wrapper->host() != host, c.rebuilt);
        if (c.rebuilt) {
            EXPECT_FALSE(detector.lastBarPushAt.has_value()) << "the panes' watch starts over";
            EXPECT_EQ(wrapper->host()->key(), model->viewKey);
            EXPECT_TRUE(pageReady()) << "the new web view's page reports ready";
        }
    }
}

TEST_F(ChartWidgetWrapperTest, ServiceEventsReachThePanesOnlyWhileTheSessionUpdates)
{
    // With no page loading, no message from a page can set the marks or open the big chart, so
    // what is seen below comes from the fired events alone.
    AppUtils::instance().chartServerBaseUrl = unreachableAddress();
    model->setChartType(MultiChartType::dualVertical);
    model->addNewSymbol(0, QStringLiteral("EUR/USD"), QStringLiteral("test"), false);
    model->addNewSymbol(1, QStringLiteral("USD/JPY"), QStringLiteral("test"), false);
    std::vector<bool> bigChart;
    model->openBigChart = [&](bool open) { bigChart.push_back(open); };
    makeWrapper();
    drainEvents();

    // Reads the reconnect mark of both panes and of the page model itself; one reconnect event has
    // to set the three of them.
    const auto marks = [&] {
        return std::vector<bool>{model->pane(0)->detector.reconnectWs, model->pane(1)->detector.reconnectWs,
                                 model->detector.reconnectWs};
    };
    // Signed out: nothing.
    testsupport::signOutOffline();
    // The key is taken while signed out and compared twice: it must survive the ignored rebuild
    // event, and change once the same event is fired after signing in again.
    const QString key = model->viewKey;
    for (WSMsgType e : {WSMsgType::reconnectWs, WSMsgType::exitFullScreen, WSMsgType::rebuildChart})
        mds::businessEventBus().fire(e);
    drainEvents();
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(bigChart.empty());
    EXPECT_EQ(model->viewKey, key);

    testsupport::signInOffline();
    mds::businessEventBus().fire(WSMsgType::reconnectWs);
    mds::businessEventBus().fire(WSMsgType::exitFullScreen);
    drainEvents();
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(bigChart, std::vector<bool>{false}) << "handled as the page's EXIT_FULL_CHART";

    mds::businessEventBus().fire(WSMsgType::rebuildChart);
    drainEvents();
    EXPECT_NE(model->viewKey, key);
    EXPECT_EQ(wrapper->host()->key(), model->viewKey);
}

TEST_F(ChartWidgetWrapperTest, AnUnsafePortMovesTheServerAndThePageReportsReadyOnTheNewPort)
{
    // A remembered port that browsers refuse; the server itself runs elsewhere.
    AppUtils::instance().chartServerBaseUrl = QStringLiteral("http://127.0.0.1:6000");
    makeWrapper();
    ASSERT_TRUE(spinUntil([&] { return wrapper->retryPending(); }, 30000)) << "no unsafe-port failure";
    EXPECT_FALSE(LocalWebServerManager::_instance().server()->boundPort().has_value()) << "the server is stopped";
    EXPECT_EQ(LocalWebServerManager::_instance().server()->port(), 0) << "with its port reset";
    EXPECT_TRUE(wrapper->forceReloadPending());

    // A second failure while the retry waits changes nothing but the flag.
    wrapper->loadContentFail(9, QStringLiteral("connectionAborted (net::ERR_UNSAFE_PORT)"));
    // The retry waits 500 ms. At 499 ms no restart has been asked for, and the one millisecond
    // that follows brings it.
    clock.advance(499);
    drainEvents();
    EXPECT_EQ(firedCount(WSMsgType::resetWebServer), 0u);
    clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return firedCount(WSMsgType::resetWebServer) == 1; }, 20000));
    ASSERT_TRUE(pageReady()) << "no CHART_READY on the new port";
    EXPECT_NE(pagePort(), 6000);
    EXPECT_EQ(pagePort(), QUrl(AppUtils::instance().chartServerBaseUrl).port());
    EXPECT_FALSE(wrapper->forceReloadPending());
    // Ten times the retry delay passes here. Had the second failure started a timer of its own, or
    // had the first one repeated, the count would now be above one.
    clock.advance(5000);
    drainEvents();
    EXPECT_EQ(firedCount(WSMsgType::resetWebServer), 1u) << "one restart";
}

TEST_F(ChartWidgetWrapperTest, OtherLoadFailuresChangeNothing)
{
    AppUtils::instance().chartServerBaseUrl = unreachableAddress();
    makeWrapper();
    // The bound port is read before the failure and compared after it, which shows that a refused
    // connection, unlike an unsafe port, neither stops nor moves the server.
    const std::optional<int> port = LocalWebServerManager::_instance().server()->boundPort();
    wrapper->loadContentFail(12, QStringLiteral("cannotConnect (net::ERR_CONNECTION_REFUSED)"));
    EXPECT_FALSE(wrapper->retryPending());
    EXPECT_FALSE(wrapper->forceReloadPending());
    EXPECT_EQ(LocalWebServerManager::_instance().server()->boundPort(), port);
}

TEST_F(ChartWidgetWrapperTest, TheWatchdogAsksAgainAt20sThenEvery12sAndGivesUpAfter50Retries)
{
    AppUtils::instance().chartServerBaseUrl = unreachableAddress();
    model->addNewSymbol(0, QStringLiteral("EUR/USD"), QStringLiteral("test"), false);
    testsupport::LogCapture log;
    makeWrapper();
    drainEvents();
    ASSERT_TRUE(wrapper->watchdogActive()) << "started after the first frame";
    EXPECT_EQ(wrapper->watchdogIntervalMs(), 20000);
    clock.advance(19999);
    EXPECT_EQ(wrapper->watchdogRetries(), 0);
    clock.advance(1);
    EXPECT_EQ(wrapper->watchdogRetries(), 1);
    EXPECT_EQ(wrapper->watchdogIntervalMs(), 12000);
    // The first retry came at 20 s. Another 49 steps of 12 s bring the count to 50 at 608 s, with
    // the watchdog still running. The next tick, at 620 s, is the one that gives up.
    for (int i = 0; i < 49; ++i)
        clock.advance(12000);
    EXPECT_EQ(wrapper->watchdogRetries(), 50);
    EXPECT_TRUE(wrapper->watchdogActive());
    clock.advance(12000);
    EXPECT_FALSE(wrapper->watchdogActive());
    const QString logged = log.loggedText();
    // The 51 lines match the 51 ticks so far: one at 20 s, 49 in the loop and the last one, which
    // gives up. The ten further intervals below must add none.
    EXPECT_EQ(logged.count(QStringLiteral("queryChartCommandTerminator chart-0 EUR/USD")), 51);
    EXPECT_TRUE(logged.contains(QStringLiteral("WARNING!!! queryChartCommandTerminator ") + wrapper->hash()
                                + QStringLiteral(": gave up after 50 retries; no obtainable chart history (await quote "
                                                 "tick / sym switch / rebuild to retry).")));
    clock.advance(120000);
    EXPECT_EQ(log.loggedText().count(QStringLiteral("queryChartCommandTerminator chart-0 EUR/USD")), 51);

    // crownQuery starts it over; a pane that got its history is in order and not asked again.
    mds::businessEventBus().fire(WSMsgType::crownQuery);
    drainEvents();
    EXPECT_TRUE(wrapper->watchdogActive());
    EXPECT_EQ(wrapper->watchdogIntervalMs(), 20000);
    EXPECT_EQ(wrapper->watchdogRetries(), 0);
    ChartDataModel *pane = model->pane(0);
    // The pane is given both signs of a loaded history, the note that bars were handed over and a
    // bar in its data. The next tick, 20 s after the restart, then ends the watch without counting
    // a retry.
    pane->detector.noteBarsHandedOver();
    pane->chartData.bars.emplace_back();
    clock.advance(20000);
    EXPECT_FALSE(wrapper->watchdogActive());
    EXPECT_EQ(wrapper->watchdogRetries(), 0);
    EXPECT_EQ(log.loggedText().count(QStringLiteral("queryChartCommandTerminator chart-0 EUR/USD")), 51);
}

TEST_F(ChartWidgetWrapperTest, AnEmptyPageIsNeverInOrder)
{
    AppUtils::instance().chartServerBaseUrl = unreachableAddress();
    makeWrapper();
    // No symbol was added, so no pane is waiting for history. The answer must still be false; a
    // check that only looks for unfinished panes would find none and say true.
    EXPECT_FALSE(wrapper->crownQueryChartCommand(QStringLiteral("test")));
}

TEST_F(ChartWidgetWrapperTest, ForegroundAfterAWholeMinuteResumesOrRebuildsAndBackgroundFlushesDrawings)
{
    RecordedActivity activity;
    // The replacement has to be in place before the wrapper is built, because the wrapper
    // registers its listeners on construction. It ends with the returned object, which is declared
    // after the activity and so goes before it.
    auto replaced = AppContext::replaceForTest<AppActivity>(activity);
    makeWrapper();
    const QString id = wrapper->hash();
    ASSERT_TRUE(activity.active.count(id));
    ASSERT_TRUE(activity.background.count(QStringLiteral("chart_drawings_") + id));
    ASSERT_TRUE(pageReady());

    QWebEnginePage *page = wrapper->host()->webView()->page();
    // The page is frozen by hand so that a resume can be seen. The argument of the callback counts
    // whole minutes: 0 leaves the page frozen, 1 makes it active again under the same view key.
    model->controller->suspend();
    ASSERT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
    const QString key = model->viewKey;
    activity.active[id](0);
    EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Frozen) << "under a minute: nothing";
    activity.active[id](1);
    EXPECT_EQ(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    EXPECT_EQ(model->viewKey, key);
    // With this flag set, a return after three minutes takes the other path: the page is rebuilt
    // under a new key instead of being resumed.
    model->rebuildPending = true;
    activity.active[id](3);
    EXPECT_NE(model->viewKey, key) << "a lost chart rebuilds the page";
    EXPECT_EQ(wrapper->host()->key(), model->viewKey);

    // Background: the drawings are flushed on a ready page; a failure is only logged.
    auto recording = std::make_shared<testsupport::RecordingPage>();
    // The recording page takes the place of the real one and reports nothing by itself, so the two
    // ready flags are set by hand. Scripts sent on becoming ready are drained and cleared, which
    // leaves only the flush to be compared.
    model->chartController(recording);
    model->setWrapperLoaded(true);
    model->setChartReady(true);
    drainEvents();
    recording->clear();
    activity.background[QStringLiteral("chart_drawings_") + id]();
    EXPECT_EQ(recording->scripts, std::vector<QString>{QStringLiteral(
                                      "if (typeof window.flushDrawings === 'function') { window.flushDrawings(); }")});
    model->setChartReady(false);
    recording->clear();
    activity.background[QStringLiteral("chart_drawings_") + id]();
    EXPECT_TRUE(recording->scripts.empty()) << "not on a page that is not ready";

    auto throwing = std::make_shared<ThrowingPage>();
    model->chartController(throwing);
    model->setChartReady(true);
    drainEvents();
    testsupport::LogCapture log;
    activity.background[QStringLiteral("chart_drawings_") + id]();
    drainEvents();
    // Proves that a script was really sent to the failing page, so the logged error below comes
    // from running it.
    ASSERT_FALSE(throwing->scripts.empty());
    EXPECT_TRUE(log.loggedText().contains(QStringLiteral(
        "ChartWrapper force-save drawings before background failed: TypeError: drawings store is gone")));

    // Deleted here, while the recorded activity still exists, so that the wrapper's own
    // deregistration can be checked. TearDown then finds a null pointer.
    delete wrapper.data();
    EXPECT_TRUE(activity.active.empty() && activity.background.empty()) << "the listeners go with the wrapper";
    EXPECT_FALSE(model->controller);
    EXPECT_FALSE(model->chartReady());
}

TEST_F(ChartWidgetWrapperTest, ASkinPaletteOrPriceColourChangeRepaintsThePageOnce)
{
    AppUtils::instance().chartServerBaseUrl = unreachableAddress();
    SkinService skins;
    makeWrapper(&skins);
    drainEvents();
    auto recording = std::make_shared<testsupport::RecordingPage>();
    model->chartController(recording);
    model->setWrapperLoaded(true);
    model->setChartReady(true);
    drainEvents();

    struct Case {
        const char *name;
        std::function<void()> change;
        bool dark;
        int calls;
    };
    // The lambdas share this counter by reference and raise it before each use, so a palette step
    // always sets a new value and is a real change.
    int revision = skins.paletteRevision.value();
    const Case cases[] = {
        {"skin", [&] { skins.activeSkinName.set(QStringLiteral("skin-b")); }, true, 1},
        {"palette", [&] { skins.paletteRevision.set(++revision); }, false, 1},
        {"skinAndPaletteTogether",
         [&] {
             skins.activeSkinName.set(QStringLiteral("skin-c"));
             skins.paletteRevision.set(++revision);
         },
         true, 1},
        {"priceColour", [] { settingsChangedEventBus().fire(QStringLiteral("settingsPriceColorChanged")); }, false, 1},
        {"otherSetting", [] { settingsChangedEventBus().fire(QStringLiteral("settingsTimeZoneChanged")); }, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings::instance().setIsDarkMode(c.dark);
        recording->clear();
        c.change();
        drainEvents();
        EXPECT_EQ(recording->callsOf(QStringLiteral("applyThemeTokens")).size(), std::size_t(c.calls));
        if (c.calls) {
            EXPECT_EQ(model->chartConfig.theme, c.dark ? QStringLiteral("dark") : QStringLiteral("light"));
        }
    }
    // The palette changes once more, just as in the case that repainted, and only the missing
    // session differs. This shows that the session is what holds the repaint back.
    testsupport::signOutOffline();
    recording->clear();
    skins.paletteRevision.set(++revision);
    drainEvents();
    EXPECT_TRUE(recording->callsOf(QStringLiteral("applyThemeTokens")).empty()) << "not while signed out";
    LocalSettings::instance().setIsDarkMode(true);
}

} // namespace
