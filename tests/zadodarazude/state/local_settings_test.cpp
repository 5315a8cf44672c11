/*
 * Checks how LocalSettings loads, normalises and writes back its single stored record. The fixture
 * gives each test an empty store in a temporary directory with a fake secret backend, then reloads
 * the settings singleton so that memory and store agree. From there a test either writes a raw
 * record and reloads, or calls setters and reads the raw record back. Both ways must use the same
 * key and the compress option, as the helpers do. Teardown undoes the process-wide changes and
 * moves the store to a second, unused directory.
 */
#include "support/spin.h"
#include "zadodarazude/foundation/storage/fake_secret_backend.h"

#include <state/app_configs.h>
#include <state/local_settings.h>
#include <state/settings_data_manager.h>
#include <foundation/storage/secret_vault/secret_vault.h>
#include <foundation/storage/sp_utils.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Assigns the two fields directly, so the granularity stays at its defaults; the interval and the
// style are what a chart entry stores.
ChartConfig chartConfigOf(const char *interval, ChartSeriesStyle style)
{
    ChartConfig config;
    config.interval = QString::fromLatin1(interval);
    config.seriesType = style;
    return config;
}

class LocalSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake backend goes in before the store is opened, so that opening it already works
        // against the fake.
        SecretVault::instance().reset();
        SecretVault::instance().setBackend(std::make_unique<FakeSecretBackend>());
        // A fatal failure in SetUp keeps the test body from running against a store that did not
        // open.
        ASSERT_TRUE(QCoro::waitFor(sp().init(_dir.path())));
        // The settings are process-wide: what an earlier test of the run left in memory (a chart
        // page stores its panes' entries) must not pass for this store's record.
        settings().reload();
    }
    void TearDown() override
    {
        // Language and trade-by-lot are shared with other tests, and both are changed in this
        // suite.
        settings().setLanguageUsed(MultiLanguage::enUS);
        SettingsDataManager::instance().tradeByLot(true);
        // Opening the unused directory detaches the store from this test's records; the reload
        // then drops them from memory too.
        QCoro::waitFor(sp().init(_spare.path()));
        settings().reload();
    }

    static SpUtils &sp() { return SpUtils::instance(); }
    static LocalSettings &settings() { return LocalSettings::instance(); }
    // Parses without exceptions: empty or broken text gives a discarded value, so a test can check
    // is_object() first.
    static Json stored()
    {
        const QString text = sp().getString(LocalSettings::kStorageKey, SpUtils::compress);
        return Json::parse(text.toStdString(), nullptr, false);
    }
    // Writes past LocalSettings, which notices nothing until reload().
    static void store(const Json &record)
    {
        QCoro::waitFor(sp().setString(LocalSettings::kStorageKey, QString::fromStdString(record.dump()),
                                      SpUtils::compress));
    }
    // Relies on Json keeping the order of insertion; with sorted keys the order checks would lose
    // their meaning.
    static std::vector<std::string> keysOf(const Json &record)
    {
        std::vector<std::string> keys;
        for (auto it = record.begin(); it != record.end(); ++it)
            keys.push_back(it.key());
        return keys;
    }

    QTemporaryDir _dir;
    QTemporaryDir _spare;
};

} // namespace

TEST_F(LocalSettingsTest, FirstStartReadsTheOlderKeysOnceAndStoresTheRecordInOrder)
{
    // Empty text, an array and an empty object all count as no record. Each pass has to write its
    // text again, because the pass before ended with a complete record in the store.
    for (const char *text : {"", "[1,2]", "{}"}) {
        SCOPED_TRACE(text);
        QCoro::waitFor(sp().setString(LocalSettings::kStorageKey, QString::fromLatin1(text), SpUtils::compress));
        QCoro::waitFor(sp().setBool("theme", false));
        QCoro::waitFor(sp().setListString("language", {"zh", "HK"}));
        settings().reload();
        EXPECT_FALSE(settings().isDarkMode());
        EXPECT_EQ(settings().languageUsed(), MultiLanguage::zhHK);
        const Json record = stored();
        ASSERT_TRUE(record.is_object());
        // No chart entries appear, since no pane has saved one yet.
        EXPECT_EQ(keysOf(record), (std::vector<std::string>{"language", "theme", "orderSimpleMode", "skin", "palette",
                                                            "timezoneId", "chartLeftToolbar", "interfaceScale",
                                                            "chartPriceColorMode", "lastTradedLots"}));
        EXPECT_EQ(record["language"], Json::parse(R"(["zh","HK"])"));
        EXPECT_EQ(record["chartLeftToolbar"], "0,0,0,0");
        EXPECT_TRUE(record["lastTradedLots"].is_null());
    }
    // The older keys are not read again once the record exists.
    QCoro::waitFor(sp().setBool("theme", true));
    // The older key now says dark and the record light; the record wins.
    settings().reload();
    EXPECT_FALSE(settings().isDarkMode());
}

