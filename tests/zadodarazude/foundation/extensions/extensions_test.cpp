/*
 * Checks small text, font and colour helpers by feeding them literal values and comparing the
 * results. Most tests are pure calls, while two work on a live QLineEdit to see the text and the
 * caret together. The last test goes through process-wide singletons for region, language and
 * message tables, so it has to set them up before translating and put them back afterwards.
 */
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "foundation/extensions/color_utils.h"
#include "foundation/extensions/format_utils.h"
#include "foundation/extensions/string_fit_region.h"
#include "foundation/extensions/text_style_extension.h"
#include "foundation/extensions/value_extend.h"
#include "foundation/languages/message_tables.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

TEST(FormatUtilsTest, AllowFiltersDropEverythingElse)
{
    struct Case {
        QRegularExpression pattern;
        const char *typed;
        const char *kept;
    };
    // Characters outside the pattern are removed one by one and the rest close up: "12a.5" under
    // number() loses both "a" and "." and gives "125". In the host case only "?" goes, so "x?y"
    // becomes "xy".
    const Case cases[] = {
        {FormatUtils::number(), "12a.5", "125"},
        {FormatUtils::numberAndDots(), "12a.5", "12.5"},
        {FormatUtils::username(), "John_Doe-1.x @!", "John_Doe-1.x"},
        {FormatUtils::host(), "https://a.b:443/x?y", "https://a.b:443/xy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatUtils::allowOnly(QLatin1String(c.typed), c.pattern), QLatin1String(c.kept));
    // a character outside ASCII is never a digit here
    EXPECT_EQ(FormatUtils::allowOnly(QString::fromUtf8("1\xD9\xA3" "2"), FormatUtils::number()), "12");
}

TEST(FormatUtilsTest, LineEditDropsDisallowedTypingAndPasting)
{
    QLineEdit edit;
    // The edit is the validator's parent and deletes it along with itself.
    edit.setValidator(new AllowFilterValidator(FormatUtils::numberAndDots(), &edit));
    for (const QChar typed : QStringLiteral("12a.5"))  // one key at a time
        edit.insert(QString(typed));
    EXPECT_EQ(edit.text(), "12.5");
    // Position 2 lies between "12" and ".5". Of the pasted "x9y" only "9" survives, so the text
    // becomes "129.5" and the caret moves by one, to 3, not by the three characters pasted.
    edit.setCursorPosition(2);
    edit.insert("x9y");
    EXPECT_EQ(edit.text(), "129.5");
    EXPECT_EQ(edit.cursorPosition(), 3);
}

TEST(StringFitRegionTest, TaiwanVariantOnlyUnderHongKongChineseWithTwRegion)
{
    // The suffix needs both conditions at once: region "tw" and language "zh_HK". The next two
    // lines each break one of them and get the plain key back.
    EXPECT_EQ(StringFitRegion::byRegion("request_failed", "tw", "zh_HK"), "request_failed_tw");
    EXPECT_EQ(StringFitRegion::byRegion("request_failed", "hk", "zh_HK"), "request_failed");
    EXPECT_EQ(StringFitRegion::byRegion("request_failed", "tw", "zh_CN"), "request_failed");
    EXPECT_TRUE(StringFitRegion::isRegionTw("tw", "zh_HK"));
    EXPECT_FALSE(StringFitRegion::isRegionTw("na", "zh_HK"));
    EXPECT_EQ(StringFitRegion::toTwRegion("k"), "k_tw");
}

TEST(TextStyleExtensionTest, OnlyTheFamilyChanges)
{
    QFont base;
    // Size and italic are set to values other than the defaults, so a helper that built a new font
    // instead of copying the base would be noticed.
    base.setPixelSize(17);
    base.setItalic(true);
    const QFont bold = TextStyleExtension::robotoBold(base);
    EXPECT_EQ(bold.families(), QStringList{"Roboto_Bold"});
    EXPECT_EQ(bold.pixelSize(), 17);
    EXPECT_TRUE(bold.italic());
    EXPECT_EQ(TextStyleExtension::interMedium(base).families(), QStringList{"Inter_Medium"});
    EXPECT_EQ(TextStyleExtensionOption::trebuchetMSBold(base)->families(),
              QStringList{"Trebuchet_MS_Bold"});
    // An absent style stays absent; no font is made up for it.
    EXPECT_EQ(TextStyleExtensionOption::robotoMedium(std::nullopt), std::nullopt);
}

TEST(ValueExtendTest, CaretAfterTheWholeValue)
{
    QLineEdit edit("old text");
    // Starts with a selection so that the last check proves it is gone after the value is
    // replaced.
    edit.selectAll();
    const QString value = QString::fromUtf8("a\xF0\x9F\x98\x80");  // a surrogate pair: 3 units
    ValueExtend::customValue(edit, value);
    EXPECT_EQ(edit.text(), value);
    EXPECT_EQ(edit.cursorPosition(), 3);
    EXPECT_FALSE(edit.hasSelectedText());
}

TEST(ColorUtilsTest, InvertsChannelsKeepsAlpha)
{
    // Each colour channel becomes 255 minus itself, for example 10, 20, 30 to 245, 235, 225, while
    // alpha 40 stays 40.
    EXPECT_EQ(ColorUtils::getColorInverse(QColor(255, 255, 255)), QColor(0, 0, 0));
    EXPECT_EQ(ColorUtils::getColorInverse(QColor(255, 0, 0, 0x80)), QColor(0, 255, 255, 0x80));
    EXPECT_EQ(ColorUtils::getColorInverse(QColor(10, 20, 30, 40)), QColor(245, 235, 225, 40));
}

} // namespace

TEST(StringFitRegionTest, TranslatesTheRegionalKeyForTheEditionAndLanguage)
{
    MessageTables::instance().reset();
    // Only en_US gets texts although the cases run under zh_HK and zh_CN, so the expected strings
    // also depend on the lookup reaching this table from those languages.
    MessageTables::instance().add(QStringLiteral("en_US"), {{"request_failed", "Failed"}, {"request_failed_tw", "Failed (TW)"}});
    // Region and language outlive the test, so the values found here are kept and written back at
    // the end. The checks in between are EXPECTs, which let the run go on to that point after a
    // failure.
    const ClientRegion region = AppConfigs::instance().clientRegion;
    const MultiLanguage language = LocalSettings::instance().languageUsed();
    struct Case {
        ClientRegion region;
        MultiLanguage::Value language;
        const char *text;
    };
    const Case cases[] = {{ClientRegion::tw, MultiLanguage::zhHK, "Failed (TW)"},
                          {ClientRegion::hk, MultiLanguage::zhHK, "Failed"},
                          {ClientRegion::tw, MultiLanguage::zhCN, "Failed"}};
    for (const Case &c : cases) {
        AppConfigs::instance().clientRegion = c.region;
        LocalSettings::instance().setLanguageUsed(MultiLanguage(c.language));
        EXPECT_EQ(StringFitRegion::trRegion("request_failed"), c.text);
    }
    AppConfigs::instance().clientRegion = region;
    LocalSettings::instance().setLanguageUsed(language);
    MessageTables::instance().reset();
}
