/*
 * Drives the vault through whole loads against a fake credential store, a real preference file in
 * a temporary folder and a manual clock. A test seeds the store's items and the encrypted weak
 * copies in the preferences, runs preload, and compares the ordered outcome list with what the
 * store, the file and the vault's memory hold afterwards. Many tests load twice, because a weak
 * copy is handed over in one load and deleted only in a later one. The vault is a singleton, so
 * the fixture resets it around each test. The static list and mark helpers are tested without a
 * load.
 */
#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/secret_vault/tab_session.h"
#include "foundation/utils/aes_utils.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/util.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// The suffix after the prefix must not appear in an outcome, which a later test checks by
// searching for part of it.
const QString kToken = QStringLiteral("LOGIN_ACCESS_TOKEN0123456789abcdef0123456789abcdef");

// Builds the form a secret has in the preference file: encrypted under its own key's phrase, and
// for the saved login list compressed as well.
QString weak(const QString &key, const QString &value)
{
    const QString encrypted = AESUtils::encryptAes(SecretKeys::passPhrase(key), value);
    return key == SecretKeys::kSavedLoginList ? mds::Util::compressText(encrypted) : encrypted;
}

// Builds the JSON text the credential store holds for a secret: value, fingerprint and, only when
// given, the account tag. Tests compare it with stored items as a whole string, so it has to
// serialise exactly as the vault does.
QString item(const QString &value, const std::optional<QString> &tag = std::nullopt)
{
    Json json = {{"v", value.toStdString()}, {"fp", SecretVault::fingerprint(value).toStdString()}};
    if (tag)
        json["a"] = tag->toStdString();
    return QString::fromStdString(json.dump());
}

// The extra text is spliced in just before the closing brace, so it has to bring its own leading
// comma, as in ,"n":1.
QString entry(const char *username, const char *host, const char *extra = "")
{
    return QStringLiteral(R"({"username":"%1","host":"%2"%3})").arg(username, host, extra);
}

// Each entry goes in as a JSON string, not as a nested object, so the quotes inside an entry are
// escaped in the result.
QString list(const QStringList &entries)
{
    Json array = Json::array();
    for (const QString &e : entries)
        array.push_back(e.toStdString());
    return QString::fromStdString(array.dump());
}

class SecretVaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        auto backend = std::make_unique<FakeSecretBackend>();
        // The vault takes ownership of the backend, so this raw pointer is good only until another
        // backend is set.
        store = backend.get();
        vault().reset();
        vault().setBackend(std::move(backend));
        prefs = PreferenceFile::open(_dir.filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(prefs);
    }
    void TearDown() override
    {
        // The singleton outlives the fixture. Without the reset and the spare backend, the next
        // test would start with this one's secrets and fake store.
        vault().reset();
        vault().setBackend(std::make_unique<FakeSecretBackend>());
    }

    static SecretVault &vault() { return SecretVault::instance(); }
    // Runs one load to its end and returns the outcomes of that load alone. Calling it again on
    // the same preferences stands for the next start of the program.
    QStringList load()
    {
        QCoro::waitFor(vault().preload(prefs.get()));
        return vault().outcomes();
    }
    void setPref(const QString &key, Json value) { prefs->setValue(key, std::move(value)); }
    void setWeak(const QString &key, const QString &value) { setPref(key, weak(key, value).toStdString()); }
    // Stores the current login, which the vault uses to work out the account tag and the list
    // entry to drop. Both values are encrypted, each under the phrase of its own key, and neither
    // is compressed.
    void setSavedLogin(const QString &account, const QString &host)
    {
        setPref(QStringLiteral("LOGIN_DEFAULT_FIELD1"),
                AESUtils::encryptAes(SecretKeys::passPhrase(QStringLiteral("LOGIN_DEFAULT_FIELD1")), account).toStdString());
        setPref(QStringLiteral("LOGIN_DISPLAY_HOST_TYPE"),
                AESUtils::encryptAes(SecretKeys::passPhrase(QStringLiteral("LOGIN_DISPLAY_HOST_TYPE")), host)
                    .toStdString());
    }

    mds::ManualClock _clock;
    QTemporaryDir _dir;
    FakeSecretBackend *store = nullptr;
    // Declared after the folder and so destroyed before it, which lets the preference file go
    // while its directory still exists.
    std::unique_ptr<PreferenceFile> prefs;
};

