// The web certificate-authority client in a real browser engine page, offscreen, against the
// simulated server's stand-in certificate authority over loopback HTTPS.
#include "support/await_task.h"
#include "support/spin.h"
#include "support/test_ca.h"

#include "business/sign/pfx/msg_encryptors.h"
#include "business/sign/webca/web_ca_bridge_view.h"
#include "business/sign/webca/web_ca_client.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"

#include <ravlen_mds/communication/tls_settings.h>
#include <simserver/sim_server.h>
#include <simserver/web_ca_page.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using testsupport::spinUntil;

namespace {

// Each test drives one WebCaClientWin against its own SimServer, whose WebCaAuthority serves the
// certificate page and counts selections and signatures. load() brings the page up and caStart()
// runs one certificate step; the tests then compare the returned bool, the toast, certSelected and
// the authority's counters. A step can succeed only with a page loaded or on its way, so load()
// comes first. Page behaviour is changed from three sides: account settings on the authority,
// scripts run in the page, and messages handed straight to the client.
constexpr const char *kAccount = "MIREL01";
constexpr const char *kCertPassword = "cert-pass-1";

// Runs a task to its end on the event loop; none when it did not end in time.
template <class T>
std::optional<T> run(QCoro::Task<T> task, int limitMs = 30000)
{
    // A QCoro task is move-only, so it is handed on. For a Task<bool> the result has three states,
    // empty, false and true, and callers choose with value_or what a timeout counts as.
    return testsupport::awaitTask(std::move(task), limitMs);
}

class WebCaClientTest : public ::testing::Test
{
protected:
    // Set once on the process-wide TLS settings before a client loads anything, so that the local
    // server's certificate can be verified.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void SetUp() override
    {
        // The limits are static, so a test that shortens one to 1500 and stops at a failed ASSERT
        // must not pass it on; both SetUp and TearDown put them back.
        WebCaClientWin::readyTimeoutMs = 30000;
        WebCaClientWin::answerTimeoutMs = 30000;
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
        authority = std::make_unique<simserver::WebCaAuthority>(*server);
        simserver::WebCaAccount account;
        account.login = QString::fromLatin1(kAccount);
        account.certPassword = QString::fromLatin1(kCertPassword);
        authority->addAccount(account);
        host = QStringLiteral("localhost:%1").arg(server->port());
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        overlay = new OverlayHost(window.get());
        window->show();
        client = std::make_unique<WebCaClientWin>();
    }

    void TearDown() override
    {
        // The client goes first because its view is an entry in the window's overlay. Pending
        // events are then run while the server and authority still exist, not in the middle of the
        // next test.
        client.reset();
        window.reset();
        testsupport::drainEvents();
        WebCaClientWin::readyTimeoutMs = 30000;
        WebCaClientWin::answerTimeoutMs = 30000;
    }

    bool caStart(const QString &password, const QString &account = QString::fromLatin1(kAccount))
    {
        // Cleared so that afterwards empty means this step never called back, true that the
        // password field was asked for, and false that it was to be dropped.
        fieldAsked.reset();
        const auto result = run(client->caStart(account, authority->caUrl(), simserver::WebCaAuthority::caEnv(),
                                                password, [this](bool show) { fieldAsked = show; }));
        // A timeout is recorded as a failure of its own, because the false returned next would
        // otherwise satisfy the many tests that expect a refused step.
        EXPECT_TRUE(result.has_value()) << "caStart never ended";
        return result.value_or(false);
    }

    // Unlike caStart(), a load that does not end in time adds no failure here; it looks the same
    // as one the client reported as failed.
    bool load() { return run(client->loadWebView(host)).value_or(false); }

    // What the page runs in its own world, as the firm's scripts would.
    void pageRuns(const QString &script)
    {
        bool ran = false;
        client->view()->page()->runJavaScript(script, [&](const QVariant &) { ran = true; });
        // runJavaScript is asynchronous, so this waits for its callback. The script has then run,
        // but what it posted may still be under way, so callers spin on the client's state. The
        // ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(spinUntil([&] { return ran; }, 10000));
    }

