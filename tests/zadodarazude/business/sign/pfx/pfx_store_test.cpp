#include "cert_files.h"

#include "business/sign/pfx/msg_encryptors.h"
#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/pfx/pfx_model.h"
#include "foundation/storage/database/database_manager.h"
#include "foundation/storage/web_ca_store.h"
#include "bridge/business_manager.h"
#include "support/spin.h"

#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using certfiles::CertFiles;
using certfiles::files;

// The certificate box in a real SQLite file under a temporary support folder, its key kept in
// an in-memory stand-in of the preference store.
class PfxStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
        PFXFileManager::setDirectory(support.filePath("cache"));
        DatabaseManager::SecretPreferences prefs;
        prefs.read = [this](QString key) -> QCoro::Task<QString> { co_return QString(values[key]); };
        prefs.write = [this](QString key, QString value) -> QCoro::Task<bool> {
            values[key] = value;
            co_return true;
        };
        ASSERT_TRUE(DatabaseManager::initDatabase(support.path(), {}, prefs));
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        WebCaStore::reset();
    }
    void TearDown() override
    {
        DatabaseManager::drain();
        PFXFileViewModel::clear();
        PFXFileViewModel::resetSigners();
        WebCaStore::reset();
        PFXFileManager::setDirectory({});
    }

    // Every byte under the support folder, the database files and their journals included.
    QByteArray everythingOnDisk() const
    {
        QByteArray all;
        QDirIterator it(support.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }

    QTemporaryDir support;
    std::map<QString, QString> values;
};

TEST_F(PfxStoreTest, TheRecordRoundTripsAndNothingSecretIsOnDiskInTheClear)
{
    const CertFiles &f = files();
    const QByteArray pfx = f.bytes(f.modern);
    PFXModel model;
    model.host = QStringLiteral("trade.example.com:443");
    model.account = QStringLiteral("demo1001");
    model.password = QStringLiteral("Sup3r-Secret-Password");
    model.oldPassword = QStringLiteral("0ld-Secret-Password");
    model.privateKey = QByteArray("-----BEGIN PRIVATE KEY----- private key bytes");
    model.pfxData = pfx;
    model.fileName = QStringLiteral("mine.pfx");
    ASSERT_TRUE(QCoro::waitFor(PFXModelDao::insertOne(model)));

    const std::optional<PFXModel> back = QCoro::waitFor(PFXModelDao::findOne("demo1001", "trade.example.com:443"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, model);
    EXPECT_EQ(QCoro::waitFor(PFXModelDao::findOne("demo1001", "other.example.com")), std::nullopt);

    DatabaseManager::drain();  // everything written through
    const QByteArray disk = everythingOnDisk();
    ASSERT_FALSE(disk.isEmpty());
    for (const QByteArray &secret : {pfx.mid(16, 64), pfx.toBase64().mid(16, 64), f.certificateDer.mid(32, 64),
                                     QByteArray("Sup3r-Secret-Password"), QByteArray("0ld-Secret-Password"),
                                     QByteArray("private key bytes")})
        EXPECT_FALSE(disk.contains(secret)) << secret.toStdString();

    // What the record shows of itself never includes a password or the file.
    const QString shown = model.toString();
    EXPECT_EQ(shown, QStringLiteral("trade.example.com:443, demo1001, 45, , , mine.pfx"));
}

TEST_F(PfxStoreTest, FieldsWrittenUnderOtherPhrasesReadEmptyAndAFieldMissingFailsTheRecord)
{
    BoxWriter writer;
    writer.writeByte(9);
    writer.writeOptionalString(QStringLiteral("h"));
    writer.writeOptionalString(QStringLiteral("a"));
    writer.writeString(QStringLiteral("bm90IG91ciBjaXBoZXI="));  // not sealed under our phrase
    writer.writeString(QString());
    writer.writeString(QString());
    writer.writeString(QStringLiteral("garbage"));
    writer.writeOptionalString(std::nullopt);
    writer.writeOptionalString(std::nullopt);
    writer.writeOptionalString(QStringLiteral("f.pfx"));
    BoxReader reader(writer.data());
    const std::optional<PFXModel> read = PFXModelAdapter::read(reader);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->password, QString());
    EXPECT_TRUE(read->pfxData.isEmpty());
    EXPECT_EQ(read->fileName, QStringLiteral("f.pfx"));

    BoxReader cut(writer.data().left(writer.data().size() - 8));
    EXPECT_FALSE(PFXModelAdapter::read(cut));
}

