#include "cert_files.h"

#include "../sign_in_fixture.h"

#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "bridge/bridge_handoffs.h"
#include "bridge/business_msg_handler.h"
#include "foundation/network/http_interceptors.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using certfiles::CertFiles;
using certfiles::files;

// A sign-in whose server takes only requests signed with the user's certificate and sends the
// session token encrypted to it.
class SignedSignInTest : public signfixture::SignInTest
{
protected:
    void SetUp() override
    {
        SignInTest::SetUp();
        PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
        ASSERT_TRUE(cache.isValid());
        PFXFileManager::setDirectory(cache.path());
        server->requireSignature(QString::fromLatin1(kLogin), files().publicKey);
        login = QString::fromLatin1(kLogin);
    }
    void TearDown() override
    {
        SignInTest::TearDown();
        PFXFileViewModel::currentAccount.clear();
        PFXFileViewModel::currentHost.clear();
        PFXFileViewModel::clear();
        PFXFileManager::setDirectory({});
    }

    QTemporaryDir cache;
    QString login;
};

TEST_F(SignedSignInTest, TheCertificateInMemorySignsTheSignInAndOpensItsToken)
{
    PFXFileViewModel::setPFXData(files().bytes(files().legacy), login, host);
    PFXFileViewModel::setPFXFilePwd(QString::fromLatin1(CertFiles::kPassword), login, host);

    ASSERT_TRUE(signInAndWait());
    ASSERT_EQ(page->done, 1) << toasts.join('|').toStdString();
    EXPECT_TRUE(Session::instance().loginDone);
    EXPECT_TRUE(SignInViewModel::usesSigner);
    EXPECT_GE(server->signaturesVerified(), 1);
    // The login went wrapped and signed, the token came back encrypted and was opened.
    bool sawSignedLogin = false;
    for (const auto &record : server->restRequests())
        sawSignedLogin = sawSignedLogin || (record.json.is_object() && record.json.value("MT", "") == "SignedReq"
                                            && record.json.value("rawReq", "").find("\"Login\"") != std::string::npos);
    EXPECT_TRUE(sawSignedLogin);
    EXPECT_FALSE(Session::instance().userInfo().token.isEmpty());
    EXPECT_TRUE(QDir(cache.path()).entryList(QDir::Files).isEmpty());

    // Sign-out forgets the certificate held in memory.
    Session::instance().clearUserInfo();
    EXPECT_TRUE(PFXFileViewModel::isEmpty(login, host));
}

// The service client renews its back-office token through the composition's back-office
// services: that sign-in is signed with the certificate of the account signing in.
TEST_F(SignedSignInTest, TheClientsTokenRefreshSignsWithTheCertificateOfTheAccountSigningIn)
{
    PFXFileViewModel::setPFXData(files().bytes(files().legacy), login, host);
    PFXFileViewModel::setPFXFilePwd(QString::fromLatin1(CertFiles::kPassword), login, host);
    PFXFileViewModel::currentAccount = login;
    PFXFileViewModel::currentHost = host;
    const QString password = QString::fromLatin1(kPassword);
    const Json data = QCoro::waitFor(HttpInterceptors::backOfficeSignIn(login, host, password));
    EXPECT_FALSE(data.value("token", "").empty());
    EXPECT_EQ(requestsTo(QStringLiteral("/BOAPI/loginsigned")), 1);
    const simserver::RestRecord *request = lastRequestTo(QStringLiteral("/BOAPI/loginsigned"));
    ASSERT_TRUE(request);
    EXPECT_TRUE(certfiles::verifiesWithPublicKey(SignInHelper::loginText(login, password).toUtf8(),
                                                 QString::fromStdString(request->json.value("Signature", ""))));
}

TEST_F(SignedSignInTest, WithoutAUsableCertificateTheServerLetsNobodyIn)
{
    const struct {
        const char *name;
        QByteArray pfx;
        QString password;
    } cases[] = {
        {"no certificate: unsigned and refused", {}, {}},
        {"wrong password: nothing is sent", files().bytes(files().modern), QStringLiteral("wrong")},
        {"a file that is no certificate", files().bytes(files().notPkcs12), QString::fromLatin1(CertFiles::kPassword)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        PFXFileViewModel::setPFXData(c.pfx, login, host);
        PFXFileViewModel::setPFXFilePwd(c.password, login, host);
        server->clearRecords();
        signInAndWait();
        EXPECT_EQ(page->done, 0);
        EXPECT_FALSE(Session::instance().loginDone);
        EXPECT_EQ(server->signaturesVerified(), 0);
        BusinessManager::instance().clear();
        testsupport::drainEvents();
    }
}

} // namespace
