// The sign pages in the real terminal, offscreen, against the simulated server over TLS:
// typed input and keys through QTest, routes checked on the root navigator.
#include "zadodarazude/business/sign/pfx/cert_files.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "app/app_context.h"
#include "app/root_window.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "foundation/storage/sp_utils.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pages/forget_password_page_desktop.h"
#include "business/sign/pages/forget_pwd_view_model.h"
#include "business/sign/pages/security_tfa_code_page_desktop.h"
#include "business/sign/pages/sign_controls.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "business/sign/pages/sign_page_login_helper.h"
#include "business/sign/security_code_view_model.h"
#include "business/sign/cert/certificate_check_dialog.h"
#include "business/sign/pfx/certificate_file_picker.h"
#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/pfx/pfx_model.h"
#include "ui/ui_utils.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/messages_controller.h"
#include "bridge/business_manager.h"
#include "platform/system_utils.h"
#include "ui/custom_images.h"
#include "ui/route_utils.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/windows_event_manager.h"
#include "foundation/languages/message_tables.h"
#include "themes/ravlen_theme.h"

#include <ravlen_mds/business/event_buses.h>
#include <simserver/sim_server.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::spinUntil;

namespace {

constexpr const char *kLogin = "demo1001";
constexpr const char *kPassword = testsupport::kDemoPassword;

// Screens land in RAVLEN_SHOT_DIR when it is set (to look at them), else in the test's temp folder.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RAVLEN_SHOT_DIR", QDir::tempPath());
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

// Pixels inside widget's area of a window picture that stand out from the area's corner.
int inkIn(const QImage &shot, const QWidget *widget, const QWidget *window)
{
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QColor corner = shot.pixelColor(area.topLeft());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            ink += std::abs(c.red() - corner.red()) + std::abs(c.green() - corner.green())
                           + std::abs(c.blue() - corner.blue()) > 90 ? 1 : 0;
        }
    return ink;
}

// One terminal for the whole suite, started as the user starts it (the start-up order runs once
// in the process); each test starts on a fresh sign-in page against its own simulated server.
class SignInPagesE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        host = testsupport::hostOf(*server);
        // Each test starts without a certificate in memory; one stored in the box is under this
        // test's own host.
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        // No host an earlier test typed is remembered: the suggestions would differ.
        SignInViewModel remembered;
        for (const QString &typedHost : QStringList(remembered.hostNames))
            QCoro::waitFor(remembered.saveToAutofillHostnames(typedHost, QString(), true));
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(page() != nullptr && page()->isVisible());
    }

    void TearDown() override
    {
        // A test that reached the main window leaves through the title bar's sign-out.
        EXPECT_TRUE(terminal.signOut());
        // A dialog a test left open (an import's result, a confirmation) would sit over the next
        // test's page in the one window.
        for (OverlayDialog *dialog : terminal.window()->findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        if (storedCertificate) {
            EXPECT_TRUE(QCoro::waitFor(PFXModelDao::deleteOne(QStringLiteral("DEMO1001"), host)));
        }
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        BusinessManager::instance().clear();
        Session::instance().loginDone = false;
        testsupport::drainEvents();
        // The sign-out's and the saved sign-in's writes land before another suite's stores take over.
        SpUtils::instance().flush();
    }

    static SignInPageDesktop *page() { return qobject_cast<SignInPageDesktop *>(Navigator::root()->topPage()); }
    static QWidget *top() { return Navigator::root()->topPage(); }

    void fillForm(const QString &login, const QString &password) { terminal.fillSignInForm(login, password, host); }

    // A real certificate file in the real certificate box for the demo login on this test's server.
    void storeCertificate()
    {
        PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
        PFXModel model;
        model.host = host;
        model.account = QStringLiteral("DEMO1001");
        model.pfxData = certfiles::files().bytes(certfiles::files().modern);
        model.fileName = QStringLiteral("modern.pfx");
        ASSERT_FALSE(model.pfxData.isEmpty());
        ASSERT_TRUE(QCoro::waitFor(PFXModelDao::insertOne(model)));
        storedCertificate = true;
    }
    bool storedCertificate = false;

    int restLogins() const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", "") == "Login";
        return count;
    }
    int signedLogins() const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", "") == "SignedReq"
                     && record.json.value("rawReq", "").find("\"Login\"") != std::string::npos;
        return count;
    }
    int boRequests(const QString &suffix) const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.path.endsWith(suffix);
        return count;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    QString host;
};

