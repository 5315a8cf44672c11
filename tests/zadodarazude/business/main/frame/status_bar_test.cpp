/*
 * Checks the status bar from its texts up to clicks in a window. BottomStatusBarViewModel works
 * out the server time, the zone label and the city clock from the session, the client's server
 * information and the time-zone preference; BottomStatusBarWidget shows them beside the link dots
 * and the latency. Much of that state is shared by the whole process, so the fixture resets it
 * before and after a test and runs time on a manual clock. A picked city travels through
 * AccountPreferences::save, and the preference changes only when the reply is true.
 */
#include "app/app_context.h"
#include "app/session_scope.h"
#include "support/spin.h"
#include "zadodarazude/ui/ui_test_support.h"

#include "app/app_context.h"
#include "business/main/status_bar/account_preferences.h"
#include "business/main/status_bar/bottom_status_bar_view_model.h"
#include "business/main/status_bar/time_map_model.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "business/main/status_bar/widgets/time_map_widget.h"
#include "foundation/languages/message_tables.h"
#include "foundation/network/net_work_utils.h"
#include "bridge/business_manager.h"
#include "ui/overlay_host.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The back office's preference save, answered when the test says.
class HeldPreferenceSave final : public AccountPreferences
{
public:
    // Keeps the record and the callback instead of answering, so a test can look at the time
    // between request and reply. A second save replaces the first callback.
    void save(const SettingsPreEntity &record, std::function<void(bool)> done) override
    {
        sent = record;
        pendingDone = std::move(done);
    }
    void saveChartExpansion(int, bool, std::function<void()> done) override { done(); }
    SettingsPreEntity sent;
    std::function<void(bool)> pendingDone;
};

qint64 utcMs(const char *iso)
{
    // The Z at the end of the text makes Qt read it as UTC; without it the result would depend on
    // the machine's time zone.
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// Every test starts signed out (no service client, so no refresh), from no time-zone preference
// and the test clock; the shared city list loses its marks.
class StatusBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        savedUser = Session::instance().userInfo();
        SettingsDataManager::instance().timeZone.reset();
        BottomStatusBarViewModel::markSelected(QString());
        AppConfigs::instance().showServerTime = true;
        connectedStatusCode().setValue(ConnectedStatusCode::linked);
    }
    void TearDown() override
    {
        // First, because the client winds down on the event loop while the test clock is still
        // there; draining again at the end delivers what the resets themselves posted.
        signOut();
        SettingsDataManager::instance().timeZone.reset();
        AppConfigs::instance().showServerTime = true;
        connectedStatusCode().setValue(ConnectedStatusCode::linked);
        Session::instance().setTradeServerConnected(true);
        Session::instance().setQuoteServerConnected(true);
        testsupport::drainEvents();
    }

    // Signed in with a service client whose server reported its offset: the figures refresh.
    void signIn(int offsetMinutes)
    {
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = QStringLiteral("localhost:8443");
        user.account = QStringLiteral("1001");
        user.password = QStringLiteral("pw");
        user.token = QStringLiteral("tok");
        user.boToken = QStringLiteral("bo");
        // Has to come before the offset is written: there is no biz() to write to until a client
        // is set up.
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        setServerOffset(offsetMinutes);
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(Session::instance().canUpdate());
    }
    // Writes the client's record directly and fires no event, so a label already cached from the
    // old offset stays as it is.
    void setServerOffset(int offsetMinutes)
    {
        BusinessManager::instance().biz()->basicBiz()->serverInfo.offsetMinutes = offsetMinutes;
    }
    void signOut()
    {
        if (BusinessManager::instance().biz()) {
            BusinessManager::instance().clear();
            // The retired client winds down on the event loop, on this test's clock.
            mds::Microtasks::drain();
            testsupport::drainEvents();
        }
        Session::instance().userInfo() = savedUser;
    }

    // 03:10 UTC is 22:10 of the day before in New York, 11:10 at +480 minutes and 12:10 in Tokyo,
    // so a mixed-up zone or date shows in the text.
    mds::ManualClock clock{utcMs("2026-01-15T03:10:00Z")};
    UserInfo savedUser;
};

