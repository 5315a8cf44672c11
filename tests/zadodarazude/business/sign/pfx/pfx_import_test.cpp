/*
 * Runs the whole certificate import in a real window, from the first dialog to the stored record,
 * once for a file chosen locally and once for a certificate sent by the simulated server. The
 * fixtures replace the file picker and the secret storage, and the tests then act through the
 * dialogs: they answer the question, type passwords, click and collect the alerts.
 * PFXFileViewModel keeps its state in static members, so it is cleared before and after each test,
 * and an import that does not end would spoil the next one. The server tests add a transfer
 * password, which is separate from the certificate's own password.
 */
#include "cert_files.h"

#include "../sign_in_fixture.h"

#include "business/sign/cert/certificate_check_dialog.h"
#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/certificate_file_picker.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "app/app_context.h"
#include "business/sign/pfx/pfx_model.h"
#include "foundation/languages/message_tables.h"
#include "foundation/storage/database/database_manager.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "foundation/utils/aes_utils.h"

#include "support/spin.h"

#include <ravlen_mds/business/halvex_client_api.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

namespace {

using certfiles::CertFiles;
using certfiles::files;

// The import dialogs in a real window with its overlay host, the certificate box in a real
// SQLite file and the temporary files in a private cache folder; the file picker answers what
// the test chose.
class PfxImportTest : public signfixture::SignInTest
{
protected:
    // The base class comes first, since the database is opened in the folder it provides. The
    // static state of the view model is cleared last, once the window and the database are there.
    void SetUp() override
    {
        SignInTest::SetUp();
        PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
        ASSERT_TRUE(cache.isValid());
        PFXFileManager::setDirectory(cache.path());
        // The secret storage is a map in the fixture. Reading an unknown key gives an empty
        // string, because operator[] adds an empty entry for it.
        DatabaseManager::SecretPreferences prefs;
        prefs.read = [this](QString key) -> QCoro::Task<QString> { co_return QString(values[key]); };
        prefs.write = [this](QString key, QString value) -> QCoro::Task<bool> {
            values[key] = value;
            co_return true;
        };
        ASSERT_TRUE(DatabaseManager::initDatabase(dir->path(), {}, prefs));
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        overlay = new OverlayHost(window.get());
        window->show();
        // The import's alerts open over the root navigator's window when there is one: a terminal
        // an earlier test of the process started would take them from this test's window.
        savedRoot = Navigator::root();
        Navigator::setRoot(nullptr);
        // A sign-in page an earlier test left follows the certificate events: only this test's flows may.
        PFXFileViewModel::dispose();
        PFXFileViewModel::clear();
        PFXFileViewModel::importInProgress = false;
        PFXFileViewModel::tempFilePath.clear();
        // The replacement stays in force as long as this object lives, so it is kept in a member
        // instead of a local.
        pickerReplaced.emplace(AppContext::replaceForTest<CertificateFilePicker>(picker));
    }
    // Takes things down roughly against the order of SetUp: the view model lets go before its
    // window is destroyed, and the database is drained before the base class ends. The preference
    // callbacks and the picker point into this object, so nothing may still use them once it is
    // gone.
    void TearDown() override
    {
        PFXFileViewModel::dispose();
        pickerReplaced.reset();
        PFXFileViewModel::clear();
        window.reset();
        Navigator::setRoot(savedRoot);
        DatabaseManager::drain();
        PFXFileManager::setDirectory({});
        SignInTest::TearDown();
    }

    // Turns null if that navigator is deleted during the test, so TearDown cannot put back a
    // dangling pointer.
    QPointer<Navigator> savedRoot;

