/*
 * Runs the Session singleton through saving, loading, switching accounts and signing out, against
 * a temporary preference store and a fake secret backend. Most tests fill the user in memory with
 * signIn(), save, wait with settle() for the started writes, and then look at a fresh UserInfo,
 * the store or the vault. Without that wait a check could run ahead of the writes. Ordinary fields
 * go to the preference file and secrets to the vault, some under one fixed key and some under a
 * key with the user's suffix. The fixture resets the shared objects before and after each test.
 */
#include "support/spin.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <state/app_configs.h>
#include <state/session.h>
#include <state/user_clear_steps.h>
#include <app/app_context.h>
#include <bridge/business_manager.h>
#include <foundation/storage/preference_file.h>
#include <foundation/storage/secret_vault/secret_keys.h>
#include <foundation/storage/secret_vault/secret_vault.h>
#include <foundation/storage/secret_vault/tab_session.h>
#include <foundation/storage/sp_utils.h>
#include <foundation/storage/web_ca_store.h>
#include <foundation/utils/string_utils.h>

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The option for reaching a secret directly through SpUtils, past Session.
constexpr SpUtils::Options kEncrypted = SpUtils::encrypt;

// One element of the saved sign-in list, as JSON text. The field "extra" is there to show that a
// later password change keeps what it does not touch.
QString entry(const char *user, const char *host, const char *password)
{
    Json object = {{"username", user}, {"host", host}, {"password", password}, {"extra", 1}};
    return QString::fromStdString(object.dump());
}

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The vault takes ownership of the backend, so the raw pointer is taken first; it lets
        // tests look at the stored items.
        auto backend = std::make_unique<FakeSecretBackend>();
        store = backend.get();
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::move(backend));
        ASSERT_TRUE(QCoro::waitFor(sp().init(_dir.path())));
        ASSERT_TRUE(SecretVault::instance().available());
        // Clearing alone is not enough, since clearUserInfo() keeps the account and password for
        // the sign-in page. The user is therefore emptied first.
        session().userInfo() = UserInfo{};
        session().clearUserInfo();
        // Clearing starts writes of its own, which must not land in the middle of the test.
        settle();
    }
    void TearDown() override
    {
        // The service client and the server kind are process-wide and some tests set them, so both
        // go back before the user is cleared.
        BusinessManager::instance().clear();
        AppConfigs::instance().serverKind = 0;
        session().userInfo() = UserInfo{};
        session().clearUserInfo();
        settle();
        QCoro::waitFor(sp().init(_spare.path()));
        SecretVault::instance().reset();
        // The backend that the test's pointer refers to belonged to the vault, so that pointer
        // must not be used from here on.
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
        testsupport::drainEvents();
    }

    static SpUtils &sp() { return SpUtils::instance(); }
    static Session &session() { return Session::instance(); }
    // Lets the started writes finish.
    static void settle()
    {
        // Events come first, because work still waiting there can start further writes; the flush
        // then brings them to the file.
        testsupport::drainEvents();
        sp().flush();
    }
    // Gives the raw file content for searching, and empty bytes when the file cannot be opened. A
    // caller has to rule out the empty result, or a search for secrets would pass on a missing
    // file.
    QByteArray fileBytes() const
    {
        QFile file(QDir(_dir.path()).filePath(PreferenceFile::kFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Fills the user in memory only; nothing is stored before a save. Each secret has its own
    // text, so a mix-up between two fields shows. The display host and the host address differ in
    // letter case for the same reason.
    static void signIn(const QString &account = QStringLiteral("1001"))
    {
        UserInfo &info = session().userInfo();
        info.defaultAccount = account;
        info.account = account;
        info.displayHost = QStringLiteral("Demo.Example:8443");
        info.hostUrl = QStringLiteral("demo.example:8443");
        info.password = QStringLiteral("pw-secret-1");
        info.token = QStringLiteral("tok-secret-1");
        info.boToken = QStringLiteral("bo-secret-1");
        info.pfxPassword = QStringLiteral("pfx-secret-1");
        info.idCardType = QStringLiteral("A");
        info.idCardPassword = QStringLiteral("card-secret-1");
        info.isLiveHost = true;
        info.viewOnly = true;
        info.oneClickTradingInBigChart = false;
    }

    FakeSecretBackend *store = nullptr;
    QTemporaryDir _dir;
    QTemporaryDir _spare;
};

} // namespace

TEST_F(SessionTest, SavedUserReloadsWithSecretsOnlyInTheVault)
{
    signIn();
    session().saveUserInfo({.all = true});
    settle();

    UserInfo loaded;
    // Loads into a separate object, so the values must come from storage and not from the user
    // still in memory.
    session()._getUserInfo(false, &loaded);
    EXPECT_EQ(loaded.account, "1001");
    EXPECT_EQ(loaded.defaultAccount, "1001");
    EXPECT_EQ(loaded.hostUrl, "demo.example:8443");
    EXPECT_EQ(loaded.displayHost, "Demo.Example:8443");
    EXPECT_TRUE(loaded.isLiveHost);
    EXPECT_EQ(loaded.password, "pw-secret-1");
    EXPECT_EQ(loaded.token, "tok-secret-1");
    EXPECT_EQ(loaded.boToken, "bo-secret-1");
    EXPECT_EQ(loaded.pfxPassword, "pfx-secret-1");
    EXPECT_EQ(loaded.idCardPassword, "card-secret-1");
    EXPECT_TRUE(loaded.viewOnly);
    EXPECT_FALSE(loaded.oneClickTradingInBigChart);

    const QByteArray file = fileBytes();
    // Without this the search below would succeed on an empty file.
    ASSERT_FALSE(file.isEmpty());
    for (const char *secret : {"pw-secret-1", "tok-secret-1", "bo-secret-1", "pfx-secret-1", "card-secret-1"})
        EXPECT_FALSE(file.contains(secret)) << secret;
    // The password has one fixed key, whereas the access token's key ends in the user's suffix,
    // which needs the loaded account and host to be right.
    EXPECT_TRUE(store->items.contains(SecretKeys::kPassword));
    EXPECT_TRUE(store->items.contains(SecretKeys::kAccessTokenPrefix + loaded.distinguish()));

    // Empties the user in memory so that reload() has to fill it from storage.
    session().userInfo() = UserInfo{};
    session().reload();
    EXPECT_EQ(session().userInfo().account, "1001");
    EXPECT_EQ(session().userInfo().token, "tok-secret-1");
}

TEST_F(SessionTest, WithoutSavingOnlyThePerUserValuesOfTheEmptyRecordLoad)
{
    signIn();
    session().saveUserInfo({.all = true});
    // Per-user values of the empty record's suffix.
    const QString emptySuffix = UserInfo{}.distinguish();
    // With saving switched off the loaded account is empty, so the per-user flags are looked up
    // under the suffix of an empty record. Storing false there makes that lookup visible.
    QCoro::waitFor(sp().setBool(Session::kEnableTrading + emptySuffix, false));
    // Only the switch changes; the saved user remains in storage, which is why the forced load
    // below still finds it.
    QCoro::waitFor(sp().setBool(Session::kIsSaveUserInfo, false));
    settle();

    UserInfo loaded;
    session()._getUserInfo(false, &loaded);
    EXPECT_FALSE(loaded.isSaveUserInfo);
    EXPECT_EQ(loaded.hostUrl, "");
    EXPECT_EQ(loaded.account, "");
    EXPECT_EQ(loaded.password, "");
    EXPECT_FALSE(loaded.enableTrading);

    UserInfo reloaded;
    // The first argument makes the load ignore the switch, so the account and the token come back.
    session()._getUserInfo(true, &reloaded);
    EXPECT_EQ(reloaded.account, "1001");
    EXPECT_EQ(reloaded.token, "tok-secret-1");
}

TEST_F(SessionTest, ASecretOfAnotherAccountReadsEmpty)
{
    signIn();
    session().saveUserInfo({.all = true});
    settle();
    const QString otherTag = TabSession::acctTag(QStringLiteral("2002"), QStringLiteral("Demo.Example:8443"));
    // Overwrites the password under the same key but with the tag of account 2002. The load works
    // for 1001, finds a foreign tag and gives an empty password instead of someone else's.
    QCoro::waitFor(sp().setString(SecretKeys::kPassword, QStringLiteral("someone-else"), kEncrypted, otherTag));
    settle();
    UserInfo loaded;
    session()._getUserInfo(false, &loaded);
    EXPECT_EQ(loaded.password, "");
    // Only the secret is held back; the rest of the user still loads.
    EXPECT_EQ(loaded.account, "1001");
}

TEST_F(SessionTest, SavedSignInListFollowsSavingAndPasswordChanges)
{
    signIn();
    // An entry belongs to the user only if both name and host fit. The first has the right name on
    // another host, the last the right host with another name, and the second is no JSON at all;
    // only the third matches.
    const QStringList list{entry("1001", "Other.Host", "a"), "not json", entry("1001", "Demo.Example:8443", "b"),
                           entry("3003", "Demo.Example:8443", "c")};
    ASSERT_TRUE(QCoro::waitFor(session().saveUsesLoginInfo(list)));

    session().userInfo().password = QStringLiteral("new-pw");
    // Saves a password change, which also has to reach the matching entry of the list.
    session().saveUserInfo({.chgPwd = true});
    settle();
    auto saved = session().getUsersLoginInfo();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 4);
    EXPECT_EQ(saved->at(0), list.at(0));
    // Text that cannot be parsed is passed through unchanged rather than dropped.
    EXPECT_EQ(saved->at(1), "not json");
    EXPECT_EQ(Json::parse(saved->at(2).toStdString())["password"], "new-pw");
    // The entry is edited and not rebuilt, so a field unknown to the password change survives.
    EXPECT_EQ(Json::parse(saved->at(2).toStdString())["extra"], 1);
    EXPECT_EQ(saved->at(3), list.at(3));

    // Saving with the switch off works as a removal: the user's own entry leaves the list, the
    // other three stay, and the password and card data leave the vault.
    session().userInfo().isSaveUserInfo = false;
    session().saveUserInfo({.all = true});
    settle();
    saved = session().getUsersLoginInfo();
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (QStringList{list.at(0), "not json", list.at(3)}));
    EXPECT_FALSE(SecretVault::instance().read(SecretKeys::kPassword));
    EXPECT_FALSE(SecretVault::instance().read(SecretKeys::kTarvikIdCardPassword));
    EXPECT_FALSE(SecretVault::instance().read(SecretKeys::kTarvikIdCardType));
}

