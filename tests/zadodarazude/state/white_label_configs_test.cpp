/*
 * Feeds small JSON documents to the edition configuration and checks what its getters return. The
 * text goes through initFrom, which picks one entry of RECORDS by run_as; after that the getters
 * read the options of that record, with a sub-record such as zh_CN laid over them. Lookups follow
 * the interface language held by the LocalSettings singleton, so a test can load once, switch the
 * language and ask the same object again. The last test loads the shipped configuration through
 * initCfg instead of its own text.
 */
#include <foundation/utils/app_assets.h>
#include <state/app_configs.h>
#include <state/local_settings.h>
#include <state/white_label_configs.h>
#include <foundation/languages/message_tables.h>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only stand in a function returning
// void. After a failed load the test therefore goes on with whatever the object holds.
WhiteLabelConfigs configsOf(const char *text)
{
    WhiteLabelConfigs configs;
    EXPECT_TRUE(configs.initFrom(QByteArray(text)));
    return configs;
}

// The interface language is the one the options follow; every case starts in English.
class WhiteLabelConfigsTest : public ::testing::Test
{
protected:
    // LocalSettings outlives the fixture, so a language set by one test would leak into the next.
    // TearDown also runs after a failed ASSERT, which is why the tests that switch to zhCN do not
    // restore it themselves.
    void TearDown() override { LocalSettings::instance().setLanguageUsed(MultiLanguage::enUS); }
};

} // namespace

TEST_F(WhiteLabelConfigsTest, SelectsTheRecordNamedByRunAs)
{
    struct Case {
        const char *file;
        int runAs;
        const char *appName;  // nullptr: no record selected
    };
    // run_as may be a number or a numeric text, and text that is no number counts as 1. The id
    // must be a JSON number: "3" is passed over, while 3.0 matches 3. Entries that are no objects
    // are skipped and the first of two equal ids wins. With run_as 9 and no such id, runAs stays 9
    // and the record is empty. The array [1,2] is valid JSON, so loading still succeeds.
    const Case cases[] = {
        {R"({"run_as":"2","RECORDS":[{"id":1,"wl_app_name":"one"},{"id":2,"wl_app_name":"two"}]})", 2, "two"},
        {R"({"run_as":"two","RECORDS":[{"id":1,"wl_app_name":"one"},{"id":2,"wl_app_name":"two"}]})", 1, "one"},
        {R"({"run_as":3,"RECORDS":[{"id":"3","wl_app_name":"text id"},{"id":3.0,"wl_app_name":"real"}]})", 3, "real"},
        {R"({"RECORDS":["x",{"id":1,"wl_app_name":"first"},{"id":1,"wl_app_name":"second"}]})", 1, "first"},
        {R"({"run_as":9,"RECORDS":[{"id":1,"wl_app_name":"one"}]})", 9, nullptr},
        {R"({"run_as":1,"RECORDS":{"id":1}})", 1, nullptr},
        {R"([1,2])", 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const WhiteLabelConfigs configs = configsOf(c.file);
        EXPECT_EQ(configs.runAs, c.runAs);
        if (c.appName)
            EXPECT_EQ(configs.getAppNameEnUs(), c.appName);
        else
            EXPECT_TRUE(configs.record.empty());
    }
}

// Unlike a document of the wrong shape, text that does not parse makes initFrom return false. The
// getters must still work then: the title comes from the translations, ravlen is the one skin, and
// without a limitation list an arbitrary host passes.
TEST_F(WhiteLabelConfigsTest, InvalidJsonFailsAndLeavesEveryDefault)
{
    WhiteLabelConfigs configs;
    EXPECT_FALSE(configs.initFrom("{not json"));
    EXPECT_TRUE(configs.record.empty());
    EXPECT_EQ(configs.windowTitle(), translate("wl_app_name"));
    EXPECT_EQ(configs.allowedSkinNames(), QStringList{"ravlen"});
    EXPECT_TRUE(configs.hostLimitedVerification("anything.example"));
}

TEST_F(WhiteLabelConfigsTest, LanguageSubRecordsOverrideOnlyOptionsOfTheRecord)
{
    const WhiteLabelConfigs configs = configsOf(R"({"RECORDS":[{"id":1,"wl_app_name":"A",
        "wl_win_title":"Title","zh_CN":{"wl_app_name":"B","wl_site":"site-cn","powered_by":"yes"},
        "powered_by":true}]})");
    EXPECT_EQ(configs.getStringCfgBy("wl_app_name"), "A");
    // Switched after loading, on a const object: the language is looked up at each call, not fixed
    // by initFrom.
    LocalSettings::instance().setLanguageUsed(MultiLanguage::zhCN);
    EXPECT_EQ(configs.getStringCfgBy("wl_app_name"), "B");
    EXPECT_EQ(configs.getAppNameEnUs(), "A");
    // "wl_site" is not an option of the record, so the sub-record cannot add it.
    EXPECT_EQ(configs.getStringCfgBy("wl_site"), translate("wl_site"));
    // A wrongly typed override takes the getter's default.
    EXPECT_FALSE(configs.poweredBy());
    // The sub-record has no wl_win_title, so the record's own value stays in force under zhCN.
    EXPECT_EQ(configs.windowTitle(), "Title");

    // The language is still zhCN here. As the record itself lacks wl_app_name, the sub-record's
    // "B" is ignored, and the getter returns the caller's default if one is given, else the
    // translation of the key.
    const WhiteLabelConfigs onlySub =
        configsOf(R"({"RECORDS":[{"id":1,"zh_CN":{"wl_app_name":"B"}}]})");
    EXPECT_EQ(onlySub.getStringCfgBy("wl_app_name"), translate("wl_app_name"));
    EXPECT_EQ(onlySub.windowTitle(), translate("wl_app_name"));
    EXPECT_EQ(onlySub.getStringCfgBy("wl_app_name", QString("given")), "given");
}