TEST_F(SignInPagesE2E, TheTerminalOpensOnTheSignInPageAndEnterSignsInOnceToTheMainWindow)
{
    SignInPageDesktop *p = page();
    EXPECT_FALSE(p->signInButton()->isEnabled());
    {
        // The edition's logo in the header and, with no text of its own, the powered-by mark.
        QWidget *window = terminal.window();
        const QImage shot = window->grab().toImage();
        auto *logo = p->findChild<CustomWlImage *>(QStringLiteral("signHeaderLogo"));
        auto *mark = p->findChild<CustomWlImage *>(QStringLiteral("poweredByLogo"));
        ASSERT_TRUE(logo);
        ASSERT_TRUE(mark) << "powered by: " << AppConfigs::instance().whiteLabelConfigs.poweredBy();
        EXPECT_TRUE(logo->hasImage() && mark->hasImage());
        EXPECT_EQ(logo->size(), QSize(150, 50)) << "50 by 50 stretched by the edition's 1:3";
        EXPECT_GT(inkIn(shot, logo, window), 400);
        shot.save(shotPath(QStringLiteral("sign_in_form")));
        // The line may sit below the scrolled view: the mark's own picture.
        const QImage own = mark->grab().toImage();
        int opaque = 0;
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                opaque += own.pixelColor(x, y).alpha() > 128 ? 1 : 0;
        EXPECT_GT(opaque, 40);
    }
    fillForm(QString::fromLatin1(kLogin).toLower(), QString::fromLatin1(kPassword));
    EXPECT_EQ(p->nameField()->text(), "DEMO1001") << "the login name is upper-cased as typed";
    EXPECT_TRUE(p->signInButton()->isEnabled());

    // Enter from the keypad is not the sign-in key; an open composition blocks Enter.
    QTest::keyClick(p->pwdField(), Qt::Key_Enter, Qt::KeypadModifier);
    QInputMethodEvent composing(QStringLiteral("x"), {});
    QApplication::sendEvent(p->nameField(), &composing);
    QTest::keyClick(p->nameField(), Qt::Key_Return);
    testsupport::drainEvents();
    EXPECT_FALSE(p->viewModel().isLoggingIn);
    EXPECT_EQ(restLogins(), 0);
    QInputMethodEvent cancelComposition;
    QApplication::sendEvent(p->nameField(), &cancelComposition);

    QTest::keyClick(p->pwdField(), Qt::Key_Return);
    QTest::keyClick(p->pwdField(), Qt::Key_Return);
    p->toBeContinued();  // a press through the button while the first attempt runs
    EXPECT_TRUE(p->loadingViewShown());
    QWidget *window = terminal.window();
    const QImage loadingShot = window->grab().toImage();
    loadingShot.save(shotPath(QStringLiteral("sign_in_loading")));
    if (auto *logo = p->findChild<CustomWlImage *>(QStringLiteral("signLoadingLogo")); logo && logo->isVisible())
        EXPECT_GT(inkIn(loadingShot, logo, window), 400) << "the loading view draws the logo";
    else
        ADD_FAILURE() << "no logo on the loading view";

    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
    EXPECT_EQ(Navigator::root()->routes().size(), 1u) << "the main window replaced every route";
    EXPECT_EQ(restLogins(), 1) << "a double press starts one attempt";
    EXPECT_TRUE(Session::instance().loginDone);
}

TEST_F(SignInPagesE2E, ASignInErrorShowsInTheErrorRowAndTheFormStaysUsable)
{
    SignInPageDesktop *p = page();
    fillForm(QString::fromLatin1(kLogin), QStringLiteral("wrong-password"));
    QTest::keyClick(p->pwdField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return p->viewModel().inputError(); }, 30000));
    EXPECT_FALSE(p->loadingViewShown());
    EXPECT_TRUE(p->errorRow()->isVisible());
    EXPECT_FALSE(p->errorRow()->text().isEmpty());
    const QImage shot = terminal.window()->grab().toImage();
    shot.save(shotPath(QStringLiteral("sign_in_error")));
    // The error text is drawn in the error colour: some pixel of the row has it.
    const QRect row(p->errorRow()->mapTo(terminal.window(), QPoint(0, 0)), p->errorRow()->size());
    const QColor error = signColor(int(ThemeColor::error));
    bool found = false;
    for (int y = row.top(); y < row.bottom() && !found; ++y)
        for (int x = row.left(); x < row.right() && !found; ++x)
            found = qAbs(shot.pixelColor(x, y).red() - error.red()) < 16
                    && qAbs(shot.pixelColor(x, y).green() - error.green()) < 16
                    && qAbs(shot.pixelColor(x, y).blue() - error.blue()) < 16;
    EXPECT_TRUE(found) << "the error row shows no text in the error colour";

    // Typing clears the error; the right password then signs in.
    p->pwdField()->selectAll();
    QTest::keyClicks(p->pwdField(), QString::fromLatin1(kPassword));
    EXPECT_FALSE(p->viewModel().inputError());
    EXPECT_FALSE(p->errorRow()->isVisible());
    QTest::keyClick(p->pwdField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
}