    // Collects the widgets of type T shown in open overlay dialogs of the test's window. Closed
    // dialogs that still exist as children are skipped, otherwise a dismissed alert would be
    // counted again.
    template <class T>
    std::vector<T *> open() const
    {
        std::vector<T *> found;
        for (OverlayDialog *dialog : window->findChildren<OverlayDialog *>()) {
            if (!dialog->isOpen())
                continue;
            // An alert sits inside the frame that lets it be dragged.
            QWidget *content = dialog->content();
            // A password dialog is the content itself, so the cast finds it; an alert is found by
            // the search below the frame.
            T *shown = qobject_cast<T *>(content);
            if (!shown && content)
                shown = content->findChild<T *>();
            if (shown)
                found.push_back(shown);
        }
        return found;
    }
    CertificateCheckDialog *passwordDialog() const
    {
        const auto found = open<CertificateCheckDialog>();
        // Two password dialogs at once count as none, so the checks for a non-null dialog also
        // fail when one was left open by mistake.
        return found.size() == 1 ? found.front() : nullptr;
    }
    // The messages of the alerts showing, and closes them.
    QStringList takeAlerts()
    {
        QStringList texts;
        // The alerts are gathered before the first one is closed, so closing does not disturb the
        // walk through the dialogs.
        for (MovableAlertDialog *alert : open<MovableAlertDialog>()) {
            texts << alert->message();
            OverlayDialog::of(alert)->done(0);
        }
        testsupport::drainEvents();
        return texts;
    }
    void confirm(const QString &password)
    {
        CertificateCheckDialog *dialog = passwordDialog();
        // A fatal assertion ends only this helper; the calling test carries on after it.
        ASSERT_NE(dialog, nullptr);
        // Replaces whatever an earlier try left in the field.
        dialog->row()->field()->setText(password);
        dialog->confirmButton()->click();
        testsupport::drainEvents();
    }
    QStringList leftovers() const { return QDir(cache.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    std::optional<PFXModel> stored(const QString &login) const
    {
        return QCoro::waitFor(PFXModelDao::findOne(login, host));
    }
    void startLocalImport()
    {
        // The callback only records, so an empty results list means that the import has reported
        // nothing, neither success nor failure.
        PFXFileViewModel::showImportCertFromLocalDialog(
            window.get(), QString::fromLatin1(kLogin), [this](bool ok) { results.push_back(ok); }, host);
        testsupport::drainEvents();
    }
    void answerQuestion(bool yes)
    {
        const auto questions = open<MovableAlertDialog>();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions.front()->message(), translate("certificate_verify_title"));
        // The button is found by its object name, so the test does not depend on the translated
        // label.
        questions.front()->findChild<QPushButton *>(yes ? "alertOk" : "alertCancel")->click();
        testsupport::drainEvents();
    }

    QTemporaryDir cache;
    std::map<QString, QString> values;
    std::unique_ptr<QWidget> window;
    OverlayHost *overlay = nullptr;
    // The path that the picker hands over; no value stands for a cancelled picker. It is read when
    // the picker opens, so it has to be set before the question is answered.
    std::optional<QString> picked;
    int pickerOpened = 0;
    std::vector<bool> results;

    // The system file picker answers what the test chose.
    struct ChosenFile final : CertificateFilePicker {
        explicit ChosenFile(PfxImportTest *owner) : test(owner) {}
        PfxImportTest *test;
        void pick(QWidget *, std::function<void(std::optional<QString>)> done) override
        {
            ++test->pickerOpened;
            // Answers at once, inside pick(), so the import goes on before the call returns.
            done(test->picked);
        }
    } picker{this};
    // Declared after picker, so it is destroyed before the object it puts in place, even if
    // TearDown did not reset it.
    std::optional<AppContext::Replacement<CertificateFilePicker>> pickerReplaced;
};

TEST_F(PfxImportTest, ALocalFileIsImportedAfterTheRightPasswordAndOnlyThen)
{
    const CertFiles &f = files();
    picked = f.legacy;
    startLocalImport();
    // A second request while the question shows asks nothing more.
    startLocalImport();
    // The second call must not stack another question on the first, and the check below that the
    // picker opened once shows that it is not queued either.
    EXPECT_EQ(open<MovableAlertDialog>().size(), 1u);
    answerQuestion(true);
    EXPECT_EQ(pickerOpened, 1);
    ASSERT_NE(passwordDialog(), nullptr);

    confirm(QStringLiteral("not it"));
    EXPECT_EQ(takeAlerts(), QStringList{translate("certificate_password_error")});
    ASSERT_NE(passwordDialog(), nullptr);  // stays for another try
    EXPECT_FALSE(stored(QString::fromLatin1(kLogin)));

    confirm(QString::fromLatin1(CertFiles::kPassword));
    // The record is stored asynchronously, so the outcome has to be waited for, unlike the wrong
    // password above, whose alert is there at once.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_EQ(passwordDialog(), nullptr);
    EXPECT_FALSE(PFXFileViewModel::importInProgress);
    const std::optional<PFXModel> record = stored(QString::fromLatin1(kLogin));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pfxData, f.bytes(f.legacy));
    EXPECT_EQ(record->fileName, QStringLiteral("legacy.pfx"));
    EXPECT_EQ(record->password, QString());  // the password stays in memory only
    // The stored record has an empty password, so this value can only come from what the view
    // model holds.
    EXPECT_EQ(PFXFileViewModel::getPFXFilePwd(QString::fromLatin1(kLogin), host),
              QString::fromLatin1(CertFiles::kPassword));
    EXPECT_FALSE(PFXFileViewModel::isEmpty(QString::fromLatin1(kLogin), host));
    EXPECT_TRUE(takeAlerts().isEmpty());
}

TEST_F(PfxImportTest, BadFilesAndGivingUpStoreNothingAndEndTheImport)
{
    const CertFiles &f = files();
    // Both copies have the content of a good certificate. The .p12 one can therefore be refused
    // only for its name, while Cert.PFX must get as far as the password, which shows that the
    // extension is compared without regard to case.
    const QString p12 = f.path("cert.p12");
    QFile::copy(f.modern, p12);
    const QString upper = f.path("Cert.PFX");
    QFile::copy(f.modern, upper);
    // The cases stop at successive stages: the question, the picker, the checks on name and
    // existence, and the password. A broken file is noticed only after a password is entered, so
    // those rows show the dialog and then the certificate error.
    const struct {
        const char *name;
        bool confirmQuestion;
        std::optional<QString> file;
        QString password;          // typed when the password dialog shows
        QStringList alerts;        // shown on the way
        bool passwordDialogShows;  // and stays after the password
    } cases[] = {
        {"declined question", false, f.modern, {}, {}, false},
        {"picker cancelled", true, std::nullopt, {}, {}, false},
        {"not a .pfx name", true, p12, {}, {translate("Error selecting file")}, false},
        {"missing file", true, f.path("gone.pfx"), {}, {translate("File does not exist")}, false},
        {"text file named .pfx", true, f.notPkcs12, "x", {translate("certificate_error")}, true},
        {"truncated file", true, f.truncated, QString::fromLatin1(CertFiles::kPassword),
         {translate("certificate_error")}, true},
        {"empty file", true, f.empty, "x", {translate("certificate_error")}, true},
        {"certificate without key", true, f.certificateOnly, QString::fromLatin1(CertFiles::kPassword),
         {translate("certificate_error")}, true},
        {"upper-case extension, wrong password", true, upper, "x", {translate("certificate_password_error")}, true},
    };
    // Every case has to end its import completely: one left in progress would keep the next case
    // from getting its question.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        picked = c.file;
        startLocalImport();
        answerQuestion(c.confirmQuestion);
        QStringList alerts;
        if (c.passwordDialogShows) {
            confirm(c.password);
            alerts = takeAlerts();
            ASSERT_NE(passwordDialog(), nullptr);
            // A refused password or file does not end the import; cancelling the dialog does.
            EXPECT_TRUE(PFXFileViewModel::importInProgress);
            passwordDialog()->cancelButton()->click();
            testsupport::drainEvents();
        } else {
            alerts = takeAlerts();
        }
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(passwordDialog(), nullptr);
        EXPECT_FALSE(PFXFileViewModel::importInProgress);
        EXPECT_FALSE(stored(QString::fromLatin1(kLogin)));
        // Giving up is silent: the caller's callback is not called with false.
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(PFXFileViewModel::isEmpty(QString::fromLatin1(kLogin), host));
    }
}