TEST_F(WhiteLabelConfigsTest, TypedGettersFallBackToTheirDefaults)
{
    // The text "true" is not a JSON boolean, so buySellUseEnglish ignores it. Defaults differ by
    // getter: an absent option is false for displaySignInBgImage but true for getBoolCfgBy called
    // with a name alone.
    const WhiteLabelConfigs configs = configsOf(R"({"RECORDS":[{"id":1,"wl_display_mcp_server":true,
        "wl_buy_sell_use_en":"true","wl_home_logo_format":"svg"}]})");
    EXPECT_TRUE(configs.displayMcpServer());
    EXPECT_FALSE(configs.buySellUseEnglish());
    EXPECT_FALSE(configs.displaySignInBgImage());
    EXPECT_TRUE(configs.getBoolCfgBy("absent"));
    EXPECT_EQ(configs.wlHomeLogoFormat, "svg");
}

TEST_F(WhiteLabelConfigsTest, EditionLanguage)
{
    struct Case {
        const char *value;
        const char *language;
    };
    // Each value is raw JSON, so texts carry their own quotes. A hyphen becomes an underscore, and
    // an array is joined from its text elements: ["ja", 5, "JP"] drops the 5 and gives ja_JP. An
    // unsupported language, a number or null ends as en_US.
    const Case cases[] = {
        {R"("zh-HK")", "zh_HK"}, {R"("zh_HK")", "zh_HK"}, {R"(["ja", 5, "JP"])", "ja_JP"},
        {R"("fr")", "en_US"},    {"12", "en_US"},         {"null", "en_US"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QByteArray file = QByteArray(R"({"RECORDS":[{"id":1,"wl_language":)") + c.value + "}]}";
        WhiteLabelConfigs configs;
        ASSERT_TRUE(configs.initFrom(file));
        const auto [language, parts] = configs.getLanguage();
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(parts, language.split('_'));
    }
}

TEST_F(WhiteLabelConfigsTest, AllowedAndDefaultSkins)
{
    struct Case {
        const char *options;
        QStringList allowed;
        QString defaultSkin;
    };
    // The first row splits at semicolon, bar and comma, ignoring blanks and case: Neon is kept,
    // DEFAULT means ravlen, unknown is dropped and the second neon is a duplicate. A text may also
    // hold a JSON array; if that does not parse, it is split like a plain list. A wl_default_skin
    // outside the allowed list gives way to the first allowed skin, but without a list it becomes
    // the one allowed skin itself.
    const Case cases[] = {
        {R"("wl_allowed_skins":" Neon; DEFAULT |unknown,neon")", {"neon", "ravlen"}, "neon"},
        {R"("wl_allowed_skins":"[\"electric\", 3, \"neon\"]")", {"electric", "neon"}, "electric"},
        {R"("wl_allowed_skins":"[broken, neon")", {"neon"}, "neon"},
        {R"("wl_allowed_skins":["neon","electric"],"wl_default_skin":"ravlen")", {"neon", "electric"}, "neon"},
        {R"("wl_allowed_skins":["neon","electric"],"wl_default_skin":" Electric ")", {"neon", "electric"},
         "electric"},
        {R"("wl_default_skin":"neon")", {"neon"}, "neon"},
        {R"("wl_default_skin":"nothing")", {"ravlen"}, "ravlen"},
        {R"("wl_allowed_skins":"  ")", {"ravlen"}, "ravlen"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const QByteArray file = QByteArray(R"({"RECORDS":[{"id":1,)") + c.options + "}]}";
        WhiteLabelConfigs configs;
        ASSERT_TRUE(configs.initFrom(file));
        EXPECT_EQ(configs.allowedSkinNames(), c.allowed);
        EXPECT_EQ(configs.defaultSkinName(), c.defaultSkin);
    }
}

TEST_F(WhiteLabelConfigsTest, HostPresetsAreNormalisedDeduplicatedAndCachedPerLanguage)
{
    const WhiteLabelConfigs configs = configsOf(R"({"RECORDS":[{"id":1,"wl_host_presets":[
        {"host":" https://Trade.Example.com/ ","type":"LIVE","name":""},
        {"host":"trade.example.com/","type":"demo","name":"dup"},
        {"host":"...","name":"empty"},
        "not an object",
        {"host":"demo.example.com:8443","type":" Demo ","name":" Demo server "},
        {"host":"other.example.com","type":"paper","name":7}],
        "zh_CN":{"wl_host_presets":[{"host":"cn.example.com"}]}}]})");
    const QList<WlHostPreset> presets = configs.hostPresets();
    // Six entries leave three: the second repeats the first host apart from case and slash, "..."
    // is empty once its dots are gone, and the text is no object.
    ASSERT_EQ(presets.size(), 3);
    EXPECT_EQ(presets[0], (WlHostPreset{"Trade.Example.com", "LIVE", ""}));
    // An empty name leaves the label with the type alone. Known types are translated whatever
    // their case; "paper" below is shown as written, and the number 7 serves as a name.
    EXPECT_EQ(presets[0].label(), translate("sign_up_account_live"));
    EXPECT_EQ(presets[1].host, "demo.example.com:8443");
    EXPECT_EQ(presets[1].label(), "Demo server-" + translate("sign_up_account_demo"));
    EXPECT_EQ(presets[2].label(), "7-paper");

    // The English list was already built above, so a cache that ignored the language would still
    // return three presets. The sub-record's list replaces the record's instead of adding to it.
    LocalSettings::instance().setLanguageUsed(MultiLanguage::zhCN);
    ASSERT_EQ(configs.hostPresets().size(), 1);
    EXPECT_EQ(configs.hostPresets()[0].host, "cn.example.com");
}

