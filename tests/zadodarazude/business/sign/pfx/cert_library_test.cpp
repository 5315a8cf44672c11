/*
 * Exercises the certificate library through PFXFileUtilsForWindows, with the openssl command line
 * as an independent second party that makes the files, encrypts the token and verifies the
 * signatures. The fixture sets the static library path and cache folder before its tests and
 * resets them after, because some tests change them midway. Its tests move from calls on file
 * paths to calls on bytes, then to the signer that takes bytes, and then to a library that cannot
 * be loaded. Two plain tests at the end check the reply parser and the default library path
 * without the fixture.
 */
#include "cert_files.h"

#include "business/sign/pfx/msg_encryptors.h"
#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/pfx_file_view_model.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using certfiles::CertFiles;
using certfiles::files;

// The library as the build puts it beside the executable, and a private cache folder whose
// leftovers the tests can count.
class CertLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
        PFXFileManager::setDirectory(cache.path());
    }
    // One test leaves the library path on a bare file name and another points the cache at an
    // impossible folder, so both are reset here. The cache folder itself is deleted only
    // afterwards, with the fixture object.
    void TearDown() override
    {
        PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
        PFXFileManager::setDirectory({});
    }
    // Looks at the top level of the cache only; files in subfolders are not listed.
    QStringList leftovers() const { return QDir(cache.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir cache;
};

TEST_F(CertLibraryTest, VerifyPasswordTellsTheThreeOutcomesApartOnRealFiles)
{
    // The files are made once per process, on the first call, and shared by the later tests, so
    // tests must not change them.
    const CertFiles &f = files();
    const QString password = QString::fromLatin1(CertFiles::kPassword);
    // "0" means the file opened, "1" that the password was refused, and "2" that there is no
    // usable certificate whatever the password. The wrong password for the modern file differs
    // from the right one only in the case of one letter, "pfx-secret 1" against "pfx-Secret 1". A
    // null password is tried like another one: it gives "1" on modern.pfx and "0" on nopass.pfx.
    const struct {
        const char *name;
        QString path;
        QString password;
        const char *expected;
    } cases[] = {
        {"modern, right password", f.modern, password, "0"},
        {"modern, wrong password", f.modern, QStringLiteral("pfx-secret 1"), "1"},
        {"modern, no password", f.modern, QString(), "1"},
        {"legacy, right password", f.legacy, password, "0"},
        {"legacy, wrong password", f.legacy, QStringLiteral("nope"), "1"},
        {"written without a password", f.emptyPassword, QString(), "0"},
        {"certificate without its key", f.certificateOnly, password, "2"},
        {"cut in half", f.truncated, password, "2"},
        {"a text file named .pfx", f.notPkcs12, password, "2"},
        {"an empty file", f.empty, password, "2"},
        {"no such file", f.path("missing.pfx"), password, "2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PFXFileUtilsForWindows::verifyPassword(c.path, c.password), QLatin1String(c.expected)) << c.name;
}

TEST_F(CertLibraryTest, SignaturesVerifyWithThePublicKeyAndDecryptionRecoversTheToken)
{
    const CertFiles &f = files();
    const QString password = QString::fromLatin1(CertFiles::kPassword);
    // The accented letters pin the encoding: the signature is checked against the UTF-8 bytes,
    // where "ü" takes two bytes, so signing the text in Latin-1 would fail here.
    const QString text = QStringLiteral(R"({"MT":"Login","UserInfo":{"login":"demo1001"},"note":"ünïcødé"})");
    for (const QString &file : {f.modern, f.legacy}) {
        const QString signature = PFXFileUtilsForWindows::sign(text, file, password);
        ASSERT_FALSE(signature.isEmpty()) << file.toStdString();
        EXPECT_TRUE(certfiles::verifiesWithPublicKey(text.toUtf8(), signature));
        // The signature covers the text: another text does not verify with it.
        EXPECT_FALSE(certfiles::verifiesWithPublicKey(text.toUtf8() + ' ', signature));

        // Both files hold the same key, so one public key serves for both. The token is 18 bytes,
        // well under the 190 that OAEP with SHA-256 leaves in a 2048-bit block (256 - 2 * 32 - 2).
        const QByteArray token = "session-token-4f1c";
        const QByteArray cipher = certfiles::encryptedToCertificate(token);
        EXPECT_EQ(PFXFileUtilsForWindows::decrypt(QString::fromLatin1(cipher), file, password), QString::fromLatin1(token));
    }
    // Wrong password, a broken cipher text and foreign files give nothing, never a value.
    EXPECT_EQ(PFXFileUtilsForWindows::sign(text, f.modern, QStringLiteral("wrong")), QString());
    EXPECT_EQ(PFXFileUtilsForWindows::sign(text, f.notPkcs12, password), QString());
    EXPECT_EQ(PFXFileUtilsForWindows::decrypt(QStringLiteral("not base64 at all!"), f.modern, password), QString());
    // Valid Base64, but only three bytes where RSA-2048 needs a 256-byte block, so this one has to
    // fail in the decryption and not in the decoding.
    EXPECT_EQ(PFXFileUtilsForWindows::decrypt(QStringLiteral("AAAA"), f.modern, password), QString());
}

TEST_F(CertLibraryTest, CallsOnBytesLeaveNoTemporaryFileBehind)
{
    const CertFiles &f = files();
    const QString password = QString::fromLatin1(CertFiles::kPassword);
    const QByteArray bytes = f.bytes(f.modern);

    // These variants return coroutine tasks, which waitFor runs to their end. They take the
    // password before the bytes, while the calls on paths take the file before the password.
    EXPECT_EQ(QCoro::waitFor(PFXFileUtilsForWindows::verifyPasswordWithData(password, bytes)), QStringLiteral("0"));
    EXPECT_EQ(QCoro::waitFor(PFXFileUtilsForWindows::verifyPasswordWithData(QStringLiteral("x"), bytes)),
              QStringLiteral("1"));
    const QString signature = QCoro::waitFor(PFXFileUtilsForWindows::signWithData("abc", password, bytes));
    EXPECT_TRUE(certfiles::verifiesWithPublicKey("abc", signature));
    const QByteArray cipher = certfiles::encryptedToCertificate("tok");
    EXPECT_EQ(QCoro::waitFor(PFXFileUtilsForWindows::decryptWithData(QString::fromLatin1(cipher), password, bytes)),
              QStringLiteral("tok"));
    EXPECT_EQ(QCoro::waitFor(PFXFileUtilsForWindows::signWithData("abc", password, QByteArray("junk"))), QString());
    // Checked after successes, a wrong password and junk bytes, so the failing ways out have to
    // clean up too.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(',').toStdString();

    // No cache folder to write to: nothing is signed.
    PFXFileManager::setDirectory(QStringLiteral("/proc/no-such-folder"));
    // The same bytes and password signed above, so the empty answer can only come from the folder,
    // which cannot be created under /proc.
    EXPECT_EQ(QCoro::waitFor(PFXFileUtilsForWindows::signWithData("abc", password, bytes)), QString());
}

TEST_F(CertLibraryTest, TheWindowsSignerSignsOnlyWithACertificateItCanOpen)
{
    const CertFiles &f = files();
    const QString password = QString::fromLatin1(CertFiles::kPassword);

    MsgEncryptorForWindows good(QStringLiteral("demo1001"), f.bytes(f.legacy), password);
    const mds::SignResult signedText = QCoro::waitFor(good.sign(QStringLiteral("payload")));
    EXPECT_TRUE(signedText.ok);
    EXPECT_TRUE(signedText.error.isEmpty());
    EXPECT_TRUE(certfiles::verifiesWithPublicKey("payload", signedText.signature));
    // No value comes back even for a certificate that has just signed.
    EXPECT_EQ(QCoro::waitFor(good.certSN()), std::nullopt);
    EXPECT_EQ(good.account(), QStringLiteral("demo1001"));

    // Empty bytes have a message of their own. A wrong password and a foreign file share
    // "Signature failed", so the caller cannot tell these two apart by the error.
    const struct {
        const char *name;
        QByteArray bytes;
        QString password;
        const char *error;
    } refusals[] = {
        {"no certificate", {}, password, "pfx file is empty"},
        {"wrong password", f.bytes(f.modern), QStringLiteral("wrong"), "Signature failed"},
        {"not a certificate", f.bytes(f.notPkcs12), password, "Signature failed"},
    };
    for (const auto &r : refusals) {
        MsgEncryptorForWindows signer(QStringLiteral("demo1001"), r.bytes, r.password);
        const mds::SignResult result = QCoro::waitFor(signer.sign(QStringLiteral("payload")));
        EXPECT_FALSE(result.ok) << r.name;
        EXPECT_EQ(result.error, QLatin1String(r.error)) << r.name;
        EXPECT_TRUE(result.signature.isEmpty()) << r.name;
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(CertLibraryTest, AMissingLibraryIsAFailureEverywhereNeverASuccess)
{
    const CertFiles &f = files();
    const QString password = QString::fromLatin1(CertFiles::kPassword);
    // The first path is absolute but names a file that the fresh cache folder does not have; the
    // second is a bare file name.
    for (const QString &path : {cache.filePath("libravlen_cert.so"), QStringLiteral("libravlen_cert.so")}) {
        // A relative path would let the loader search the system folders: refused as well.
        PFXFileUtilsForWindows::setLibraryPath(path);
        // An empty answer is none of "0", "1" and "2", so a caller that only compares with "1" and
        // "2" would miss this failure.
        EXPECT_EQ(PFXFileUtilsForWindows::verifyPassword(f.modern, password), QString());
        EXPECT_EQ(PFXFileUtilsForWindows::sign("abc", f.modern, password), QString());
        EXPECT_EQ(PFXFileUtilsForWindows::decrypt("abc", f.modern, password), QString());
        // The import would otherwise take the empty answer for a verified certificate.
        PFXFileViewModel::PickedFile picked{"modern.pfx", 1, {}, f.modern};
        EXPECT_EQ(PFXFileViewModel::checkPassword(picked, password), PFXFileViewModel::PasswordCheck::notCertificate);
        MsgEncryptorForWindows signer(QStringLiteral("demo1001"), f.bytes(f.modern), password);
        EXPECT_EQ(QCoro::waitFor(signer.sign("abc")).error, QStringLiteral("Signature failed"));
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(CertLibraryReply, OnlyTheLibrarysJsonCarriesAResult)
{
    // A result is taken only from an object whose "result" is a string. The number 7 is not
    // converted, and a bare string or an array gives nothing although both are valid JSON.
    const struct {
        const char *reply;
        const char *result;
    } cases[] = {
        {R"({"result":"abc","log":""})", "abc"},
        {R"({"result":"","log":"bad"})", ""},
        {R"({"log":"no result key"})", ""},
        {R"({"result":7})", ""},
        {R"("a bare string is a log")", ""},
        {"[1,2]", ""},
        {"abc", ""},  // not JSON: never passed on as a signature
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PFXFileUtilsForWindows::parseReply(c.reply, QStringLiteral("test")), QLatin1String(c.result))
            << c.reply;
}

TEST(CertLibraryPath, TheLibraryIsLookedUpInTheApplicationsOwnFolder)
{
    // An empty path drops the override, which brings back the default location.
    PFXFileUtilsForWindows::setLibraryPath({});
    const QString path = PFXFileUtilsForWindows::libraryPath();
    EXPECT_EQ(path, QCoreApplication::applicationDirPath() + QStringLiteral("/libravlen_cert.so"));
    EXPECT_TRUE(QDir::isAbsolutePath(path));
    // There is no fixture here to reset the path, and it would otherwise stay on the default for
    // tests that run later in the process.
    PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
}

} // namespace
