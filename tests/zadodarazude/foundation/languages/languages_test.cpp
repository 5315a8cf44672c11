/*
 * Tests the choice of a language, the loading of its message table from a JSON file, the fallback
 * to English and the building of input hints. A test either reads the shipped files or calls
 * useAssets() to put its own in a temporary folder, then selects a language with switchTo() and
 * checks the translated texts. Tables, settings and text direction are process-wide, so the
 * fixture clears the tables around each test and selects language 0 again at the end.
 */
#include <foundation/utils/app_assets.h>
#include <state/app_configs.h>
#include <state/local_settings.h>
#include <foundation/languages/language_utils.h>
#include <foundation/languages/message_tables.h>
#include <foundation/languages/messages_controller.h>
#include <foundation/languages/multi_language.h>

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LanguagesTest : public ::testing::Test
{
protected:
    // Tables loaded by an earlier test would hide the files that this one supplies.
    void SetUp() override { MessageTables::instance().reset(); }
    void TearDown() override
    {
        // The override is lifted before the switch, so that language 0 is not looked up in the
        // test's own folder. The reset comes last because the switch may itself load tables.
        AppAssets::setOverrideRoot({});
        switchTo(0);
        MessageTables::instance().reset();
    }

    // A private asset folder holding only the given language files (code, contents).
    void useAssets(const QList<QPair<QString, QByteArray>> &files)
    {
        // The path below the override root has to be assets/languages/<code>.json, as that is
        // where the loader looks. A language left out of the list has no file at all, which a test
        // can use as a case of its own.
        const QString folder = _dir.filePath("assets/languages");
        QDir().mkpath(folder);
        for (const auto &[code, contents] : files) {
            QFile file(QDir(folder).filePath(code + ".json"));
            // A fatal assertion leaves only this helper, not the test that called it. The override
            // is then never set, and the test goes on without its own files.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        AppAssets::setOverrideRoot(_dir.path());
    }

    // Changing the language is a coroutine. Waiting for it here lets a test check texts and
    // directions on the next line.
    static void switchTo(int index) { QCoro::waitFor(MessagesController().changeLanguageToUse(index)); }

    // One folder per test, deleted with the fixture and therefore only after TearDown has stopped
    // using it.
    QTemporaryDir _dir;
};

// The English table for tests that bring their own files. "input_enter_hint" and "enter" hold
// different words, "Enter" and "Type", so that a result shows which key was used. "only_english"
// is a key that the other files leave out.
const QByteArray kEnglish = R"({"input_enter_hint":"Enter","input_select_hint":"Select {label} here","symbol":"Symbol",
    "enter":"Type","input_enter_tip":"Please enter your","input_tip":"Please enter","punctuation_mark_period":".",
    "price":"Price","only_english":"English only"})";

} // namespace

TEST_F(LanguagesTest, LanguageTableAndLookups)
{
    EXPECT_EQ(MultiLanguage::values().size(), 14u);
    // The code must match in case too: "ZH_hk" is treated like the unknown "xx_XX" and gives
    // English.
    EXPECT_EQ(MultiLanguage::fromShortName("zh_HK"), MultiLanguage::zhHK);
    EXPECT_EQ(MultiLanguage::fromShortName("ZH_hk"), MultiLanguage::enUS);
    EXPECT_EQ(MultiLanguage::fromShortName("xx_XX"), MultiLanguage::enUS);
    EXPECT_EQ(MultiLanguage::formLocale("th", "TH"), MultiLanguage::thTH);
    // With 14 languages the valid indexes run from 0 to 13, so 14 is the first one past the end.
    // It and -1 give English instead of failing.
    EXPECT_EQ(LanguageUtils::languageOfIndex(3), "ar_AE");
    EXPECT_EQ(LanguageUtils::languageOfIndex(14), "en_US");
    EXPECT_EQ(LanguageUtils::languageOfIndex(-1), "en_US");
    EXPECT_EQ(LanguageUtils::getChooseLanguageList().size(), 14);
    EXPECT_EQ(MultiLanguage::supportedLocales().at(12), QLocale("es_ES"));
    // A placeholder brought in by a value is filled as well: "{a}-{b}-{a}" becomes "{b}-{b}-{b}"
    // once a is replaced, and then "2-2-2".
    EXPECT_EQ(LanguageUtils::formatString("{a}-{b}-{a}", {{"a", "{b}"}, {"b", "2"}}), "2-2-2");
}