TEST_F(SignInPagesE2E, TwoFactorCodePageKeepsTheSignInWaitingUntilTheRightCode)
{
    for (auto &account : server->fixtures().accounts)
        if (account.login == QLatin1String(kLogin))
            account.userInfo["Enable2FA"] = true;
    server->passwordDesk().pinCode = QStringLiteral("123456");
    SignInPageDesktop *p = page();
    fillForm(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    QTest::keyClick(p->hostField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([] { return qobject_cast<SecurityTfaCodePageDesktop *>(top()) != nullptr; }, 30000));
    auto *code = qobject_cast<SecurityTfaCodePageDesktop *>(top());
    EXPECT_EQ(boRequests(QStringLiteral("/v1/2FA/SendPinCode2")), 1);
    EXPECT_EQ(code->countDown()->text(), "180s");
    terminal.window()->grab().save(shotPath(QStringLiteral("sign_in_code_page")));

    QApplication::clipboard()->setText(QStringLiteral("65a4-32 1"));
    code->input()->field()->paste();
    EXPECT_EQ(code->viewModel().code(), "654321");
    ASSERT_TRUE(code->continueButton()->isEnabled());
    QTest::mouseClick(code->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return boRequests(QStringLiteral("/v1/2FA/ValidatePinCode")) == 1; }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(top(), code) << "a wrong code keeps the page";

    code->input()->field()->clear();
    QApplication::clipboard()->setText(QStringLiteral("12a3-45 6"));
    code->input()->field()->paste();
    EXPECT_EQ(code->viewModel().code(), "123456");
    QTest::mouseClick(code->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
    EXPECT_TRUE(Session::instance().loginDone);
}

TEST_F(SignInPagesE2E, AStoredCertificateWithoutAGoodPasswordIsRefusedBeforeAnyRequest)
{
    storeCertificate();
    SignInPageDesktop *p = page();
    fillForm(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    ASSERT_TRUE(spinUntil([&] { return p->hasCertCache(); }, 5000));
    OverlayHost *overlay = OverlayHost::of(p);
    ASSERT_TRUE(overlay);

    // No password is refused before the certificate is opened; a wrong one by the certificate.
    struct Case {
        const char *password;
        QString toast;
    };
    for (const Case &c : {Case{"", InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips"))},
                          Case{"wrong", translate(QStringLiteral("certificate_password_error"))}}) {
        PFXFileViewModel::setPFXFilePwd(QString::fromLatin1(c.password), QStringLiteral("DEMO1001"),
                                        SignInViewModel::loginHost());
        QTest::keyClick(p->pwdField(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !p->viewModel().isLoggingIn; }, 5000));
        testsupport::drainEvents();
        EXPECT_EQ(overlay->toastText(), UIUtils::_toastMsgDeal(c.toast)) << c.password;
        EXPECT_FALSE(p->loadingViewShown()) << c.password;
        EXPECT_TRUE(server->restRequests().empty()) << "no request for password '" << c.password << "'";
    }
}

TEST_F(SignInPagesE2E, ForgottenPasswordRunsTheCaptchaAndTheResetAgainstTheBackOffice)
{
    SignInPageDesktop *p = page();
    fillForm(QString::fromLatin1(kLogin), QStringLiteral("x"));
    QTest::mouseClick(p->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return qobject_cast<ForgetPasswordPageDesktop *>(top()) != nullptr; }));
    auto *forget = qobject_cast<ForgetPasswordPageDesktop *>(top());
    ASSERT_TRUE(spinUntil([&] { return forget->viewModel().captchaImage.has_value(); }, 10000));
    EXPECT_FALSE(forget->captchaBox()->icon().isNull()) << "the captcha image decodes";
    EXPECT_EQ(forget->userField()->text(), "DEMO1001");
    EXPECT_FALSE(forget->sendButton()->isEnabled()) << "an empty captcha disables the button";
    terminal.window()->grab().save(shotPath(QStringLiteral("forgot_password")));
    {
        // Bytes that are no image: the refresh image stands in the box.
        std::optional<QByteArray> kept = forget->viewModel().captchaImage;
        forget->viewModel().captchaImage = QByteArray("not an image");
        emit forget->viewModel().changed();
        EXPECT_TRUE(forget->captchaBox()->text().isEmpty());
        EXPECT_EQ(forget->captchaBox()->iconSize(), QSize(35, 35));
        const QImage shot = terminal.window()->grab().toImage();
        shot.save(shotPath(QStringLiteral("forgot_password_refresh_image")));
        EXPECT_GT(inkIn(shot, forget->captchaBox(), terminal.window()), 100);
        forget->viewModel().captchaImage = kept;
        emit forget->viewModel().changed();
    }

    // A wrong captcha: the back office's message in the error row, the page stays.
    QTest::keyClicks(forget->captchaField(), QStringLiteral("99999"));
    ASSERT_TRUE(forget->sendButton()->isEnabled());
    QTest::keyClick(forget->captchaField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !forget->viewModel().errorMessage().text.isEmpty(); }, 10000));
    EXPECT_TRUE(forget->errorRow()->isVisible());
    QTest::keyClick(forget->captchaField(), Qt::Key_Backspace);
    EXPECT_TRUE(forget->viewModel().errorMessage().text.isEmpty()) << "typing removes the error line";

    // A fresh captcha, typed right: the reset goes through and the page closes after 3 s. The
    // wrong try brought a new captcha of its own; the taps ask for one more.
    ASSERT_TRUE(spinUntil([&] { return !forget->viewModel().isLoadingCaptcha
                                       && forget->viewModel().captchaImage.has_value(); }, 10000));
    const int issued = server->passwordDesk().captchasIssued();
    QTest::mouseClick(forget->captchaBox(), Qt::LeftButton);
    QTest::mouseClick(forget->captchaBox(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !forget->viewModel().isLoadingCaptcha
                                       && server->passwordDesk().captchasIssued() == issued + 1; }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(server->passwordDesk().captchasIssued(), issued + 1) << "two taps within 1 s ask once";
    forget->captchaField()->clear();
    QTest::keyClicks(forget->captchaField(),
                     server->passwordDesk().captchaDigits(*forget->viewModel().forgetPwd().uuid));
    QTest::mouseClick(forget->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !server->passwordDesk().resetUsers().isEmpty(); }, 10000));
    EXPECT_EQ(server->passwordDesk().resetUsers(), QStringList{"DEMO1001"});
    for (const auto &record : server->restRequests())
        if (record.path.contains(QLatin1String("selfReset")))
            EXPECT_EQ(record.query.queryItemValue("callbackUrl", QUrl::FullyDecoded),
                      QStringLiteral("https://%1/#/reset").arg(host));
    EXPECT_EQ(top(), forget) << "the page waits before it closes";
    ASSERT_TRUE(spinUntil([&] { return top() == p; }, 6000));
}

