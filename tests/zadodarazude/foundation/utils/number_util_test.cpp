/*
 * Pins how doubles are turned into text, rounded, compared and read from JSON values. Text and
 * rounding work on the stored binary value, so some results differ from what the decimal literal
 * suggests. Rounding also cuts small values to zero, and comparison allows a small tolerance. The
 * JSON readers answer a value of the wrong kind with an empty optional.
 */
#include "foundation/utils/number_text.h"
#include "foundation/utils/number_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

struct FixedCase {
    double x;
    int n;
    const char *text;
};

TEST(NumberTextTest, FixedTextRoundsTheExactBinaryValueWithTiesAwayFromZero)
{
    const FixedCase cases[] = {
        {1.005, 2, "1.00"},     // binary value below 1.005
        {0.125, 2, "0.13"},     // exact tie, away from zero (to_chars alone gives 0.12)
        {-0.125, 2, "-0.13"},
        {2.5, 0, "3"},
        {0.5, 0, "1"},
        {-2.5, 0, "-3"},
        {9.995, 2, "9.99"},
        {99.5, 0, "100"},       // carry grows the integer part
        {-9.5, 0, "-10"},
        {0.375, 2, "0.38"},
        {1234.5678, 2, "1234.57"},
        {-0.0, 2, "0.00"},      // -0 unsigned
        {-0.001, 2, "-0.00"},   // a negative value that rounds to zero keeps its sign
        {1.5, 6, "1.500000"},
        {1e21, 2, "1e+21"},
        {123.456, 0, "123"},
        {0.1, 20, "0.10000000000000000555"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberText::toFixed(c.x, c.n), c.text) << c.x << " n=" << c.n;
    EXPECT_EQ(NumberText::toFixed(std::nan(""), 2), "NaN");
}

// Both texts carry just the digits needed to read the same double back, so 0.1 + 0.2 shows its
// final 4 in both. They differ in form: shortest keeps ".0" on whole numbers and writes 1.5e-7
// with an exponent, while exactDecimal does neither.
TEST(NumberTextTest, ShortestAndExactDecimalTexts)
{
    struct Case {
        double x;
        const char *shortest;
        const char *exact;
    };
    const Case cases[] = {
        {5.0, "5.0", "5"},
        {1234.0, "1234.0", "1234"},
        {1234.5, "1234.5", "1234.5"},
        {1.5e-7, "1.5e-7", "0.00000015"},
        {1e21, "1e+21", "1000000000000000000000"},
        {1.25e22, "1.25e+22", "12500000000000000000000"},
        {0.000001, "0.000001", "0.000001"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {-0.05, "-0.05", "-0.05"},
        {0.0, "0.0", "0"},
        {123456789012345680000.0, "123456789012345680000.0", "123456789012345680000"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NumberText::shortest(c.x), c.shortest);
        EXPECT_EQ(NumberText::exactDecimal(c.x), c.exact);
    }
}

TEST(DoubleFitTest, IsZeroOnlyForBothZeros)
{
    EXPECT_TRUE(DoubleFit::isZero(0.0));
    EXPECT_TRUE(DoubleFit::isZero(-0.0));
    // The smallest positive double is not zero: this test has no tolerance, unlike compareDouble.
    EXPECT_FALSE(DoubleFit::isZero(5e-324));
    EXPECT_FALSE(DoubleFit::isZero(std::nan("")));
}

// A value below 10^-n becomes 0 instead of being rounded up: 0.009 with n 2 gives 0, not 0.01, and
// 0.9 with n 0 gives 0, not 1. The sign counts in that test, so -0.5 gives 0 as well.
TEST(DoubleFitTest, PrecisionCutsBelowTheThresholdThenRounds)
{
    struct Case {
        double x;
        int n;
        double expected;
    };
    const Case cases[] = {
        {1.23456789, 6, 1.234568}, {-0.5, 6, 0}, {1e-7, 6, 0}, {0.009, 2, 0},
        {0.015, 2, 0.01},  // stored below 0.015
        {0.9, 0, 0},       {2.5, 0, 3},          {0.05, 1, 0}, {0.1, 1, 0.1},
        {1234.5678, 2, 1234.57},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DoubleFit::precision(c.x, c.n), c.expected) << c.x << " n=" << c.n;
    // -0.0 == 0.0 holds, so only the sign bit can show that the minus is gone.
    EXPECT_FALSE(std::signbit(DoubleFit::precision(-0.0)));
    EXPECT_TRUE(std::isnan(DoubleFit::precision(std::nan(""))));
}

TEST(DoubleFitTest, DeBurringRemovesNoiseAndNeverGivesMinusZero)
{
    EXPECT_EQ(DoubleFit::deBurring(0.1 + 0.2), 0.3);
    const double tiny = DoubleFit::deBurring(-0.001, 2);
    EXPECT_EQ(tiny, 0);
    EXPECT_FALSE(std::signbit(tiny));
    EXPECT_FALSE(std::signbit(DoubleFit::deBurring(-0.0)));
    EXPECT_EQ(DoubleFit::deBurring(1.23456, 2), 1.23);
}

TEST(DoubleFitTest, SwingStaysInRangeWithTwoDecimals)
{
    for (int i = 0; i < 500; ++i) {
        const double v = DoubleFit::swing(0.55);
        EXPECT_GE(v, 0.50);
        EXPECT_LE(v, 0.60);
        // A value that already has two decimals comes back from precision unchanged.
        EXPECT_EQ(v, DoubleFit::precision(v, 2));
        const qint64 delay = IntFit::swing(500);
        // The integer range leaves out its upper end: 450 may occur, 550 may not.
        EXPECT_GE(delay, 450);
        EXPECT_LE(delay, 549);
    }
}

// The tolerance is absolute: a difference of 5e-15 counts as equal, one of 2e-14 does not, and it
// does not grow with the operands. kMax stands for no limit and ranks above even infinity. NaN on
// either side gives -1, and so do two infinities, whose difference is NaN.
TEST(NumberUtilTest, CompareDoubleWithAbsoluteToleranceAndNoLimitValue)
{
    struct Case {
        double a;
        double b;
        int expected;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {0.3, 0.1 + 0.2, 0},
        {1.0, 1.0 + 2e-14, -1},
        {1.000000000000005, 1.0, 0},
        {100000.00000001, 100000.0, 1},
        {kMax, 1e308, 1},
        {1e308, kMax, -1},
        {kMax, kMax, 0},
        {kMax, std::numeric_limits<double>::infinity(), 1},
        {nan, 1, -1},
        {1, nan, -1},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), -1},
        {2, 1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberUtil::compareDouble(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(NumberUtilTest, DoubleComparisonFollowsCompareDouble)
{
    // -1e-15 is within the tolerance of 0 and so counts as equal to it, which makes "or equal"
    // true and "greater" false.
    EXPECT_TRUE(DoubleComparison::greaterThanOrEqualTo(-1e-15, 0));
    EXPECT_FALSE(DoubleComparison::greaterThan(-1e-15, 0));
    EXPECT_TRUE(DoubleComparison::equalTo(0.3, 0.1 + 0.2));
    EXPECT_TRUE(DoubleComparison::lessThan(1, 2));
    EXPECT_TRUE(DoubleComparison::lessThanOrEqualTo(1, 1 + 1e-15));
    EXPECT_FALSE(DoubleComparison::lessThanOrEqualTo(2, 1));
    EXPECT_TRUE(DoubleComparison::greaterThan(kMax, 1e308));
}

TEST(NumberUtilTest, ParseToDoubleReadsNumbersAndNumericTexts)
{
    EXPECT_EQ(NumberUtil::parseToDouble(Json(" 2.5 ")), 2.5);
    EXPECT_EQ(NumberUtil::parseToDouble(Json("1e3")), 1000.0);
    EXPECT_EQ(NumberUtil::parseToDouble(Json(7)), 7.0);
    EXPECT_EQ(NumberUtil::parseToDouble(Json("abc")), std::nullopt);
    EXPECT_EQ(NumberUtil::parseToDouble(Json(true)), std::nullopt);
    EXPECT_EQ(NumberUtil::parseToDouble(Json()), std::nullopt);
}

TEST(DynamicValueUtilsTest, ReadsOnlyValuesOfTheFittingKind)
{
    EXPECT_EQ(DynamicValueUtils::toDouble(Json(3)), 3.0);
    EXPECT_EQ(DynamicValueUtils::toDouble(Json("12")), std::nullopt);
    EXPECT_EQ(DynamicValueUtils::toInt(Json(12.7)), 12);
    // The fraction is dropped toward zero, so this is -3 and not -4.
    EXPECT_EQ(DynamicValueUtils::toInt(Json(-3.9)), -3);
    EXPECT_EQ(DynamicValueUtils::toInt(Json("12")), std::nullopt);
    EXPECT_EQ(DynamicValueUtils::toInt(Json(1e300)), std::nullopt);  // does not fit
    EXPECT_EQ(DynamicValueUtils::toInt(Json(std::numeric_limits<quint64>::max())), std::nullopt);

    // Elements of the wrong kind are left out, so the list can be shorter than the array; only a
    // value that is not an array gives nullopt.
    EXPECT_EQ(DynamicValueUtils::toStringList(Json::parse(R"(["a", 1, "b", null])")),
              QStringList({"a", "b"}));
    EXPECT_EQ(DynamicValueUtils::toStringList(Json("a")), std::nullopt);
    EXPECT_EQ(DynamicValueUtils::toDoubleList(Json::parse(R"([1, "2", 3.5])")),
              QList<double>({1.0, 3.5}));
    EXPECT_EQ(DynamicValueUtils::toDoubleList(Json::object()), std::nullopt);
    const Json map = Json::parse(R"({"1": true, "b": [1]})");
    EXPECT_EQ(DynamicValueUtils::toStringDynamicMap(map), map);
    EXPECT_EQ(DynamicValueUtils::toStringDynamicMap(Json::array()), std::nullopt);
}

} // namespace