TEST_F(PfxStoreTest, TheStoredCertificateComesBackIntoMemoryAndGoesOnRequest)
{
    const CertFiles &f = files();
    const QString login = QStringLiteral("demo1001");
    const QString host = QStringLiteral("trade.example.com");
    EXPECT_FALSE(QCoro::waitFor(PFXFileViewModel::hasCache(login, host)));

    PFXModel model;
    model.host = host;
    model.account = login;
    model.pfxData = f.bytes(f.legacy);
    ASSERT_TRUE(QCoro::waitFor(PFXModelDao::insertOne(model)));
    EXPECT_TRUE(QCoro::waitFor(PFXFileViewModel::hasCache(login, host)));
    EXPECT_EQ(PFXFileViewModel::getPFXData(login, host), model.pfxData);
    // The password is never stored: after a restart the sign-in asks for it again.
    EXPECT_TRUE(PFXFileViewModel::isEmpty(login, host));
    EXPECT_FALSE(QCoro::waitFor(PFXFileViewModel::verifyPassword(login, host)));

    PFXFileViewModel::setPFXFilePwd(QStringLiteral("wrong"), login, host);
    EXPECT_FALSE(QCoro::waitFor(PFXFileViewModel::verifyPassword(login, host)));
    PFXFileViewModel::setPFXFilePwd(QString::fromLatin1(CertFiles::kPassword), login, host);
    EXPECT_TRUE(QCoro::waitFor(PFXFileViewModel::verifyPassword(login, host)));
    const QByteArray cipher = certfiles::encryptedToCertificate("token-77");
    EXPECT_EQ(QCoro::waitFor(PFXFileViewModel::decrypt(QString::fromLatin1(cipher), login, host)),
              QStringLiteral("token-77"));

    // Another pair's memory is untouched by a pair's clear; a clear without a host empties all.
    PFXFileViewModel::setPFXData("other", QStringLiteral("u2"), host);
    PFXFileViewModel::clear(login, host);
    EXPECT_FALSE(PFXFileViewModel::hasPfxData(login, host));
    EXPECT_TRUE(PFXFileViewModel::hasPfxData(QStringLiteral("u2"), host));
    PFXFileViewModel::clear();
    EXPECT_FALSE(PFXFileViewModel::hasPfxData(QStringLiteral("u2"), host));

    EXPECT_TRUE(QCoro::waitFor(PFXFileViewModel::clearFromDisk(login, host)));
    EXPECT_FALSE(QCoro::waitFor(PFXFileViewModel::hasCache(login, host)));
}