TEST_F(LocalSettingsTest, EachKeyFallsBackOnItsOwn)
{
    // Good and bad values are mixed in one record, so a bad one must not spoil its neighbours.
    // "en","GB" falls back to enUS, " NEON " is trimmed and lowered, and the number given as time
    // zone reads as empty. The three toolbar flags get a fourth, false. The text among the traded
    // sizes is skipped, which leaves the pair 5000 and 0.05.
    store(Json::parse(R"({"language":["en","GB"],"theme":"dark","orderSimpleMode":true,"skin":" NEON ",
        "palette":"","timezoneId":5,"chartLeftToolbar":"1, 0 ,1","interfaceScale":1.25,
        "chartPriceColorMode":"","lastTradedLots":[5000,"x",0.05],
        "chart-2":"{\"interval\":\"1h\",\"seriesType\":11}","chart-0":"not json","chart-1":{"interval":"5m"},
        "chart-7":"{}"})"));
    settings().reload();
    EXPECT_EQ(settings().languageUsed(), MultiLanguage::enUS);
    EXPECT_TRUE(settings().isDarkMode());
    EXPECT_TRUE(settings().orderSimpleMode());
    EXPECT_EQ(settings().skinName(), "neon");
    EXPECT_EQ(settings().palette(), "{}");
    EXPECT_EQ(settings().chartTimezoneId(), "");
    EXPECT_EQ(settings().chartLeftToolbar(), (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(settings().scale(), 1.25);
    EXPECT_EQ(settings().chartPriceColorMode(), "follow");
    ASSERT_TRUE(settings().lastTradedSize());
    EXPECT_EQ(*settings().lastTradedSize(), (TradedSize{5000, 0.05}));
    // Neither broken text nor an empty object makes an entry, but a plain object with only an
    // interval does.
    EXPECT_FALSE(settings().chartSettings(0));
    EXPECT_TRUE(settings().chartSettings(1));
    EXPECT_FALSE(settings().chartSettings(7));

    ChartConfig config = chartConfigOf("1m", ChartSeriesStyle::line);
    // Pane 2 has an entry, so the passed configuration is overwritten. Its unknown style code
    // gives candles, not the line style the pane came with.
    settings().syncChartSettingsTo(config, 2);
    EXPECT_EQ(config.interval, "1h");
    EXPECT_EQ(config.seriesType, ChartSeriesStyle::candles) << "11 is no style";

    // The size needs a list of exactly two numbers; one, three or a text leave it unset, while the
    // theme beside it still loads.
    for (const char *lots : {"[5000]", "[1,2,3]", "\"1,2\""}) {
        SCOPED_TRACE(lots);
        store(Json::parse(std::string(R"({"theme":false,"lastTradedLots":)") + lots + "}"));
        settings().reload();
        EXPECT_FALSE(settings().lastTradedSize());
        EXPECT_FALSE(settings().isDarkMode());
    }
}

TEST_F(LocalSettingsTest, SettersSaveOnlyRealChanges)
{
    settings().setSkinName(" Electric ");
    EXPECT_EQ(settings().skinName(), "electric");
    EXPECT_EQ(stored()["skin"], "electric");
    // A name outside the known skins is refused and the current skin stays.
    settings().setSkinName("unknown");
    EXPECT_EQ(settings().skinName(), "electric");

    // The four flags have indexes 0 to 3, so 4 and -1 are ignored and only the last flag ends up
    // set.
    settings().setChartLeftToolbarVisible(4, true);
    settings().setChartLeftToolbarVisible(-1, true);
    settings().setChartLeftToolbarVisible(3, true);
    EXPECT_EQ(settings().chartLeftToolbarParam(), "0,0,0,1");
    EXPECT_EQ(stored()["chartLeftToolbar"], "0,0,0,1");

    // The setter also updates the text direction in AppConfigs: right to left for Arabic, and back
    // again for English.
    settings().setLanguageUsed(MultiLanguage::arAE);
    EXPECT_EQ(AppConfigs::instance().textDirection, DirectionMode::dRTL);
    EXPECT_EQ(stored()["language"], Json::parse(R"(["ar","AE"])"));
    settings().setLanguageUsed(MultiLanguage::enUS);
    EXPECT_EQ(AppConfigs::instance().textDirection, DirectionMode::dLTR);

    settings().setScale(1.5);
    settings().setIsDarkMode(false);
    settings().setChartTimezoneId("Asia/Tokyo");
    // Discards the values in memory, so the checks below see what the setters really stored.
    settings().reload();
    EXPECT_EQ(settings().scale(), 1.5);
    EXPECT_FALSE(settings().isDarkMode());
    EXPECT_EQ(settings().chartTimezoneId(), "Asia/Tokyo");
    EXPECT_EQ(settings().chartLeftToolbarParam(), "0,0,0,1");
}

TEST_F(LocalSettingsTest, LastTradedSizeComparesByTheWayOrdersAreEntered)
{
    QObject context;
    QStringList notices;
    // Collects the change notices. Each count below comes after drainEvents(), so a notice still
    // waiting in the event loop is included.
    auto subscription = accountChangedEventBus().subscribe<QString>(
        &context, [&](const QString &notice) { notices << notice; });

    // The quantity comes first, the lots second; while trading by lot, the input value is the
    // lots, 0.05.
    settings().setLastTradedSize(TradedSize{5000, 0.05});
    testsupport::drainEvents();
    EXPECT_EQ(notices, QStringList{"lastTradedLotsChangedNotification"});
    EXPECT_EQ(settings().lastTradedInput(), 0.05);

    // By lots: the same lots with another quantity is no change.
    settings().setLastTradedSize(TradedSize{6000, 0.05});
    testsupport::drainEvents();
    EXPECT_EQ(notices.size(), 1);
    // The ignored call leaves the whole pair alone, so the quantity is still 5000 and not 6000, in
    // memory and in the record.
    EXPECT_EQ(settings().lastTradedSize()->quantity, 5000);
    EXPECT_EQ(stored()["lastTradedLots"], Json::parse("[5000.0,0.05]"));

    // By quantity the outcome reverses: 6000 against the kept 5000 is now a change, and afterwards
    // 0.07 lots with the same 6000 is none.
    SettingsDataManager::instance().tradeByLot(false);
    EXPECT_EQ(settings().lastTradedInput(), 5000);
    settings().setLastTradedSize(TradedSize{6000, 0.05});
    testsupport::drainEvents();
    EXPECT_EQ(notices.size(), 2);
    settings().setLastTradedSize(TradedSize{6000, 0.07});
    testsupport::drainEvents();
    EXPECT_EQ(notices.size(), 2);
}

TEST_F(LocalSettingsTest, ChartEntriesAreKeptInTheOrderAdded)
{
    ChartConfig first = chartConfigOf("1D", ChartSeriesStyle::hilo);
    settings().syncChartSettingsTo(first, 3);  // no entry yet: the pane's own settings are stored
    settings().saveChartSettings(chartConfigOf("5m", ChartSeriesStyle::bars), 1);
    settings().loadChartSettingsFrom(Json::parse(R"({"interval":"15m","seriesType":13})"), 0);
    Json record = stored();
    // Pane 3 was stored first and pane 1 second, so the order follows the calls and not the pane
    // numbers.
    EXPECT_EQ(keysOf(record).back(), "chart-1");
    EXPECT_FALSE(record.contains("chart-0")) << "loading an entry does not save";
    // An entry is JSON text inside the JSON record and has to be parsed a second time. The hilo
    // style is stored as code 12.
    EXPECT_EQ(Json::parse(record["chart-3"].get<std::string>()), Json::parse(R"({"interval":"1D","seriesType":12})"));

    settings().saveChartSettings(ChartConfig{}, 3, /*remove=*/true);
    record = stored();
    EXPECT_FALSE(record.contains("chart-3"));
    // Removing pane 3 writes the complete record, which also brings in the pane 0 entry that was
    // only in memory until now.
    EXPECT_TRUE(record.contains("chart-0"));

    settings().reload();
    ChartConfig pane = chartConfigOf("1m", ChartSeriesStyle::candles);
    settings().syncChartSettingsTo(pane, 0);
    EXPECT_EQ(pane.interval, "15m");
    EXPECT_EQ(pane.seriesType, ChartSeriesStyle::column);
}