// The server side of a certificate transfer: it keeps the certificate encrypted under the
// transfer password and hands it out to whoever names the password's MD5.
class PfxServerImportTest : public PfxImportTest
{
protected:
    static constexpr const char *kTransfer = "move-it 42";

    // The base class provides the server, so its SetUp has to run first. The responder reads
    // sealedUnder when a request arrives, which lets a test change the seal after this point.
    void SetUp() override
    {
        PfxImportTest::SetUp();
        const CertFiles &f = files();
        server->requireSignature(QString::fromLatin1(kLogin), f.publicKey);
        sealedUnder = QString::fromLatin1(kTransfer);
        server->setResponder("ImportCert", [this](const Json &message) -> std::optional<Json> {
            const QByteArray md5 = QCryptographicHash::hash(QByteArray(kTransfer), QCryptographicHash::Md5).toHex();
            // A request without the field falls back to the empty string and is refused like a
            // wrong password. The comparison is with lower-case hex, as toHex() writes it.
            if (message.value("transfer_pwd", "") != md5.toStdString())
                return simserver::SimServer::reject(message, 7, "transfer_password_wrong", "wrong transfer password");
            const std::optional<QByteArray> sealed = AESUtils::encryptFile(files().bytes(files().modern), sealedUnder);
            return Json{{"MT", "ImportCert"}, {"cert_b64", sealed->toBase64().toStdString()}};
        });
        BusinessManager::instance().setupBiz(QString::fromLatin1(kLogin), nullptr, host, nullptr);
        // The refused unsigned sign-in is what makes the terminal ask for the certificate.
        const mds::RequestResult refused = QCoro::waitFor(BusinessManager::instance().biz()->api()->login(
            QString::fromLatin1(kPassword), QString::fromLatin1(kLogin)));
        // If the server accepted the unsigned login, the tests would start from the wrong state,
        // so the set-up fails here.
        ASSERT_FALSE(refused.ok);
    }