// With a remembered password in the form, the forgotten-password page's sign-in link leads back
// to the sign-in page and signs nobody in.
TEST_F(SignInPagesE2E, TheForgottenPasswordPagesSignInLinkReturnsToTheSignInPageOnly)
{
    SignInPageDesktop *first = page();
    fillForm(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    QCheckBox *remember = first->findChild<SignLoginInfoSave *>()->box();
    if (!first->viewModel().rememberPassword())
        QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(remember->height() / 2, remember->height() / 2));
    ASSERT_TRUE(first->viewModel().rememberPassword());
    QTest::keyClick(first->pwdField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([this] { return terminal.mainPage() != nullptr; }, 30000));
    ASSERT_TRUE(terminal.signOut());

    // The sign-in page the sign-out led to holds the remembered sign-in.
    SignInPageDesktop *back = page();
    ASSERT_TRUE(back);
    ASSERT_TRUE(spinUntil([&] { return back->pwdField()->text() == QLatin1String(kPassword); }))
        << "the password is not remembered";
    const int logins = restLogins();
    QTest::mouseClick(back->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return qobject_cast<ForgetPasswordPageDesktop *>(top()) != nullptr; }));
    auto *forget = qobject_cast<ForgetPasswordPageDesktop *>(top());
    ASSERT_TRUE(spinUntil([&] { return !forget->viewModel().isLoadingCaptcha; }, 10000));
    auto *link = forget->findChild<QPushButton *>(QStringLiteral("forgetBackToSignIn"));
    ASSERT_TRUE(link && link->isVisible());
    EXPECT_EQ(link->text(), translate(QStringLiteral("sign_signin_title")));
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return qobject_cast<SignInPageDesktop *>(top()) != nullptr; }));

    // A sign-in the link started would reach the server and the main window within this time.
    EXPECT_FALSE(spinUntil([&] { return terminal.mainPage() != nullptr || restLogins() > logins; }, 3000))
        << "the link signed in";
    SignInPageDesktop *shown = page();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_FALSE(shown->viewModel().isLoggingIn);
    EXPECT_EQ(shown->pwdField()->text(), QLatin1String(kPassword)) << "the form keeps the remembered sign-in";
}

TEST_F(SignInPagesE2E, TheEventToSignInAgainStartsASignInWithoutAKeyPress)
{
    SignInPageDesktop *p = page();
    fillForm(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    mds::businessEventBus().fire(QStringLiteral("kToLoginOnLoginPage"));
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
    Q_UNUSED(p);
}

} // namespace

namespace {

QCoro::Task<> runCodeRequest(SecurityCodeViewModel *vm, SignIn form, bool send, bool *called, bool *finished)
{
    if (send) {
        co_await vm->sendPinCode2(form, [called] { *called = true; });
    } else {
        co_await vm->judgeAndClickFunction(form, [called] { *called = true; });
    }
    *finished = true;
}

// The code page's requests and how each reply ends: the sent callback, or the toast shown.
TEST_F(SignInPagesE2E, NewCodeAndCheckRepliesEndInTheCallbackOrTheRightToast)
{
    struct Case {
        const char *path;
        Json body;
        bool callback;
        const char *toast;  // nullptr: none
    };
    const std::vector<Case> cases = {
        {"/v1/2FA/SendPinCode2", Json{{"code", 0}, {"data", {{"EmailError", ""}, {"SmsError", "null"}}}}, true, nullptr},
        {"/v1/2FA/SendPinCode2", Json{{"code", 0}, {"data", {{"EmailError", ""}, {"SmsError", "no phone"}}}}, false,
         "no phone"},
        {"/v1/2FA/SendPinCode2", Json{{"code", 7}, {"message", "busy"}}, false, "*"},
        {"/v1/2FA/SendPinCode2", Json{{"code", 0}, {"data", Json::object()}}, false, "request_error_data"},
        {"/v1/2FA/ValidatePinCode", Json{{"code", 0}, {"data", {{"Result", "true"}}}}, true, nullptr},
        {"/v1/2FA/ValidatePinCode", Json{{"code", 0}, {"data", {{"Result", "false"}}}}, false,
         "sign_up_account_ver_failed"},
        {"/v1/2FA/ValidatePinCode", Json{{"code", 0}, {"data", nullptr}}, false, "request_error_data"},
    };
    SignIn form;
    form.account = QString::fromLatin1(kLogin);
    form.password = QString::fromLatin1(kPassword);
    form.host = host;
    for (const Case &c : cases) {
        const Json body = c.body;
        server->setBackOfficeResponder(QString::fromLatin1(c.path),
                                       [body](const simserver::RestRecord &) { return std::optional<Json>(body); });
        SecurityCodeViewModel vm;
        QStringList toasts;
        QObject::connect(&vm, &SecurityCodeViewModel::toastRequested, &vm,
                         [&toasts](const QString &text) { toasts << text; });
        bool called = false;
        bool finished = false;
        vm.code.set(QStringLiteral("012345"));
        auto task = runCodeRequest(&vm, form, QByteArray(c.path).contains("Send"), &called, &finished);
        ASSERT_TRUE(spinUntil([&] { return finished; }, 10000)) << c.path << " " << body.dump();
        EXPECT_EQ(called, c.callback) << body.dump();
        if (c.toast && QByteArray(c.toast) == "*")  // the HTTP layer words the message of the code
            EXPECT_TRUE(toasts.size() == 1 && !toasts.front().isEmpty()) << body.dump();
        else if (c.toast)
            EXPECT_EQ(toasts, QStringList{translate(QString::fromLatin1(c.toast))}) << body.dump();
        else
            EXPECT_TRUE(toasts.isEmpty()) << body.dump();
    }
    const auto *check = [&]() -> const simserver::RestRecord * {
        for (const auto &record : server->restRequests())
            if (record.path.endsWith(QLatin1String("ValidatePinCode")))
                return &record;
        return nullptr;
    }();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->json.value("PinCode", ""), "012345") << "a code with a leading zero is sent as typed";
}

} // namespace

