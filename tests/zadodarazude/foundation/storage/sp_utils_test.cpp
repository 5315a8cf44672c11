/*
 * Tests the settings store as its callers use it: typed values and text options kept in a JSON
 * file, and secret keys routed to the vault with an encrypted weak copy in the file as the
 * fallback. Each init on the same folder stands for a new start, rereading the file and loading
 * the vault again. The tests compare three views after each step: the getters, the raw bytes on
 * disk and the items in the fake credential store. Both the settings store and the vault are
 * singletons, so the fixture moves them off its folder and backend at the end.
 */
#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

QString kTokenKey()
{
    return SecretKeys::kAccessTokenPrefix + QStringLiteral("0123456789abcdef0123456789abcdef");
}

class SpUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        auto backend = std::make_unique<FakeSecretBackend>();
        store = backend.get();
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::move(backend));
        // The subfolder does not exist yet, so init has to create it, which lets a test check the
        // permissions it gets.
        folder = _dir.filePath(QStringLiteral("support"));
    }
    void TearDown() override
    {
        // Leaves the singleton on a spare folder, with nothing pending on this test's clock.
        store->hang = false;
        // With the hang or a read error left in place, the init below could wait on a clock that
        // nobody advances, or load a failed vault.
        store->readError.reset();
        QCoro::waitFor(sp().init(_spare.path()));
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
    }

    static SpUtils &sp() { return SpUtils::instance(); }
    bool init() { return QCoro::waitFor(sp().init(folder)); }
    QString filePath() const { return QDir(folder).filePath(PreferenceFile::kFileName); }
    // Reads the file itself and not through the settings store, so it shows what has reached the
    // disk. A file that cannot be opened gives empty bytes.
    QByteArray fileBytes() const
    {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        // Some tests place files before the first init, when the folder is not there yet.
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Starts the terminal again on the same folder after a time-out of the credential store.
    void initWithHangingStore()
    {
        store->hang = true;
        // The task is held, not awaited, because the load ends only when the clock is advanced on
        // the next line. Waiting for it first would never return.
        QCoro::Task<bool> starting = sp().init(folder);
        _clock.advance(SecretVault::backendTimeoutMs);
        ASSERT_TRUE(QCoro::waitFor(std::move(starting)));
        ASSERT_TRUE(SecretVault::instance().retryable());
        // Answers are possible again from here on, but the vault stays timed out until a retry or
        // a new init.
        store->hang = false;
    }

    mds::ManualClock _clock;
    QTemporaryDir _dir;
    QTemporaryDir _spare;
    QString folder;
    FakeSecretBackend *store = nullptr;
};

TEST_F(SpUtilsTest, TypedValuesAndTextOptionsRoundTripThroughTheFile)
{
    ASSERT_TRUE(init());
    struct Case {
        const char *key;
        SpUtils::Options options;
    };
    const Case cases[] = {{"plain", SpUtils::plain},
                          {"zipped", SpUtils::compress},
                          {"sealed", SpUtils::encrypt},
                          {"both", SpUtils::compress | SpUtils::encrypt}};
    // Characters outside ASCII check the conversion to and from bytes, and the repeated digits
    // give compression something to work on.
    const QString value = QStringLiteral("drawings \u00e9\u4e2d 1234567890 1234567890");
    for (const Case &c : cases)
        EXPECT_TRUE(QCoro::waitFor(sp().setString(QString::fromLatin1(c.key), value, c.options)));
    EXPECT_TRUE(QCoro::waitFor(sp().setBool(QStringLiteral("flag"), true)));
    EXPECT_TRUE(QCoro::waitFor(sp().setListString(QStringLiteral("list"), {QStringLiteral("a"), QString()})));
    const QByteArray onDisk = fileBytes();
    // Keys carry the prefix pref. in the file, while callers pass and get them without it.
    EXPECT_TRUE(onDisk.contains("pref.plain"));
    EXPECT_EQ(onDisk.count(value.toUtf8()), 1);  // only the plain one is readable

    ASSERT_TRUE(init());  // a new start reads the file
    for (const Case &c : cases)
        EXPECT_EQ(sp().getString(QString::fromLatin1(c.key), c.options), value) << c.key;
    // The file does not record which options a value was written with. Reading without them
    // returns the stored text, so a key's readers and writers have to agree on its options.
    EXPECT_NE(sp().getString(QStringLiteral("sealed")), value);
    EXPECT_EQ(sp().getString(QStringLiteral("absent")), QString());
    EXPECT_TRUE(sp().getBool(QStringLiteral("flag")));
    EXPECT_TRUE(sp().getBool(QStringLiteral("absent"), true));
    EXPECT_EQ(sp().getBoolOrNull(QStringLiteral("absent")), std::nullopt);
    EXPECT_EQ(sp().getBoolOrNull(QStringLiteral("plain")), std::nullopt);  // not a flag
    // An empty entry inside a list survives the round trip, and a missing list is told apart from
    // an empty one.
    EXPECT_EQ(sp().getListString(QStringLiteral("list")), QStringList({QStringLiteral("a"), QString()}));
    EXPECT_EQ(sp().getListString(QStringLiteral("absent")), std::nullopt);
    EXPECT_TRUE(sp().getKeys().contains(QStringLiteral("flag")));
    EXPECT_TRUE(QCoro::waitFor(sp().remove(QStringLiteral("flag"))));
    EXPECT_FALSE(sp().getKeys().contains(QStringLiteral("flag")));
}