TEST_F(StatusBarTest, TimeZoneLabelForEachOffset)
{
    // The sign comes from the whole offset, not from the hours: -30 minutes is 0 hours and 30, yet
    // must read UTC-0:30. Likewise -570 is 9 hours 30 behind, and minutes are left out when they
    // are 0.
    const struct {
        int minutes;
        const char *label;
    } cases[] = {{-300, "UTC-5"}, {480, "UTC+8"}, {330, "UTC+5:30"}, {-570, "UTC-9:30"}, {0, "UTC+0"}, {-30, "UTC-0:30"}};
    for (const auto &c : cases)
        EXPECT_EQ(BottomStatusBarViewModel::timeZoneLabelFor(c.minutes), QLatin1String(c.label)) << c.minutes;
}

TEST_F(StatusBarTest, TimeZoneLabelIsCachedUntilNewServerInformation)
{
    BottomStatusBarViewModel model(nullptr);
    // Without a service client the label is empty and not remembered.
    EXPECT_EQ(model.displayTimeZone(), QString());
    signIn(480);
    EXPECT_EQ(model.displayTimeZone(), QStringLiteral("UTC+8"));
    setServerOffset(330);
    EXPECT_EQ(model.displayTimeZone(), QStringLiteral("UTC+8"));  // cached

    model.start();
    // The event carries a default ServerInfo, while the label then shows the client's 330: the
    // event makes the model read the offset again and does not supply it.
    mds::businessEventBus().fire(mds::ServerInfo{});
    testsupport::drainEvents();
    EXPECT_EQ(model.displayTimeZone(), QStringLiteral("UTC+5:30"));
    model.clear();
}

TEST_F(StatusBarTest, CityClocksAtFixedInstants)
{
    const auto &cities = BottomStatusBarViewModel::timeMapModels();
    // The table below is matched by position, and other tests take Tokyo as index 4, so the number
    // and order of cities are fixed.
    ASSERT_EQ(cities.size(), 6u);
    const char *winter = "2026-01-15T12:00:00Z";
    const char *summer = "2026-07-15T12:00:00Z";
    // Sydney runs against the others: daylight time in January, UTC+11 or 23:00 at noon UTC, and
    // standard time in July, UTC+10 or 22:00. Hong Kong and Tokyo do not change.
    const struct {
        const char *name;
        const char *winter;
        const char *summer;
    } cases[] = {
        {"city_san_francisco", "04:00 PST", "05:00 PDT"}, {"city_new_york", "07:00 EST", "08:00 EDT"},
        {"city_london", "12:00 GMT", "13:00 BST"},        {"city_hong_kong", "20:00 HKT", "20:00 HKT"},
        {"city_tokyo", "21:00 JST", "21:00 JST"},         {"city_sydney", "23:00 AEDT", "22:00 AEST"},
    };
    for (std::size_t i = 0; i < cities.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cities[i].name, QLatin1String(cases[i].name));
        const QDateTime w = QDateTime::fromMSecsSinceEpoch(utcMs(winter), Qt::UTC);
        const QDateTime s = QDateTime::fromMSecsSinceEpoch(utcMs(summer), Qt::UTC);
        EXPECT_EQ(cities[i].formatTime(w), QLatin1String(cases[i].winter));
        EXPECT_EQ(cities[i].formatTime(s), QLatin1String(cases[i].summer));
    }
    // Compared as text, so the order of keys and the .0 of whole numbers count too; the selection
    // mark is not written.
    EXPECT_EQ(cities[4].toJson(),
              QStringLiteral(R"({"name":"city_tokyo","timeZoneShort":"JST","timeZone":"Asia/Tokyo","top":75.0,"left":450.0})"));
}

