// The account preference record as the back office stores it: its JSON form, the record a new
// account starts from, the values the terminal runs with when a key is missing or unreadable,
// the snapshot a save builds its payload from, and the replies as the view model reads them.
#include "business/settings/data/account_preference_values.h"
#include "business/settings/data/settings_pre_record.h"
#include "business/settings/data/settings_snapshot.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "foundation/network/http_types.h"
#include "state/settings_data_manager.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace {

// The result is unwrapped without a check, so the text must be valid JSON that the record accepts.
SettingsPreEntity record(const char *json)
{
    return SettingsPreEntity::fromJson(Json::parse(json)).value();
}

// The application's settings filled from a record, cleared again when the test ends.
class RunTimeValues : public ::testing::Test
{
protected:
    // The settings object is shared by the whole process, so values left in it would reach later
    // tests.
    void TearDown() override { settings.clear(); }
    // Copies a whole record over the settings. Keys the record lacks are set to their fallbacks,
    // so a second call does not keep values from the first.
    void apply(const SettingsPreEntity &full) { AccountPreferenceValues::copyTo(settings, full, edition); }

    SettingsDataManager &settings = SettingsDataManager::instance();
    SettingsPreRecord::Edition edition;
};

TEST(AccountPreferenceRecord, ReadsAndWritesTheBackOfficesJson)
{
    // The fields hold text whatever type the JSON had: the number 6 becomes "6" and true becomes
    // "true". A null leaves the field without a value.
    const SettingsPreEntity typed = record(R"({"market_depth": 6, "sound": true, "language": null})");
    EXPECT_EQ(typed.market_depth, QStringLiteral("6"));
    EXPECT_EQ(typed.sound, QStringLiteral("true"));
    EXPECT_FALSE(typed.language);

    const SettingsPreEntity painted = record(R"({"palette": {"dark": {"primary": "#112233"}}})");
    ASSERT_TRUE(painted.palette);
    // The palette object is kept as JSON text. Both sides are parsed before comparing, so spacing
    // does not matter; a palette that already arrives as text is kept as it is.
    EXPECT_EQ(Json::parse(painted.palette->toStdString()), Json::parse(R"({"dark": {"primary": "#112233"}})"));
    EXPECT_EQ(record(R"({"palette": "{}"})").palette, QStringLiteral("{}"));

    const Json empty = SettingsPreEntity().toJson();
    // The record has 27 keys. An empty one writes 26 of them, all null, and leaves the palette out
    // altogether.
    EXPECT_EQ(empty.size(), 26u);
    EXPECT_FALSE(empty.contains("palette"));
    for (auto it = empty.begin(); it != empty.end(); ++it)
        EXPECT_TRUE(it.value().is_null()) << it.key();
    // The written order is the table's, the record's keys with "palette" left out.
    QStringList written;
    // The keys are gathered in the order they are written and compared as a list, so a key moved
    // in the table or in the writer alone fails here.
    for (auto it = empty.begin(); it != empty.end(); ++it)
        written << QString::fromStdString(it.key());
    QStringList keys = SettingsPreRecord::keys();
    EXPECT_EQ(keys.size(), 27);
    keys.removeAll(QStringLiteral("palette"));
    EXPECT_EQ(written, keys);

    // A change set saves only what it sets.
    EXPECT_EQ(SettingsPreRecord::changeMap(SettingsPreRecord::timeZoneChange(QStringLiteral("JST"))),
              Json::parse(R"({"timeZone": "JST"})"));
}

TEST(AccountPreferenceRecord, TheDefaultRecordFollowsTheUserAndTheEdition)
{
    // One-click trading, language and skin come from the edition; the other values checked here
    // are fixed.
    SettingsPreRecord::Edition edition;
    edition.oneClickTrading = false;
    edition.language = QStringLiteral("zh_CN");
    edition.skin = QStringLiteral("ocean");
    const SettingsPreEntity defaults = SettingsPreRecord::defaultEntity(edition);
    EXPECT_EQ(defaults.trade_one_click, QStringLiteral("0"));
    EXPECT_EQ(defaults.language, QStringLiteral("zh_CN"));
    EXPECT_EQ(defaults.skin, QStringLiteral("ocean"));
    // These starting values differ from the fallbacks for a missing key: a new account begins with
    // a depth of 1 and the sound off, while a record without those keys gives 3 and the sound on.
    EXPECT_EQ(defaults.market_depth, QStringLiteral("1"));
    EXPECT_EQ(defaults.sound, QStringLiteral("0"));
    EXPECT_EQ(defaults.expand_buy_sell_buttons, (QMap<QString, QString>{{QStringLiteral("0"), QStringLiteral("1")}}));
    EXPECT_FALSE(defaults.price_alert || defaults.palette || defaults.notification_settings || defaults.price_color_mode);
    const Json written = defaults.toJson();
    EXPECT_EQ(written.value("toast_transparency", ""), "20");
    EXPECT_EQ(written.value("timeZone", ""), "EST");

    edition.oneClickTrading = true;
    // The short form "en" is stored as "en_US", whereas "zh_CN" above is kept unchanged.
    edition.language = QStringLiteral("en");
    EXPECT_EQ(SettingsPreRecord::defaultEntity(edition).trade_one_click, QStringLiteral("1"));
    EXPECT_EQ(SettingsPreRecord::defaultEntity(edition).language, QStringLiteral("en_US"));
}

TEST_F(RunTimeValues, SwitchesNumbersAndFallbacksAsTheTerminalReadsThem)
{
    // The switches do not share one rule. The ticker tape is off only for "0", so "yes" leaves it
    // on. The ask price needs "1", and a missing key leaves it off. The depth falls back to 3.
    const struct {
        const char *json;
        bool sound;
        int marketDepth;
        bool tickerTape;
        bool showAskPrice;
    } cases[] = {
        // "true" is not "1": the sound stays off.
        {R"({"market_depth": 6, "sound": true})", false, 6, true, false},
        {R"({"sound": "0", "show_ticker_tape": "0"})", false, 3, false, false},
        // A reply without "sound" turns it on; the tape is on unless "0".
        {R"({"order_refresh": "1", "show_ticker_tape": "yes", "show_ask_price": "1"})", true, 3, true, true},
        {R"({"sound": "1", "market_depth": "10"})", true, 10, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        apply(record(c.json));
        EXPECT_EQ(settings.sound, c.sound);
        EXPECT_EQ(settings.marketDepth, c.marketDepth);
        EXPECT_EQ(settings.showTickerTape(), c.tickerTape);
        EXPECT_EQ(settings.showAskPrice, c.showAskPrice);
    }

    // Every absent key takes its fallback.
    apply(SettingsPreEntity{});
    // The case before left a depth of 10 and its own switches, so these values also show that
    // applying an empty record overwrites what was there.
    EXPECT_EQ(settings.orderRefresh, QStringLiteral("1"));
    EXPECT_EQ(settings.priceIncrement, 1);
    EXPECT_EQ(settings.numberOfDays, 2);
    EXPECT_EQ(settings.toastDuration, 5);
    EXPECT_EQ(settings.toastTransparency, 20);
    EXPECT_EQ(settings.timeZone, QStringLiteral("EST"));
    EXPECT_EQ(settings.showTradeLevel, true);
    EXPECT_EQ(settings.showBSBtnOnChart, false);
    EXPECT_EQ(settings.priceAlert, QString());
    EXPECT_TRUE(settings.expandBuySellButtons.empty());
    EXPECT_EQ(settings.showSummaryHeader, true);
}

TEST_F(RunTimeValues, ChartExpansionByIndexAndAnIndexThatDoesNotParseCountsAsChartZero)
{
    // The keys are chart indexes as text. "2" with "0" gives chart 2 closed, and "x" is no number,
    // so its "1" lands on chart 0.
    apply(record(R"({"expand_buy_sell_buttons": {"2": "0", "x": "1"}})"));
    EXPECT_EQ(settings.expandBuySellButtons, (std::map<int, bool>{{0, true}, {2, false}}));
    EXPECT_EQ(SettingsPreRecord::withChartExpansion(std::nullopt, 3, true),
              (QMap<QString, QString>{{QStringLiteral("3"), QStringLiteral("1")}}));
}

TEST_F(RunTimeValues, ANumberThatIsNoWholeNumberTakesItsFallbackWithALogLine)
{
    // The capture has to exist before the record is applied, or the lines would be logged unseen.
    testsupport::LogCapture log;
    // A fraction is not rounded: 2.5 is refused like "deep", and the duration takes its fallback
    // of 5. The text "4" is a whole number and is used.
    apply(record(R"({"market_depth": "deep", "toast_duration": 2.5, "price_increment": "4", "sound": "1"})"));
    EXPECT_EQ(settings.marketDepth, 3);
    EXPECT_EQ(settings.toastDuration, 5);
    EXPECT_EQ(settings.priceIncrement, 4);
    EXPECT_EQ(settings.sound, true);
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("\"market_depth\" is not a whole number"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("\"toast_duration\" is not a whole number"))) << logged.toStdString();
}

TEST(AccountPreferenceSnapshot, MergesBuildsThePayloadAndRefusesBadChanges)
{
    // The snapshot also keeps keys the record does not know, such as "kept_by_server", and a null
    // as a key that is present.
    const SettingsSnapshot held =
        SettingsSnapshot::fromJson(Json::parse(R"({"sound": "1", "kept_by_server": {"a": 1}, "timeZone": null})"));
    // A null never replaces a value; it is added where the key is absent.
    const SettingsSnapshot merged = held.mergeServerData(Json::parse(R"({"sound": null, "skin": null, "night_mode": "0"})"));
    EXPECT_EQ(merged.object().value("sound", ""), "1");
    EXPECT_TRUE(merged.object().contains("skin"));
    EXPECT_EQ(merged.object().value("night_mode", ""), "0");
    EXPECT_EQ(held.object().size(), 3u);  // the merge made a new snapshot

    // The base fills what the snapshot leaves open. It disagrees with the snapshot on the sound,
    // to show which of the two wins.
    SettingsPreEntity base;
    base.timeZone = QStringLiteral("EST");
    base.sound = QStringLiteral("0");
    const SettingsPreEntity full = merged.toEntity(base);
    EXPECT_EQ(full.sound, QStringLiteral("1"));      // the snapshot's value over the base's
    EXPECT_EQ(full.timeZone, QStringLiteral("EST"));  // a null leaves the base's

    // The change wins over both the snapshot's null and the base's EST, so the time zone goes out
    // as JST.
    const Json payload = merged.buildSavePayload(Json::parse(R"({"timeZone": "JST"})"), base);
    for (const QString &key : SettingsPreRecord::keys())
        EXPECT_TRUE(payload.contains(key.toStdString())) << key.toStdString();
    // The 27 keys of the record plus the server's own key make 28. Unlike the record's own JSON,
    // the payload includes the palette, as null when it has no value.
    EXPECT_EQ(payload.size(), 28u);
    EXPECT_EQ(payload["kept_by_server"], Json::parse(R"({"a": 1})"));
    EXPECT_EQ(payload["timeZone"], "JST");
    EXPECT_TRUE(payload["palette"].is_null());

    // A key the record does not know is carried along in the payload but may not be changed, even
    // though the snapshot holds it. A null change is refused too.
    const struct {
        const char *changes;
        const char *error;
    } refused[] = {
        {R"({"kept_by_server": "1"})", "Unknown preference change: kept_by_server"},
        {R"({"sound": null})", "Preference changes require a non-null wire value: sound"},
    };
    for (const auto &r : refused) {
        // Caught by hand because the message, which names the offending key, is checked as well as
        // the type.
        try {
            merged.buildSavePayload(Json::parse(r.changes), base);
            ADD_FAILURE() << r.changes << " was taken";
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(), r.error);
        }
    }
    // A snapshot has to be a JSON object; an array is refused at once.
    EXPECT_THROW(SettingsSnapshot::fromJson(Json::array()), std::invalid_argument);
}

TEST(AccountPreferenceReplies, ReadAndSaveBodiesAsTheViewModelTakesThem)
{
    // Builds a reply with status 200 unless the case gives another one.
    const auto reply = [](Json body, std::optional<int> status = 200) {
        HttpReply r;
        r.data = std::move(body);
        r.statusCode = status;
        return r;
    };
    // Success with null or missing data gives an empty object, so the caller need not tell them
    // apart. Data or a body that is text turns into code -1, even where the reply itself said 0.
    // The back office's own error code, here 7, is passed on.
    const struct {
        Json body;
        int code;
        Json data;
    } reads[] = {
        {Json::parse(R"({"code": 0, "data": {"sound": "1"}})"), 0, Json::parse(R"({"sound": "1"})")},
        {Json::parse(R"({"code": 0, "data": null})"), 0, Json::object()},
        {Json::parse(R"({"code": 0})"), 0, Json::object()},
        {Json::parse(R"({"code": 0, "data": "sound=1"})"), -1, Json::object()},
        {Json("<html>gateway</html>"), -1, Json::object()},
        {Json::parse(R"({"code": 7, "message": "no such account"})"), 7, Json::object()},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.body.dump());
        const MenuSettingsViewModel::ReadReply read = MenuSettingsViewModel::parseReply(reply(r.body), true);
        EXPECT_EQ(read.code, r.code);
        EXPECT_EQ(read.data, r.data);
    }
    EXPECT_EQ(MenuSettingsViewModel::parseReply(reply(Json::parse(R"({"code": 7, "message": "no"})")), false).message,
              QStringLiteral("no"));
    // A reply with no body and a status of -10000 also ends as -1.
    EXPECT_EQ(MenuSettingsViewModel::parseReply(reply(Json(), -10000), false).code, -1);
    // With the same flag, an array body is not turned into a code but throws, so a caller has to
    // be ready for both.
    EXPECT_THROW(MenuSettingsViewModel::parseReply(reply(Json::array()), false), std::invalid_argument);
}

} // namespace