TEST_F(SecretVaultTest, StoreThatNeverAnswersIsCutOffAfterThreeSeconds)
{
    store->hang = true;
    store->items.insert(SecretKeys::kPassword, item(QStringLiteral("pw")));
    QCoro::Task<> loading = vault().preload(prefs.get());
    // The manual clock moves only here, so the limit is tested to the millisecond: one short of it
    // the load is still pending, and the next millisecond ends it.
    _clock.advance(SecretVault::backendTimeoutMs - 1);
    EXPECT_FALSE(loading.isReady());
    _clock.advance(1);
    ASSERT_TRUE(loading.isReady());
    EXPECT_THAT(vault().outcomes(), ElementsAre("unavailable:timeout"));
    // A time-out is the failure that may be tried again. The read errors and the refused write in
    // the tests below all leave retryable() false.
    EXPECT_TRUE(vault().retryable());
    EXPECT_FALSE(vault().available());
    EXPECT_FALSE(vault().unsupported());
    EXPECT_FALSE(vault().savedLoginList());

    // The answer that comes after the time-out is dropped.
    ASSERT_EQ(store->hungReads.size(), 1u);
    // The answer is delivered by hand and does hold a password item, yet it must not revive a load
    // that has already ended.
    store->hungReads.front()(store->items, std::nullopt);
    EXPECT_FALSE(vault().available());
    EXPECT_FALSE(vault().read(SecretKeys::kPassword));
    EXPECT_FALSE(QCoro::waitFor(vault().write(SecretKeys::kPassword, QStringLiteral("x"))));
}

TEST_F(SecretVaultTest, ReadFailuresNameTheirKind)
{
    struct Case {
        SecretStoreError error;
        const char *outcome;
        bool unsupported;
    };
    // A platform error's code is appended after an underscore, while the text of an error of the
    // other kind is used as it stands.
    const Case cases[] = {
        {{SecretStoreError::Kind::unsupported, {}}, "unavailable:unsupported", true},
        {{SecretStoreError::Kind::platform, QStringLiteral("4")}, "unavailable:platform_4", false},
        {{SecretStoreError::Kind::other, QStringLiteral("StateError")}, "unavailable:StateError", false},
    };
    // The same vault is loaded three times without a reset, so each load has to replace the
    // outcomes and flags of the one before. The second case would fail if unsupported() stayed
    // true.
    for (const Case &c : cases) {
        store->readError = c.error;
        EXPECT_THAT(load(), ElementsAre(c.outcome));
        EXPECT_EQ(vault().unsupported(), c.unsupported) << c.outcome;
        EXPECT_FALSE(vault().retryable());
        EXPECT_FALSE(vault().available());
    }
}

TEST_F(SecretVaultTest, ItemsThatDoNotDecodeAreReportedByKeyNameAndLeftAlone)
{
    // This is valid JSON with both fields present, but the value is a number, so the item still
    // counts as undecodable.
    const QString numberValue = QStringLiteral(R"({"v":5,"fp":"abc"})");
    store->items = {{SecretKeys::kPassword, numberValue},
                    {kToken, QStringLiteral("not json")},
                    {SecretKeys::kTarvikIdCardType, item(QStringLiteral("passport"))},
                    {QStringLiteral("someone.else"), QStringLiteral("untouched")}};
    // The foreign key is not one the vault owns, so it gets no outcome and must survive unchanged.
    // One bad item does not stop the others: the card type is still read.
    const QStringList outcomes = load();
    EXPECT_THAT(outcomes, ElementsAre("bad_item:LOGIN_ACCESS_TOKEN*", "bad_item:LOGIN_FIELD2"));
    for (const QString &outcome : outcomes)
        EXPECT_FALSE(outcome.contains(QLatin1String("0123456789abcdef")));
    EXPECT_FALSE(vault().read(SecretKeys::kPassword));
    EXPECT_EQ(vault().read(SecretKeys::kTarvikIdCardType), QStringLiteral("passport"));
    EXPECT_EQ(store->items.value(SecretKeys::kPassword), numberValue);
    EXPECT_EQ(store->items.value(QStringLiteral("someone.else")), QStringLiteral("untouched"));
}

