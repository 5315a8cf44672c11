/*
 * Pins the text helpers: number formatting with grouping and decimals, conversion of JSON values
 * to text, and tests on strings, passwords and addresses, plus the measuring of wrapped text. The
 * number formatters look alike but differ in how they treat zero, trailing zeros, very small
 * values and a missing decimal count, and the tables set out those differences. Each test calls
 * static functions with its own inputs, so none depends on another having run.
 */
#include "foundation/utils/string_utils.h"

#include <QFont>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <optional>

namespace {

// An exact zero ignores decimals and takes zeroDecimal instead, so 0 with 5 and 2 gives "0.00". A
// value that only rounds to zero keeps decimals, so 0.000000001 gives "0.00000"; it also loses its
// minus, as -0.001 shows. Without decimals six places are written.
TEST(StringUtilsTest, DecimalPriceTexts)
{
    struct Case {
        double value;
        std::optional<int> decimals;
        bool thousands;
        int zeroDecimal;
        const char *text;
    };
    const Case cases[] = {
        {1234.5678, 2, true, 2, "1,234.57"},
        {1234.5678, 2, false, 2, "1234.57"},
        {-1234.5, 2, true, 2, "-1,234.50"},
        {999.99, 2, true, 2, "999.99"},
        {999.999, 2, true, 2, "1,000.00"},   // rounds to 1000: grouped
        {0, 5, true, 2, "0.00"},
        {0, 5, true, 4, "0.0000"},
        {-0.0, 5, true, 0, "0"},
        {-0.001, 2, true, 2, "0.00"},
        {0.000000001, 5, true, 2, "0.00000"},
        {1234.6, 0, true, 2, "1,235"},
        {-1234567.6, 0, true, 2, "-1,234,568"},
        {1.5, std::nullopt, true, 2, "1.500000"},
        {1234567.125, std::nullopt, true, 2, "1,234,567.125000"},
        {999.996, std::nullopt, true, 2, "999.996000"},  // grouping test says 1000.00
        {0.125, 2, true, 2, "0.13"},
        {1.005, 2, true, 2, "1.00"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StringUtils::getDecimalPrice(c.value, c.decimals, c.thousands, c.zeroDecimal),
                  QLatin1String(c.text))
            << c.value;
    }
}

// Trailing zeros go, and so does the point when nothing follows it: 5.999 rounds to 6.00 and shows
// as "6". A value too small for the given decimals is not shown as zero but with its own digits,
// so 0.0001 stays "0.0001" with decimals 2.
TEST(StringUtilsTest, DecimalPriceWithoutZeroNum)
{
    struct Case {
        int decimals;
        double value;
        bool thousands;
        const char *text;
    };
    const Case cases[] = {
        {2, 1234.5, true, "1,234.5"},   {2, 1234.0, true, "1,234"},
        {2, 0.0001, true, "0.0001"},    {2, 5.1, false, "5.1"},
        {2, 0, true, "0"},              {2, -1234.567, true, "-1,234.57"},
        {4, 1.5e-7, true, "0.00000015"}, {2, 5.999, false, "6"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(StringUtils::getDecimalPriceWithoutZeroNum(c.decimals, c.value, c.thousands),
                  QLatin1String(c.text))
            << c.value;
    }
}

TEST(StringUtilsTest, ThousandthStyle)
{
    EXPECT_EQ(StringUtils::getThousandthStyle(qint64(1234567)), "1,234,567");
    EXPECT_EQ(StringUtils::getThousandthStyle(-999), "-999");
    EXPECT_EQ(StringUtils::getThousandthStyle(10.0), "10");
    EXPECT_EQ(StringUtils::getThousandthStyle(0.05), "0.05");
    EXPECT_EQ(StringUtils::getThousandthStyle(1234.0), "1,234");
    EXPECT_EQ(StringUtils::getThousandthStyle(1234.5), "1,234.5");
    EXPECT_EQ(StringUtils::getThousandthStyle(999.0), "999");
    // The default keeps the exponent of very small values; passing false writes them out in plain
    // decimals. Whole doubles lose their ".0" either way.
    EXPECT_EQ(StringUtils::getThousandthStyle(1.5e-7), "1.5e-7");
    EXPECT_EQ(StringUtils::getThousandthStyle(1.5e-7, false), "0.00000015");
    EXPECT_EQ(StringUtils::getThousandthStyle(-1234567.25, false), "-1,234,567.25");
    EXPECT_EQ(StringUtils::getThousandthStyle(1234.0, false), "1,234");
}

TEST(StringUtilsTest, DepositWithdrawAmounts)
{
    struct Case {
        std::optional<int> decimals;
        double value;
        const char *text;
    };
    const Case cases[] = {
        {std::nullopt, 1234.5, "1,234.50"},     {std::nullopt, 0.123456789, "0.123457"},
        {std::nullopt, 5, "5.00"},              {std::nullopt, -0.0000001, "0.00"},
        {2, 1234.567, "1,234.57"},              {std::nullopt, -1234567.1234, "-1,234,567.1234"},
        {std::nullopt, 0.1, "0.10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringUtils::getDepositWithdrawAmountPrice(c.decimals, c.value),
                  QLatin1String(c.text))
            << c.value;
}

TEST(StringUtilsTest, SmallFormatters)
{
    EXPECT_EQ(StringUtils::formatWithCommas("-1234567"), "-1,234,567");
    EXPECT_EQ(StringUtils::formatWithCommas("123"), "123");
    EXPECT_EQ(StringUtils::formatWithCommas(""), "");
    // The minus is not counted as a digit, otherwise this would become "-,123".
    EXPECT_EQ(StringUtils::formatWithCommas("-123"), "-123");
    EXPECT_EQ(StringUtils::formatZeroes(0), "0.");
    EXPECT_EQ(StringUtils::formatZeroes(3), "0.000");
    // The count follows the shortest text, where 5.0 keeps one decimal. 1.5e-7 counts as
    // 0.00000015, which has 8, and 1e21 has no decimals at all.
    EXPECT_EQ(StringUtils::calculateDecimalPlaces(5.0), 1);
    EXPECT_EQ(StringUtils::calculateDecimalPlaces(1.25), 2);
    EXPECT_EQ(StringUtils::calculateDecimalPlaces(0.001), 3);
    EXPECT_EQ(StringUtils::calculateDecimalPlaces(1.5e-7), 8);
    EXPECT_EQ(StringUtils::calculateDecimalPlaces(1e21), 0);
}

// The formatter always writes the stated number of decimals and rounds ties away from zero.
// Rounding comes before grouping, so 999.5 without decimals becomes 1000 and gains a comma.
TEST(StringUtilsTest, CreateFormatterGroupsWithExactDecimals)
{
    EXPECT_EQ(StringUtils::createFormatter(0).pattern(), "#,##0");
    EXPECT_EQ(StringUtils::createFormatter(3).pattern(), "#,##0.000");
    const DecimalFormatter two = StringUtils::createFormatter(2);
    EXPECT_EQ(two.format(1234567.891), "1,234,567.89");
    EXPECT_EQ(two.format(0.125), "0.13");
    EXPECT_EQ(two.format(-0.125), "-0.13");
    EXPECT_EQ(two.format(5), "5.00");
    EXPECT_EQ(StringUtils::createFormatter(0).format(999.5), "1,000");
}

TEST(StringUtilsTest, ParseToString)
{
    // A whole double is written without a fraction, so it gives the same text as the integer 5
    // would.
    EXPECT_EQ(StringUtils::parseToString(Json(5.0)), "5");
    EXPECT_EQ(StringUtils::parseToString(Json(5.25)), "5.25");
    EXPECT_EQ(StringUtils::parseToString(Json(42)), "42");
    EXPECT_EQ(StringUtils::parseToString(Json(" x ")), "x");
    // Text is trimmed first, so a string of blanks has nothing left and counts as no value.
    EXPECT_EQ(StringUtils::parseToString(Json("   ")), std::nullopt);
    EXPECT_EQ(StringUtils::parseToString(Json(true)), std::nullopt);
    EXPECT_EQ(StringUtils::parseToString(Json()), std::nullopt);
}

TEST(StringUtilsTest, TextTests)
{
    EXPECT_TRUE(StringUtils::isEmptyOrNull(QString()));
    EXPECT_TRUE(StringUtils::isEmptyOrNull(""));
    EXPECT_TRUE(StringUtils::isEmptyOrNull("null"));
    // Only the lower-case word counts as null.
    EXPECT_FALSE(StringUtils::isEmptyOrNull("Null"));

    EXPECT_TRUE(StringUtils::isFirstCharEnglish("_abc"));
    EXPECT_TRUE(StringUtils::isFirstCharEnglish("Zed"));
    EXPECT_FALSE(StringUtils::isFirstCharEnglish("1abc"));
    EXPECT_FALSE(StringUtils::isFirstCharEnglish(QString::fromUtf8("\xC3\xA9t\xC3\xA9")));
    EXPECT_FALSE(StringUtils::isFirstCharEnglish(""));

    EXPECT_TRUE(StringUtils::isOnlyChineseAndSpaces(""));
    EXPECT_TRUE(StringUtils::isOnlyChineseAndSpaces(QString::fromUtf8("\xE4\xB8\xAD \xE6\x96\x87/")));
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_FALSE(StringUtils::isOnlyChineseAndSpaces(QString::fromUtf8("\xE4\xB8\xAD" "a")));
    // The two tests differ on empty text: the Chinese one accepts it, the English one does not.
    // Both let a slash pass.
    EXPECT_FALSE(StringUtils::isOnlyEnglishAndSpaces(""));
    EXPECT_TRUE(StringUtils::isOnlyEnglishAndSpaces("John Smith/Jr"));
    EXPECT_FALSE(StringUtils::isOnlyEnglishAndSpaces("John2"));
    // Ideographic (U+3000) and no-break (U+00A0) spaces are white space too.
    EXPECT_TRUE(StringUtils::isOnlyChineseAndSpaces(QString::fromUtf8("\xE4\xB8\xAD\xE3\x80\x80\xE6\x96\x87\xC2\xA0")));
    EXPECT_TRUE(StringUtils::isOnlyEnglishAndSpaces(QString::fromUtf8("John\xC2\xA0Smith\xE3\x80\x80Jr")));
    EXPECT_EQ(StringUtils::parseToString(Json(std::string("\xE3\x80\x80 5 \xC2\xA0"))), QStringLiteral("5"));
    EXPECT_EQ(StringUtils::parseToString(Json(std::string("\xE3\x80\x80\xC2\xA0"))), std::nullopt);

    EXPECT_EQ(StringUtils::firstLetterCapitalize("a"), "A");
    EXPECT_EQ(StringUtils::firstLetterCapitalize("hello wORLD"), "Hello wORLD");
    EXPECT_EQ(StringUtils::firstLetterCapitalize(""), "");

    EXPECT_EQ(StringUtils::generateMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(StringUtils::generateMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// A valid password has at least eight characters and three of the four kinds: lower case, upper
// case, digit and special. "!!abcdefgh1" has eleven characters but fails, because its leading
// specials are not counted and only lower case and digit remain.
TEST(StringUtilsTest, PasswordRule)
{
    struct Case {
        const char *password;
        bool valid;
    };
    const Case cases[] = {
        {"abcd1234", false},   // two kinds
        {"abcD1234", true},    // lower, upper, digit
        {"abcdEFGH", false},   // two kinds
        {"abcdefg1!", true},   // lower, digit, special
        {"ABCDEFG1#", true},   // upper, digit, special
        {"abcdEFG~", true},    // lower, upper, special
        {"!!abcdefgh1", false},  // specials before the first word character do not count
        {"aB1!xyz", false},    // seven characters
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringUtils::isValidPwd(QLatin1String(c.password)), c.valid) << c.password;
    EXPECT_FALSE(StringUtils::isValidPwd(QString()));
}

// The port must be written out and must differ from the default of the scheme, so 443 fails for
// https and 80 for http, yet 80 passes for https. The host must be a name, so IPv4 and IPv6
// addresses fail, and a text without a scheme fails too.
TEST(StringUtilsTest, DomainWithExplicitPort)
{
    struct Case {
        const char *url;
        bool expected;
    };
    const Case cases[] = {
        {"https://trade.example.com:8443/path", true},
        {"http://trade.example.com:8080", true},
        {"https://192.168.1.10:8443", false},
        {"https://[::1]:8443", false},
        {"https://trade.example.com", false},
        {"https://trade.example.com:443", false},
        {"http://trade.example.com:80/x", false},
        {"https://trade.example.com:80", true},
        {"trade.example.com:8443", false},
        {"not a url at all", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StringUtils::isDomainWithExplicitPortPath(QLatin1String(c.url)), c.expected)
            << c.url;
}

TEST(StringUtilsTest, TextSizeWrapsAndCapsLines)
{
    QFont font;
    font.setPixelSize(14);
    EXPECT_EQ(StringUtils::getSizeWithTextStyle(font, ""), QSizeF(0, 0));
    const QSizeF one = StringUtils::getSizeWithTextStyle(font, "word");
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(one.height(), 0);
    const QString many = QString("word ").repeated(200);
    // One and a half word widths hold one word but not two, which forces a line break after each
    // word.
    const QSizeF wrapped = StringUtils::getSizeWithTextStyle(font, many, one.width() * 1.5);
    EXPECT_LE(wrapped.width(), one.width() * 1.5);
    // 200 words at one per line would need 200 lines; at most 29 are laid out
    EXPECT_NEAR(wrapped.height(), 29 * one.height(), one.height());
}

} // namespace
