/*
 * Checks what happens when the application leaves the foreground, comes back, changes focus or
 * closes, and that listeners may edit their own list while it is being run. The fixture drives the
 * one AppStateUtils of the process by reporting background and foreground by hand, while a manual
 * clock supplies the time away. Being signed in decides whether those reports reach listeners and
 * the queue of trade texts, so the tests that expect delivery call signIn() first. The objects
 * under test are mostly process-wide, so each test puts back what it changed.
 */
#include "support/spin.h"

#include <state/app_configs.h>
#include <state/session.h>
#include <state/pending_trade_texts.h>
#include <bridge/business_manager.h>
#include <app/app_state_utils.h>
#include <app/app_context.h>
#include <ui/process_exit.h>
#include <ui/listener_map.h>
#include <ui/overlay_host.h>
#include <ui/toast_utils_desktop.h>
#include <ui/windows_event_manager.h>

#include <ravlen_mds/util/clock.h>

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(ListenerMapTest, ReplacesInPlaceAndSurvivesListenersThatRemoveOthers)
{
    // The listeners edit the map in the middle of run(1). "b" takes out "c" before its turn, and
    // "d", added during the same run, waits for the next one. So the first run gives a2, b and the
    // second a2, d.
    ListenerMap<int> map;
    QStringList order;
    map.add("a", [&](int) { order << "a"; });
    map.add("b", [&](int) {
        order << "b";
        map.remove("b");  // signs out: removes itself and everyone after it
        map.remove("c");
        map.add("d", [&](int) { order << "d"; });
    });
    map.add("c", [&](int) { order << "c"; });
    map.add("a", [&](int) { order << "a2"; });  // replaced, keeps its place
    map.run(1);
    EXPECT_EQ(order, QStringList({"a2", "b"}));
    order.clear();
    map.run(2);
    EXPECT_EQ(order, QStringList({"a2", "d"}));
    // "e" stands last, so this run shows only that a listener may empty the map it is being called
    // from.
    map.add("e", [&](int) { map.clear(); });
    order.clear();
    map.run(3);
    EXPECT_EQ(map.size(), 0);
}

class AppStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.install();
        AppStateUtils::instance().resetForTest();
        PendingTradeTexts::instance().pendingTexts.clear();
    }
    void TearDown() override
    {
        AppStateUtils::instance().resetForTest();
        PendingTradeTexts::instance().pendingTexts.clear();
        ToastUtilsDesktop::hide();
        window.reset();
        signOut();
        // Drained last, so that whatever hiding, closing and signing out have queued is handled
        // inside this test and not in the next.
        testsupport::drainEvents();
    }
    // Fills in the session before the business manager is set up, then checks that the session
    // counts as usable. ASSERT_TRUE ends only this helper, not the test that called it.
    void signIn()
    {
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = QStringLiteral("localhost:8443");
        user.account = QStringLiteral("1001");
        user.password = QStringLiteral("pw");
        user.token = QStringLiteral("tok");
        user.boToken = QStringLiteral("bo");
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        ASSERT_TRUE(Session::instance().canUpdate());
    }
    void signOut()
    {
        // Host, account and password stay in the session; the manager and the two tokens are what
        // is cleared.
        BusinessManager::instance().clear();
        UserInfo &user = Session::instance().userInfo();
        user.token.clear();
        user.boToken.clear();
    }
    void openWindow()
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        // Toasts need a window with an overlay, so a test that reads shown messages opens this
        // window first.
        new OverlayHost(window.get());
        window->show();
    }
    AppStateUtils &utils() { return AppStateUtils::instance(); }

    mds::ManualClock clock;
    std::unique_ptr<QWidget> window;
};

TEST_F(AppStateTest, BackgroundReportsAndReturnsWhileSignedOut)
{
    int active = 0, background = 0;
    utils().addOnActiveListener([&](int) { ++active; }, "status");
    utils().addOnBackgroundListener([&] { ++background; }, "status");

    utils().onAppForegroundChanged(true);  // the start state already is the foreground
    EXPECT_TRUE(utils().isForeground());
    EXPECT_FALSE(utils().backgroundSince());

    utils().onAppForegroundChanged(false);
    clock.advance(30000);
    // A repeated background report moves the start of the absence: the time kept is the one 30
    // seconds in, not that of the first report.
    utils().onAppForegroundChanged(false);  // only the time moves
    const QDateTime second = clock.nowUtc().toLocalTime();
    EXPECT_EQ(utils().backgroundSince(), second);
    EXPECT_FALSE(utils().isForeground());

    PendingTradeTexts::instance().pendingTexts = {"filled"};
    utils().onAppForegroundChanged(true);  // not signed in: listeners, queue and time stay
    EXPECT_TRUE(utils().isForeground());
    EXPECT_EQ(active, 0);
    // Zero here covers both background reports above: signed out, going to the background calls no
    // listener either.
    EXPECT_EQ(background, 0);
    EXPECT_EQ(utils().backgroundSince(), second);
    EXPECT_EQ(PendingTradeTexts::instance().pendingTexts.size(), 1);
}