TEST_F(SecretVaultTest, InstallIdIsAgreedOnceAndWriteFailureLeavesVaultUnavailable)
{
    // Even with nothing to take over, a load settles an install id and writes it to both sides. It
    // is a UUID in text form, hence 36 characters. Agreeing on it is not reported as an outcome.
    EXPECT_THAT(load(), ElementsAre());
    const QString id = prefs->text(QStringLiteral("SECRET_VAULT_INSTALL_ID")).value_or(QString());
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(store->items.value(SecretKeys::kInstallId), id);
    const int writes = store->writeCalls;
    load();
    // Both sides already hold the same id, so a repeated load writes nothing.
    EXPECT_EQ(store->writeCalls, writes);

    // The store's id wins over the local one.
    store->items.insert(SecretKeys::kInstallId, QStringLiteral("11111111-1111-4111-8111-111111111111"));
    load();
    EXPECT_EQ(prefs->text(QStringLiteral("SECRET_VAULT_INSTALL_ID")),
              QStringLiteral("11111111-1111-4111-8111-111111111111"));

    // With the store emptied, the load has to write the local id back. That is its only write
    // here, and its failure alone is enough to make the vault unavailable.
    store->items.clear();
    store->writeError = SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("9")};
    EXPECT_THAT(load(), ElementsAre("unavailable:platform_9"));
    EXPECT_FALSE(vault().available());
    EXPECT_FALSE(vault().retryable());
}

TEST_F(SecretVaultTest, WeakCopyIsTakenOverThenRemovedAtTheNextLoad)
{
    setWeak(SecretKeys::kPassword, QStringLiteral("pw1"));
    setWeak(kToken, QStringLiteral("tok"));
    // This key is retired: its value is removed from the preferences instead of being taken over,
    // and that outcome comes ahead of the copies.
    setPref(QStringLiteral("LOGIN_FIELD3"), "old");
    setPref(QStringLiteral("SECRET_VAULT_FAILED_LAUNCHES"), 2);
    EXPECT_THAT(load(), ElementsAre("retired_removed:LOGIN_FIELD3", "copied:LOGIN_FIELD2",
                                    "copied:LOGIN_ACCESS_TOKEN*"));
    EXPECT_EQ(vault().read(SecretKeys::kPassword), QStringLiteral("pw1"));
    // The expected item has no account tag, because this test sets no current login to derive one
    // from.
    EXPECT_EQ(store->items.value(SecretKeys::kPassword), item(QStringLiteral("pw1")));
    EXPECT_TRUE(prefs->contains(SecretKeys::kPassword));  // until a later load confirms it
    EXPECT_FALSE(prefs->contains(QStringLiteral("SECRET_VAULT_FAILED_LAUNCHES")));
    EXPECT_FALSE(vault().copyFailed());

    // This load finds the item in the store and a weak copy with the same value, and only then
    // deletes the weak copy. Deleting it in the first load would lose the secret if the store had
    // not really kept it.
    EXPECT_THAT(load(), ElementsAre("weak_deleted:LOGIN_FIELD2", "weak_deleted:LOGIN_ACCESS_TOKEN*"));
    EXPECT_FALSE(prefs->contains(SecretKeys::kPassword));
    EXPECT_EQ(vault().read(kToken), QStringLiteral("tok"));
}

TEST_F(SecretVaultTest, AnswersOnALaterTurnGiveTheSameResults)
{
    // The fake now answers on a later turn of the event loop, so the load, the write and the
    // removals really suspend, and the results must not depend on that.
    store->deferred = true;
    store->items = {{SecretKeys::kTarvikIdCardType, item(QStringLiteral("id"))}};
    // An empty preference value is a clearing mark: it asks the next load to delete the store's
    // item.
    setPref(SecretKeys::kTarvikIdCardType, "");
    setWeak(SecretKeys::kPassword, QStringLiteral("pw"));
    EXPECT_THAT(load(), ElementsAre("cleared:LOGIN_TARVIK_IDCARD_TYPE", "copied:LOGIN_FIELD2"));
    EXPECT_TRUE(QCoro::waitFor(vault().write(kToken, QStringLiteral("tok"))));
    EXPECT_TRUE(QCoro::waitFor(vault().remove(SecretKeys::kPassword)));
    store->removeError = SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("1")};
    EXPECT_FALSE(QCoro::waitFor(vault().remove(kToken)));
    // The card type was cleared, the password was copied and then removed, and the token stays
    // because its removal was refused.
    EXPECT_EQ(store->items.keys().size(), 2);  // install id and token
}