namespace {

// What the settings' account-switch page does with the helper: forwards each step to it.
class SwitchPage final : public QWidget, public SignInProcess
{
public:
    SwitchPage() : helper(vm, this, this) {}
    void signInOldProcess() override { detach(helper.continueLegacyLogin()); }
    void signInNewProcess() override { helper.goToLoginAction(); }
    void signInNewProcessAfterGetWLInfo() override { detach(helper.getWlSettingsAndLogin(0.7)); }
    void signIn2FAVerification() override { helper.sendPinCode2(); }
    QCoro::Task<> signInCheckCert() override
    {
        helper.goLoginPage();
        co_return;
    }
    static void detach(QCoro::Task<> &&task) { Q_UNUSED(task); }

    SignInViewModel vm;
    SignPageLoginHelper helper;
};

TEST_F(SignInPagesE2E, TheAccountSwitchSignsInToASavedAccountWithoutTheForm)
{
    auto *page = new SwitchPage;
    Navigator::root()->push(page, QStringLiteral("AccountSwitch"));
    SignInSaveModel saved;
    saved.username = QString::fromLatin1(kLogin);
    saved.password = QString::fromLatin1(kPassword);
    saved.host = host;
    page->helper.switchToUser(saved);
    EXPECT_EQ(page->vm.signIn().account, saved.username);
    EXPECT_EQ(Session::instance().userInfo().displayHost, host);

    // A stored certificate without its password stops the switch before any request.
    PFXFileViewModel::setPFXData(certfiles::files().bytes(certfiles::files().modern), page->vm.signIn().account,
                                 SignInViewModel::loginHost());
    EXPECT_FALSE(QCoro::waitFor(page->helper.login(false)));
    EXPECT_TRUE(page->vm.inputError());
    EXPECT_TRUE(server->restRequests().empty());

    PFXFileViewModel::clear();
    page->vm.inputError.set(false);
    EXPECT_TRUE(QCoro::waitFor(page->helper.login(false)));
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
    EXPECT_EQ(Navigator::root()->routes().size(), 1u);
    EXPECT_EQ(restLogins(), 1);
}

} // namespace