TEST_F(SpUtilsTest, FileIsOwnerOnlyInAnOwnerOnlyFolderAndReplacedWhole)
{
    ASSERT_TRUE(init());
    EXPECT_TRUE(QCoro::waitFor(sp().setBool(QStringLiteral("a"), true)));
    // User, group and other bits: 0600 and 0700.
    const auto userRw = QFileDevice::ReadUser | QFileDevice::WriteUser;
    // The mask leaves out Qt's separate owner bits, which on Unix repeat the user bits and would
    // make the comparison fail.
    EXPECT_EQ(QFile::permissions(filePath()) & 0x0fff, userRw);
    EXPECT_EQ(QFile::permissions(folder) & 0x0fff, userRw | QFileDevice::ExeUser);
    // No temporary file stays beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{PreferenceFile::kFileName});
}

TEST_F(SpUtilsTest, AStoreThatCannotBeReadLeavesEveryOperationAtItsDefault)
{
    QDir().mkpath(filePath());  // a folder where the file should be: cannot be read as one
    EXPECT_FALSE(init());
    EXPECT_FALSE(sp().isOpen());
    // An unopened store returns an empty list here, whereas an open one returns no value for a
    // missing key.
    EXPECT_EQ(sp().getListString(QStringLiteral("x")), QStringList());
    EXPECT_EQ(sp().getString(QStringLiteral("x")), QString());
    EXPECT_TRUE(sp().getBool(QStringLiteral("x"), true));
    EXPECT_FALSE(QCoro::waitFor(sp().setString(QStringLiteral("x"), QStringLiteral("y"))));
    EXPECT_FALSE(QCoro::waitFor(sp().remove(SecretKeys::kPassword)));
    EXPECT_TRUE(sp().getKeys().isEmpty());
    EXPECT_FALSE(QCoro::waitFor(sp().retrySecretVault()));
    // With no marks to consult, the accounts come back unchanged.
    EXPECT_EQ(sp().withoutDroppedAccounts({QStringLiteral("a")}), QStringList{QStringLiteral("a")});
}

struct DamagedCase {
    const char *name;
    QByteArray text;
};
class SpUtilsDamagedFile : public SpUtilsTest, public ::testing::WithParamInterface<DamagedCase>
{};

TEST_P(SpUtilsDamagedFile, IsSetAsideAndCopiesWithSecretsAreDeleted)
{
    writeFile(PreferenceFile::kFileName, GetParam().text);
    // Earlier set-aside copies: one with a secret key, one without.
    writeFile(QStringLiteral("preferences_1700000000000.json"), R"({"pref.LOGIN_FIELD2":"x","pref.theme":"dark"})");
    // This copy is cut short, and its second key only begins like a secret one. Neither is a
    // reason to delete it, so the search must match whole keys and cope with text that does not
    // parse.
    writeFile(QStringLiteral("preferences_1700000000001.json"), R"({"pref.theme":"dark", "pref.LOGIN_FIELD3.1x")");
    ASSERT_TRUE(init());
    EXPECT_FALSE(sp().getKeys().contains(QStringLiteral("theme")));
    // The set-aside name holds the current time in milliseconds, which the manual clock makes
    // predictable.
    const QString aside = QStringLiteral("preferences_%1.json").arg(_clock.nowMs());
    QStringList left = QDir(folder).entryList(QDir::Files);
    left.sort();
    // The damaged file is judged like the older copies: if it mentions a secret key, it must not
    // stay behind under its new name.
    const bool asideHasSecret = GetParam().text.contains("LOGIN_FIELD2");
    QStringList expected{QStringLiteral("preferences_1700000000001.json")};
    if (!asideHasSecret)
        expected.append(aside);
    expected.sort();
    // A superset is enough, because a fresh preference file may already stand beside the copies.
    EXPECT_THAT(left, ::testing::IsSupersetOf(expected));
    EXPECT_FALSE(left.contains(QStringLiteral("preferences_1700000000000.json")));
    EXPECT_EQ(left.contains(aside), !asideHasSecret);

    // The store works on a fresh file afterwards, and the harmless copy survives the next start.
    EXPECT_TRUE(QCoro::waitFor(sp().setBool(QStringLiteral("theme"), true)));
    ASSERT_TRUE(init());
    EXPECT_TRUE(sp().getBool(QStringLiteral("theme")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("preferences_1700000000001.json"))));
}