TEST_F(SecretVaultTest, WeakCopyThatDoesNotDecryptStaysAndNothingElseIsLost)
{
    // This text does not decrypt under the key's phrase. It is kept as found, since deleting it
    // would destroy what might be the last copy, and the next key is still processed.
    setPref(SecretKeys::kPassword, "bm67UYTuQ8jjoBXf");
    setWeak(SecretKeys::kTarvikIdCardPassword, QStringLiteral("card"));
    EXPECT_THAT(load(), ElementsAre("weak_unreadable:LOGIN_FIELD2", "copied:LOGIN_TARVIK_IDCARD_PASSWORD"));
    EXPECT_EQ(prefs->text(SecretKeys::kPassword), QStringLiteral("bm67UYTuQ8jjoBXf"));
    EXPECT_EQ(vault().read(SecretKeys::kTarvikIdCardPassword), QStringLiteral("card"));
}

TEST_F(SecretVaultTest, SaveOffDropsSaveOffKeysButKeepsTheListAndTheBoxKey)
{
    setPref(QStringLiteral("LOGIN_IS_SAVE_USERINFO"), false);
    setWeak(SecretKeys::kPassword, QStringLiteral("pw"));
    store->items = {{SecretKeys::kPassword, item(QStringLiteral("pw"))},
                    {kToken, item(QStringLiteral("tok"))},
                    {SecretKeys::kPfxBoxKey, item(QStringLiteral("box-key"))},
                    {SecretKeys::kSavedLoginList, item(list({entry("u1", "h1")}))}};
    // The token also leaves the store, but without an outcome of its own. The box key and the list
    // are secret too, yet they are not in the class that goes when saving is off.
    EXPECT_THAT(load(), ElementsAre("deleted_save_off:LOGIN_FIELD2"));
    EXPECT_FALSE(vault().read(SecretKeys::kPassword));
    EXPECT_FALSE(store->items.contains(SecretKeys::kPassword));
    EXPECT_FALSE(store->items.contains(kToken));
    EXPECT_FALSE(prefs->contains(SecretKeys::kPassword));
    EXPECT_EQ(vault().read(SecretKeys::kPfxBoxKey), QStringLiteral("box-key"));
    EXPECT_TRUE(vault().savedLoginList());
    // This answer needs only the key and the preferences, so callers can ask it without a loaded
    // vault.
    EXPECT_TRUE(SecretVault::goesAtNextLaunch(SecretKeys::kPassword, prefs.get()));
    EXPECT_FALSE(SecretVault::goesAtNextLaunch(SecretKeys::kPfxBoxKey, prefs.get()));
}

TEST_F(SecretVaultTest, SaveOffRemovesTheCurrentLoginFromTheList)
{
    setPref(QStringLiteral("LOGIN_IS_SAVE_USERINFO"), false);
    setSavedLogin(QStringLiteral("u1"), QStringLiteral("h1"));
    // The list itself survives with saving off. Only the entry matching the current login, u1 at
    // h1, is taken out, so u2 at h2 remains.
    store->items = {{SecretKeys::kSavedLoginList, item(list({entry("u1", "h1"), entry("u2", "h2")}))}};
    EXPECT_THAT(load(), ElementsAre("dropped_save_off:LOGIN_FIELD3.1"));
    EXPECT_EQ(vault().savedLoginList(), list({entry("u2", "h2")}));
}

TEST_F(SecretVaultTest, WeakCopyOfAnotherAccountIsTakenOverWithTheCurrentTag)
{
    setSavedLogin(QStringLiteral("ABC"), QStringLiteral("host.example"));
    const QString currentTag = TabSession::acctTag(QStringLiteral("abc"), QStringLiteral("host.example"));
    // Covers an item tagged for another account and one with no tag at all; neither counts as the
    // current account's.
    for (const std::optional<QString> &storedTag : {std::optional<QString>(QStringLiteral("other")),
                                                    std::optional<QString>()}) {
        store->items = {{SecretKeys::kPassword, item(QStringLiteral("pw"), storedTag)}};
        // The value equals the stored one, so only the tag differs. With a matching tag the load
        // would just delete the weak copy; here it has to write the item again with the current
        // tag.
        setWeak(SecretKeys::kPassword, QStringLiteral("pw"));
        EXPECT_THAT(load(), ElementsAre("copied:LOGIN_FIELD2"));
        EXPECT_EQ(store->items.value(SecretKeys::kPassword), item(QStringLiteral("pw"), currentTag));
        EXPECT_TRUE(vault().belongsTo(SecretKeys::kPassword, currentTag));
        // The old tag must stop matching once the item has been rewritten, or the password would
        // still be offered to the other account.
        EXPECT_FALSE(vault().belongsTo(SecretKeys::kPassword, QStringLiteral("other")));
    }
}

