// How a sign-in ends short of the main window, in the real terminal, offscreen, against the
// simulated server over TLS: the user's cancel and the sign-in time-out at each step, a failure
// after Enter, an unreachable server, and the forgotten-password page and its way back.
#include "support/http_barrier.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "bridge/business_manager.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pages/forget_password_page_desktop.h"
#include "business/sign/pages/forget_pwd_view_model.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/storage/sp_utils.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>
#include <simserver/sim_server.h>

#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

constexpr const char *kLogin = "DEMO1001";
constexpr const char *kPassword = testsupport::kDemoPassword;

class SignInEndingsE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        SignInViewModel::loginTimeoutSeconds = 90;
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        host = testsupport::hostOf(*server);
        forgetTypedHosts();
        ASSERT_TRUE(terminal.openSignInPage());
    }

    void TearDown() override
    {
        EXPECT_TRUE(terminal.signOut());
        BusinessManager::instance().clear();
        Session::instance().loginDone = false;
        drainEvents();
        // Timers made on the test clock die before it.
        if (clock) {
            terminal.openSignInPage();
            drainEvents();
            clock.reset();
        }
        SignInViewModel::loginTimeoutSeconds = 90;
        SpUtils::instance().flush();
    }

    static void forgetTypedHosts()
    {
        SignInViewModel remembered;
        for (const QString &typedHost : QStringList(remembered.hostNames))
            QCoro::waitFor(remembered.saveToAutofillHostnames(typedHost, QString(), true));
    }

    mds::ManualClock &useManualClock()
    {
        clock = std::make_unique<mds::ManualClock>(mds::Clock::instance().nowMs());
        clock->install();
        return *clock;
    }

    static SignInPageDesktop *page() { return qobject_cast<SignInPageDesktop *>(Navigator::root()->topPage()); }
    static QWidget *top() { return Navigator::root()->topPage(); }
    static bool mainWindowShown() { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }

    // Types the form and presses Enter in the password field.
    void pressSignIn(const QString &password = QString::fromLatin1(kPassword), const QString &hostText = {})
    {
        SignInPageDesktop *p = page();
        ASSERT_TRUE(p);
        terminal.fillSignInForm(QString::fromLatin1(kLogin), password, hostText.isEmpty() ? host : hostText);
        QTest::keyClick(p->pwdField(), Qt::Key_Return);
    }

    // The service never reports the account: the completion waits in its readiness polls.
    void holdTheAccount()
    {
        server->setBinarySessions(true);
        server->fixtures().accounts.front().userInfo["svrExecMode"] = "";
        server->setResponder(QStringLiteral("GetAcctInfo"),
                             [](const Json &) -> std::optional<Json> { return std::nullopt; });
    }

    // The back office takes the request and never answers it.
    void silenceBackOffice(const QString &path)
    {
        server->setBackOfficeResponder(path, [](const simserver::RestRecord &) -> std::optional<Json> {
            return std::nullopt;
        });
    }
    bool backOfficeAsked(const QString &path) const
    {
        for (const auto &record : server->restRequests())
            if (record.path.endsWith(path))
                return true;
        return false;
    }

    // The page is back on its form, no one is signed in and nothing opens afterwards.
    void expectBackOnTheForm(SignInPageDesktop *p)
    {
        ASSERT_TRUE(spinUntil([&] { return !p->viewModel().isLoggingIn; }, 10000));
        // Whatever was still under way has come back: every request the attempt made has been
        // answered and its answer taken in.
        ASSERT_TRUE(replies.settle());
        drainEvents();
        EXPECT_FALSE(mainWindowShown()) << "a main window opened after the sign-in was given up";
        EXPECT_EQ(top(), p);
        EXPECT_FALSE(p->loadingViewShown());
        EXPECT_FALSE(BusinessManager::instance().biz()) << "a service client was left behind";
        EXPECT_FALSE(Session::instance().loginDone);
        EXPECT_TRUE(p->signInButton()->isEnabled());
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    // Made with the fixture, before any request, so that it follows every one.
    testsupport::HttpReplies replies;
    testsupport::SimulatedServer server;
    QString host;
    std::unique_ptr<mds::ManualClock> clock;
};

