/*
 * Checks the click debounce, the opening of web links, the registry that asks widget states to
 * rebuild, and timers that respect the session. Debounce times and registered states are static,
 * so the fixtures clear them before and after a test; otherwise one test's clicks or states would
 * leak into the next. The manual clock drives both the debounce and the timers. Links end in
 * UrlCatcher instead of a browser and toasts on the test window's OverlayHost, while the registry
 * tests sign in first because the follow-up of a refresh depends on Session::canUpdate.
 */
#include "platform/system_utils.h"
#include "platform/timer_can_update.h"
#include "support/spin.h"
#include "zadodarazude/ui/url_catcher.h"

#include <bridge/business_manager.h>
#include <state/session.h>
#include <ui/overlay_host.h>

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>

#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class SystemUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        SystemUtils::resetDebounce();
        // Toasts land on the window's overlay, as in the terminal.
        _window = std::make_unique<QWidget>();
        // The window is its parent and deletes it, so _host is dead once _window has been reset.
        _host = new OverlayHost(_window.get());
        _window->show();
    }
    void TearDown() override
    {
        // The window goes first, so that whatever events its end leaves behind are drained here
        // and not in the next test.
        _window.reset();
        SystemUtils::resetDebounce();
        testsupport::drainEvents();
    }

    mds::ManualClock _clock;
    UrlCatcher _urls;
    std::unique_ptr<QWidget> _window;
    OverlayHost *_host = nullptr;
};

TEST_F(SystemUtilsTest, TapInsideTheIntervalIsADuplicateAndOnTheIntervalIsAccepted)
{
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "buy"));
    // 499 ms is still inside the interval. At 500 the click counts again, so the interval's end
    // belongs to the accepted side.
    _clock.advance(499);
    EXPECT_TRUE(SystemUtils::isDuplicatedClick(500, "buy"));
    _clock.advance(1);
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "buy"));
}

TEST_F(SystemUtilsTest, DuplicateDoesNotMoveTheLastAcceptedTime)
{
    // Taps every 300 ms with an interval of 500: accepted at 0, 600, 1200 ...
    QList<qint64> accepted;
    // At 300 the last accepted click is 300 ms old, so it is a duplicate; at 600 the click of 0 is
    // 600 ms old, so it is accepted. If duplicates moved the time, the gap would stay at 300 and
    // nothing after 0 would get through.
    for (qint64 t = 0; t <= 1800; t += 300) {
        _clock.setNow(1'000'000 + t);
        if (!SystemUtils::isDuplicatedClick(500, "sell"))
            accepted.append(t);
    }
    EXPECT_EQ(accepted, (QList<qint64>{0, 600, 1200, 1800}));
}

TEST_F(SystemUtilsTest, DifferentKeysNeverBlockEachOther)
{
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "EURUSD.buy"));
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "EURUSD.sell"));
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "GBPUSD.buy"));
    // Still blocked although other keys were clicked in between: the time is kept per key.
    EXPECT_TRUE(SystemUtils::isDuplicatedClick(500, "EURUSD.buy"));
}

TEST_F(SystemUtilsTest, AFullMapDropsKeysOlderThanThirtySecondsBeforeStoring)
{
    const qint64 start = _clock.nowMs();
    SystemUtils::isDuplicatedClick(500, "exactly30s");  // accepted at start
    // One millisecond back, so that at start + 30 000 this key alone is past the age limit, at 30
    // 001 ms against 30 000 for the rest.
    _clock.setNow(start - 1);
    SystemUtils::isDuplicatedClick(500, "older");       // 30 001 ms before the pruning tap
    _clock.setNow(start);
    for (int i = 0; i < 254; ++i)
        SystemUtils::isDuplicatedClick(500, QStringLiteral("k%1").arg(i));
    // 2 + 254 = 256 keys fill the map, and the next new key sets off the pruning.
    ASSERT_EQ(SystemUtils::debounceKeyCount(), 256);

    _clock.setNow(start + 30'000);
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "new"));
    // "older" went; "exactly30s" and the 254 recent keys stay; "new" was added.
    EXPECT_EQ(SystemUtils::debounceKeyCount(), 256);
    _clock.setNow(start + 30'001);
    EXPECT_FALSE(SystemUtils::isDuplicatedClick(500, "older"));  // forgotten, so accepted again
}