TEST_F(SessionTest, OlderSignInListMovesOnce)
{
    const QStringList legacy{entry("1001", "h", "a"), entry("1002", "h", "b")};
    QCoro::waitFor(sp().setListString(Session::kLegacyLoginList, legacy));
    // The first read answers from the older key and starts the move. After settle() that key is
    // gone, and the second read gets the same list from its new place.
    EXPECT_EQ(session().getUsersLoginInfo(), legacy);
    settle();
    EXPECT_FALSE(sp().getListString(Session::kLegacyLoginList).has_value());
    EXPECT_EQ(session().getUsersLoginInfo(), legacy);

    // Once a load of the vault has confirmed the new list, an older list is dropped unread.
    ASSERT_TRUE(QCoro::waitFor(sp().init(_dir.path())));
    // Opening the store again loads the vault, and only then is the new list confirmed.
    ASSERT_TRUE(SecretVault::instance().savedLoginList());
    // Plants an older list with a different user; if it were read or merged, 9009 would show up in
    // the result.
    QCoro::waitFor(sp().setListString(Session::kLegacyLoginList, {entry("9009", "h", "z")}));
    EXPECT_EQ(session().getUsersLoginInfo(), legacy);
    settle();
    EXPECT_FALSE(sp().getListString(Session::kLegacyLoginList).has_value());
}