TEST_F(WhiteLabelConfigsTest, NormalizeHostKeepsCaseAndPort)
{
    // Blanks, scheme, path and outer dots go, while the port and the capitals stay. Comparisons
    // that ignore case must therefore do so themselves.
    EXPECT_EQ(WlHostPreset::normalizeHost(" wss://.Host.Example:8443/ws/x. "), "Host.Example:8443");
    EXPECT_EQ(WlHostPreset::normalizeHost("..a.b.."), "a.b");
    EXPECT_EQ(WlHostPreset::normalizeHost(""), "");
}

TEST_F(WhiteLabelConfigsTest, HostLimitationMatchesWholeHostNames)
{
    const WhiteLabelConfigs configs = configsOf(R"({"RECORDS":[{"id":1,
        "host_limitations":["Example.com","","none","null","no","None",5],
        "wl_host_presets":[{"host":"preset.other.net"}]}]})");
    ASSERT_TRUE(configs.hostLimitations);
    // Entries are lower-cased before duplicates are removed, so "None" folds into "none". The
    // empty text, "null", "no" and the number 5 are dropped.
    EXPECT_EQ(*configs.hostLimitations, (QStringList{"example.com", "none"}));
    struct Case {
        const char *host;
        bool allowed;
    };
    // A host passes if it equals an entry or ends with a dot and the entry, after scheme, port and
    // path are removed. That dot separates trade.example.com from evilexample.com. A preset admits
    // its own host but not the parent: other.net stays refused.
    const Case cases[] = {
        {"example.com", true},
        {"EXAMPLE.com:8443", true},
        {"trade.example.com", true},
        {"https://trade.example.com/path", true},
        {"PRESET.other.net", true},            // a preset of the edition, compared ignoring case
        {"example.com.evil.net", false},       // contains the entry, but is another host
        {"evilexample.com", false},
        {"other.net", false},
        {"nonesuch.net", false},               // the kept "none" admits only "none" and its subdomains
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(configs.hostLimitedVerification(c.host), c.allowed);
    }
    // Alone in the list, "none" means no limitation, so "x" passes; beside example.com above it
    // was an ordinary host name.
    EXPECT_TRUE(configsOf(R"({"RECORDS":[{"id":1,"host_limitations":["none"]}]})").hostLimitedVerification("x"));
}