    // Unlike the local import, this one opens with the password dialog, which asks for the
    // transfer password first. dismissWhileError closes that dialog when the server refuses.
    void startServerImport(bool dismissWhileError = false)
    {
        PFXFileViewModel::showImportCertFromHalvexDialog(
            window.get(), QString::fromLatin1(kLogin),
            [this](bool ok, const QString &hint) { serverResults.emplace_back(ok, hint); }, host, dismissWhileError);
        testsupport::drainEvents();
    }
    void confirmAndWaitForTheServer(const QString &password)
    {
        // Counted before confirming, because confirm() already runs the event loop and the request
        // may go out there. Both routes are added up, so it does not matter whether the request
        // arrives as a message or over REST.
        const std::size_t before = server->receivedOfType("ImportCert").size() + server->restRequests().size();
        confirm(password);
        testsupport::spinUntil([&] { return server->restRequests().size() + server->receivedOfType("ImportCert").size() > before; });
        // The request has only arrived by now; the loading display going away marks the end of its
        // handling.
        testsupport::spinUntil([&] { return overlay->loadingCount() == 0; });
        testsupport::drainEvents();
    }

    // The password the server really encrypts with. The MD5 check keeps using kTransfer, so
    // setting another value here gives a certificate that is handed out but cannot be decrypted.
    QString sealedUnder;
    // Each call of the caller's callback, as success and hint.
    std::vector<std::pair<bool, QString>> serverResults;
};