TEST_F(SecretVaultTest, FailedCopySkipsTheRestAndReadBackCatchesLostWrites)
{
    setWeak(SecretKeys::kPassword, QStringLiteral("pw"));
    setWeak(SecretKeys::kSavedLoginList, list({entry("u1", "h1")}));
    setWeak(SecretKeys::kTarvikIdCardType, QStringLiteral("id"));
    // Copies run one after another: the password succeeds, the list fails, and the card type is
    // then not attempted.
    store->failWritesOf = {SecretKeys::kSavedLoginList};
    EXPECT_THAT(load(), ElementsAre("copied:LOGIN_FIELD2", "copy_failed:LOGIN_FIELD3.1:platform_5",
                                    "copy_skipped:LOGIN_TARVIK_IDCARD_TYPE"));
    EXPECT_TRUE(vault().copyFailed());
    // An absent result means the store's list is unknown, which differs from a present but empty
    // list.
    EXPECT_FALSE(vault().savedLoginList());  // not confirmed
    // The secret is still readable from memory although it never reached the store, and its weak
    // copy stays so that a later load can try again.
    EXPECT_EQ(vault().read(SecretKeys::kTarvikIdCardType), QStringLiteral("id"));
    EXPECT_TRUE(prefs->contains(SecretKeys::kTarvikIdCardType));

    prefs->remove(SecretKeys::kSavedLoginList);
    prefs->remove(SecretKeys::kTarvikIdCardType);
    store->failWritesOf.clear();
    store->items.clear();
    // The fake accepts this write but does not keep the item. The copy is therefore reported as
    // done, and only reading the store again afterwards shows that the item is missing.
    store->loseWritesOf = {SecretKeys::kPassword};
    EXPECT_THAT(load(), ElementsAre("copied:LOGIN_FIELD2", "readback_failed:LOGIN_FIELD2"));
    EXPECT_TRUE(vault().copyFailed());
}

TEST_F(SecretVaultTest, ClearingMarkDeletesTheItemOrStaysWhenDeletionFails)
{
    store->items = {{SecretKeys::kPassword, item(QStringLiteral("pw"))}};
    setPref(SecretKeys::kPassword, "");
    store->removeError = SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("2")};
    EXPECT_THAT(load(), ElementsAre("delete_failed:LOGIN_FIELD2"));
    // The mark has to outlive the failed deletion. Otherwise the item left in the store would come
    // back as a valid password at the next load.
    EXPECT_TRUE(prefs->contains(SecretKeys::kPassword));
    // The secret counts as deleted for readers at once, even while the item is still in the store.
    EXPECT_FALSE(vault().read(SecretKeys::kPassword));

    store->removeError.reset();
    EXPECT_THAT(load(), ElementsAre("cleared:LOGIN_FIELD2"));
    EXPECT_FALSE(prefs->contains(SecretKeys::kPassword));
    EXPECT_FALSE(store->items.contains(SecretKeys::kPassword));
}