TEST_F(LanguagesTest, ShippedFilesLoadAndEnglishHoldsEveryKey)
{
    const MessageTable english = MultiLanguage(MultiLanguage::enUS).loadLocalization();
    ASSERT_FALSE(english.isEmpty());
    for (const MultiLanguage language : MultiLanguage::values()) {
        SCOPED_TRACE(language.code().toStdString());
        const MessageTable table = QCoro::waitFor(language.message());
        EXPECT_FALSE(table.isEmpty());
        EXPECT_TRUE(MessageTables::instance().holds(language.code()));
        // A key that exists only in another language would have no English text to fall back on.
        // This test checks that one direction only; the next one compares the key sets both ways.
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            EXPECT_TRUE(english.contains(it.key())) << it.key().toStdString();
    }
}

TEST_F(LanguagesTest, EveryShippedFileHoldsTheSameKeysTranslated)
{
    const MessageTable english = MultiLanguage(MultiLanguage::enUS).loadLocalization();
    // Keys the code looks up that no screen test reaches.
    for (const char *key : {"incorrect_input", "no_data", "order_entry_toast_tips", "user_disabled_trading",
                            "user_exceeding_permission_level", "certificate_expired_tips", "certificate_invalid_tips",
                            "certificate_missing_tips", "certificate_signature_verify_failed", "symbol_group_favorites",
                            "sign_into_wl", "bo_api_error_other", "windows_update_available"})
        EXPECT_TRUE(english.contains(QString::fromLatin1(key))) << key;
    // Texts that may read the same as in English: names, addresses, marks and a few short words.
    // Loanwords that Italian and Indonesian spell as English does ("server", "password").
    const QSet<QString> mayMatchEnglish = {"wl_company_name", "wl_site", "punctuation_mark_period", "ok", "no",
                                           "sign_up_account_demo", "sign_host_str", "sign_password_title",
                                           "trading_h",  // "H:" reads as Hoch and Haut too
                                           // City names most Latin-script languages write as English
                                           // does, and "Skin", taken over by German and Italian.
                                           "city_sydney", "city_tokyo", "city_hong_kong", "city_san_francisco",
                                           "city_new_york", "city_london", "settings_skin",
                                           // Book table titles: trading terms written as in English
                                           // ("Ticket", "Swap", "S/L / T/P") and French and German
                                           // words spelt the same ("Type", "Date", "Position", "Status").
                                           "ticket", "sl_tp", "swap", "type", "date", "commission",
                                           "commission_tw", "open_position", "lots_table", "action",
                                           "document_upload_history_status",
                                           // Order types the trading languages take over as they are.
                                           "limit_lower", "stop_lower", "behavior_type_limit", "behavior_type_stop",
                                           // "Symbol", as German writes it.
                                           "order_history_symbol_title",
                                           // The plurals French, Spanish and Portuguese spell as
                                           // English does.
                                           "tickets", "positions"};
    // Matches the two placeholder forms, %s and a name of lower-case letters and underscores in
    // braces.
    static const QRegularExpression placeholder(QStringLiteral("%s|\\{[a-z_]+\\}"));
    // Returns the placeholders of a text in sorted order, because a translation may need them in
    // another order than English. Repeats are kept, so "{a} %s {a}" gives %s, {a}, {a}, and a
    // translation that drops one {a} is noticed.
    auto placeholders = [](const QString &text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        found.sort();
        return found;
    };
    // Both key lists are sorted before the comparison, so that only a key too few or too many
    // makes them differ, not the order in which the table returns them.
    QStringList englishKeys = english.keys();
    englishKeys.sort();
    for (const MultiLanguage language : MultiLanguage::values()) {
        SCOPED_TRACE(language.code().toStdString());
        const MessageTable table = language.loadLocalization();
        QStringList keys = table.keys();
        keys.sort();
        EXPECT_EQ(keys, englishKeys);
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (it.key() != QLatin1String("punctuation_mark_period"))  // Thai ends a sentence with none
                EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();
            EXPECT_EQ(placeholders(it.value()), placeholders(english.value(it.key()))) << it.key().toStdString();
            // English is skipped because each of its texts equals itself. An exemption in the set
            // holds for all the other languages at once, so adding a key there also hides a
            // forgotten translation of it.
            if (language != MultiLanguage::enUS && !mayMatchEnglish.contains(it.key()))
                EXPECT_NE(it.value(), english.value(it.key())) << "an English copy: " << it.key().toStdString();
        }
    }
}