TEST_F(SessionTest, ExecutionModeIsKeptPerServerAddress)
{
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::na);
    session().setExecutionMode(mds::ExecutionMode::ticket);  // no address: nothing kept
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::na);

    // The mode belongs to the address, so a new address starts at na until a mode is set for it.
    session().setSvrAddress(QStringLiteral("demo.example:8443"));
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::na);
    session().setExecutionMode(mds::ExecutionMode::position);
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::position);
    // The storage key is the MD5 of the address and the value is the mode's name.
    EXPECT_EQ(sp().getString(StringUtils::generateMD5("demo.example:8443")), "position");

    session().setSvrAddress(QStringLiteral("other.example"));
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::na);
    // Written straight to the store, so the mode must be read from there when the address changes;
    // the capitals show that letter case does not matter.
    QCoro::waitFor(sp().setString(StringUtils::generateMD5("third.example"), QStringLiteral("TICKET")));
    session().setSvrAddress(QStringLiteral("third.example"));
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::ticket);
    // Returning to the first address brings its own mode back, untouched by the two visited since.
    session().setSvrAddress(QStringLiteral("demo.example:8443"));
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::position);
}

TEST_F(SessionTest, CanUpdateNeedsARunningClientAndASignedInUser)
{
    EXPECT_FALSE(session().canUpdate());
    signIn();
    EXPECT_FALSE(session().canUpdate()) << "no service client";
    // A service client for the account is the second condition; until now only the user was there.
    BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
    EXPECT_TRUE(session().canUpdate());
    EXPECT_TRUE(session().canUpdateAtForeground());
    // The two variants split the same answer by application state, and the test counts as
    // foreground.
    EXPECT_FALSE(session().canUpdateAtBackground());

    // The back-office token is required here with server kind 0. The new login process lifts that
    // requirement, and so does server kind 5, each tried separately.
    session().userInfo().boToken.clear();
    EXPECT_FALSE(session().canUpdate()) << "own server without a back-office token";
    session().newLoginProcess = true;
    EXPECT_TRUE(session().canUpdate());
    session().newLoginProcess = false;
    AppConfigs::instance().serverKind = 5;
    EXPECT_TRUE(session().canUpdate());

    // A client that exists but is stopped counts as not running.
    BusinessManager::instance().biz()->basicBiz()->setStopped(true);
    EXPECT_FALSE(session().canUpdate());
}