namespace {

TEST_F(SignInPagesE2E, TheSavedSignInRefillsAnUntouchedFormWhenTheStoreIsBack)
{
    UserInfo &user = Session::instance().userInfo();
    user.isSaveUserInfo = true;
    user.defaultAccount = QStringLiteral("DEMO1001");
    user.account = user.defaultAccount;
    user.password = QString::fromLatin1(kPassword);
    user.hostUrl = host;
    user.displayHost = host;
    Session::SaveParts all;
    all.all = true;
    Session::instance().saveUserInfo(all);
    Session::instance().setStorageDisplayHost(host);
    testsupport::drainEvents();

    // A form with a password typed is the user's: it stays as it is.
    SignInPageDesktop *p = page();
    QTest::keyClicks(p->pwdField(), QStringLiteral("typed"));
    ASSERT_TRUE(SignInPageDesktop::refillLatestSavedSignIn());
    EXPECT_EQ(p->nameField()->text(), "");
    EXPECT_EQ(p->pwdField()->text(), "typed");

    p->pwdField()->clear();
    ASSERT_TRUE(SignInPageDesktop::refillLatestSavedSignIn());
    EXPECT_EQ(p->nameField()->text(), "DEMO1001");
    EXPECT_EQ(p->pwdField()->text(), QString::fromLatin1(kPassword));
    EXPECT_EQ(p->hostField()->text(), host);
    EXPECT_TRUE(p->signInButton()->isEnabled());

    // The refilled form signs in as it stands.
    QTest::keyClick(p->pwdField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
}

} // namespace

namespace {

QPushButton *rowButton(SignAutofillList *list, const QString &value, const char *name)
{
    QWidget *row = list->rowOf(value);
    return row ? row->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
}

// Both suggestion lists: a pick fills the form, a delete takes the row off and out of the stored
// list, and each list lies under its field as tall as its entries make it.
TEST_F(SignInPagesE2E, SuggestionListsFillTheFormAndForgetDeletedEntries)
{
    SignInPageDesktop *p = page();
    SignInViewModel &vm = p->viewModel();
    QTest::keyClicks(p->hostField(), host);
    vm.rememberPassword.set(true);
    QCoro::waitFor(vm.saveToAutofillUsers(QStringLiteral("DEMO1001"), QString::fromLatin1(kPassword), host));
    QCoro::waitFor(vm.saveToAutofillUsers(QStringLiteral("DEMO2002"), QStringLiteral("second-pass"), host));
    const QString savedHost = QStringLiteral("saved.example:9443");
    QCoro::waitFor(vm.saveToAutofillHostnames(savedHost));
    const int screen = SystemUtils::getSafeScreenHeight(p);

    // The user list: two saved sign-ins of this host match "DEMO".
    p->nameField()->setFocus();
    QTest::keyClicks(p->nameField(), QStringLiteral("demo"));
    SignAutofillList *users = p->userList();
    ASSERT_TRUE(users->isVisible());
    ASSERT_EQ(users->entries().size(), 2);
    EXPECT_EQ(users->height(), SignInPageDesktop::userListHeight(2, screen));
    QWidget *content = users->parentWidget();
    EXPECT_EQ(users->y(), p->nameField()->mapTo(content, QPoint(0, p->nameField()->height())).y() + 3)
        << "the list starts 3 px under the name field";
    EXPECT_EQ(users->width(), kSignFormWidth);
    terminal.window()->grab().save(shotPath(QStringLiteral("sign_in_user_list")));

    QPushButton *pick = rowButton(users, QStringLiteral("DEMO2002"), "tap");
    ASSERT_TRUE(pick);
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_EQ(p->nameField()->text(), "DEMO2002");
    EXPECT_EQ(p->pwdField()->text(), "second-pass") << "the saved password comes with the pick";
    EXPECT_EQ(vm.signIn().account, "DEMO2002");
    EXPECT_EQ(vm.signIn().password, "second-pass");
    EXPECT_FALSE(users->isVisible()) << "a pick closes the list";

    // Delete: the row goes, and so does the stored sign-in; the other one stays.
    p->nameField()->selectAll();
    QTest::keyClicks(p->nameField(), QStringLiteral("demo"));
    ASSERT_EQ(users->entries().size(), 2);
    QPushButton *remove = rowButton(users, QStringLiteral("DEMO1001"), "delete");
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return users->entries().size() == 1; }, 5000));
    EXPECT_EQ(users->entries().first().value, "DEMO2002");
    EXPECT_EQ(users->height(), SignInPageDesktop::userListHeight(1, screen));
    // Other tests sign in as DEMO1001 on their own servers: only this host's entries count.
    const auto storedUsers = [this] {
        SignInViewModel fresh;
        fresh.reloadSavedUsers();
        QStringList stored;
        for (const SignInSaveModel &saved : fresh.savedUsers)
            if (saved.host == host)
                stored << saved.username;
        return stored;
    };
    // The store is written after the row went.
    ASSERT_TRUE(spinUntil([&] { return !storedUsers().contains(QStringLiteral("DEMO1001")); }, 5000))
        << storedUsers().join(u',').toStdString();
    EXPECT_TRUE(storedUsers().contains(QStringLiteral("DEMO2002")));

    // The host list: presets with their labels and no delete mark, saved hosts that hold the
    // typed text with one.
    p->hostField()->setFocus();
    p->hostField()->selectAll();
    QTest::keyClicks(p->hostField(), QStringLiteral("saved"));
    SignAutofillList *hosts = p->hostList();
    ASSERT_TRUE(spinUntil([&] { return hosts->isVisible(); }));
    const QList<AutofillEntry> entries = hosts->entries();
    EXPECT_EQ(hosts->height(), SignInPageDesktop::hostListHeight(entries, screen));
    EXPECT_EQ(hosts->y(), p->hostField()->mapTo(content, QPoint(0, p->hostField()->height())).y() + 3);
    const auto saved = std::find_if(entries.begin(), entries.end(), [&](const AutofillEntry &e) {
        return e.value == savedHost;
    });
    ASSERT_NE(saved, entries.end());
    EXPECT_TRUE(saved->saved);
    for (const AutofillEntry &entry : entries)
        EXPECT_EQ(rowButton(hosts, entry.value, "delete") != nullptr, entry.saved) << entry.value.toStdString();
    terminal.window()->grab().save(shotPath(QStringLiteral("sign_in_host_list")));

    QTest::mouseClick(rowButton(hosts, savedHost, "delete"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return rowButton(hosts, savedHost, "delete") == nullptr; }, 5000));
    EXPECT_FALSE(SignInViewModel().hostNames.contains(savedHost)) << "the stored host list forgets it";

    // A pick fills the host field and the form and closes the list.
    const QString other = hosts->entries().isEmpty() ? QString() : hosts->entries().first().value;
    if (!other.isEmpty()) {
        QTest::mouseClick(rowButton(hosts, other, "tap"), Qt::LeftButton);
        EXPECT_EQ(p->hostField()->text(), other);
        EXPECT_EQ(vm.signIn().host, other);
        EXPECT_FALSE(hosts->isVisible());
    }

    // The next test starts without this one's sign-ins.
    QCoro::waitFor(vm.saveToAutofillUsers(QStringLiteral("DEMO2002"), QString(), host, QString(), true));
}