TEST_F(SecretVaultTest, WeakListIsMergedWithTheStoresList)
{
    // The first account is in both lists with different extra data. The weak list's version, n =
    // 2, wins and its entries come first, followed by those only the store has: u1, u3, u2.
    const QString storeList = list({entry("u1", "h1", R"(,"n":1)"), entry("u2", "h2")});
    store->items = {{SecretKeys::kSavedLoginList, item(storeList)}};
    setWeak(SecretKeys::kSavedLoginList, list({entry("u1", "h1", R"(,"n":2)"), entry("u3", "h3")}));
    EXPECT_THAT(load(), ElementsAre("merged:LOGIN_FIELD3.1", "copied:LOGIN_FIELD3.1"));
    const QString merged = list({entry("u1", "h1", R"(,"n":2)"), entry("u3", "h3"), entry("u2", "h2")});
    EXPECT_EQ(vault().savedLoginList(), merged);
    // The merged list also replaces the weak copy, so the next load can find both sides equal.
    EXPECT_EQ(SecretKeys::decodeWeak(SecretKeys::kSavedLoginList,
                                     prefs->text(SecretKeys::kSavedLoginList).value_or(QString())),
              merged);

    // A weak list that adds nothing is dropped.
    setWeak(SecretKeys::kSavedLoginList, list({entry("u1", "h1", R"(,"n":2)")}));
    EXPECT_THAT(load(), ElementsAre("weak_merged:LOGIN_FIELD3.1"));
    EXPECT_FALSE(prefs->contains(SecretKeys::kSavedLoginList));
}

TEST_F(SecretVaultTest, PendingDropsShortenTheListAndSpentMarksGo)
{
    const QString tag = TabSession::acctTag(QStringLiteral("u1"), QStringLiteral("h1"));
    // The drop mark is 6 and the largest saved mark 5, so the removal is the later event and the
    // account leaves the list. A mark's key may carry a further suffix after the tag, as the saved
    // one does.
    setPref(QStringLiteral("SECRET_VAULT_DROPPED.") + tag, 6);
    setPref(QStringLiteral("SECRET_VAULT_SAVED.") + tag + QStringLiteral(".x"), 5);
    store->items = {{SecretKeys::kSavedLoginList, item(list({entry("u1", "h1"), entry("u2", "h2")}))}};
    // The marks go once the list has been shortened; a drop mark left behind could remove the same
    // account again.
    EXPECT_THAT(load(), ElementsAre("dropped_removed:LOGIN_FIELD3.1", "drops_done"));
    EXPECT_EQ(vault().savedLoginList(), list({entry("u2", "h2")}));
    EXPECT_FALSE(prefs->contains(QStringLiteral("SECRET_VAULT_DROPPED.") + tag));
}

TEST(SecretVaultStatic, PendingDropsCompareTheLargestMarks)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, Json>> marks;
        bool dropped;
    };
    // For each tag the largest drop mark is compared with the largest saved mark, and the account
    // is dropped only if the drop is strictly larger. In largestCounts the drops are 3 and 9, so 9
    // against 8 drops it, while two equal marks keep it.
    const Case cases[] = {
        {"equal", {{"SECRET_VAULT_DROPPED.t", 5}, {"SECRET_VAULT_SAVED.t", 5}}, false},
        {"dropLater", {{"SECRET_VAULT_DROPPED.t", 6}, {"SECRET_VAULT_SAVED.t", 5}}, true},
        {"savedOnly", {{"SECRET_VAULT_SAVED.t", 5}}, false},
        {"dropOnly", {{"SECRET_VAULT_DROPPED.t.a", 1}}, true},
        {"largestCounts", {{"SECRET_VAULT_DROPPED.t.a", 3}, {"SECRET_VAULT_DROPPED.t.b", 9}, {"SECRET_VAULT_SAVED.t", 8}}, true},
        {"notAnInteger", {{"SECRET_VAULT_DROPPED.t", "x"}, {"SECRET_VAULT_SAVED.t", 0}}, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        auto prefs = PreferenceFile::open(dir.filePath(QStringLiteral("p.json")));
        for (const auto &[key, value] : c.marks)
            prefs->setValue(QString::fromLatin1(key), value);
        const auto drops = SecretVault::pendingDrops(prefs.get());
        EXPECT_EQ(drops.droppedTags.contains(QStringLiteral("t")), c.dropped) << c.name;
        // Every mark's key is collected whatever its value, including the one that is not an
        // integer, so that spent and unusable marks can be deleted together.
        EXPECT_EQ(drops.markKeys.size(), qsizetype(c.marks.size())) << c.name;
    }
    EXPECT_TRUE(SecretVault::pendingDrops(nullptr).markKeys.isEmpty());
}

