// The web certificate-authority sign-in in the real terminal, offscreen: the sign-in page, the
// hidden certificate page in the browser engine and the simulated server with its stand-in
// certificate authority over loopback HTTPS.
#include "support/throwaway_home.h"
#include "support/spin.h"
#include "support/test_ca.h"

#include "app/start_up.h"
#include "business/sign/modules/sign_in_view_model.h"
#include "business/sign/pages/sign_in_page_desktop.h"
#include "business/sign/webca/web_ca_client.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "bridge/business_manager.h"
#include "foundation/storage/web_ca_store.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "state/session.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <simserver/sim_server.h>
#include <simserver/web_ca_page.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::spinUntil;

namespace {

// Starts the terminal once for the suite and signs in through its form by typing and clicking.
// firstPress() signs in without a certificate password, which brings up the extra row; each test
// then fills that row, presses the button and checks the page on top, the session, the shared
// client and the server's records. The terminal and its singletons live on between tests while the
// server and authority are new each time, so SetUp clears the signed-in state and opens a new
// sign-in page.
constexpr const char *kLogin = "DEMO1001";
constexpr const char *kPassword = "demo-pass-1001";
constexpr const char *kCertPassword = "cert-pass-1";

QString shotPath(const QString &name)
{
    // Pictures go to the temporary folder unless the environment variable names another one.
    const QString dir = qEnvironmentVariable("RAVLEN_SHOT_DIR", QDir::tempPath());
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

class WebCaSignInE2E : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A remembered sign-in reaches the keyring that every test process of the run shares.
        static testsupport::KeyringTurn keyring;
        // The turn is a static local, so it is held until the process ends and not just until this
        // function returns.
        ASSERT_TRUE(keyring.taken());
        mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert);
        support = new QTemporaryDir;
        startUp = new StartUp(support->path());
        // Start-up is not awaited: the task is kept while the event loop drives it, and the wait
        // that follows looks for the window and the app instead of the task's end.
        running = new QCoro::Task<>(startUp->start());
        // Start-up loads the browser engine: generous limits, as the later steps have, for a
        // loaded machine.
        ASSERT_TRUE(spinUntil([] { return startUp->window() != nullptr && startUp->app() != nullptr; }, 60000));
        // The result is dropped on purpose: a first frame not reported within 5 seconds does not
        // fail the suite.
        spinUntil([] { return startUp->firstFrameShown(); }, 5000);
    }

    void SetUp() override
    {
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
        authority = std::make_unique<simserver::WebCaAuthority>(*server);
        simserver::WebCaAccount account;
        account.login = QString::fromLatin1(kLogin);
        account.certPassword = QString::fromLatin1(kCertPassword);
        authority->addAccount(account);
        host = QStringLiteral("localhost:%1").arg(server->port());
        // What the previous test left is cleared before the new page is built, so that the page
        // starts out signed out.
        BusinessManager::instance().clear();
        Session::instance().clearUserInfo();
        Session::instance().loginDone = false;
        Navigator::root()->pushAndRemoveAll(new SignInPageDesktop, QStringLiteral("SignInPageDesktop"));
        ASSERT_TRUE(spinUntil([&] { return page() != nullptr && page()->isVisible(); }, 60000));
    }

    void TearDown() override
    {
        Session::instance().clearUserInfo();
        BusinessManager::instance().clear();
        Session::instance().loginDone = false;
        testsupport::drainEvents();
    }

    // Null as soon as a page of another type is on top, as after a successful sign-in; top() is
    // the one to use there.
    static SignInPageDesktop *page() { return qobject_cast<SignInPageDesktop *>(Navigator::root()->topPage()); }
    static QWidget *top() { return Navigator::root()->topPage(); }
    // An unchecked cast: it relies on the running terminal's shared client being a WebCaClientWin.
    static WebCaClientWin &client() { return static_cast<WebCaClientWin &>(WebCaClient::shared()); }
    static QString toast()
    {
        OverlayHost *overlay = OverlayHost::current();
        return overlay && overlay->toastVisible() ? overlay->toastText() : QString();
    }

    // Counts the server's recorded requests whose MT equals mt. Each comparison adds 0 or 1, and
    // bodies that are not JSON objects are ruled out before their field is read.
    int logins(const char *mt) const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.json.is_object() && record.json.value("MT", "") == mt;
        return count;
    }

    // The first press: the server asks for the web certificate; the page comes back with the
    // certificate password row.
    void firstPress()
    {
        SignInPageDesktop *p = page();
        // An earlier sign-in of this process was remembered and refills the form: the typing
        // replaces it, as a user's would.
        for (QLineEdit *field : {p->nameField(), p->pwdField(), p->hostField()})
            field->clear();
        QTest::keyClicks(p->nameField(), QString::fromLatin1(kLogin));
        QTest::keyClicks(p->pwdField(), QString::fromLatin1(kPassword));
        QTest::keyClicks(p->hostField(), host);
        QTest::keyClick(p->pwdField(), Qt::Key_Return);
        // The row's appearance marks the end of the first attempt. The toast is added to the
        // failure text because it usually tells why the sign-in stopped.
        ASSERT_TRUE(spinUntil([&] { return p->showWebCaPwd(); }, 60000)) << toast().toStdString();
        // Looked up by the host and login exactly as they were typed, the port included.
        EXPECT_EQ(WebCaStore::getWebCaWhiteLabel(host, QString::fromLatin1(kLogin)).kind, WebCaWhiteLabel::mirel);
        EXPECT_EQ(toast(), UIUtils::_toastMsgDeal(InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips"))));
        EXPECT_TRUE(p->certPwdField()->isVisible());
        // The form must be idle again, or the second press would meet a sign-in still running.
        EXPECT_FALSE(p->viewModel().isLoggingIn);
        EXPECT_FALSE(client().certSelected);
        EXPECT_FALSE(client().isPageVisible());
        EXPECT_EQ(authority->selections(), 0);
    }

    // Created in SetUpTestSuite and not deleted by the suite, so the terminal stays up across its
    // tests.
    static inline QTemporaryDir *support = nullptr;
    static inline StartUp *startUp = nullptr;
    static inline QCoro::Task<> *running = nullptr;
    std::unique_ptr<simserver::SimServer> server;
    std::unique_ptr<simserver::WebCaAuthority> authority;
    QString host;
};

TEST_F(WebCaSignInE2E, TwoPressesSignInWithTheWebCertificateAndSignOutForgetsIt)
{
    // An ASSERT inside firstPress() only leaves that helper; this wrapper ends the test as well,
    // before it types into a row that never appeared.
    ASSERT_NO_FATAL_FAILURE(firstPress());
    startUp->window()->grab().save(shotPath(QStringLiteral("web_ca_password_row")));

    // The second press with the certificate password selects it and signs the sign-in.
    SignInPageDesktop *p = page();
    QTest::keyClicks(p->certPwdField(), QString::fromLatin1(kCertPassword));
    QTest::mouseClick(p->signInButton(), Qt::LeftButton);
    // The main page is recognised by its object name. top() may be null during the change of
    // pages, so it is tested first.
    ASSERT_TRUE(spinUntil([] { return top() && top()->objectName() == QLatin1String("mainIndexPage"); }, 60000))
        << toast().toStdString();
    EXPECT_TRUE(Session::instance().loginDone);
    EXPECT_TRUE(client().certSelected);
    // One press makes exactly one selection, while signatures have only a lower bound, because the
    // loaded page can go on signing for the session.
    EXPECT_EQ(authority->selections(), 1);
    EXPECT_GE(authority->signatures(), 1);
    EXPECT_GE(server->signaturesVerified(), 1) << "the server verified the page's signature";
    EXPECT_GE(logins("SignedReq"), 1);
    EXPECT_FALSE(Session::instance().userInfo().token.isEmpty());
    ASSERT_TRUE(client().view()) << "the page stays loaded to sign while signed in";
    EXPECT_FALSE(client().isPageVisible());

    // Sign-out forgets the selection and the page.
    Session::instance().clearUserInfo();
    // The test calls nothing on the client here: clearing the user's data must by itself reach the
    // shared client and empty it.
    EXPECT_FALSE(client().certSelected);
    EXPECT_FALSE(client().view());
}

TEST_F(WebCaSignInE2E, AWrongCertificatePasswordKeepsTheFormWithTheFirmsMessage)
{
    ASSERT_NO_FATAL_FAILURE(firstPress());
    SignInPageDesktop *p = page();
    QTest::keyClicks(p->certPwdField(), QStringLiteral("not-it"));
    QTest::mouseClick(p->signInButton(), Qt::LeftButton);
    // Both conditions are needed: the authority counts the selection before the client has dealt
    // with its refusal, so the count alone could be reached while the form is still busy.
    ASSERT_TRUE(spinUntil([&] { return authority->selections() == 1 && !p->viewModel().isLoggingIn; }, 60000));
    testsupport::drainEvents();
    EXPECT_EQ(toast(), UIUtils::_toastMsgDeal(translate(QStringLiteral("certificate_password_error"))));
    // Compares the page object itself, so a new sign-in page put in its place would fail too.
    EXPECT_EQ(top(), p) << "the form stays";
    EXPECT_FALSE(client().certSelected);
    // The password was wrong, so the sign-in must stop at the certificate step and send no request
    // that needs a signature.
    EXPECT_EQ(logins("SignedReq"), 0) << "no signed request without a selected certificate";
    EXPECT_TRUE(p->signInButton()->isEnabled());
}

} // namespace