TEST_F(LanguagesTest, BrokenFilesLeaveTheLanguageWithoutATableAndKeysFallBack)
{
    // Each unusable file fails in its own way: French is cut off before the closing brace, German
    // is a list, Italian has a number as a text and Spanish is a bare null. Korean, tested below,
    // has no file. Japanese is valid but holds a single key.
    useAssets({{"en_US", kEnglish},
               {"fr_FR", "{\"price\": \"Prix\""},
               {"de_DE", "[\"Preis\"]"},
               {"it_IT", "{\"price\": 5}"},
               {"es_ES", "null"},
               {"ja_JP", R"({"price":"価格"})"}});
    // An unusable file gives an empty table that is not stored either, so holds() separates a
    // language that failed from one that was loaded.
    for (const auto value : {MultiLanguage::frFR, MultiLanguage::deDE, MultiLanguage::itIT, MultiLanguage::esES,
                             MultiLanguage::koKR}) {
        const MultiLanguage language(value);
        SCOPED_TRACE(language.code().toStdString());
        EXPECT_TRUE(QCoro::waitFor(language.message()).isEmpty());
        EXPECT_FALSE(MessageTables::instance().holds(language.code()));
    }

    switchTo(MultiLanguage::frFR);
    EXPECT_EQ(translate("price"), "Price") << "a language without a table shows the English text";
    switchTo(MultiLanguage::jaJP);
    // The lookup has three steps: the language's own table, then the English one, then the key
    // itself. Japanese supplies "price", English supplies "only_english", and "no_such_key" comes
    // back as it is.
    EXPECT_EQ(translate("price"), QString::fromUtf8("価格"));
    EXPECT_EQ(translate("only_english"), "English only");
    EXPECT_EQ(translate("no_such_key"), "no_such_key");
}

TEST_F(LanguagesTest, HintsFollowTheLanguagesCaseAndSpacing)
{
    useAssets({{"en_US", kEnglish},
               {"ja_JP", R"({"input_enter_hint":"入力","symbol":"銘柄"})"},
               {"fr_FR", R"({"input_enter_hint":"Saisir","symbol":"Symbole"})"},
               {"es_ES", R"({"input_enter_hint":"Introduzca","symbol":"Símbolo","price":"Precio"})"}});
    struct Case {
        MultiLanguage::Value language;
        const char *hint;
    };
    // A hint is the "input_enter_hint" text followed by the label. Japanese joins the two without
    // a space, French keeps the label's capital, and Spanish and English put the label in lower
    // case, so "Símbolo" becomes "símbolo".
    const Case cases[] = {
        {MultiLanguage::jaJP, "入力銘柄"},
        {MultiLanguage::frFR, "Saisir Symbole"},
        {MultiLanguage::esES, "Introduzca símbolo"},
        {MultiLanguage::enUS, "Enter symbol"},
    };
    for (const Case &c : cases) {
        switchTo(c.language);
        SCOPED_TRACE(c.hint);
        EXPECT_EQ(InputTipUtils::hintText("symbol"), QString::fromUtf8(c.hint));
    }
    // English is still selected from the last row of the loop, and the checks down to the next
    // switch depend on that. Here the lower-cased label replaces {label} inside the sentence
    // instead of being added at its end.
    EXPECT_EQ(InputTipUtils::selectHintText("price"), "Select price here");
    // Without an argument the label is that of "symbol", and the verb comes from "enter", hence
    // "Type" and not "Enter".
    EXPECT_EQ(InputTipUtils::enterHintText(), "Type symbol");
    // By default the sentence starts with "input_enter_tip"; passing false takes "input_tip",
    // which has no "your". The full stop is a text of its own, taken from
    // "punctuation_mark_period".
    EXPECT_EQ(InputTipUtils::errorTipText("price"), "Please enter your price.");
    EXPECT_EQ(InputTipUtils::errorTipText("price", false), "Please enter price.");
    EXPECT_EQ(LanguageUtils::upperEngLan("price"), "PRICE");
    switchTo(MultiLanguage::jaJP);
    EXPECT_FALSE(LanguageUtils::usesWordSpacing());
    // The Japanese file has no "price", so the English text is shown, yet it is not upper-cased:
    // the selected language decides, not the language the text came from.
    EXPECT_EQ(LanguageUtils::upperEngLan("price"), "Price");
}