TEST(SecretVaultStatic, MergeAccountsKeepsTheFirstOfEachIdentity)
{
    const QString a1 = entry("u1", "h1", R"(,"n":1)");
    const QString a2 = entry("u1", "h1", R"(,"n":2)");
    const QString b = entry("u2", "h2");
    const QString noHost = QStringLiteral(R"({"username":"u3"})");
    // Identity is username plus host, so a2 counts as a repeat of a1 despite its different n, and
    // the first list's version stays.
    EXPECT_EQ(SecretVault::mergeAccounts(list({a1}), list({a2, b})), list({a1, b}));
    // Entries that are not JSON objects are kept and compared by their text, which also removes
    // repeats within the first list.
    EXPECT_EQ(SecretVault::mergeAccounts(list({QStringLiteral("plain"), QStringLiteral("plain")}),
                                         list({QStringLiteral("plain"), QStringLiteral("other")})),
              list({QStringLiteral("plain"), QStringLiteral("other")}));
    // The optional third argument names an account to leave out of the result.
    EXPECT_EQ(SecretVault::mergeAccounts(list({a1, b}), QStringLiteral("[]"), SecretVault::Identity{"u2", "h2"}),
              list({a1}));
    // A missing host takes part in the comparison as the text null, so an account saved without a
    // host can still be removed.
    EXPECT_EQ(SecretVault::mergeAccounts(list({noHost}), QStringLiteral("[]"), SecretVault::Identity{"u3", "null"}),
              QStringLiteral("[]"));
    // A first list that cannot be parsed is returned as it is, even though the second is good; a
    // bad second list is ignored.
    EXPECT_EQ(SecretVault::mergeAccounts(QStringLiteral("{bad"), list({b})), QStringLiteral("{bad"));
    EXPECT_EQ(SecretVault::mergeAccounts(list({a1}), QStringLiteral("nope")), list({a1}));
    const QSet<QString> tags{TabSession::acctTag(QStringLiteral("u1"), QStringLiteral("h1"))};
    EXPECT_EQ(SecretVault::withoutAccounts(list({a1, b}), tags), list({b}));
    EXPECT_EQ(SecretVault::withoutAccounts(QStringLiteral("x"), tags), QStringLiteral("x"));
}

TEST_F(SecretVaultTest, NotAvailableBeforeTheFirstLoad)
{
    EXPECT_FALSE(vault().available());
    // Before a load there is no item and no tag to contradict the caller, so every account
    // matches.
    EXPECT_TRUE(vault().belongsTo(SecretKeys::kPassword, QStringLiteral("any")));
    EXPECT_FALSE(QCoro::waitFor(vault().write(SecretKeys::kPassword, QStringLiteral("pw"))));
    EXPECT_FALSE(QCoro::waitFor(vault().remove(SecretKeys::kPassword)));
    // The refused calls must not reach the backend at all, since the vault does not yet know what
    // the store holds.
    EXPECT_EQ(store->writeCalls, 0);
}

TEST_F(SecretVaultTest, WritesAreSeenAtOnceAndKeptInMemoryWhenTheStoreRefuses)
{
    load();
    store->writeError = SecretStoreError{SecretStoreError::Kind::platform, QStringLiteral("1")};
    QCoro::Task<bool> writing = vault().write(SecretKeys::kSavedLoginList, QStringLiteral("[]"));
    // The write has not been awaited yet. Memory is updated before the first suspension, so a
    // reader on the same turn already sees the new value.
    EXPECT_EQ(vault().read(SecretKeys::kSavedLoginList), QStringLiteral("[]"));
    EXPECT_FALSE(QCoro::waitFor(std::move(writing)));
    EXPECT_EQ(vault().read(SecretKeys::kSavedLoginList), QStringLiteral("[]"));
    EXPECT_EQ(vault().savedLoginList(), QString());  // confirmed empty by the load, not by the refused write

    store->writeError.reset();
    EXPECT_TRUE(QCoro::waitFor(vault().write(SecretKeys::kSavedLoginList, list({entry("u", "h")}))));
    // An accepted write or removal moves the confirmed list along with memory, so no further load
    // is needed.
    EXPECT_EQ(vault().savedLoginList(), list({entry("u", "h")}));
    EXPECT_TRUE(QCoro::waitFor(vault().remove(SecretKeys::kSavedLoginList)));
    EXPECT_EQ(vault().savedLoginList(), QString());
    EXPECT_FALSE(store->items.contains(SecretKeys::kSavedLoginList));
}

} // namespace