// The re-import link under the form: the certificate store picks a file for the form's account
// and login host; once it has imported one, the sign-in runs with it.
TEST_F(SignInPagesE2E, ReImportingTheCertificateImportsForTheFormAndSignsIn)
{
    // The demo login's server takes only requests signed with the certificate imported here.
    server->requireSignature(QStringLiteral("DEMO1001"), certfiles::files().publicKey);
    storeCertificate();
    struct PickedHere final : CertificateFilePicker {
        std::function<void(std::optional<QString>)> answer;
        void pick(QWidget *, std::function<void(std::optional<QString>)> done) override { answer = std::move(done); }
    } picker;
    auto pickerReplaced = AppContext::replaceForTest<CertificateFilePicker>(picker);
    SignInPageDesktop *p = page();
    EXPECT_FALSE(p->reImportButton()->isVisible()) << "no certificate stored yet";
    fillForm(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    ASSERT_TRUE(spinUntil([&] { return p->reImportButton()->isVisible(); }, 5000));

    QTest::mouseClick(p->reImportButton(), Qt::LeftButton);
    ASSERT_TRUE(picker.answer);
    EXPECT_EQ(restLogins() + signedLogins(), 0) << "nothing is sent while the file is being picked";
    picker.answer(certfiles::files().modern);
    testsupport::drainEvents();
    CertificateCheckDialog *dialog = nullptr;
    for (OverlayDialog *open : terminal.window()->findChildren<OverlayDialog *>())
        if (open->isOpen())
            if (auto *shown = qobject_cast<CertificateCheckDialog *>(open->content()))
                dialog = shown;
    ASSERT_TRUE(dialog) << "the picked file asks for its password";
    EXPECT_EQ(restLogins() + signedLogins(), 0) << "nothing is sent while the password is asked";
    dialog->row()->field()->setText(QString::fromLatin1(certfiles::CertFiles::kPassword));
    dialog->confirmButton()->click();

    // Imported for the form's account and login host, then the sign-in runs signed with it.
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 30000));
    EXPECT_EQ(PFXFileViewModel::getPFXFilePwd(QStringLiteral("DEMO1001"), host),
              QString::fromLatin1(certfiles::CertFiles::kPassword));
    EXPECT_EQ(signedLogins(), 1);
    EXPECT_EQ(restLogins(), 0);
    EXPECT_GE(server->signaturesVerified(), 1);
}

// The header's language menu opens under the selector at its fixed gap from the window's end
// edge, switches the whole page's language at once and keeps it; a press outside closes it.
TEST_F(SignInPagesE2E, TheLanguageMenuSwitchesThePageAtOnceAndKeepsTheChoice)
{
    SignInPageDesktop *p = page();
    SignHeaderWidget *header = p->header();
    QWidget *window = terminal.window();
    const QString englishButton = p->signInButton()->text();
    const int before = LanguageUtils::indexOfSelectLanguage();
    ASSERT_NE(before, 4);

    QTest::mouseClick(header->languageButton(), Qt::LeftButton);
    ASSERT_TRUE(header->languageMenu());
    EXPECT_TRUE(header->languageMenuOpen());
    QWidget *layer = header->languageMenuLayer();
    ASSERT_TRUE(spinUntil([&] { return layer->isVisible() && layer->width() == window->width(); }));
    const QRect menu = header->languageMenu()->geometry();
    EXPECT_EQ(menu.width(), LanguageSelectList::kWidth);
    EXPECT_EQ(layer->width() - menu.right() - 1, 102) << "the gap to the window's end edge";
    const QPoint selector = header->languageButton()->mapTo(window, QPoint(0, 0));
    EXPECT_EQ(layer->mapTo(window, menu.topLeft()).y(), selector.y() + header->languageButton()->height() - 5);
    EXPECT_EQ(header->languageMenu()->list()->count(), 14);
    window->grab().save(shotPath(QStringLiteral("sign_in_language_menu")));

    // A press outside the list closes the menu and changes nothing.
    QTest::mousePress(layer, Qt::LeftButton, {}, QPoint(10, layer->height() - 10));
    testsupport::drainEvents();
    EXPECT_FALSE(header->languageMenuOpen());
    EXPECT_FALSE(header->languageMenuLayer());
    EXPECT_EQ(LanguageUtils::indexOfSelectLanguage(), before);

    // The fifth entry is French: the page reads in French at once and the choice is stored.
    QTest::mouseClick(header->languageButton(), Qt::LeftButton);
    QListWidget *list = header->languageMenu()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    EXPECT_FALSE(header->languageMenuOpen()) << "a pick closes the menu";
    ASSERT_TRUE(spinUntil([] { return LanguageUtils::indexOfSelectLanguage() == 4; }, 5000));
    ASSERT_TRUE(spinUntil([&] { return p->signInButton()->text() != englishButton; }, 5000));
    EXPECT_EQ(p->signInButton()->text(), translate(QStringLiteral("sign_signin_title")));
    EXPECT_EQ(header->languageName()->text(), LanguageUtils::getChooseLanguageList().value(4));
    EXPECT_EQ(LocalSettings::instance().languageUsed().code(), "fr_FR");
    window->grab().save(shotPath(QStringLiteral("sign_in_french")));

    MessagesController back;
    QCoro::waitFor(back.changeLanguageToUse(before));
    EXPECT_EQ(p->signInButton()->text(), englishButton);
}