TEST_F(StatusBarTest, CityFromThePreferenceAndItsTexts)
{
    const struct {
        // No value means New York. A value is the short zone name stored with a city, which need
        // not be the one shown: AEST picks Sydney, whose January time reads AEDT.
        std::optional<QString> preference;
        const char *date;  // after the weekday
        const char *time;
        const char *weekdayKey;
    } cases[] = {
        // 03:10 UTC on 15 January is still the 14th (a Wednesday) in New York.
        {std::nullopt, ", 2026/01/14", "22:10 EST", "week_wednesday"},
        {QStringLiteral("JST"), ", 2026/01/15", "12:10 JST", "week_thursday"},
        {QStringLiteral("AEST"), ", 2026/01/15", "14:10 AEDT", "week_thursday"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time);
        SettingsDataManager::instance().timeZone = c.preference;
        BottomStatusBarViewModel model(nullptr);
        model.initTime();
        EXPECT_EQ(model.cityDateText(), translate(QLatin1String(c.weekdayKey)) + QLatin1String(c.date));
        EXPECT_EQ(model.cityTimeText(), QLatin1String(c.time));
        model.clear();
    }

    // A preference naming no city of the map leaves both texts empty.
    SettingsDataManager::instance().timeZone = QStringLiteral("CET");
    BottomStatusBarViewModel model(nullptr);
    model.initTime();
    EXPECT_FALSE(model.selectedCity().has_value());
    EXPECT_EQ(model.cityDateText(), QString());
    EXPECT_EQ(model.cityTimeText(), QString());
}

TEST_F(StatusBarTest, ServerTimeAtItsOffsetAndTheDefaultWithoutClient)
{
    BottomStatusBarViewModel model(nullptr);
    model.initTime();
    EXPECT_EQ(model.serverTimeText(), QStringLiteral("22:10"));  // no client: -300 minutes
    signIn(480);
    model.reloadServerDateTimeStr();
    EXPECT_EQ(model.serverTimeText(), QStringLiteral("11:10"));
    setServerOffset(-300);
    model.reloadServerDateTimeStr();
    EXPECT_EQ(model.serverTimeText(), QStringLiteral("22:10"));
    model.clear();
}

TEST_F(StatusBarTest, ClockTicksEverySecondOnlyWhileUpdatesAreAllowed)
{
    signIn(-300);
    BottomStatusBarViewModel model(nullptr);
    model.start();
    int ticks = 0;
    QObject::connect(&model, &BottomStatusBarViewModel::ticked, [&] { ++ticks; });
    // Sixty ticks take the clock to 03:11 UTC, which is 22:11 both in New York and at the server's
    // -300 minutes.
    clock.advance(60 * 1000);
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(model.cityTimeText(), QStringLiteral("22:11 EST"));
    EXPECT_EQ(model.serverTimeText(), QStringLiteral("22:11"));

    // Signed out of the session (its token gone) while the client stays: no refresh.
    Session::instance().userInfo().token.clear();
    // The client still exists, so this shows that the missing token by itself stops the refresh;
    // the texts stay at 22:11 while the clock moves on to 03:12.
    ASSERT_FALSE(Session::instance().canUpdate());
    clock.advance(60 * 1000);
    EXPECT_EQ(ticks, 60);
    EXPECT_EQ(model.cityTimeText(), QStringLiteral("22:11 EST"));

    // A time-zone change restarts the clock: still one clock, now on Tokyo.
    Session::instance().userInfo().token = QStringLiteral("tok");
    SettingsDataManager::instance().timeZone = QStringLiteral("JST");
    settingsChangedEventBus().fire(QStringLiteral("settingsTimeZoneChanged"));
    settingsChangedEventBus().fire(QStringLiteral("somethingElse"));
    testsupport::drainEvents();
    // Two minutes have passed: 03:12 UTC is 12:12 in Tokyo, so the restart refreshed the text
    // without waiting for a tick.
    EXPECT_EQ(model.cityTimeText(), QStringLiteral("12:12 JST"));
    // A restart that left the old timer running would give 2 here and two ticks for the next
    // second, 62 instead of 61.
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(1000);
    EXPECT_EQ(ticks, 61);
    model.clear();
    EXPECT_FALSE(model.clockRunning());
    EXPECT_TRUE(model.weekdayKeys.empty());
}

