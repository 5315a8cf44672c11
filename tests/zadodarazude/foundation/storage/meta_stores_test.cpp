/*
 * Tests the small stores above the preference file: host facts under hashed keys, chart drawings,
 * indicators and settings under shared keys, and a lookup of web CA data per host and account.
 * Chart loads try the shared key first and then older per-user keys, and copy what they find to
 * the shared key, so a load can also write. The fixture needs a signed-in user, because the older
 * keys end in that user's distinguishing text. It changes the session's user in place and puts the
 * saved copy back afterwards.
 */
#include "foundation/storage/chart_meta_store.h"
#include "foundation/storage/host_meta_store.h"
#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/storage/web_ca_store.h"
#include "foundation/models/user_info.h"
#include "foundation/utils/session_access.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Both stores over a real preference file in a temporary folder; a user is signed in, whose
// distinguishing text is the suffix of the older per-user chart keys.
class MetaStoresTest : public ::testing::Test
{
protected:
    // The vault gets its in-memory backend before SpUtils::init, so the real credential store
    // stays out of these tests. The suffix is taken last, after host and account are set.
    void SetUp() override
    {
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(_dir.path())));
        ASSERT_TRUE(SessionAccess::filled());
        UserInfo &user = SessionAccess::filled()->userInfo();
        // A copy, because the next lines overwrite the session's own user through the reference.
        _savedUser = user;
        user.hostUrl = QStringLiteral("trade.example.com");
        user.account = QStringLiteral("1001");
        _suffix = user.distinguish();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion ends SetUp early; then no user was saved and there
        // is nothing to restore.
        if (_savedUser)
            SessionAccess::filled()->userInfo() = *_savedUser;
        SpUtils::instance().flush();
    }
    static SpUtils &sp() { return SpUtils::instance(); }
    void put(const QString &key, const Json &value)
    {
        // Stored with the compress option, so reads have to pass the same one to get the text
        // back.
        QCoro::waitFor(sp().setString(key, QString::fromStdString(value.dump()), SpUtils::compress));
    }
    // With exceptions turned off, bad text gives a discarded value instead of a throw, so tests
    // check for an object before using the fields.
    static Json parsed(const QString &text) { return Json::parse(text.toStdString(), nullptr, false); }

    QTemporaryDir _dir;
    std::optional<UserInfo> _savedUser;
    QString _suffix;
};