// Only the truncated case holds a secret key, so it is the one whose set-aside copy must be gone.
// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Storage, SpUtilsDamagedFile,
    ::testing::Values(DamagedCase{"empty", ""}, DamagedCase{"truncated", R"({"pref.theme":"dark","pref.LOGIN_FIELD2":"abc)"},
                      DamagedCase{"notJson", "garbage{"}, DamagedCase{"notAnObject", "[1,2]"},
                      DamagedCase{"truncatedHarmless", R"({"pref.theme":"da)"},
                      // Nested 100,000 deep: refused before anything of it is read.
                      DamagedCase{"nestedDeep", QByteArray(R"({"pref.theme":"dark","pref.deep":)") + QByteArray(100000, '[')
                                                    + QByteArray(100000, ']') + "}"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SpUtilsTest, SecretsGoToTheVaultWhileItIsAvailable)
{
    ASSERT_TRUE(init());
    ASSERT_TRUE(SecretVault::instance().available());
    EXPECT_TRUE(QCoro::waitFor(sp().setString(SecretKeys::kSavedLoginList, QStringLiteral("[]"),
                                              SpUtils::compress | SpUtils::encrypt)));
    EXPECT_TRUE(QCoro::waitFor(sp().setString(SecretKeys::kPfxBoxKey, QStringLiteral("box"), SpUtils::encrypt)));
    EXPECT_TRUE(store->items.contains(SecretKeys::kSavedLoginList));
    EXPECT_TRUE(store->items.contains(SecretKeys::kPfxBoxKey));
    // While the vault takes the write, no weak copy is made, so the file does not even mention the
    // key.
    EXPECT_FALSE(fileBytes().contains("LOGIN_FIELD3.1"));
    EXPECT_FALSE(fileBytes().contains("databaseSecureStoragePFXKey"));
    EXPECT_EQ(sp().getString(SecretKeys::kSavedLoginList, SpUtils::compress | SpUtils::encrypt), QStringLiteral("[]"));
    EXPECT_EQ(sp().getString(SecretKeys::kPfxBoxKey, SpUtils::encrypt), QStringLiteral("box"));
    // The key list joins the file's keys with those the vault holds.
    EXPECT_TRUE(sp().getKeys().contains(SecretKeys::kPfxBoxKey));

    // An empty value removes the secret from both stores.
    EXPECT_TRUE(QCoro::waitFor(sp().setString(SecretKeys::kPfxBoxKey, QString(), SpUtils::encrypt)));
    EXPECT_FALSE(store->items.contains(SecretKeys::kPfxBoxKey));
    EXPECT_EQ(sp().getString(SecretKeys::kPfxBoxKey, SpUtils::encrypt), QString());
}

TEST_F(SpUtilsTest, RefusedVaultWriteFallsBackToAWeakCopy)
{
    ASSERT_TRUE(init());
    store->writeError = SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("3")};
    // The call still succeeds although the credential store refused, because the encrypted copy in
    // the file counts as saved.
    EXPECT_TRUE(QCoro::waitFor(sp().setString(SecretKeys::kPassword, QStringLiteral("pw"), SpUtils::encrypt)));
    const QByteArray onDisk = fileBytes();
    EXPECT_TRUE(onDisk.contains("LOGIN_FIELD2"));
    // The quoted value is searched for, since the bare letters could turn up by chance in
    // encrypted text.
    EXPECT_FALSE(onDisk.contains("\"pw\""));
    EXPECT_EQ(sp().getString(SecretKeys::kPassword, SpUtils::encrypt), QStringLiteral("pw"));

    // The next start hands it to the credential store.
    store->writeError.reset();
    ASSERT_TRUE(init());
    EXPECT_THAT(SecretVault::instance().outcomes(), ElementsAre("copied:LOGIN_FIELD2"));
    EXPECT_TRUE(store->items.value(SecretKeys::kPassword).contains(QLatin1String("\"v\":\"pw\"")));
}