TEST_F(SystemUtilsTest, MapBelowTheLimitIsNotPruned)
{
    SystemUtils::isDuplicatedClick(500, "old");
    // Twice the age limit, yet the key stays: age matters only once the map is full.
    _clock.advance(60'000);
    SystemUtils::isDuplicatedClick(500, "fresh");
    EXPECT_EQ(SystemUtils::debounceKeyCount(), 2);
}

struct LinkCase {
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    const char *url;
    bool opened;
};

class LaunchUrlTest : public SystemUtilsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LaunchUrlTest, OnlyWebAddressesReachTheBrowser)
{
    const LinkCase &c = GetParam();
    EXPECT_EQ(SystemUtils::launchUrlInBrowser(QString::fromUtf8(c.url)), c.opened);
    EXPECT_EQ(_urls.opened.size(), c.opened ? 1 : 0);
    // A refused link is silent: the caller learns of it from the return value, unlike the empty
    // address, which shows a toast.
    EXPECT_FALSE(_host->toastVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, LaunchUrlTest,
    ::testing::Values(LinkCase{"https", "https://broker.example/help?a=1", true},
                      LinkCase{"http", "http://broker.example/", true},
                      LinkCase{"upperCaseScheme", "HTTPS://broker.example/", true},
                      LinkCase{"file", "file:///C:/Windows/System32/calc.exe", false},
                      LinkCase{"javascript", "javascript:alert(1)", false},
                      LinkCase{"customHandler", "ms-settings:network", false},
                      LinkCase{"smb", "smb://host/share/tool.exe", false},
                      LinkCase{"data", "data:text/html,<script>x</script>", false},
                      LinkCase{"ftp", "ftp://broker.example/file", false},
                      LinkCase{"noHost", "https:///path", false},
                      LinkCase{"relative", "help/page.html", false},
                      LinkCase{"windowsPath", "C:\\Windows\\notepad.exe", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SystemUtilsTest, EmptyOrNullAddressShowsTheNoDataToast)
{
    // The word "null" as text is treated like a missing address.
    for (const QString &url : {QString(), QStringLiteral(""), QStringLiteral("null")}) {
        // A known toast goes up first, so a different text afterwards proves that the call showed
        // its own.
        _host->showToast(QStringLiteral("before"), 60'000);
        EXPECT_FALSE(SystemUtils::launchUrlInBrowser(url));
        EXPECT_TRUE(_host->toastVisible()) << url.toStdString();
        EXPECT_NE(_host->toastText(), QStringLiteral("before")) << url.toStdString();
    }
    EXPECT_TRUE(_urls.opened.isEmpty());
}

// --- WidgetStateRegistry and TimerCanUpdate ---

struct FakeState final : WidgetState {
    bool mounted = true;
    int builds = 0;
    bool isMounted() const override { return mounted; }
    // Stands in for a rebuild by counting the requests.
    void markNeedsBuild() override { ++builds; }
};

// Refreshes follow the session: signed in with a running service client, or signed out.
class WidgetStateRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        WidgetStateRegistry::clear();
        // canUpdate needs a client as well as the token, so both are set up before it is asserted.
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = "localhost:8443";
        user.account = "1001";
        user.password = "pw";
        user.token = "tok";
        user.boToken = "bo";
        ASSERT_TRUE(Session::instance().canUpdate());
    }
    void TearDown() override
    {
        // The states a test registered were its local variables and are gone by now; their
        // pointers must be dropped before anything refreshes again.
        WidgetStateRegistry::clear();
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo();
        testsupport::drainEvents();
    }

    void signOut()
    {
        Session::instance().userInfo().token.clear();
        ASSERT_FALSE(Session::instance().canUpdate());
    }

    mds::ManualClock _clock;
};

TEST_F(WidgetStateRegistryTest, RefreshMarksMountedStatesAndEndsThreeHundredMsAfterTheLastCall)
{
    FakeState a, b, gone;
    // An unmounted state stays registered but is passed over by the refresh.
    gone.mounted = false;
    WidgetStateRegistry::registerState(&a);
    WidgetStateRegistry::registerState(&gone);
    WidgetStateRegistry::registerState(&b);

    WidgetStateRegistry::refreshAll();
    EXPECT_TRUE(WidgetStateRegistry::isRefreshing);
    EXPECT_EQ(a.builds, 1);
    EXPECT_EQ(b.builds, 1);
    EXPECT_EQ(gone.builds, 0);

    // The first follow-up was due at 300. The call at 200 moves the end to 500, so isRefreshing
    // still holds at 400 and falls at 500.
    _clock.advance(200);
    WidgetStateRegistry::refreshAll();  // cancels the first follow-up
    _clock.advance(200);
    EXPECT_TRUE(WidgetStateRegistry::isRefreshing);
    _clock.advance(100);
    EXPECT_FALSE(WidgetStateRegistry::isRefreshing);
    EXPECT_FALSE(WidgetStateRegistry::hasFollowUpTimer());
    // One build for each of the two refreshAll calls; the follow-up adds none.
    EXPECT_EQ(a.builds, 2);
}

TEST_F(WidgetStateRegistryTest, FollowUpDoesNotRunWhileTheSessionCannotUpdate)
{
    WidgetStateRegistry::refreshAll();
    signOut();
    // The timer fires and is used up, but its action is held back, so the flag stays up with
    // nothing pending to lower it.
    _clock.advance(300);
    EXPECT_TRUE(WidgetStateRegistry::isRefreshing);  // until the next refreshAll or clear
    EXPECT_FALSE(WidgetStateRegistry::hasFollowUpTimer());
    WidgetStateRegistry::clear();
    EXPECT_FALSE(WidgetStateRegistry::isRefreshing);
}

TEST_F(WidgetStateRegistryTest, UnregisterRemovesOnlyTheFirstOccurrenceAndClearEmpties)
{
    FakeState a;
    WidgetStateRegistry::registerState(&a);
    // Registering twice makes two entries. One unregister leaves one, and the refresh then builds
    // the state once.
    WidgetStateRegistry::registerState(&a);
    WidgetStateRegistry::unregisterState(&a);
    EXPECT_EQ(WidgetStateRegistry::count(), 1);
    WidgetStateRegistry::refreshAll();
    EXPECT_EQ(a.builds, 1);
    WidgetStateRegistry::clear();
    EXPECT_EQ(WidgetStateRegistry::count(), 0);
    // Passes the moment at which the follow-up of the refresh above would have been due.
    _clock.advance(1000);
    EXPECT_FALSE(WidgetStateRegistry::isRefreshing);
}

TEST_F(WidgetStateRegistryTest, ForcedTimerRunsWhateverTheSessionSaysAndCancelStopsIt)
{
    signOut();
    int forced = 0, plain = 0, cancelled = 0;
    // The third argument forces the action past the session check; the second timer leaves it out
    // and is held back.
    TimerCanUpdate a(100, [&] { ++forced; }, true);
    TimerCanUpdate b(100, [&] { ++plain; });
    TimerCanUpdate c(100, [&] { ++cancelled; }, true);
    c.cancel();
    _clock.advance(100);
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(cancelled, 0);
    // A timer fires once and is then inactive, even when forced.
    EXPECT_FALSE(a.isActive());
}

} // namespace