TEST_F(MetaStoresTest, HostValuesAreKeptUnderHashedKeys)
{
    const QString host = QStringLiteral("Trade.Example.com");
    // A host never saved reads as an empty string or false, not as an error.
    EXPECT_EQ(HostMetaStore::loadWLInfo(host), QString());
    EXPECT_FALSE(HostMetaStore::isOldLoginProcess(host));
    EXPECT_TRUE(QCoro::waitFor(HostMetaStore::saveWLInfo(host, QStringLiteral(R"({"a":1})"))));
    EXPECT_TRUE(QCoro::waitFor(HostMetaStore::saveIsOldLoginProcess(host, true)));
    EXPECT_TRUE(QCoro::waitFor(HostMetaStore::saveLowestHost(host, QStringLiteral("ap2.example.com"))));
    EXPECT_EQ(HostMetaStore::loadWLInfo(host), QStringLiteral(R"({"a":1})"));
    EXPECT_TRUE(HostMetaStore::isOldLoginProcess(host));
    EXPECT_EQ(HostMetaStore::lowestHost(host), QStringLiteral("ap2.example.com"));
    // Letter case makes another host.
    EXPECT_EQ(HostMetaStore::loadWLInfo(host.toLower()), QString());
    EXPECT_NE(HostMetaStore::storageKey(QStringLiteral("LOGIN_WL_RAW_INFO"), host),
              HostMetaStore::storageKey(QStringLiteral("LOGIN_WL_RAW_INFO"), host.toLower()));

    QFile file(QDir(_dir.path()).filePath(PreferenceFile::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    // Leaving out the first letter lets one search cover both the "Example" of the host and the
    // "example" of the access point.
    EXPECT_FALSE(onDisk.contains("xample"));  // neither host names nor the access point in the clear
    EXPECT_TRUE(onDisk.contains(HostMetaStore::storageKey(QStringLiteral("LOGIN_IS_OLD_PROCESS"), host).toUtf8()));

    // Saving an empty text is accepted, and the host then reads like one without a stored access
    // point.
    EXPECT_TRUE(QCoro::waitFor(HostMetaStore::saveLowestHost(host, QString())));
    EXPECT_EQ(HostMetaStore::lowestHost(host), QString());
}

TEST(WebCaStore, HoldsInfoPerHostAndAccountUntilReset)
{
    const WebCaWLInfo info{WebCaWhiteLabel::mirel, QStringLiteral("uat"), QStringLiteral("https://ca.example")};
    EXPECT_EQ(WebCaStore::getWebCaWhiteLabel(QStringLiteral("h"), QStringLiteral("a")), WebCaWLInfo{});
    WebCaStore::setWebCaWhiteLabel(QStringLiteral("h"), QStringLiteral("a"), info);
    EXPECT_EQ(WebCaStore::getWebCaWhiteLabel(QStringLiteral("h"), QStringLiteral("a")), info);
    // Host and account together form the key: the same host with another account falls back to the
    // default kind.
    EXPECT_EQ(WebCaStore::getWebCaWhiteLabel(QStringLiteral("h"), QStringLiteral("b")).kind, WebCaWhiteLabel::common);
    WebCaStore::reset();
    EXPECT_EQ(WebCaStore::getWebCaWhiteLabel(QStringLiteral("h"), QStringLiteral("a")), WebCaWLInfo{});
    EXPECT_EQ(webCaWhiteLabelForNative(QStringLiteral("TARVIK")), WebCaWhiteLabel::tarvik);
    EXPECT_EQ(webCaWhiteLabelForNative(QStringLiteral("")), WebCaWhiteLabel::common);
}

TEST_F(MetaStoresTest, DrawingsUseEncodedSymbolsAndCopyOlderPerUserKeysForward)
{
    // The symbol is percent-encoded, so the slash becomes %2F and the space %20.
    EXPECT_EQ(ChartMetaStore::drawingsStorageKey(QStringLiteral("EUR/USD x")), QStringLiteral("USER_CHART_DRAWINGS_EUR%2FUSD%20x"));
    // These marks stay as they are, the same set that JavaScript's encodeURIComponent leaves
    // alone. Encoding one of them would change the key and hide drawings already stored.
    EXPECT_EQ(ChartMetaStore::drawingsStorageKey(QStringLiteral("A.b-c_d!~*'()")), QStringLiteral("USER_CHART_DRAWINGS_A.b-c_d!~*'()"));
    EXPECT_EQ(ChartMetaStore::loadDrawings(QStringLiteral("EUR/USD")), QString());

    const QString older = QStringLiteral("USER_CHART_DRAWINGS_") + _suffix + QStringLiteral("_EUR%2FUSD");
    QCoro::waitFor(sp().setString(older, QStringLiteral("[1]"), SpUtils::compress));
    EXPECT_EQ(ChartMetaStore::loadDrawings(QStringLiteral("EUR/USD")), QStringLiteral("[1]"));
    // Reading through the older key has also written the value to the shared key, where the next
    // load finds it first.
    EXPECT_EQ(sp().getString(QStringLiteral("USER_CHART_DRAWINGS_EUR%2FUSD"), SpUtils::compress), QStringLiteral("[1]"));
    EXPECT_TRUE(sp().getKeys().contains(older));  // the older key stays

    EXPECT_TRUE(QCoro::waitFor(ChartMetaStore::saveDrawings(QStringLiteral("[2]"), QStringLiteral("EUR/USD"))));
    // The older key still holds [1], so getting [2] shows that the shared key wins.
    EXPECT_EQ(ChartMetaStore::loadDrawings(QStringLiteral("EUR/USD")), QStringLiteral("[2]"));

    QCoro::waitFor(sp().setString(QStringLiteral("USER_INDICATOR_CONFIGS_") + _suffix + QStringLiteral("_1"),
                                  QStringLiteral("{}"), SpUtils::compress));
    EXPECT_EQ(ChartMetaStore::loadIndicator(1), QStringLiteral("{}"));
    EXPECT_TRUE(QCoro::waitFor(ChartMetaStore::saveIndicator(QStringLiteral("{\"x\":1}"), 1)));
    EXPECT_EQ(ChartMetaStore::loadIndicator(1), QStringLiteral("{\"x\":1}"));
    EXPECT_EQ(ChartMetaStore::loadIndicator(2), QString());
}

TEST_F(MetaStoresTest, OlderSinglePaneSettingsBecomeAFourPaneEnvelope)
{
    // The older form describes one pane at the top level. Its settings and extra fields are
    // repeated for panes 0 to 3, chartIndex is dropped, and globalSettings moves up to the
    // envelope.
    put(QStringLiteral("USER_CHART_SHARED_SETTINGS_") + _suffix,
        {{"settings", {{"theme", "dark"}}}, {"chartIndex", 1}, {"globalSettings", {{"tz", "UTC"}}}, {"extra", 1}});
    const Json envelope = parsed(ChartMetaStore::loadSettings(QStringLiteral("desktop")));
    ASSERT_TRUE(envelope.is_object());
    EXPECT_EQ(envelope["version"], 2);
    EXPECT_EQ(envelope["platform"], "desktop");
    const Json pane = {{"settings", {{"theme", "dark"}}}, {"extra", 1}};
    for (const char *index : {"0", "1", "2", "3"})
        EXPECT_EQ(envelope["panes"][index], pane) << index;
    EXPECT_EQ(envelope["globalSettings"], Json({{"tz", "UTC"}}));
    EXPECT_EQ(parsed(sp().getString(QStringLiteral("USER_CHART_SHARED_SETTINGS_v2_desktop"), SpUtils::compress)),
              envelope);
    // The same older settings are there, but a platform name other than the known ones gets
    // nothing.
    EXPECT_EQ(ChartMetaStore::loadSettings(QStringLiteral("tablet")), QString());
}

TEST_F(MetaStoresTest, OlderKeysAreTriedInOrderAndUnfitOnesSkipped)
{
    // Three older entries, of which only the last fits: the first names another platform, the
    // second has a number where the settings object belongs, and the third is already an envelope
    // for desktop.
    put(QStringLiteral("USER_CHART_SHARED_SETTINGS"), {{"platform", "mobile"}, {"settings", Json::object()}});
    put(QStringLiteral("USER_CHART_SHARED_SETTINGS_") + _suffix + QStringLiteral("_v2_desktop"),
        {{"settings", 5}});
    put(QStringLiteral("USER_CHART_SHARED_SETTINGS_") + _suffix,
        {{"version", 2}, {"platform", "desktop"}, {"panes", {{"2", {{"settings", Json::object()}}}}}});
    const Json envelope = parsed(ChartMetaStore::loadSettings(QStringLiteral("desktop")));
    // An envelope found under an older key is taken as it is: its single pane is not multiplied to
    // four.
    EXPECT_EQ(envelope["panes"].size(), 1u);
    EXPECT_TRUE(envelope["panes"].contains("2"));
}

TEST_F(MetaStoresTest, InvalidSharedEnvelopeGivesNothingAndNoFallback)
{
    // Pane numbers run from 0 to 3, so the pane "4" makes the whole envelope invalid.
    put(QStringLiteral("USER_CHART_SHARED_SETTINGS_v2_desktop"),
        {{"version", 2}, {"platform", "desktop"}, {"panes", {{"4", {{"settings", Json::object()}}}}}});
    put(QStringLiteral("USER_CHART_SHARED_SETTINGS"), {{"settings", Json::object()}});
    // The older entry would convert well, but a shared entry that is present and invalid ends the
    // search. Falling back would bring outdated settings into view.
    EXPECT_EQ(ChartMetaStore::loadSettings(QStringLiteral("desktop")), QString());
    QCoro::waitFor(sp().setString(QStringLiteral("USER_CHART_SHARED_SETTINGS_v2_mobile"), QStringLiteral("{trunc"),
                                  SpUtils::compress));
    EXPECT_EQ(ChartMetaStore::loadSettings(QStringLiteral("mobile")), QString());
}

TEST_F(MetaStoresTest, SavingOnePaneKeepsTheOthers)
{
    // Refused in turn for settings that are not an object, a pane index past 3, and a snapshot
    // that is not an object. The empty load below shows that nothing was stored.
    EXPECT_FALSE(QCoro::waitFor(ChartMetaStore::saveSettings({{"settings", 1}}, 0)));
    EXPECT_FALSE(QCoro::waitFor(ChartMetaStore::saveSettings({{"settings", Json::object()}}, 4)));
    EXPECT_FALSE(QCoro::waitFor(ChartMetaStore::saveSettings(Json::array(), 0)));
    EXPECT_EQ(ChartMetaStore::loadSettings(QStringLiteral("desktop")), QString());

    for (int index = 0; index < 4; ++index)
        EXPECT_TRUE(QCoro::waitFor(ChartMetaStore::saveSettings({{"settings", {{"n", index}}}}, index)));
    // Carries fields that do not belong in a pane: version and chartIndex are left out, and
    // globalSettings goes to the envelope.
    Json snapshot = {{"settings", {{"n", 20}}}, {"version", 9}, {"chartIndex", 2}, {"globalSettings", {{"g", 1}}}};
    EXPECT_TRUE(QCoro::waitFor(ChartMetaStore::saveSettings(snapshot, 2)));
    // The save has finished by now, so pane 2 has to keep 20.
    snapshot["settings"]["n"] = 99;  // later changes to the page's object stay out
    const Json envelope = parsed(ChartMetaStore::loadSettings(QStringLiteral("desktop")));
    EXPECT_EQ(envelope["panes"]["0"], Json({{"settings", {{"n", 0}}}}));
    EXPECT_EQ(envelope["panes"]["1"], Json({{"settings", {{"n", 1}}}}));
    EXPECT_EQ(envelope["panes"]["2"], Json({{"settings", {{"n", 20}}}}));
    EXPECT_EQ(envelope["panes"]["3"], Json({{"settings", {{"n", 3}}}}));
    EXPECT_EQ(envelope["globalSettings"], Json({{"g", 1}}));
    // The format version is the envelope's own; the 9 from the snapshot does not replace it.
    EXPECT_EQ(envelope["version"], 2);
}

} // namespace