TEST_F(WhiteLabelConfigsTest, ChartPreset)
{
    // A valid chart_type does not save a preset whose symbols are all blank or not text: the
    // result is empty as a whole.
    EXPECT_FALSE(WlChartCfg::from(Json::parse(R"({"syms":["  ", 5, ""],"chart_type":"single"})")));
    EXPECT_FALSE(WlChartCfg::from(Json::parse(R"(["EURUSD"])")));
    const auto cfg = WlChartCfg::from(Json::parse(R"({"syms":[" EURUSD ", 1, "XAUUSD"]})"));
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->syms, (QStringList{"EURUSD", "XAUUSD"}));
    EXPECT_EQ(cfg->chartType, "");
}

TEST_F(WhiteLabelConfigsTest, ShippedEditionIsTheDemoAgainstTheSimulatedServer)
{
    WhiteLabelConfigs configs;
    ASSERT_TRUE(configs.initCfg());
    ASSERT_FALSE(configs.record.empty());
    ASSERT_EQ(configs.hostPresets().size(), 1);
    EXPECT_EQ(configs.hostPresets()[0].host, "localhost:8443");
    EXPECT_TRUE(configs.hostLimitedVerification("localhost:8443"));
    // The single preset is localhost:8443, so this address can pass only through the limitation
    // list.
    EXPECT_TRUE(configs.hostLimitedVerification("127.0.0.1:8443"));
    EXPECT_FALSE(configs.hostLimitedVerification("localhost.evil.example"));
    // The shipped limitation names whole hosts only: each entry is a host name in itself.
    for (const QString &entry : *configs.hostLimitations)
        EXPECT_FALSE(entry.isEmpty() || entry.contains('/') || entry.contains(':')) << entry.toStdString();
    EXPECT_FALSE(configs.windowTitle().isEmpty());
    EXPECT_NE(configs.windowTitle(), "wl_app_name");
    EXPECT_TRUE(configs.chartCfg());
    EXPECT_EQ(configs.defaultSkinName(), "ravlen");
}