TEST_F(LanguagesTest, ArabicSwitchesTheDirectionAndTheWindowTitleFollowsTheLocale)
{
    int localeChanges = 0;
    // Starts at a value that neither direction uses, so a signal that never arrives cannot pass
    // for a correct one.
    DirectionMode directionAtLocaleChange = DirectionMode::na;
    // Declared after the variables that the lambda captures, so it is destroyed before them and
    // ends the connection. Otherwise the language switch in TearDown would write to variables that
    // no longer exist.
    QObject context;
    // The direction is recorded inside the signal to prove the order: a listener that lays out its
    // window on localeChanged must already find the new direction.
    QObject::connect(&MessageTables::instance(), &MessageTables::localeChanged, &context, [&] {
        ++localeChanges;
        directionAtLocaleChange = AppConfigs::instance().textDirection;
    });

    switchTo(MultiLanguage::arAE);
    EXPECT_EQ(LocalSettings::instance().languageUsed(), MultiLanguage::arAE);
    EXPECT_EQ(LanguageUtils::indexOfSelectLanguage(), 3);
    EXPECT_EQ(directionAtLocaleChange, DirectionMode::dRTL);
    EXPECT_EQ(MultiLanguage::textDirection(), Qt::RightToLeft);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(MessageTables::instance().locale(), "ar_AE");

    switchTo(MultiLanguage::enUS);
    EXPECT_EQ(AppConfigs::instance().textDirection, DirectionMode::dLTR);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    // Two switches give two signals, so a change of language is announced once.
    EXPECT_EQ(localeChanges, 2);
}

TEST_F(LanguagesTest, UnsupportedPairsBecomeTheEditionsLanguage)
{
    using List = std::optional<QStringList>;
    // A supported pair is returned unchanged, including elements after the first two, such as the
    // "x" in the next check.
    EXPECT_EQ(LanguageUtils::convert2LocallySupported(List({"en", "GB"})), (QStringList{"en", "GB"}));
    EXPECT_EQ(LanguageUtils::convert2LocallySupported(List({"fr", "FR", "x"})), (QStringList{"fr", "FR", "x"}));
    // The expected fallback is read from the configuration, so the test holds whatever language
    // the edition is set to. An unknown pair, a list too short to hold a pair and no list at all
    // lead to it.
    const QStringList edition = AppConfigs::instance().whiteLabelConfigs.getLanguage().second;
    EXPECT_EQ(LanguageUtils::convert2LocallySupported(List({"xx", "YY"})), edition);
    EXPECT_EQ(LanguageUtils::convert2LocallySupported(List(QStringList{"fr"})), edition);
    EXPECT_EQ(LanguageUtils::convert2LocallySupported(std::nullopt), edition);
}