    // Expected texts go through the toast's own text treatment. The literal cases show one effect
    // of it: "Service is closed" is expected as "Service is closed."
    static QString toastOf(const char *key) { return UIUtils::_toastMsgDeal(translate(QString::fromLatin1(key))); }
    // Empty when no toast is up, so a comparison with QString() checks that nothing is shown,
    // whatever text an earlier toast had.
    QString toast() const { return overlay->toastVisible() ? overlay->toastText() : QString(); }

    // Declared before the authority, which is built on it: members are destroyed in reverse order,
    // so the server outlives the authority.
    std::unique_ptr<simserver::SimServer> server;
    std::unique_ptr<simserver::WebCaAuthority> authority;
    QString host;
    std::unique_ptr<QWidget> window;
    // A plain pointer to an object built on the window; not to be used once TearDown has reset the
    // window.
    OverlayHost *overlay = nullptr;
    std::unique_ptr<WebCaClientWin> client;
    std::optional<bool> fieldAsked;
};

TEST_F(WebCaClientTest, StateSelectSignThenHideReloadAndClear)
{
    ASSERT_TRUE(load());
    ASSERT_TRUE(client->view());
    EXPECT_EQ(client->view()->page()->url(), WebCaClientWin::pageUrl(host));
    EXPECT_FALSE(client->isPageVisible());
    EXPECT_FALSE(client->view()->isVisible()) << "the page runs hidden";
    EXPECT_TRUE(overlay->hasEntry(client->view()));

    // No password yet: the form is asked for one.
    EXPECT_FALSE(caStart(QString()));
    EXPECT_EQ(fieldAsked, std::optional<bool>(true));
    EXPECT_EQ(toast(), UIUtils::_toastMsgDeal(InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips"))));
    // The missing password is caught before the page is told to select, so the authority has
    // counted nothing.
    EXPECT_EQ(authority->selections(), 0);

    // The firm's code for a wrong password shows our own text, not the page's.
    EXPECT_FALSE(caStart(QStringLiteral("wrong")));
    EXPECT_EQ(toast(), toastOf("certificate_password_error"));
    EXPECT_FALSE(client->certSelected);

    ASSERT_TRUE(caStart(QString::fromLatin1(kCertPassword)));
    EXPECT_TRUE(client->certSelected);
    EXPECT_FALSE(fieldAsked.has_value());

    // The signer signs through the page and keeps the certificate's serial.
    MsgEncryptorForWebMirel signer(QString::fromLatin1(kAccount), *client);
    // certSN() yields an optional itself, so run() nests two; value_or folds a timeout into the
    // empty inner one. Expected here is a present but empty string, since the serial is known only
    // after the first signature.
    EXPECT_EQ(run(signer.certSN()).value_or(std::nullopt), std::optional<QString>(QString()));
    const auto signature = run(signer.sign(QStringLiteral(R"({"MT":"GetAcctInfo"})")));
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(signature->ok) << signature->error.toStdString();
    // The length is checked on the decoded bytes: 256 bytes travel as 344 Base64 characters.
    EXPECT_EQ(QByteArray::fromBase64(signature->signature.toLatin1()).size(), 256);
    EXPECT_EQ(run(signer.certSN()).value_or(std::nullopt), std::optional<QString>(QStringLiteral("5A0C1D7E")));
    EXPECT_EQ(authority->signatures(), 1);

    // The page shows itself when it asks the user something; the close image hides it, the
    // page is loaded again and a new certificate step waits for it.
    pageRuns(QStringLiteral("window.chrome.webview.postMessage(JSON.stringify({mt: 'isWebCaPageVisible', result: true}))"));
    ASSERT_TRUE(spinUntil([&] { return client->isPageVisible(); }, 10000));
    EXPECT_TRUE(client->view()->isVisible());
    client->hide();
    EXPECT_FALSE(client->isPageVisible());
    // hide() starts the new load without waiting for it. The next caStart() does the waiting,
    // which is why no load() stands between them.
    EXPECT_TRUE(client->hasPendingReady());
    ASSERT_TRUE(caStart(QString::fromLatin1(kCertPassword)));
    EXPECT_FALSE(client->hasPendingReady());

    // Sign-out forgets the page and the selection; signing then fails at once.
    client->clear();
    EXPECT_FALSE(client->certSelected);
    EXPECT_FALSE(client->view());
    const auto afterClear = run(signer.sign(QStringLiteral("text")));
    ASSERT_TRUE(afterClear.has_value());
    EXPECT_FALSE(afterClear->ok);
    EXPECT_TRUE(afterClear->signature.isEmpty());
    // Still the one signature from before clear(): the refused call never reached the authority.
    EXPECT_EQ(authority->signatures(), 1);

    // The next sign-in loads a fresh page.
    ASSERT_TRUE(load());
    EXPECT_TRUE(caStart(QString::fromLatin1(kCertPassword)));
}

TEST_F(WebCaClientTest, StateAnswersDecideTheCertificateStep)
{
    // Each row ends the step before a selection. An error code wins over an existing certificate
    // (code 9001 with certExist true), a missing certificate calls the field callback with false,
    // a due renewal neither calls it nor shows text, and three blanks are treated like an empty
    // password.
    const struct {
        const char *name;
        bool certExist;
        bool renew;
        int stateCode;
        const char *stateMessage;
        const char *password;
        std::optional<bool> fieldAsked;
        QString toast;
    } cases[] = {
        {"a state error shows the page's text", true, false, 9001, "Service is closed", kCertPassword, std::nullopt,
         QStringLiteral("Service is closed.")},
        {"no certificate drops the password field", false, false, 0, "", kCertPassword, false, QString()},
        {"a due renewal stops quietly", true, true, 0, "", kCertPassword, std::nullopt, QString()},
        {"a password of blanks counts as none", true, false, 0, "", "   ", true,
         UIUtils::_toastMsgDeal(InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips")))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        simserver::WebCaAccount account;
        // The row's index gives each case a login of its own, CASE0 to CASE3, so no row meets an
        // earlier row's account. The loop variable must stay a reference: the pointer difference
        // means nothing for a copy.
        account.login = QStringLiteral("CASE%1").arg(int(&c - cases));
        account.certPassword = QString::fromLatin1(kCertPassword);
        account.certExist = c.certExist;
        account.renew = c.renew;
        account.stateCode = c.stateCode;
        account.stateMessage = QString::fromLatin1(c.stateMessage);
        authority->addAccount(account);
        // Empties the previous row's toast; otherwise a row that expects no text would still see
        // it.
        overlay->showToast(QString(), 0);
        ASSERT_TRUE(load());
        const int selections = authority->selections();
        EXPECT_FALSE(caStart(QString::fromLatin1(c.password), account.login));
        EXPECT_EQ(fieldAsked, c.fieldAsked);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(authority->selections(), selections) << "no selection after a refused state";
        EXPECT_FALSE(client->certSelected);
    }
}

TEST_F(WebCaClientTest, StateWithoutACodeCountsAsAFailureWithItsText)
{
    // A page whose state answer lacks "code": the message's text is shown.
    ASSERT_TRUE(load());
    // Replaces the function in the loaded page, so it must come after load(), and a reload would
    // undo it. certExist is true, which leaves the missing code as the reason for the refusal.
    pageRuns(QStringLiteral("window.mr_checkCertState = function () {"
                            " window.chrome.webview.postMessage(JSON.stringify({mt: 'checkCertState',"
                            " result: 'Certificate service busy', certExist: true})); return 1; };"));
    EXPECT_FALSE(caStart(QString::fromLatin1(kCertPassword)));
    EXPECT_EQ(toast(), QStringLiteral("Certificate service busy."));
    EXPECT_EQ(authority->selections(), 0);
}

TEST_F(WebCaClientTest, APageThatFailsOrStaysSilentEndsTheStepWithAMessage)
{
    // The page answers an error status.
    authority->setPageStatus(503);
    EXPECT_FALSE(load());
    EXPECT_FALSE(caStart(QString::fromLatin1(kCertPassword)));
    EXPECT_EQ(toast(), toastOf("webca_page_load_failed"));

    // It works again: the next load starts the page once more.
    authority->setPageStatus(200);
    ASSERT_TRUE(load());
    EXPECT_TRUE(caStart(QString::fromLatin1(kCertPassword)));

    // The service behind the page stops answering: the step times out.
    WebCaClientWin::answerTimeoutMs = 1500;
    server->setReplyDelayMs(60000);
    overlay->showToast(QString(), 0);
    EXPECT_FALSE(caStart(QString::fromLatin1(kCertPassword)));
    EXPECT_EQ(toast(), toastOf("webca_page_no_answer"));
    EXPECT_FALSE(client->certSelected);
    const auto signature = run(client->sign(QStringLiteral("text")));
    ASSERT_TRUE(signature.has_value());
    EXPECT_TRUE(signature->signature.isEmpty());
    // sign() hands its message back instead of showing it, so the expected text is the plain
    // translation without the toast treatment.
    EXPECT_EQ(signature->errMsg, translate(QStringLiteral("webca_page_no_answer")));

    // A page that does not come in time.
    client->clear();
    // The reply delay of 60000 ms is still in force and clear() has dropped the loaded page, so a
    // new one cannot arrive within 1500 ms.
    WebCaClientWin::readyTimeoutMs = 1500;
    EXPECT_FALSE(load());
    overlay->showToast(QString(), 0);
    EXPECT_FALSE(caStart(QString::fromLatin1(kCertPassword)));
    EXPECT_EQ(toast(), toastOf("webca_page_load_failed"));
}

TEST_F(WebCaClientTest, OnlyTheLoginHostsOwnPageDrivesTheClient)
{
    // Scheme, host and port must all match, with the case of the host ignored. A longer name that
    // merely begins with localhost, a user part, a path, "null" and empty text are refused.
    const struct {
        const char *origin;
        bool accepted;
    } origins[] = {
        {"https://localhost:%1", true},        {"https://LOCALHOST:%1", true},
        {"http://localhost:%1", false},        {"https://localhost:1", false},
        {"https://127.0.0.1:%1", false},       {"https://localhost.evil.example:%1", false},
        {"null", false},                       {"", false},
        {"https://localhost:%1/path", false},  {"https://user@localhost:%1", false},
    };
    // Rows without a %1, such as "null" or port 1, come back from arg() unchanged.
    for (const auto &o : origins)
        EXPECT_EQ(WebCaClientWin::isPageOrigin(QString::fromLatin1(o.origin).arg(server->port()), host), o.accepted)
            << o.origin;

    ASSERT_TRUE(load());
    const QString visible = QStringLiteral(R"({"mt":"isWebCaPageVisible","result":true})");
    // Handed in directly so that only the sender's origin is wrong; the text is one the client
    // would otherwise act on.
    client->onPageMessage(visible, QStringLiteral("https://127.0.0.1:%1").arg(server->port()));
    EXPECT_FALSE(client->isPageVisible());
    client->onPageMessage(std::nullopt, QStringLiteral("https://%1").arg(host));
    EXPECT_FALSE(client->isPageVisible()) << "a message that is not text is ignored";

    // A frame of another origin inside the page posts to it: nothing reaches the client.
    pageRuns(QStringLiteral(
        "var f = document.createElement('iframe'); f.setAttribute('sandbox', 'allow-scripts');"
        " f.srcdoc = \"<script>parent.postMessage({ravlenWebCa: JSON.stringify({mt: 'isWebCaPageVisible', result: true})}, '*');"
        " parent.postMessage(JSON.stringify({mt: 'isWebCaPageVisible', result: true}), '*');</script>\";"
        " document.body.appendChild(f);"));
    // Waits out the full 1500 ms for something that must not happen; the result is dropped and the
    // next line decides. The frame's sandbox lacks allow-same-origin, so its origin is opaque, and
    // it tries both the wrapped and the bare form of the message.
    spinUntil([&] { return client->isPageVisible(); }, 1500);
    EXPECT_FALSE(client->isPageVisible());

    // The page cannot leave its origin.
    const QUrl page = client->view()->page()->url();
    pageRuns(QStringLiteral("location.href = 'https://127.0.0.1:%1/ru7/mirel/webcaFrm.html'").arg(server->port()));
    // The script returns before the navigation is decided. Waiting for the refusal count keeps the
    // address comparison from passing merely because it came too early.
    ASSERT_TRUE(spinUntil([&] { return client->view()->page()->refusedNavigations() > 0; }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(client->view()->page()->url(), page);

    // Its own messages still count.
    pageRuns(QStringLiteral("window.chrome.webview.postMessage(JSON.stringify({mt: 'isWebCaPageVisible', result: true}))"));
    // Shows that the refusals above came from the origin check and not from a message path that
    // had stopped working.
    EXPECT_TRUE(spinUntil([&] { return client->isPageVisible(); }, 10000));
}

TEST_F(WebCaClientTest, PageMessagesAreLoggedByKindAndCodeOnly)
{
    QTemporaryDir logs;
    // Anything still queued is written out before saving is turned on and the log moves to the
    // temporary folder, so the file holds this test's lines.
    Log::drain();
    Log::setSaveLogs(true);
    Log::init(logs.path());
    const QString logFile = Log::logFilePath();
    ASSERT_TRUE(load());
    const QString origin = QStringLiteral("https://%1").arg(host);
    // Each SECRET marker sits where the log must not repeat it. Only a known kind and the code are
    // kept: an unknown kind becomes "?", a message without a code is logged without one, and text
    // that is not JSON gets a fixed phrase.
    const struct {
        const char *message;
        const char *logged;
    } cases[] = {
        {R"({"mt":"checkCertState","code":0,"certExist":true,"result":"holder SECRET-HOLDER-1"})",
         R"({"mt":"checkCertState","code":0})"},
        {R"({"mt":"selectCert","code":17,"result":"SECRET-RESULT-2","certSN":"SECRET-SERIAL-3"})",
         R"({"mt":"selectCert","code":17})"},
        {R"({"mt":"signWithCertificate","code":0,"signature":"SECRET-SIGNATURE-4"})",
         R"({"mt":"signWithCertificate","code":0})"},
        {R"({"mt":"SECRET-KIND-5","code":3})", R"({"mt":"?","code":3})"},
        {R"({"mt":"isWebCaPageVisible","result":false})", R"({"mt":"isWebCaPageVisible"})"},
        {"SECRET-TEXT-6 not json", "(not a JSON object)"},
    };
    for (const auto &c : cases)
        client->onPageMessage(QString::fromUtf8(c.message), origin);

    // Queued lines must reach the file before it is read, and saving is turned off so that later
    // tests do not write to it.
    Log::drain();
    Log::setSaveLogs(false);
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray logged = file.readAll();
    for (const auto &c : cases)
        EXPECT_TRUE(logged.contains(QByteArray("Received message from webca JS: ") + c.logged)) << c.logged;
    // All markers share this prefix, so one search covers the whole file, including the lines
    // logged during load().
    EXPECT_FALSE(logged.contains("SECRET")) << logged.constData();
}

TEST_F(WebCaClientTest, ACertificateTheTerminalDoesNotTrustIsNeverAccepted)
{
    // The server presents a certificate for another host name, signed by the trusted CA.
    simserver::ServerConfig config;
    config.certificateFile = testsupport::testPki().otherHostCert;
    config.privateKeyFile = testsupport::testPki().otherHostKey;
    simserver::SimServer other(config);
    ASSERT_TRUE(other.listen());
    // The second server offers the page too, so the refused certificate is what remains to stop
    // the load.
    simserver::WebCaAuthority otherAuthority(other);
    WebCaClientWin::readyTimeoutMs = 10000;
    // A run that never ended would give true and fail the test; with false as the fallback, a hang
    // would pass for a refusal. The 10000 ms ready limit lets the client give up well before run()
    // does.
    EXPECT_FALSE(run(client->loadWebView(QStringLiteral("localhost:%1").arg(other.port()))).value_or(true));
    EXPECT_EQ(other.restRequests().size(), 0u) << "no request may pass a refused certificate";
}

} // namespace