TEST_F(StatusBarTest, CitySaveAppliesOnlyAfterTheServerAccepted)
{
    HeldPreferenceSave backOffice;
    auto held = AppContext::replaceForTest<AccountPreferences>(backOffice);
    std::function<void(bool)> &pendingDone = backOffice.pendingDone;
    const SettingsPreEntity &sent = backOffice.sent;
    BottomStatusBarViewModel model(nullptr);
    model.initTime();
    const TimeMapModel tokyo = BottomStatusBarViewModel::timeMapModels()[4];
    int applied = 0;
    model.saveTimeModel(tokyo, [&] { ++applied; });
    ASSERT_TRUE(pendingDone);
    // Only the time zone is set in the record.
    SettingsPreEntity expected;
    expected.timeZone = QStringLiteral("JST");
    EXPECT_EQ(sent, expected);

    // A refusal drops the choice: neither does the callback run nor is the preference stored, and
    // a new save is needed below.
    pendingDone(false);
    EXPECT_EQ(applied, 0);
    EXPECT_FALSE(SettingsDataManager::instance().timeZone.has_value());

    model.saveTimeModel(tokyo, [&] { ++applied; });
    pendingDone(true);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(SettingsDataManager::instance().timeZone, QStringLiteral("JST"));
    model.clear();
}

TEST_F(StatusBarTest, LatencyTextAndBars)
{
    // 0 means no measurement. Five bars last to 299 ms and three to 499; 2000 is the last figure
    // written out, and above it the text stays at > 2,000 ms.
    const struct {
        int ms;
        const char *text;
        int bars;
    } cases[] = {{0, "n/a", 0},     {1, "1 ms", 5},         {299, "299 ms", 5},      {300, "300 ms", 3},
                 {499, "499 ms", 3}, {500, "500 ms", 1},     {1250, "1,250 ms", 1},   {2000, "2,000 ms", 1},
                 {2001, "> 2,000 ms", 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(LatencyIndicator::displayMS(c.ms), QLatin1String(c.text)) << c.ms;
        EXPECT_EQ(LatencyIndicator::signalBars(c.ms), c.bars) << c.ms;
    }
}

TEST_F(StatusBarTest, LinkDotsFollowTheCodeAndTheLinkFlag)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    const QColor error = QtTheme::qColor(theme.scheme.error);
    const QColor up = QtTheme::qColor(theme.tokens[ThemeColor::statusOk]);
    const QColor down = QtTheme::qColor(theme.tokens[ThemeColor::warning]);
    const QColor running = QtTheme::qColor(theme.tokens[ThemeColor::clockHighlight]);
    const struct {
        int code;
        bool linkUp;
        // Matters for code 2 alone, where it picks the dot in the running colour; the other two
        // keep the colour of the link flag.
        int runningIndex;
        std::array<QColor, 3> colours;
    } cases[] = {
        {0, true, 0, {up, up, up}},
        {0, false, 0, {down, down, down}},
        {1, true, 0, {error, error, error}},  // broken overrides the server's word
        {1, false, 2, {error, error, error}},
        {2, true, 1, {up, running, up}},
        {2, false, 2, {down, down, running}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.linkUp << " " << c.runningIndex);
        EXPECT_EQ(LinkStateDots::colorsFor(c.code, c.linkUp, c.runningIndex), c.colours);
    }
}