TEST_F(PfxServerImportTest, ACertificateFromTheServerIsImportedAndItsTemporaryFileRemoved)
{
    startServerImport();
    ASSERT_NE(passwordDialog(), nullptr);
    // An empty transfer password is answered with an alert, and the dialog stays for the next try.
    confirm(QString());
    EXPECT_EQ(takeAlerts(), QStringList{translate("Password cannot be empty.")});

    confirmAndWaitForTheServer(QString::fromLatin1(kTransfer));
    // The transfer dialog gave way to the certificate's own password.
    ASSERT_NE(passwordDialog(), nullptr);
    // While its own password is awaited, the fetched certificate lies as one file in the cache
    // folder.
    EXPECT_EQ(leftovers().size(), 1u);
    // The second password of the two: the transfer password removed the server's encryption, and
    // this one opens the PKCS#12 file inside.
    confirm(QString::fromLatin1(CertFiles::kPassword));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !serverResults.empty(); }));
    EXPECT_EQ(serverResults.front(), std::make_pair(true, QString()));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(PFXFileViewModel::tempFilePath.isEmpty());
    const std::optional<PFXModel> record = stored(QString::fromLatin1(kLogin));
    ASSERT_TRUE(record);
    // Byte for byte the file the server sealed, so the decryption neither cut nor padded it.
    EXPECT_EQ(record->pfxData, files().bytes(files().modern));
    // The user chose no file here, so the record's name is made from the login.
    EXPECT_EQ(record->fileName, QString::fromLatin1(kLogin) + ".pfx");
}

TEST_F(PfxServerImportTest, FailuresOfTheServerImportLeaveNoFileAndNoRecord)
{
    // Refused by the server: the hint goes to the caller; the dialog stays unless asked not to.
    startServerImport();
    confirmAndWaitForTheServer(QStringLiteral("wrong transfer"));
    // The running count tells the failures apart: each refusal by the server adds one result,
    // while the two failures after them add none.
    ASSERT_EQ(serverResults.size(), 1u);
    EXPECT_EQ(serverResults.back(), std::make_pair(false, QStringLiteral("transfer_password_wrong")));
    ASSERT_NE(passwordDialog(), nullptr);
    passwordDialog()->closeButton()->click();
    testsupport::drainEvents();

    startServerImport(true);
    confirmAndWaitForTheServer(QStringLiteral("wrong transfer"));
    EXPECT_EQ(serverResults.size(), 2u);
    EXPECT_EQ(passwordDialog(), nullptr);

    // A certificate that the transfer password does not open: the dialog stays, nothing said.
    sealedUnder = QStringLiteral("another password");
    startServerImport();
    confirmAndWaitForTheServer(QString::fromLatin1(kTransfer));
    EXPECT_EQ(serverResults.size(), 2u);
    ASSERT_NE(passwordDialog(), nullptr);
    EXPECT_TRUE(takeAlerts().isEmpty());
    passwordDialog()->cancelButton()->click();
    testsupport::drainEvents();

    // Fetched, then the certificate password dialog is cancelled: the fetched copy goes too.
    sealedUnder = QString::fromLatin1(kTransfer);
    startServerImport();
    confirmAndWaitForTheServer(QString::fromLatin1(kTransfer));
    ASSERT_NE(passwordDialog(), nullptr);
    EXPECT_EQ(leftovers().size(), 1u);
    // A wrong certificate password keeps the dialog open, so the fetched file is removed only when
    // the dialog is closed.
    confirm(QStringLiteral("wrong certificate password"));
    EXPECT_EQ(takeAlerts(), QStringList{translate("certificate_password_error")});
    passwordDialog()->closeButton()->click();
    testsupport::drainEvents();
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(PFXFileViewModel::tempFilePath.isEmpty());
    // The flag is down and no record exists, so a later import starts from nothing.
    EXPECT_FALSE(PFXFileViewModel::importInProgress);
    EXPECT_FALSE(stored(QString::fromLatin1(kLogin)));
}

} // namespace