TEST_F(SpUtilsTest, AfterAFailedCopyNewSecretsAlsoKeepAWeakCopy)
{
    ASSERT_TRUE(init());
    store->failWritesOf = {SecretKeys::kPassword};
    // Leaves a weak copy behind. The init that follows tries to hand it over, is refused for the
    // same key, and so sets copyFailed().
    QCoro::waitFor(sp().setString(SecretKeys::kPassword, QStringLiteral("pw"), SpUtils::encrypt));
    ASSERT_TRUE(init());
    ASSERT_TRUE(SecretVault::instance().copyFailed());
    store->failWritesOf.clear();
    // The store accepts this write, yet the file gets a copy too: after a failed handover the
    // store is not relied on alone.
    EXPECT_TRUE(QCoro::waitFor(sp().setString(kTokenKey(), QStringLiteral("tok"), SpUtils::encrypt)));
    EXPECT_TRUE(store->items.contains(kTokenKey()));
    EXPECT_TRUE(fileBytes().contains(kTokenKey().toUtf8()));
}

TEST_F(SpUtilsTest, SecretsWrittenDuringATimeOutAreTakenOverByTheRetry)
{
    ASSERT_TRUE(init());
    // Puts an item into the credential store, so that the later removal has something to clear.
    EXPECT_TRUE(QCoro::waitFor(sp().setString(SecretKeys::kPassword, QStringLiteral("old"), SpUtils::encrypt)));
    initWithHangingStore();
    EXPECT_THAT(SecretVault::instance().outcomes(), ElementsAre("unavailable:timeout"));

    // While the store is out: a new secret lands as a weak copy, a removal as a clearing mark.
    EXPECT_TRUE(QCoro::waitFor(sp().setString(kTokenKey(), QStringLiteral("tok"), SpUtils::encrypt)));
    EXPECT_TRUE(QCoro::waitFor(sp().remove(SecretKeys::kPassword)));
    EXPECT_TRUE(fileBytes().contains(kTokenKey().toUtf8()));
    EXPECT_FALSE(fileBytes().contains("\"tok\""));
    EXPECT_EQ(sp().getString(kTokenKey(), SpUtils::encrypt), QStringLiteral("tok"));
    // The item cannot be deleted while the store does not answer; only the mark in the file
    // records that it has to go.
    EXPECT_TRUE(store->items.contains(SecretKeys::kPassword));

    EXPECT_TRUE(QCoro::waitFor(sp().retrySecretVault()));
    EXPECT_THAT(SecretVault::instance().outcomes(), ElementsAre("copied:LOGIN_ACCESS_TOKEN*", "cleared:LOGIN_FIELD2"));
    EXPECT_FALSE(store->items.contains(SecretKeys::kPassword));
    // No encrypt option is given, yet the plain value comes back: the vault holds the secret as it
    // is, and the text options concern only the file.
    EXPECT_EQ(sp().getString(kTokenKey()), QStringLiteral("tok"));
    EXPECT_FALSE(sp().getKeys().contains(SecretKeys::kPassword));
    EXPECT_FALSE(QCoro::waitFor(sp().retrySecretVault()));  // nothing to retry any more
}

TEST_F(SpUtilsTest, UnsupportedStoreKeepsSecretsAsWeakCopiesOnly)
{
    store->readError = SecretStoreError{SecretStoreError::Kind::unsupported, {}};
    ASSERT_TRUE(init());
    EXPECT_TRUE(QCoro::waitFor(sp().setString(SecretKeys::kPassword, QStringLiteral("pw"), SpUtils::encrypt)));
    EXPECT_EQ(sp().getString(SecretKeys::kPassword, SpUtils::encrypt), QStringLiteral("pw"));
    // With an unsupported store there is no item left to delete, so the removal takes the weak
    // copy out entirely and leaves no clearing mark.
    EXPECT_TRUE(QCoro::waitFor(sp().remove(SecretKeys::kPassword)));
    EXPECT_FALSE(fileBytes().contains("LOGIN_FIELD2"));
}

TEST_F(SpUtilsTest, PendingWritesReachTheDiskOnFlush)
{
    ASSERT_TRUE(init());
    // Each call changes the values in memory straight away and leaves the disk write for later.
    // The event loop does not run inside this loop, so the last key cannot be in the file yet.
    for (int i = 0; i < 50; ++i)
        sp().setString(QStringLiteral("k%1").arg(i), QStringLiteral("v"));  // not awaited
    EXPECT_FALSE(fileBytes().contains("pref.k49"));
    // Flush writes on the spot without needing the event loop, which makes it usable when the
    // program is about to end.
    EXPECT_TRUE(sp().flush());
    EXPECT_TRUE(fileBytes().contains("pref.k49"));
}

} // namespace