TEST_F(PfxStoreTest, TheSignerChoiceFollowsTheWebCertificateKindThenTheFileInMemory)
{
    const QString login = QStringLiteral("demo1001");
    const QString host = QStringLiteral("trade.example.com");
    enum class Made { none, file, tarvik, mirel };
    const struct {
        const char *name;
        WebCaWhiteLabel kind;
        bool file;
        bool password;
        Made expected;
    } cases[] = {
        {"nothing in memory", WebCaWhiteLabel::common, false, false, Made::none},
        {"file and password", WebCaWhiteLabel::common, true, true, Made::file},
        {"password without a file", WebCaWhiteLabel::common, false, true, Made::none},
        {"file without a password", WebCaWhiteLabel::common, true, false, Made::none},
        {"firm app certificate over a file", WebCaWhiteLabel::tarvik, true, true, Made::tarvik},
        {"firm app certificate alone", WebCaWhiteLabel::tarvik, false, false, Made::tarvik},
        {"web certificate page over a file", WebCaWhiteLabel::mirel, true, true, Made::mirel},
        {"web certificate page alone", WebCaWhiteLabel::mirel, false, false, Made::mirel},
    };
    for (const auto &c : cases) {
        PFXFileViewModel::clear();
        WebCaStore::reset();
        if (c.kind != WebCaWhiteLabel::common)
            WebCaStore::setWebCaWhiteLabel(host, login, WebCaWLInfo{c.kind, {}, {}});
        if (c.file)
            PFXFileViewModel::setPFXData("pfx bytes", login, host);
        if (c.password)
            PFXFileViewModel::setPFXFilePwd("pw", login, host);
        const auto signer = PFXFileViewModel::createEncryptor(login, host);
        switch (c.expected) {
        case Made::none:
            EXPECT_EQ(signer, nullptr) << c.name;
            break;
        case Made::file: {
            const auto *file = dynamic_cast<const MsgEncryptorForWindows *>(signer.get());
            ASSERT_NE(file, nullptr) << c.name;
            EXPECT_EQ(file->pfxData(), QByteArray("pfx bytes"));
            EXPECT_EQ(file->password(), QStringLiteral("pw"));
            EXPECT_EQ(file->account(), login);
            break;
        }
        case Made::tarvik:
            ASSERT_NE(dynamic_cast<const MsgEncryptorForWebTarvik *>(signer.get()), nullptr) << c.name;
            break;
        case Made::mirel:
            ASSERT_NE(dynamic_cast<const MsgEncryptorForWebMirel *>(signer.get()), nullptr) << c.name;
            EXPECT_EQ(signer->account(), login);
            break;
        }
    }
    // The firm app certificate cannot sign on this platform.
    MsgEncryptorForWebTarvik tarvik(login);
    const mds::SignResult refused = QCoro::waitFor(tarvik.sign("x"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, QStringLiteral("Unsupported platform"));
    EXPECT_EQ(QCoro::waitFor(tarvik.certSN()), std::optional<QString>(QString()));
}

TEST_F(PfxStoreTest, ASignerMadeAgainReplacesTheEarlierOneButNotTheServiceClients)
{
    const QString login = QStringLiteral("demo1001");
    const QString host = QStringLiteral("trade.example.com");
    PFXFileViewModel::setPFXData("pfx bytes", login, host);
    PFXFileViewModel::setPFXFilePwd("pw", login, host);

    // Every back-office token refresh makes one: each earlier one goes with its certificate copy.
    const std::weak_ptr<mds::MsgEncryptor> first = PFXFileViewModel::createEncryptor(login, host);
    ASSERT_FALSE(first.expired()) << "the pair's latest signer is kept";
    std::weak_ptr<mds::MsgEncryptor> previous = first;
    for (int request = 0; request < 20; ++request) {
        const std::weak_ptr<mds::MsgEncryptor> made = PFXFileViewModel::createEncryptor(login, host);
        EXPECT_TRUE(previous.expired()) << request;
        previous = made;
    }

    // The service client signs with its own until it is retired.
    std::shared_ptr<mds::MsgEncryptor> lent = PFXFileViewModel::createEncryptor(login, host);
    const std::weak_ptr<mds::MsgEncryptor> clients = lent;
    BusinessManager::instance().setupBiz(login, std::move(lent), QStringLiteral("localhost:8443"), nullptr);
    PFXFileViewModel::createEncryptor(login, host);
    PFXFileViewModel::resetSigners();
    ASSERT_FALSE(clients.expired());
    EXPECT_EQ(BusinessManager::instance().biz()->api()->signer(), clients.lock().get());

    // A certificate imported while signed in: the client's new signer replaces the old one.
    std::shared_ptr<mds::MsgEncryptor> importedSigner = PFXFileViewModel::createEncryptor(login, host);
    const std::weak_ptr<mds::MsgEncryptor> inUse = importedSigner;
    BusinessManager::instance().setSigner(std::move(importedSigner));
    PFXFileViewModel::resetSigners();
    EXPECT_TRUE(clients.expired());
    ASSERT_FALSE(inUse.expired());
    EXPECT_EQ(BusinessManager::instance().biz()->api()->signer(), inUse.lock().get());
    BusinessManager::instance().clear();
    testsupport::drainEvents();  // the retired client goes from the event loop, its signer with it
    EXPECT_TRUE(inUse.expired());
    EXPECT_FALSE(BusinessManager::instance().biz());
}

} // namespace
