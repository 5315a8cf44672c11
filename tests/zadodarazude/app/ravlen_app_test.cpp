/*
 * Exercises the root application object against a real root window: its start page, routes,
 * loading mask and answers to network changes. Two plain tests call static helpers without a
 * window; the rest share a fixture that builds the window, then the app on it, and takes them down
 * in reverse. Much of what is checked lives in process-wide objects such as the session, the
 * business manager and the connection status, so changes to these are undone in teardown or at a
 * test's end. Chart server checks are seen by putting a noting server in the context before
 * onNetworkStatus is called.
 */
#include "support/spin.h"
#include "zadodarazude/ui/registry_guard.h"

#include <state/app_configs.h>
#include <app/app_context.h>
#include <app/ravlen_app.h>
#include <business/diagnostics/j7_diag_page.h>
#include <business/main/chart_page_server.h>
#include <app/root_window.h>
#include <state/session.h>
#include <bridge/business_manager.h>
#include <foundation/network/http_utils.h>
#include <foundation/network/net_work_utils.h>
#include <app/app_state_utils.h>
#include <ui/navigator.h>
#include <ui/overlay_host.h>

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>

#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(RavlenAppLogicTest, RatioOptionsSetWhatParses)
{
    struct Case {
        const char *name;
        std::optional<Json> value;
        std::optional<double> height;  // what the setter got; none when not called
        std::optional<double> width;
    };
    // Each part around a colon counts on its own and blanks are dropped: " 2 : 3 :9" gives 2 and
    // 3, with the third part ignored. A part that does not parse, even the empty one in "2:",
    // takes its fallback. Text without a colon, a JSON number and an absent value call neither
    // setter.
    const Case cases[] = {
        {"both", Json("1.2:4"), 1.2, 4.0},
        {"blanks", Json(" 2 : 3 :9"), 2.0, 3.0},
        {"single", Json("1.5"), std::nullopt, std::nullopt},
        {"badHeight", Json("x:4"), 7.0, 4.0},
        {"badWidth", Json("2:"), 2.0, 8.0},
        {"number", Json(1.5), std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Fresh for each case, so a setter that was not called shows as an empty optional and not
        // as the previous case's value.
        std::optional<double> height, width;
        // The fallbacks 7.0 and 8.0 occur in none of the inputs, so finding one in a result proves
        // the fallback was used.
        RavlenAppLogic::applyRatioConfig(
            c.value, [&height](double v) { height = v; }, [&width](double v) { width = v; }, 7.0, 8.0);
        EXPECT_EQ(height, c.height) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
    }
}

TEST(RavlenAppLogicTest, AccountForLogNeverShowsThePassword)
{
    // Six letters become three asterisks, so the mask does not give the length away; an empty
    // password stays visible as empty.
    EXPECT_EQ(RavlenAppLogic::accountForLog("1001", "secret"), "1001/***");
    EXPECT_EQ(RavlenAppLogic::accountForLog("1001", ""), "1001/");
}

// The chart page server the chart screen will bring: here it only notes the checks asked of it.
class NotedChartServer final : public ChartPageServer
{
public:
    QCoro::Task<QString> start() override { co_return QString(); }
    // A QCoro task runs at once up to its first suspension, and this one has none, so the reason
    // is noted by the time the call returns and tests can read it without spinning the event loop.
    QCoro::Task<> check(QString reason) override
    {
        reasons << reason;
        co_return;
    }
    void stop() override {}
    std::optional<MultiChartDataModel::SavedLayout> savedLayout() override { return std::nullopt; }
    QStringList reasons;
};

class RavlenAppTest : public ::testing::Test
{
protected:
    // The clock goes in before the window and the app are built, so code that reads it during
    // their construction already gets the manual one. The user record is copied before a test can
    // fill it.
    void SetUp() override
    {
        clock.install();
        savedUser = Session::instance().userInfo();
        window = std::make_unique<RootWindow>();
        app = std::make_unique<RavlenApp>(window.get());
        window->show();
    }
    void TearDown() override
    {
        // The app was given a raw pointer to the window, so it has to go first.
        app.reset();
        window.reset();
        // The app made its navigator the root: the terminal's, when one runs in the process, comes back.
        screenGuard.restore();
        BusinessManager::instance().clear();
        // The sign-in page of a later test fills its fields from the user record.
        Session::instance().userInfo() = savedUser;
        // Cleared even after the restore, since the saved record may itself hold tokens: the next
        // test must start signed out.
        Session::instance().userInfo().token.clear();
        Session::instance().userInfo().boToken.clear();
        testsupport::drainEvents();
    }

    UserInfo savedUser;

    // Constructed with the fixture, so it exists before SetUp lets the app install its own
    // navigator.
    ScreenTestGuard screenGuard;
    mds::ManualClock clock;
    std::unique_ptr<RootWindow> window;
    std::unique_ptr<RavlenApp> app;
};

TEST_F(RavlenAppTest, OpensOnTheSignInPageThatABackKeyCannotLeave)
{
    Navigator *navigator = app->navigator();
    ASSERT_TRUE(navigator);
    EXPECT_EQ(navigator->currentWidget()->objectName(), "signInPage");
    // With one route left, pop() refuses and the stack stays at one.
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(navigator->routes().size(), 1u);
    // The quotation marks are part of the recorded route name.
    EXPECT_EQ(app->routeObserver().currentRouteName(), "\"SignInPageDesktop\"");
    EXPECT_TRUE(app->overlayHost());
    EXPECT_EQ(OverlayHost::current(), app->overlayHost());
}

// The foreground watcher follows the window for as long as the root application lives.
TEST_F(RavlenAppTest, FeedsTheForegroundWatcherWhileItLives)
{
    EXPECT_TRUE(AppStateUtils::instance().followsApplicationState());
    // Ends the app early; the reset in TearDown then finds an empty pointer and does nothing.
    app.reset();
    EXPECT_FALSE(AppStateUtils::instance().followsApplicationState());
}

TEST_F(RavlenAppTest, OverlappingBackOfficeRequestsKeepTheMaskUpUntilTheLastEnds)
{
    LoadingCounter &loading = HttpUtils::instance().loading();
    // The counter is shared by the process, so a request left over from elsewhere would spoil the
    // steps below. From 0 it goes 1, 2, 1, 0, and the mask may drop only at the last.
    ASSERT_EQ(loading.count(), 0);
    loading.begin();
    loading.begin();
    EXPECT_TRUE(app->overlayHost()->loadingVisible());
    loading.end();
    EXPECT_TRUE(app->overlayHost()->loadingVisible());
    loading.end();
    EXPECT_FALSE(app->overlayHost()->loadingVisible());
}

TEST_F(RavlenAppTest, OnlyTheDiagnosticsRouteOpensAPage)
{
    // An unknown name is refused without pushing anything, which the unchanged route count
    // confirms.
    EXPECT_FALSE(app->openNamedRoute("/settings"));
    EXPECT_EQ(app->navigator()->routes().size(), 1u);
    EXPECT_TRUE(app->openNamedRoute("/j7diag"));
    EXPECT_EQ(app->navigator()->routes().size(), 2u);
    EXPECT_TRUE(qobject_cast<J7DiagPage *>(app->navigator()->topPage()));
}

// A second application that ends first (a test's, beside the terminal a suite keeps) leaves the
// first one running: the diagnostics route opened through the pages still finds its window.
TEST_F(RavlenAppTest, AnApplicationEndingBeforeAnOlderOneHandsRunningBack)
{
    ASSERT_EQ(RavlenApp::running(), app.get());
    {
        RootWindow secondWindow;
        // Declared after its window, so it is destroyed before it at the end of the block.
        RavlenApp second(&secondWindow);
        EXPECT_EQ(RavlenApp::running(), &second);
    }
    EXPECT_EQ(RavlenApp::running(), app.get());
}

TEST_F(RavlenAppTest, NetworkBackWhileSignedOutOnlyLogs)
{
    NotedChartServer chartServer;
    auto noted = AppContext::replaceForTest<ChartPageServer>(chartServer);
    // Starts from linked so that the change to broken can only come from the disconnect.
    connectedStatusCode().setValue(ConnectedStatusCode::linked);
    app->onNetworkStatus(NetWorkStatus::disconnected);
    EXPECT_EQ(connectedStatusCode().value(), ConnectedStatusCode::broken);
    app->onNetworkStatus(NetWorkStatus::connected);
    EXPECT_TRUE(chartServer.reasons.isEmpty());
    EXPECT_FALSE(app->reFireCheckPending());
    // The status outlives the test, so it is put back for the ones that follow.
    connectedStatusCode().setValue(ConnectedStatusCode::linked);
}

TEST_F(RavlenAppTest, NetworkBackWithTheSocketDownReconnectsAndChecksTheChartServer)
{
    UserInfo &user = Session::instance().userInfo();
    user.hostUrl = QStringLiteral("127.0.0.1:1");
    user.account = QStringLiteral("1001");
    user.password = QStringLiteral("pw");
    user.token = QStringLiteral("tok");
    user.boToken = QStringLiteral("bo");
    BusinessManager::instance().setupBiz("1001", nullptr, "127.0.0.1:1", nullptr);
    // Being signed in is what separates this case from the one above; without it no check would be
    // expected.
    ASSERT_TRUE(Session::instance().canUpdate());
    NotedChartServer chartServer;
    auto noted = AppContext::replaceForTest<ChartPageServer>(chartServer);
    app->onNetworkStatus(NetWorkStatus::connected);
    EXPECT_EQ(chartServer.reasons, QStringList({"Companion detection when network is reconnected."}));
    EXPECT_FALSE(app->reFireCheckPending());
}

// The network watch is what stops the socket's own redial while the network is down: the
// service client's flag follows the network, and a return counts only while signed in.
TEST_F(RavlenAppTest, NetworkLossHoldsTheRedialUntilTheNetworkReturns)
{
    UserInfo &user = Session::instance().userInfo();
    user.hostUrl = QStringLiteral("127.0.0.1:1");
    user.account = QStringLiteral("1001");
    user.password = QStringLiteral("pw");
    user.token = QStringLiteral("tok");
    user.boToken = QStringLiteral("bo");
    BusinessManager::instance().setupBiz("1001", nullptr, "127.0.0.1:1", nullptr);
    NotedChartServer chartServer;
    auto noted = AppContext::replaceForTest<ChartPageServer>(chartServer);
    mds::BasicBizHandler &dispatcher = *BusinessManager::instance().biz()->basicBiz();
    // The flag must start up, or the false after the disconnect would prove nothing.
    ASSERT_TRUE(dispatcher.networkUp());

    app->onNetworkStatus(NetWorkStatus::disconnected);
    EXPECT_FALSE(dispatcher.networkUp());

    // Back while signed out: nothing changes (the sign-in starts a client of its own).
    user.token.clear();
    ASSERT_FALSE(Session::instance().canUpdate());
    app->onNetworkStatus(NetWorkStatus::connected);
    EXPECT_FALSE(dispatcher.networkUp());

    user.token = QStringLiteral("tok");
    ASSERT_TRUE(Session::instance().canUpdate());
    app->onNetworkStatus(NetWorkStatus::connected);
    EXPECT_TRUE(dispatcher.networkUp());
    connectedStatusCode().setValue(ConnectedStatusCode::linked);
}

} // namespace