// The bar in a window with an overlay host, as the main page shows it.
class StatusBarWidgetTest : public StatusBarTest
{
protected:
    void SetUp() override
    {
        // The base sets the clock and resets the shared state before the bar is built, as the bar
        // may read them while being constructed.
        StatusBarTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1400, 500);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        // A bar of its own session, as the main window gives it.
        bar = new BottomStatusBarWidget(&AppContext::current()->sessionScope().open(), window.get());
        layout->addWidget(bar);
        host = new OverlayHost(window.get());
        window->show();
        testsupport::drainEvents();
    }
    void TearDown() override
    {
        // The window goes first, as its bar was built on the session of the scope that end()
        // closes; the base signs out last, once no widget of this fixture is left to react.
        window.reset();
        AppContext::current()->sessionScope().end();
        StatusBarTest::TearDown();
    }
    void shot(const QString &name)
    {
        if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
            window->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    std::unique_ptr<QWidget> window;
    BottomStatusBarWidget *bar = nullptr;
    OverlayHost *host = nullptr;
};

TEST_F(StatusBarWidgetTest, ShowsServerTimeLinksAndCityClock)
{
    signIn(-300);
    Session::instance().setTradeServerConnected(true);
    Session::instance().setQuoteServerConnected(false);
    // The bar was built before the sign-in; one tick lets it take up the new session's figures,
    // and 03:10:01 still reads 22:10.
    clock.advance(1000);
    testsupport::drainEvents();
    EXPECT_EQ(bar->serverTimeLabel()->text(),
              translate(QStringLiteral("bottom_status_server_time")) + QStringLiteral("  22:10 UTC-5"));
    EXPECT_EQ(bar->cityTimeLabel()->text(), QStringLiteral("22:10 EST"));
    // No access point list came with this sign-in: no access point model is made and the
    // latency reads "n/a".
    EXPECT_EQ(bar->latency()->latencyMs(), 0);
    shot(QStringLiteral("status_bar"));

    // The dots are painted in the link colours: trade up, quote down.
    const QImage image = window->grab().toImage();
    const DesktopTheme &theme = QtTheme::instance().theme();
    // The centre pixel belongs to the middle dot; while none is running the three share one
    // colour, so it speaks for all.
    const QPoint trade = bar->tradeDots()->mapTo(window.get(), bar->tradeDots()->rect().center());
    const QPoint quote = bar->quoteDots()->mapTo(window.get(), bar->quoteDots()->rect().center());
    EXPECT_EQ(image.pixelColor(trade), QtTheme::qColor(theme.tokens[ThemeColor::statusOk]));
    EXPECT_EQ(image.pixelColor(quote), QtTheme::qColor(theme.tokens[ThemeColor::warning]));

    // Both change although only the quote server was down: a broken connection outweighs the flags
    // of the two servers.
    connectedStatusCode().setValue(ConnectedStatusCode::broken);
    testsupport::drainEvents();
    const QImage broken = window->grab().toImage();
    EXPECT_EQ(broken.pixelColor(trade), QtTheme::qColor(theme.scheme.error));
    EXPECT_EQ(broken.pixelColor(quote), QtTheme::qColor(theme.scheme.error));

    // This state starts the animation and linked stops it again, both within setValue(), with no
    // events drained in between.
    connectedStatusCode().setValue(ConnectedStatusCode::other);
    EXPECT_TRUE(bar->tradeDots()->animating());
    connectedStatusCode().setValue(ConnectedStatusCode::linked);
    EXPECT_FALSE(bar->tradeDots()->animating());
}

TEST_F(StatusBarWidgetTest, ServerTimeHiddenWhenTheEditionSaysSo)
{
    // Set before the widget is made; the bar from SetUp was built with the flag on and is not
    // looked at.
    AppConfigs::instance().showServerTime = false;
    BottomStatusBarWidget hidden(nullptr);
    // isHidden() tells that the label was hidden on purpose; isVisible() would be false for every
    // child here, because this bar is never shown.
    EXPECT_TRUE(hidden.serverTimeLabel()->isHidden());
}