TEST_F(SessionTest, SignOutResetsTheSignInAndKeepsTheUser)
{
    signIn();
    BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
    session().saveUserInfo({.all = true});
    settle();
    // Taken while the user is still signed in, so the lookups at the end use the same keys that
    // saving used.
    const QString suffix = session().userInfo().distinguish();
    session().setSvrAddress(QStringLiteral("demo.example:8443"));
    session().setExecutionMode(mds::ExecutionMode::ticket);
    session().acctValueDecimals = 6;
    session().loginDone = true;
    session().beginLoginAttempt("1001", "demo.example:8443");
    session().userInfo().connectIp = QStringLiteral("127.0.0.1:8443");
    // The test keeps its own reference to the list, because only that can show whether sign-out
    // empties the shared list or merely lets go of it.
    auto symbols = std::make_shared<Session::SymbolList>(1, std::make_shared<mds::Symbol>());
    session().setAllSymbolInfos(symbols);
    WebCaStore::setWebCaWhiteLabel("demo.example", "1001", WebCaWLInfo{WebCaWhiteLabel::tarvik, "env", "url"});
    // Makes sure the session was really usable, so that the false after sign-out is caused by the
    // sign-out.
    ASSERT_TRUE(session().canUpdate());

    session().clearUserInfo();
    settle();
    EXPECT_FALSE(session().canUpdate());
    // The value returns to its default of 2, not to whatever was there before the sign-in.
    EXPECT_EQ(session().acctValueDecimals, 2);
    EXPECT_FALSE(session().loginDone);
    EXPECT_FALSE(session().svrAddress());
    EXPECT_EQ(session().executionMode(), mds::ExecutionMode::na);
    EXPECT_FALSE(session().loginAttemptAccount);
    EXPECT_FALSE(session().userInfo().connectIp);
    EXPECT_EQ(session().userInfo().ticketMergeEnabled, true);
    EXPECT_TRUE(symbols->empty()) << "the held list is emptied in place";
    EXPECT_FALSE(session().allSymbolInfos());
    EXPECT_EQ(WebCaStore::getWebCaWhiteLabel("demo.example", "1001"), WebCaWLInfo{});
    // The user stays so the sign-in page can offer it again; the stored tokens are gone.
    EXPECT_EQ(session().userInfo().account, "1001");
    // The password stays in memory together with the account, while the tokens and the certificate
    // password are cleared from storage.
    EXPECT_EQ(session().userInfo().password, "pw-secret-1");
    EXPECT_EQ(sp().getString(SecretKeys::kAccessTokenPrefix + suffix, kEncrypted), "");
    EXPECT_EQ(sp().getString(SecretKeys::kBoAccessTokenPrefix + suffix, kEncrypted), "");
    EXPECT_EQ(sp().getString(SecretKeys::kPfxPasswordPrefix + suffix, kEncrypted), "");
    EXPECT_FALSE(sp().getBool(Session::kHostType, true));
}

// Sign-out tells the areas above first, while the user's fields are still there (the
// announcements' flow ends for that user), and the certificate store last, once they are gone.
TEST_F(SessionTest, SignOutTellsTheAreasAboveBeforeAndAfterTheUsersFieldsGo)
{
    ASSERT_TRUE(UserClearSteps::filled()) << "the composition tells the areas above";
    // Each step notes the token as it is at that moment, so the recorded text shows both the order
    // of the calls and whether the user's fields were still filled.
    struct Recorder final : UserClearSteps {
        QStringList steps;
        void beforeUserCleared() override { steps << "before " + Session::instance().userInfo().token; }
        void clearCertificates() override { steps << "certificates " + Session::instance().userInfo().token; }
    } recorder;
    const auto replaced = AppContext::replaceForTest<UserClearSteps>(recorder);
    session().userInfo().token = QStringLiteral("platform-token");
    session().clearUserInfo();
    settle();
    // The second entry ends in a blank because the token was already empty when the certificates
    // were cleared.
    EXPECT_EQ(recorder.steps, (QStringList{"before platform-token", "certificates "}));
}