TEST_F(AppStateTest, ForegroundListenersGetWholeMinutesOnce)
{
    QList<int> minutes;
    utils().addOnActiveListener([&](int m) { minutes << m; }, "chart");
    utils().noticeActiveEventListener();  // no background time: nobody runs
    EXPECT_TRUE(minutes.isEmpty());
    utils().onAppForegroundChanged(false);
    // 2 minutes 59 seconds away are 179000 ms, which count as 2: the minutes are cut off, not
    // rounded.
    clock.advance(2 * 60000 + 59000);
    // Called directly because nobody is signed in, and a plain return to the foreground would then
    // leave the listeners alone. The call uses up the background time, so the second one below
    // finds none and adds nothing.
    utils().noticeActiveEventListener();
    EXPECT_EQ(minutes, QList<int>({2}));
    EXPECT_FALSE(utils().backgroundSince());
    utils().noticeActiveEventListener();
    EXPECT_EQ(minutes.size(), 1);
}

TEST_F(AppStateTest, ResumeShowsTheNewestFiveQueuedMessagesWhenAllowed)
{
    struct Case {
        std::optional<bool> setting;
        QStringList shown;
    };
    // No setting at all counts as allowed. Of seven queued texts the oldest two, m1 and m2, are
    // dropped and the rest come newest first. With the setting off nothing is shown, yet the queue
    // is still emptied.
    const Case cases[] = {
        {std::nullopt, {"m7", "m6", "m5", "m4", "m3"}}, {true, {"m7", "m6", "m5", "m4", "m3"}}, {false, {}}};
    openWindow();
    signIn();
    for (const Case &c : cases) {
        utils().orderEntryMessageSetting = [s = c.setting] { return s; };
        PendingTradeTexts::instance().pendingTexts = {"m1", "m2", "m3", "m4", "m5", "m6", "m7"};
        int background = 0, active = 0;
        // The name is the same in each round so that these listeners take the place of the
        // previous ones, whose counters have gone out of scope.
        utils().addOnBackgroundListener([&] { ++background; }, "x");
        utils().addOnActiveListener([&](int) { ++active; }, "x");
        utils().onAppForegroundChanged(false);
        EXPECT_EQ(background, 1);
        utils().onAppForegroundChanged(true);
        EXPECT_EQ(active, 1);
        EXPECT_EQ(ToastUtilsDesktop::messages(), c.shown);
        EXPECT_TRUE(PendingTradeTexts::instance().pendingTexts.isEmpty());
        // Without this the next round would still find these messages, and the last case expects
        // none.
        ToastUtilsDesktop::hide();
    }
}

TEST_F(AppStateTest, ASignOutListenerMayClearEveryListenerWhileTheyRun)
{
    openWindow();
    signIn();
    int later = 0;
    // The first listener empties the list while it is being run, so "after" must not get its turn.
    // Signing in beforehand matters: otherwise no listener would run and the zero below would
    // prove nothing.
    utils().addOnBackgroundListener([&] { utils().clear(); }, "signOut");
    utils().addOnBackgroundListener([&] { ++later; }, "after");
    utils().onAppForegroundChanged(false);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(utils().backgroundListenerCount(), 0);
}

TEST(WindowsEventManagerTest, PassesFocusOnlyWhenFocusedAndSurvivesSelfRemoval)
{
    WindowsEventManager &manager = WindowsEventManager::instance();
    QWidget window;
    window.resize(300, 200);
    manager.attach(&window);
    bool focused = false;
    const auto realFocus = manager.isFocused;
    manager.isFocused = [&focused] { return focused; };
    QStringList seen;
    manager.addListener([&](WindowsEvent e) { seen << windowsEventText(e); }, "root");
    // "bar" removes itself and "late" during the focus event, so "late" is never called and only
    // "root" hears the later events.
    manager.addListener([&](WindowsEvent e) {
        seen << "bar " + windowsEventText(e);
        manager.removeListener("bar");
        manager.removeListener("late");
    }, "bar");
    manager.addListener([&](WindowsEvent) { seen << "late"; }, "late");

    manager.onWindowFocus();
    EXPECT_TRUE(seen.isEmpty());
    focused = true;
    manager.onWindowFocus();
    EXPECT_EQ(seen, QStringList({"WindowsEvent.focus", "bar WindowsEvent.focus"}));
    seen.clear();
    manager.onWindowMaximize();
    manager.onWindowUnmaximize();
    EXPECT_EQ(seen, QStringList({"WindowsEvent.maximize", "WindowsEvent.unmaximize"}));

    // Closing the window ends the process with code 0, after the close has finished.
    struct NotedExit final : ProcessExit {
        // Notes the code instead of ending the test process.
        void exit(int code) override { exitCode = code; }
        std::optional<int> exitCode;
    } process;
    // process is declared before this guard and so outlives it.
    auto noted = AppContext::replaceForTest<ProcessExit>(process);
    window.show();
    EXPECT_TRUE(window.close());
    // Still empty right after close() returns: the exit comes later, from the event loop that
    // spinUntil turns.
    EXPECT_FALSE(process.exitCode);
    ASSERT_TRUE(testsupport::spinUntil([&] { return process.exitCode.has_value(); }, 2000));
    EXPECT_EQ(process.exitCode, 0);
    // The manager outlives this test, while its listener and focus check refer to locals here.
    // They are taken out, and the window detached, before those locals go.
    manager.removeListener("root");
    manager.attach(nullptr);
    manager.isFocused = realFocus;
}

} // namespace