TEST_F(StatusBarWidgetTest, NarrowWindowScrollsTheBar)
{
    EXPECT_EQ(bar->scrollArea()->horizontalScrollBar()->maximum(), 0);
    window->resize(900, 500);
    testsupport::drainEvents();
    // The row stops shrinking at its minimum width, and what no longer fits becomes scroll range.
    EXPECT_GE(bar->row()->width(), BottomStatusBarWidget::kMinRowWidth);
    EXPECT_GT(bar->scrollArea()->horizontalScrollBar()->maximum(), 0);
}

TEST_F(StatusBarWidgetTest, PickingACityOnTheMapAppliesAfterTheSave)
{
    HeldPreferenceSave backOffice;
    auto held = AppContext::replaceForTest<AccountPreferences>(backOffice);
    std::function<void(bool)> &pendingDone = backOffice.pendingDone;
    uitest::clickAt(window.get(), bar->arrowButton()->mapTo(window.get(), bar->arrowButton()->rect().center()));
    testsupport::drainEvents();
    ASSERT_TRUE(bar->timeMap());
    EXPECT_TRUE(bar->viewModel()->isTimeMapShown());
    // The map sits at the end side, just above the bar.
    const QRect map(bar->timeMap()->mapTo(window.get(), QPoint()), bar->timeMap()->size());
    // QRect::right() and bottom() give the last pixel inside, one less than the edge, so -1 here
    // means touching without a gap or overlap.
    EXPECT_EQ(map.right(), window->width() - 1);
    EXPECT_EQ(map.bottom(), bar->mapTo(window.get(), QPoint()).y() - 1);
    shot(QStringLiteral("status_bar_world_clock"));

    const TimeMapModel tokyo = BottomStatusBarViewModel::timeMapModels()[4];
    const QPoint dot = bar->timeMap()->dotCenter(tokyo).toPoint();
    uitest::clickAt(window.get(), bar->timeMap()->mapTo(window.get(), dot));
    testsupport::drainEvents();
    // Tokyo is marked at once, alone, but the bar still shows New York.
    int selected = 0;
    // Counts over the list shared by all models, so a mark left on the former city would give 2.
    for (const TimeMapModel &city : BottomStatusBarViewModel::timeMapModels())
        selected += city.isSelected ? 1 : 0;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(BottomStatusBarViewModel::timeMapModels()[4].isSelected);
    EXPECT_EQ(bar->cityTimeLabel()->text(), QStringLiteral("22:10 EST"));
    // The selected dot is drawn in the highlight colour.
    const QColor highlight = QtTheme::qColor(QtTheme::instance().tokens()[ThemeColor::clockHighlight]);
    EXPECT_EQ(window->grab().toImage().pixelColor(bar->timeMap()->mapTo(window.get(), dot)), highlight);

    ASSERT_TRUE(pendingDone);
    // The accepted save is what moves the bar; its text changes within this call, with no events
    // drained.
    pendingDone(true);
    EXPECT_EQ(bar->cityTimeLabel()->text(), QStringLiteral("12:10 JST"));

    // A tap beside the map closes it.
    uitest::clickAt(window.get(), QPoint(10, 10));
    testsupport::drainEvents();
    EXPECT_FALSE(bar->timeMap());
    EXPECT_FALSE(bar->viewModel()->isTimeMapShown());
}

TEST_F(StatusBarWidgetTest, LatencyTapTogglesTheAccessPointList)
{
    std::vector<bool> reported;
    QObject::connect(bar, &BottomStatusBarWidget::accessServersShownChanged, [&](bool shown) { reported.push_back(shown); });
    const QPoint latency = bar->latency()->mapTo(window.get(), bar->latency()->rect().center());
    uitest::clickAt(window.get(), latency);
    // The same spot again: the reports alternate, beginning with true, so the bar starts with the
    // list closed.
    uitest::clickAt(window.get(), latency);
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

} // namespace