TEST_F(SessionTest, PerUserFlags)
{
    signIn();
    Session &s = session();
    // signIn() sets this flag, so it is turned off to test the other sources one at a time.
    s.userInfo().viewOnly = false;
    EXPECT_FALSE(s.isViewOnly());
    // The view-only password is enough by itself, even with the flag off.
    s.userInfo().viewOnlyPassword = true;
    EXPECT_TRUE(s.isViewOnly()) << "signed in with the view-only password";
    s.userInfo().viewOnlyPassword = false;

    mds::AccountInfo info;
    info.login = "1001";
    info.setting.viewOnly = true;
    info.setting.minQtyOnOrdEntry = 0.5;
    // Without account data the minimum is 0; once the data is there, its setting of 0.5 is used.
    EXPECT_EQ(s.currentAccountMinQty(), 0);
    s.currentAccountInfo = info;
    EXPECT_TRUE(s.isViewOnly());
    EXPECT_EQ(s.currentAccountMinQty(), 0.5);

    // A linked account: the stored flag of that account when no account data is there.
    s.currentAccountInfo.reset();
    // The account now differs from the default account, which makes it a linked one. The flag is
    // then stored for 1002 and the user's own field stays false, so going back to 1001 gives false
    // again.
    s.userInfo().account = "1002";
    s.setIsViewOnly(true);
    EXPECT_FALSE(s.userInfo().viewOnly);
    EXPECT_TRUE(s.isViewOnly());
    s.userInfo().account = "1001";
    EXPECT_FALSE(s.isViewOnly());

    const QString before = s.userInfo().distinguish();
    s.setIsOneClickTradingInBigChart(true);
    s.setIfEnableLotTrading(false);
    s.setIsEnabledTrading(false);
    EXPECT_TRUE(s.isOneClickTradingInBigChart());
    s.userInfo().account = "1002";
    EXPECT_NE(s.userInfo().distinguish(), before);
    UserInfo other = s.userInfo();
    // The flags are looked up by the suffix of the record passed in. Lot trading was switched off
    // for 1001 only, so 1002 still gets true.
    s._loadUserInfo(other);
    EXPECT_TRUE(other.enableLotTrading) << "another account's flags";
    s.userInfo().account = "1001";
    UserInfo same = s.userInfo();
    s._loadUserInfo(same);
    EXPECT_FALSE(same.enableLotTrading);
    EXPECT_FALSE(same.enableTrading);
}

TEST_F(SessionTest, SavingLogsFollowsTheSettingOrTheInternalCircle)
{
    // Starts with the setting off and no user, where neither the setting nor the user's details
    // ask for logs.
    session().setEnableSaveLog(false);
    EXPECT_FALSE(AppConfigs::instance().saveLogs());
    session().setEnableSaveLog(true);
    EXPECT_TRUE(AppConfigs::instance().saveLogs());
    settle();
    // The switch is also stored, not just applied in memory.
    EXPECT_TRUE(sp().getBool(Session::kSaveLogs));
    session().setEnableSaveLog(false);
    // From here the setting is off and the user's details decide. The host is recognised inside a
    // full address and despite its capital letters.
    session().userInfo().displayHost = QStringLiteral("https://QA.ravlen.internal/x");
    EXPECT_TRUE(AppConfigs::instance().saveLogs());
    // The host is cleared so that the account name alone has to give the answer.
    session().userInfo().displayHost.clear();
    session().userInfo().defaultAccount = QStringLiteral("rvqa0001");
    EXPECT_TRUE(AppConfigs::instance().saveLogs());
    // The marker may stand in the middle of a longer name.
    session().userInfo().defaultAccount = QStringLiteral("x-RVDEVTEST-y");
    EXPECT_TRUE(AppConfigs::instance().saveLogs());
    // An ordinary account with no host and the setting off brings logging back to false.
    session().userInfo().defaultAccount = QStringLiteral("1001");
    EXPECT_FALSE(AppConfigs::instance().saveLogs());
}