// The log setting behind the header's settings icon: apply stores only a changed value.
TEST_F(SignInPagesE2E, TheLogSettingIsStoredOnlyWhenChangedAndApplied)
{
    SignInPageDesktop *p = page();
    OverlayHost *overlay = OverlayHost::of(p);
    ASSERT_TRUE(overlay);
    const bool before = Session::instance().enableSaveLog();
    QTest::mouseClick(p->header()->settingButton(), Qt::LeftButton);
    ASSERT_EQ(overlay->dialogCount(), 1);
    auto *panel = terminal.window()->findChild<SignSettingWidget *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(710, 520));
    testsupport::drainEvents();
    terminal.window()->grab().save(shotPath(QStringLiteral("sign_in_settings")));

    QTest::mouseClick(panel->option(), Qt::LeftButton);
    EXPECT_TRUE(panel->applyHighlighted());
    QTest::mouseClick(panel->option(), Qt::LeftButton);
    EXPECT_FALSE(panel->applyHighlighted()) << "back to the stored value";
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    EXPECT_EQ(overlay->dialogCount(), 1) << "apply without a change does nothing";
    EXPECT_EQ(Session::instance().enableSaveLog(), before);

    QTest::mouseClick(panel->option(), Qt::LeftButton);
    QTest::mouseClick(panel->applyButton(), Qt::LeftButton);
    EXPECT_EQ(Session::instance().enableSaveLog(), !before);
    ASSERT_TRUE(spinUntil([&] { return overlay->dialogCount() == 0; }));
    Session::instance().setEnableSaveLog(before);
}

// The forgotten-password form at its sizes: host and user name across the 435 px column, the
// captcha field 264 px and its image box 146 px at the row's end, the button across the column.
TEST_F(SignInPagesE2E, TheForgottenPasswordFormIsDrawnAtItsSizes)
{
    SignInPageDesktop *p = page();
    QTest::mouseClick(p->forgotButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([] { return qobject_cast<ForgetPasswordPageDesktop *>(top()) != nullptr; }));
    auto *forget = qobject_cast<ForgetPasswordPageDesktop *>(top());
    ASSERT_TRUE(spinUntil([&] { return !forget->viewModel().isLoadingCaptcha; }, 10000));
    testsupport::drainEvents();
    QWidget *column = forget->sendButton()->parentWidget();
    const auto box = [&](QWidget *w) { return QRect(w->mapTo(column, QPoint(0, 0)), w->size()); };
    EXPECT_EQ(column->width(), kSignFormWidth);
    struct Expect {
        const char *name;
        QWidget *widget;
        int left;
        int width;
    };
    for (const Expect &e : {Expect{"host", forget->hostField(), 0, kSignFormWidth},
                            Expect{"user", forget->userField(), 0, kSignFormWidth},
                            Expect{"captcha", forget->captchaField(), 0, 264},
                            Expect{"captcha image", forget->captchaBox(), kSignFormWidth - 146, 146},
                            Expect{"button", forget->sendButton(), 0, kSignFormWidth}}) {
        EXPECT_EQ(box(e.widget).left(), e.left) << e.name;
        EXPECT_EQ(box(e.widget).width(), e.width) << e.name;
        EXPECT_EQ(e.widget->visibleRegion().boundingRect(), e.widget->rect()) << e.name << " is clipped";
    }
    EXPECT_EQ(box(forget->captchaBox()).height(), box(forget->captchaField()).height())
        << "the image box is as tall as its field";
    const QImage shot = terminal.window()->grab().toImage();
    shot.save(shotPath(QStringLiteral("forgot_password_sizes")));
    // The field's outline is drawn at its right edge, not 12 px inside it.
    const QRect host(forget->hostField()->mapTo(terminal.window(), QPoint(0, 0)), forget->hostField()->size());
    const QColor outline = signColor(int(ThemeColor::auxiliaryText));
    bool edge = false;
    for (int x = host.right() - 2; x <= host.right() && !edge; ++x) {
        const QColor c = shot.pixelColor(x, host.center().y());
        edge = qAbs(c.red() - outline.red()) < 40 && qAbs(c.green() - outline.green()) < 40
               && qAbs(c.blue() - outline.blue()) < 40;
    }
    EXPECT_TRUE(edge) << "no outline at the host field's right edge";
    popPage(forget);
}

} // namespace
