#include "app/start_up.h"
#include "foundation/storage/database/box.h"
#include "foundation/storage/database/database_manager.h"
#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The certificate box key as start-up keeps it, against credential stores in every state a
// machine can leave them: the box opens, the key survives a restart, and the preference file
// never holds it in the clear.
struct StoreCase {
    const char *name;
    std::optional<SecretStoreError> readError;
    bool keyInVault;
};

class CertificateBoxKeyTest : public ::testing::TestWithParam<StoreCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        _folder = _dir.filePath(QStringLiteral("support"));
    }
    void TearDown() override
    {
        DatabaseManager::drain();
        QCoro::waitFor(SpUtils::instance().init(_spare.path()));
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
    }

    // One start of the terminal on the folder, with the credential store of the case.
    void start(FakeSecretBackend::Items items)
    {
        auto backend = std::make_unique<FakeSecretBackend>();
        backend->items = std::move(items);
        backend->readError = GetParam().readError;
        store = backend.get();
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::move(backend));
        DatabaseManager::drain();
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(_folder)));
        ASSERT_TRUE(DatabaseManager::initDatabase(_folder, {}, StartUp::certificateKeyStore()));
    }
    QByteArray fileBytes() const
    {
        SpUtils::instance().flush();
        QFile file(QDir(_folder).filePath(PreferenceFile::kFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir _dir;
    QTemporaryDir _spare;
    QString _folder;
    FakeSecretBackend *store = nullptr;
};

TEST_P(CertificateBoxKeyTest, BoxOpensAndItsKeyIsNeverInTheFileInTheClear)
{
    const QString key = DatabaseManager::kPfxKeyPreference;
    ASSERT_NO_FATAL_FAILURE(start({}));
    auto box = QCoro::waitFor(DatabaseManager::pfxDataBox());
    ASSERT_TRUE(box) << "the certificate box must open";
    const QString keyText = SpUtils::instance().getString(key, SpUtils::encrypt);
    ASSERT_EQ(keyText.size(), 44);
    EXPECT_EQ(store->items.contains(key), GetParam().keyInVault);
    const QByteArray onDisk = fileBytes();
    EXPECT_FALSE(onDisk.contains(keyText.toLatin1())) << "the key is in the preference file in the clear";
    EXPECT_EQ(onDisk.contains(key.toLatin1()), !GetParam().keyInVault);
    const Box::StoredRecord record{QStringLiteral("h_1001"), DatabaseManager::kPfxTypeId, "certificate record"};
    ASSERT_TRUE(box->putRaw(record));

    // The next start finds the same key, so the stored certificate still opens.
    ASSERT_NO_FATAL_FAILURE(start(store->items));
    auto again = QCoro::waitFor(DatabaseManager::pfxDataBox());
    ASSERT_TRUE(again);
    EXPECT_EQ(SpUtils::instance().getString(key, SpUtils::encrypt), keyText);
    const auto stored = again->getRaw(record.key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->payload, record.payload);
    EXPECT_FALSE(fileBytes().contains(keyText.toLatin1()));
}

INSTANTIATE_TEST_SUITE_P(
    CredentialStores, CertificateBoxKeyTest,
    ::testing::Values(StoreCase{"available", std::nullopt, true},
                      StoreCase{"unsupported", SecretStoreError{SecretStoreError::Kind::unsupported, {}}, false},
                      // No default collection, no session bus: permanent, not worth waiting for.
                      StoreCase{"platformError", SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("2")}, false},
                      StoreCase{"otherError", SecretStoreError{SecretStoreError::Kind::other, {}}, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
