/*
 * Checks the texts shown for account figures. One table feeds number texts through formatValue(),
 * and two further tests read class totals, margin level and leverage from an AccountInfo filled by
 * hand. These also depend on the session's decimals and the application's text direction, which
 * the fixture puts back after each test.
 */
#include "business/main/asset_account_info.h"

#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/account_info.h>

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    const char *name;
    const char *input;
    const char *expected;
};

class FormatValueTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatValueTest, MakesNumberTextsReadable)
{
    EXPECT_EQ(AssetAccountValueFormat::formatValue(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

// From 1,000,000,000,000 on, the value is divided by 1,000,000,000 and marked (B). Decimals are
// cut to two, not rounded: 1,234.567 becomes 1,234.56.
INSTANTIATE_TEST_SUITE_P(
    Asset, FormatValueTest,
    ::testing::Values(FormatCase{"shortKeptWithDecimals", "999.5", "999.5"}, FormatCase{"thousand", "1000", "1,000"},
                      FormatCase{"threeDigits", "999", "999"}, FormatCase{"negativeGrouped", "-1234.50", "-1,234.50"},
                      FormatCase{"negativeZero", "-0.00", "0.00"}, FormatCase{"infinity", "Infinity", "0"},
                      FormatCase{"decimalsUntouched", "1234567.891", "1,234,567.891"},
                      FormatCase{"justBelowTrillion", "999999999999.99", "999,999,999,999.99"},
                      FormatCase{"trillion", "1000000000000", "1,000 (B)"},
                      FormatCase{"billionsWithTwoDigits", "1234567890123", "1,234.56 (B)"},
                      FormatCase{"leadingZeroKept", "2000050000000", "2,000.05 (B)"},
                      FormatCase{"wholeBillions", "5000000000000", "5,000 (B)"},
                      FormatCase{"bigWithDecimals", "1234567890123.75", "1,234.56 (B)"},
                      FormatCase{"negativeBigHasNoDecimals", "-1234567890123", "-1,234 (B)"},
                      // Past a 64-bit integer the division stays exact.
                      FormatCase{"beyondInt64", "123456789012345678901234", "123,456,789,012,345.67 (B)"},
                      // 999.5 thousandths and more would read ".10": the billion is carried.
                      FormatCase{"roundsIntoNextBillion", "1999999999999", "2,000 (B)"}),
    [](const auto &info) { return std::string(info.param.name); });

class AccountTextsTest : public ::testing::Test
{
protected:
    // Both settings live in singletons, so a changed value would otherwise reach later tests.
    void TearDown() override
    {
        Session::instance().acctValueDecimals = 2;
        AppConfigs::instance().textDirection = DirectionMode::dLTR;
    }
};

TEST_F(AccountTextsTest, ClassTotalsUseTheAccountValueDecimals)
{
    mds::AccountInfo info;
    info.calculated.currentValueBySecType[QStringLiteral("FOR")] = 1234.5;
    // Rounded, not cut: -0.126 gives -0.13 at two decimals.
    info.calculated.currentValueBySecType[QStringLiteral("Crypto")] = -0.126;
    EXPECT_EQ(AssetAccountInfo::fxValue(info), QStringLiteral("1234.50"));
    EXPECT_EQ(AssetAccountInfo::cryptoValue(info), QStringLiteral("-0.13"));
    EXPECT_EQ(AssetAccountInfo::metalValue(info), QStringLiteral("0.00"));  // no positions of the class
    // The decimals are read at each call, so the same info gives longer texts from here on.
    Session::instance().acctValueDecimals = 5;
    EXPECT_EQ(AssetAccountInfo::stockValue(info), QStringLiteral("0.00000"));
    EXPECT_EQ(AssetAccountInfo::fxValue(info), QStringLiteral("1234.50000"));
}

TEST_F(AccountTextsTest, MarginLevelAndLeverage)
{
    mds::AccountInfo info;
    // An untouched info has no margin level to show, so only the sign remains.
    EXPECT_EQ(AssetAccountInfo::marginLevel(info), QStringLiteral("%"));
    EXPECT_EQ(AssetAccountInfo::leverageRatio(info), QStringLiteral("0:1"));

    // The margin level is a ratio: 12.3456 times 100 gives 1,234.56%. Leverage drops its fraction,
    // so 100.9 reads 100:1 and not 101:1.
    info.calculated.marginLevel = 12.3456;
    info.calculated.leverage = 100.9;
    EXPECT_EQ(AssetAccountInfo::marginLevel(info), QStringLiteral("1,234.56%"));
    EXPECT_EQ(AssetAccountInfo::leverageRatio(info), QStringLiteral("100:1"));

    // Right-to-left text puts the sign in front of the number.
    AppConfigs::instance().textDirection = DirectionMode::dRTL;
    info.calculated.marginLevel = 1.5;
    EXPECT_EQ(AssetAccountInfo::marginLevel(info), QStringLiteral("%150.00"));
}

} // namespace