// The user's cancel on the loading view, at each step the sign-in can wait at.
TEST_F(SignInEndingsE2E, CancelAtEveryStepLeavesTheSignInPageAndNoMainWindow)
{
    struct Step {
        const char *name;
        std::function<void()> arrange;
        // True once the sign-in waits at the step.
        std::function<bool(SignInPageDesktop *)> reached;
    };
    const std::vector<Step> steps = {
        {"the platform sign-in",
         [&] {
             server->setResponder(QStringLiteral("Login"), [](const Json &) -> std::optional<Json> {
                 return std::nullopt;
             });
         },
         [](SignInPageDesktop *p) { return p->loadingViewShown() && BusinessManager::instance().biz(); }},
        {"the back-office sign-in",
         [&] { silenceBackOffice(QStringLiteral("/login")); },
         [&](SignInPageDesktop *p) { return p->loadingViewShown() && backOfficeAsked(QStringLiteral("/BOAPI/login")); }},
        {"the wait for the account",
         [&] { holdTheAccount(); },
         [&](SignInPageDesktop *p) {
             return p->loadingViewShown()
                    && Session::instance().userInfo().password == QString::fromLatin1(kPassword);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        TearDown();
        SetUp();
        step.arrange();
        SignInPageDesktop *p = page();
        pressSignIn();
        ASSERT_TRUE(spinUntil([&] { return step.reached(p); }, 20000));
        QTest::mouseClick(p->loadingWidget()->cancelButton(), Qt::LeftButton);
        expectBackOnTheForm(p);
    }
}

// The last step before the main window: the sign-in is complete and its saves are awaited.
TEST_F(SignInEndingsE2E, ACancelWhileTheSignInIsSavedOpensNoMainWindow)
{
    mds::ManualClock &clock = useManualClock();
    holdTheAccount();
    SignInPageDesktop *p = page();
    pressSignIn();
    ASSERT_TRUE(spinUntil([&] { return Session::instance().userInfo().password == QString::fromLatin1(kPassword); },
                          20000));
    drainEvents();
    // The account arrives; the next readiness poll finds it and the saves begin.
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    ASSERT_TRUE(biz);
    biz->basicBiz()->setAccountReady(true);
    clock.advance(SignInViewModel::kReadyPollMs);
    ASSERT_TRUE(p->viewModel().isLoggingIn) << "the sign-in ended before its saves";
    ASSERT_TRUE(p->viewModel().hostNames.contains(host)) << "the saves have not begun";
    ASSERT_EQ(top(), p);
    QTest::mouseClick(p->loadingWidget()->cancelButton(), Qt::LeftButton);
    expectBackOnTheForm(p);
}

// The sign-in time-out, on the test clock, at the steps a sign-in can hang at: the 90 s of the
// sign-in, or the readiness wait's own count while the account never comes.
TEST_F(SignInEndingsE2E, TheTimeOutAtEveryStepLeavesTheSignInPageWithItsToast)
{
    mds::ManualClock &clock = useManualClock();
    struct Step {
        const char *name;
        std::function<void()> arrange;
        std::function<bool(SignInPageDesktop *)> reached;
        // Given up by the sign-in's own 90 s, not before.
        bool signInTimer;
    };
    const std::vector<Step> steps = {
        {"the white-label settings",
         [&] { silenceBackOffice(QStringLiteral("/v1/about/getAboutInfo")); },
         [&](SignInPageDesktop *p) {
             return p->loadingViewShown() && backOfficeAsked(QStringLiteral("/BOAPI/v1/about/getAboutInfo"));
         },
         true},
        {"the wait for the account",
         [&] { holdTheAccount(); },
         [&](SignInPageDesktop *p) {
             return p->loadingViewShown()
                    && Session::instance().userInfo().password == QString::fromLatin1(kPassword);
         },
         false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        server.reset();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        host = testsupport::hostOf(*server);
        ASSERT_TRUE(terminal.openSignInPage());
        // The sign-in on the socket: a compact login the server refused would wait on the test
        // clock for the socket's close.
        server->setBinarySessions(true);
        step.arrange();
        SignInPageDesktop *p = page();
        pressSignIn();
        ASSERT_TRUE(spinUntil([&] { return step.reached(p); }, 20000));
        QStringList toasts;
        QObject receiver;
        QObject::connect(&p->viewModel(), &SignInViewModel::toastRequested, &receiver,
                         [&](const QString &text) { toasts << text; });
        if (step.signInTimer) {
            clock.advance(90 * 1000 - 1);
            drainEvents();
            EXPECT_TRUE(p->loadingViewShown()) << "given up before the time-out";
            clock.advance(1);
        } else {
            for (int poll = 0; poll <= SignInViewModel::kReadyPolls + 1; ++poll)
                clock.advance(SignInViewModel::kReadyPollMs);
        }
        drainEvents();
        EXPECT_EQ(toasts, QStringList{translate(QStringLiteral("sign_timeout_error"))});
        expectBackOnTheForm(p);
        SignInViewModel::loginTimeoutSeconds = 90;
    }
}

// A refused sign-in started with Enter in the host field, with saved host names to suggest:
// the error row shows, not the host list over it.
TEST_F(SignInEndingsE2E, AFailedSignInStartedWithEnterShowsItsErrorRowNotTheHostList)
{
    {
        SignInViewModel remembered;
        QCoro::waitFor(remembered.saveToAutofillHostnames(host));
        QCoro::waitFor(remembered.saveToAutofillHostnames(QStringLiteral("other.example:443")));
    }
    ASSERT_TRUE(terminal.openSignInPage());
    SignInPageDesktop *p = page();
    QTest::keyClicks(p->nameField(), QString::fromLatin1(kLogin));
    QTest::keyClicks(p->pwdField(), QStringLiteral("wrong-password"));
    // The user clicks into the host field, types and presses Enter there.
    QTest::mouseClick(p->hostField(), Qt::LeftButton);
    ASSERT_TRUE(p->hostField()->hasFocus());
    QTest::keyClicks(p->hostField(), host);
    QTest::keyClick(p->hostField(), Qt::Key_Return);
    EXPECT_TRUE(p->viewModel().hostAutofillEntries().isEmpty()) << "Enter closes the host list";
    ASSERT_TRUE(spinUntil([&] { return p->viewModel().inputError(); }, 30000));
    drainEvents();
    EXPECT_FALSE(p->loadingViewShown());
    EXPECT_TRUE(p->errorRow()->isVisible());
    EXPECT_FALSE(p->errorRow()->text().isEmpty());
    EXPECT_FALSE(p->hostList()->isVisible()) << "the host list lies over the error row";
    EXPECT_TRUE(p->viewModel().hostAutofillEntries().isEmpty());
    // A click into the emptied host field still offers the saved hosts (whatever presets the
    // edition has).
    p->nameField()->setFocus(Qt::MouseFocusReason);
    p->hostField()->clear();
    QTest::mouseClick(p->hostField(), Qt::LeftButton);
    EXPECT_FALSE(p->viewModel().hostAutofillEntries().isEmpty());
    forgetTypedHosts();
}

// A server nobody answers at: the error row says the server cannot be reached.
TEST_F(SignInEndingsE2E, AnUnreachableServerSaysSo)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nowhere = QStringLiteral("localhost:%1").arg(closed.serverPort());
    closed.close();
    SignInPageDesktop *p = page();
    pressSignIn(QString::fromLatin1(kPassword), nowhere);
    ASSERT_TRUE(spinUntil([&] { return !p->viewModel().isLoggingIn && p->viewModel().inputError(); }, 30000));
    drainEvents();
    EXPECT_EQ(p->errorRow()->text(), translate(QStringLiteral("request_host_unreachable"))
                                         .replace(QLatin1String("%s"), QStringLiteral("localhost")));
    expectBackOnTheForm(p);
}

// The forgotten-password page against the simulated back office: a wrong captcha shows the back
// office's own words and brings a fresh captcha; the way back returns to the sign-in page, whose
// button follows its fields.
TEST_F(SignInEndingsE2E, ForgottenPasswordShowsTheBackOfficesWordsRenewsTheCaptchaAndLeadsBack)
{
    SignInPageDesktop *p = page();
    // A refused try first: the user then looks for the password.
    terminal.fillSignInForm(QString::fromLatin1(kLogin), QStringLiteral("wrong-password"), host);
    QTest::keyClick(p->pwdField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return p->viewModel().inputError() && !p->viewModel().isLoggingIn; }, 30000));
    ASSERT_TRUE(p->signInButton()->isEnabled());
    QTest::mouseClick(p->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return qobject_cast<ForgetPasswordPageDesktop *>(top()) != nullptr; }));
    auto *forget = qobject_cast<ForgetPasswordPageDesktop *>(top());
    ASSERT_TRUE(spinUntil([&] { return forget->viewModel().captchaImage.has_value(); }, 10000));
    const QString firstUuid = forget->viewModel().forgetPwd().uuid.value_or(QString());
    ASSERT_FALSE(firstUuid.isEmpty());
    const int issued = server->passwordDesk().captchasIssued();

    QTest::keyClicks(forget->captchaField(), QStringLiteral("99999"));
    QTest::mouseClick(forget->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !forget->viewModel().errorMessage().text.isEmpty(); }, 10000));
    EXPECT_EQ(forget->errorRow()->text(), QStringLiteral("The captcha is wrong or has expired."));
    // The tried captcha is spent at the back office: a new one comes without a tap.
    ASSERT_TRUE(spinUntil([&] { return server->passwordDesk().captchasIssued() == issued + 1
                                       && forget->viewModel().captchaImage.has_value()
                                       && !forget->viewModel().isLoadingCaptcha; }, 10000));
    EXPECT_NE(forget->viewModel().forgetPwd().uuid.value_or(QString()), firstUuid);
    EXPECT_TRUE(forget->errorRow()->isVisible()) << "the new captcha keeps the message";
    // The new captcha, typed right, resets the password.
    forget->captchaField()->clear();
    QTest::keyClicks(forget->captchaField(),
                     server->passwordDesk().captchaDigits(*forget->viewModel().forgetPwd().uuid));
    QTest::mouseClick(forget->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !server->passwordDesk().resetUsers().isEmpty(); }, 10000));

    // The way back.
    auto *back = forget->findChild<QPushButton *>(QStringLiteral("forgetBackToSignIn"));
    ASSERT_TRUE(back);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return top() == p; }, 5000));
    drainEvents();
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(p->loadingViewShown());
    EXPECT_TRUE(p->signInButton()->isEnabled()) << "every field is filled";
    p->pwdField()->selectAll();
    QTest::keyClick(p->pwdField(), Qt::Key_Backspace);
    EXPECT_FALSE(p->signInButton()->isEnabled()) << "the password is empty";
    QTest::keyClicks(p->pwdField(), QString::fromLatin1(kPassword));
    ASSERT_TRUE(p->signInButton()->isEnabled());
    QTest::mouseClick(p->signInButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([] { return mainWindowShown(); }, 30000)) << "the button signs in";
}

} // namespace
