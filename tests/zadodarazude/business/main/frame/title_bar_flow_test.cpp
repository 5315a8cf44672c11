#include "app/app_context.h"
#include "app/session_scope.h"
#include "zadodarazude/business/sign/sign_in_fixture.h"
#include "zadodarazude/ui/registry_guard.h"
#include "zadodarazude/ui/ui_test_support.h"

#include "business/main/global_data_manager.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/main/title_bar/widgets/user_setting_widget.h"
#include "business/main/widgets/main_index_page.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"

#include <QLabel>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// The main window after a real sign-in against the simulated server, with its title bar.
class TitleBarFlowTest : public signfixture::SignInTest
{
protected:
    // The root navigator and the registered view models as found, put back in TearDown.
    ScreenTestGuard screenGuard;

    void SetUp() override
    {
        // The base sets up first. mainPageReady is then cleared so that openMainWindow() waits for
        // this test's page and is not satisfied by a flag left over from an earlier one.
        SignInTest::SetUp();
        Session::instance().mainPageReady = false;
        navigator = std::make_unique<Navigator>();
        navigator->resize(1400, 800);
        Navigator::setRoot(navigator.get());
        host = new OverlayHost(navigator.get());
        auto *signInPage = new QWidget;
        signInPage->setObjectName(QStringLiteral("signInPage"));
        navigator->setHome(signInPage, QStringLiteral("signIn"));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator and its child widgets, the overlay host among them, are destroyed while
        // the session scope still exists; the saved root comes back only after that.
        navigator.reset();
        AppContext::current()->sessionScope().end();
        screenGuard.restore();
        Session::instance().mainPageReady = false;
        drainEvents();
        SignInTest::TearDown();
    }
    // Returns null when the page has another type or does not become ready within the limit, so
    // callers must check the result.
    MainIndexPage *openMainWindow()
    {
        auto *main = qobject_cast<MainIndexPage *>(Pages::filled()->mainIndexPage());
        if (!main)
            return nullptr;
        navigator->pushAndRemoveAll(main, QStringLiteral("MainIndexPage"));
        if (!spinUntil([] { return Session::instance().mainPageReady; }, 10000))
            return nullptr;
        drainEvents();
        return main;
    }
    void expectBackOnSignIn()
    {
        // ASSERT leaves only this helper, not the calling test; it stops the topPage() check from
        // running on an unexpected stack.
        ASSERT_EQ(navigator->routes().size(), 1u);
        EXPECT_EQ(navigator->topPage()->objectName(), QStringLiteral("signInPage"));
        EXPECT_FALSE(BusinessManager::instance().biz());
        // The session's scope went with the sign-out.
        EXPECT_FALSE(AppContext::current()->sessionScope().current());
        EXPECT_FALSE(Session::instance().userInfo().isLogin());
    }

    std::unique_ptr<Navigator> navigator;
    OverlayHost *host = nullptr;
};

TEST_F(TitleBarFlowTest, SignOutRowReturnsToSignInWithTheManagersCleared)
{
    ASSERT_TRUE(signInAndWait());
    // The QPointer turns null when the page is destroyed, which is the sign-out signal awaited
    // below. The bar, the menu and the rows reference must not be used after that.
    QPointer<MainIndexPage> main = openMainWindow();
    ASSERT_TRUE(main);
    auto *bar = main->findChild<TopTitleBarWidget *>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->accountLabel()->text(), QString::fromLatin1(kLogin));
    if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
        navigator->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/main_window_frame.png"));

    bar->_openSettings();
    drainEvents();
    UserSettingWidget *menu = bar->settingsMenu();
    ASSERT_TRUE(menu);
    const auto &rows = menu->items();
    const auto logout = std::find_if(rows.begin(), rows.end(), [](const SettingWidgetData &row) {
        return row.title == QLatin1String("settings_logout");
    });
    ASSERT_NE(logout, rows.end());
    // The row's index is its distance from the start of the list. Its centre is mapped to the
    // navigator because the click is sent there.
    const QPoint at = menu->mapTo(navigator.get(), menu->rowRect(int(logout - rows.begin())).center());
    uitest::clickAt(navigator.get(), at);
    ASSERT_TRUE(spinUntil([&] { return main.isNull(); }));
    drainEvents();
    expectBackOnSignIn();
}

TEST_F(TitleBarFlowTest, ChangedPasswordForcesOneSignOut)
{
    ASSERT_TRUE(signInAndWait());
    QPointer<MainIndexPage> main = openMainWindow();
    ASSERT_TRUE(main);
    // Both events are fired before the test waits, so the second arrives on top of a sign-out
    // already asked for; a single route must still remain.
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::userPwdChanged, std::nullopt});
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::forceLogout, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return main.isNull(); }));
    drainEvents();
    expectBackOnSignIn();
}

} // namespace
