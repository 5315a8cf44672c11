#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/libsecret_backend.h"
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/utils/aes_utils.h"
#include "support/spin.h"
#include "support/throwaway_home.h"

#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <optional>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The Secret Service answers in milliseconds, but a loaded machine running many test processes
// on one keyring can take seconds: wait long, the store's answer is what is tested.
constexpr int kStoreWaitMs = 60000;

QString kTokenKey()
{
    return SecretKeys::kAccessTokenPrefix + QStringLiteral("0123456789abcdef0123456789abcdef");
}

// Runs against the Secret Service of the test session (dbus-run-session with an unlocked
// gnome-keyring-daemon); without one, these tests are skipped.
class LibsecretBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp deletes every item of the terminal it finds: only ever in a throwaway keyring.
        const QString problem = testsupport::throwawayHomeProblem();
        ASSERT_TRUE(problem.isEmpty()) << "refusing to run: " << problem.toStdString();
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus with a Secret Service";
        // ctest runs tests in parallel processes, and they all share the session's one
        // keyring: take turns, or one test's items show up in another's read-back.
        _keyring.emplace();
        ASSERT_TRUE(_keyring->taken());
        NativeSecretBackend::Items items;
        std::optional<SecretStoreError> error;
        ASSERT_TRUE(readAll(&items, &error));
        if (error)
            GTEST_SKIP() << "no Secret Service: " << error->detail.toStdString();
        for (const QString &key : items.keys())
            ASSERT_FALSE(change(key, std::nullopt));
    }
    void TearDown() override
    {
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(nullptr);
        _keyring.reset();
    }

    std::optional<testsupport::KeyringTurn> _keyring;

    bool readAll(NativeSecretBackend::Items *items, std::optional<SecretStoreError> *error)
    {
        bool done = false;
        backend.readAll([&](NativeSecretBackend::Items found, std::optional<SecretStoreError> failure) {
            *items = std::move(found);
            *error = std::move(failure);
            done = true;
        });
        return testsupport::spinUntil([&] { return done; }, kStoreWaitMs);
    }
    std::optional<SecretStoreError> change(const QString &key, const std::optional<QString> &value)
    {
        bool done = false;
        std::optional<SecretStoreError> error{SecretStoreError{SecretStoreError::Kind::timeout, {}}};
        auto finished = [&](std::optional<SecretStoreError> failure) {
            error = std::move(failure);
            done = true;
        };
        if (value)
            backend.write(key, *value, finished);
        else
            backend.remove(key, finished);
        testsupport::spinUntil([&] { return done; }, kStoreWaitMs);
        return error;
    }

    LibsecretBackend backend;
};

TEST_F(LibsecretBackendTest, WritesReadsBackAndDeletes)
{
    const QString unicode = QStringLiteral("p\u00e4ss \u4e2d {\"v\"}");
    EXPECT_FALSE(change(SecretKeys::kPassword, unicode));
    EXPECT_FALSE(change(SecretKeys::kPassword, QStringLiteral("replaced")));
    EXPECT_FALSE(change(kTokenKey(), QStringLiteral("id")));
    // Only this test's own items are compared: a terminal started by a test in another process
    // (each start writes its install id) shares the session's keyring.
    const auto own = [](const NativeSecretBackend::Items &all) {
        NativeSecretBackend::Items mine;
        for (const QString &key : {SecretKeys::kPassword, kTokenKey()})
            if (all.contains(key))
                mine.insert(key, all.value(key));
        return mine;
    };
    NativeSecretBackend::Items items;
    std::optional<SecretStoreError> error;
    ASSERT_TRUE(readAll(&items, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(own(items), (NativeSecretBackend::Items{{SecretKeys::kPassword, QStringLiteral("replaced")},
                                                      {kTokenKey(), QStringLiteral("id")}}));

    EXPECT_FALSE(change(SecretKeys::kPassword, std::nullopt));
    EXPECT_FALSE(change(SecretKeys::kPassword, std::nullopt));  // already gone: still a success
    ASSERT_TRUE(readAll(&items, &error));
    EXPECT_EQ(own(items).keys(), QStringList{kTokenKey()});
    EXPECT_FALSE(change(kTokenKey(), std::nullopt));
}

TEST_F(LibsecretBackendTest, VaultLoadsTakesOverAndReportsAgainstTheRealStore)
{
    ASSERT_FALSE(change(SecretKeys::kTarvikIdCardType, QStringLiteral("not the vault's json")));
    QTemporaryDir dir;
    auto prefs = PreferenceFile::open(dir.filePath(QStringLiteral("preferences.json")));
    const QString weak = AESUtils::encryptAes(SecretKeys::passPhrase(SecretKeys::kPassword), QStringLiteral("pw"));
    prefs->setValue(SecretKeys::kPassword, weak.toStdString());

    // The vault gives the store three seconds on the clock; on the test clock that time does not
    // pass, so a slow answer from the real store is still the answer read.
    mds::ManualClock clock;
    clock.install();
    SecretVault &vault = SecretVault::instance();
    vault.reset();
    vault.setBackend(std::make_unique<LibsecretBackend>());
    QCoro::waitFor(vault.preload(prefs.get()));
    EXPECT_THAT(vault.outcomes(), ::testing::ElementsAre("bad_item:LOGIN_TARVIK_IDCARD_TYPE", "copied:LOGIN_FIELD2"));
    EXPECT_TRUE(vault.available());
    EXPECT_FALSE(vault.copyFailed());  // the read-back found it

    EXPECT_TRUE(QCoro::waitFor(vault.write(kTokenKey(), QStringLiteral("tok"))));
    QCoro::waitFor(vault.preload(prefs.get()));
    EXPECT_THAT(vault.outcomes(), ::testing::ElementsAre("bad_item:LOGIN_TARVIK_IDCARD_TYPE", "weak_deleted:LOGIN_FIELD2"));
    EXPECT_EQ(vault.read(kTokenKey()), QStringLiteral("tok"));
    EXPECT_EQ(vault.read(SecretKeys::kPassword), QStringLiteral("pw"));
    EXPECT_TRUE(QCoro::waitFor(vault.remove(kTokenKey())));
    EXPECT_FALSE(vault.read(kTokenKey()));
}

} // namespace
