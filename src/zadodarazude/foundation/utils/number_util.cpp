/*
 * Rounds, jitters and compares numbers, and reads them out of untyped JSON. Rounding goes through
 * decimal text and back, so a result is the double nearest to the written decimal. The comparison
 * helpers all rest on one three-way compare, and the JSON readers answer a wrong type with an
 * empty optional.
 */
#include "number_util.h"
#include "foundation/utils/number_text.h"

#include <ravlen_mds/util/util.h>

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace {

double roundByFixedText(double x, int n)
{
    char buf[NumberText::kBufferSize];
    // The text has no terminating zero, so its length must travel with it.
    const int length = NumberText::writeFixed(buf, x, n);
    double value = 0;
    NumberText::readDouble(buf, std::size_t(length), value);
    return value;
}

// Uniform in [0, 1) from the operating system's secure source.
double secureUnit()
{
    return QRandomGenerator::system()->generateDouble();
}

} // namespace

namespace DoubleFit {

bool isZero(double x)
{
    return x == 0;
}

double precision(double x, int n)
{
    // Rounding clears the noise of pow, so 0.01 itself passes for n = 2. From n = 3 on the
    // threshold is 0 and only negative values are cut.
    const double threshold = roundByFixedText(std::pow(0.1, n), 2);
    if (x < threshold)
        return 0;
    const double rounded = roundByFixedText(x, n);
    return rounded == 0 ? 0.0 : rounded;
}

double deBurring(double x, int decimal)
{
    if (x == 0)
        return 0.0;
    const double rounded = roundByFixedText(x, decimal);
    // A small negative reads back as -0 (from "-0.00", say); this turns it into +0.
    return rounded == 0 ? 0.0 : rounded;
}

double swing(double x, double max, double min)
{
    // With the defaults, x = 1 and a draw of 0.9 give 1 + 0.09 - 0.05 = 1.04. A sum below 0.01
    // comes out as 0.
    return precision(x + secureUnit() * (max - min) + min, 2);
}

} // namespace DoubleFit

namespace IntFit {

qint64 swing(qint64 a, int max, int min)
{
    // Widened before subtracting, since max - min can overflow an int. The defaults give a span of
    // 100, so offsets run from -50 to 49; an empty or negative span adds just min.
    const qint64 span = qint64(max) - min;
    const qint64 r = span > 0 ? qint64(QRandomGenerator::system()->bounded(quint64(span))) : 0;
    return a + r + min;
}

} // namespace IntFit

namespace DoubleComparison {

bool equalTo(double x, double y) { return NumberUtil::compareDouble(x, y) == 0; }
bool lessThan(double x, double y) { return NumberUtil::compareDouble(x, y) == -1; }
bool lessThanOrEqualTo(double x, double y) { return NumberUtil::compareDouble(x, y) <= 0; }
bool greaterThan(double x, double y) { return NumberUtil::compareDouble(x, y) == 1; }
bool greaterThanOrEqualTo(double x, double y) { return NumberUtil::compareDouble(x, y) >= 0; }

} // namespace DoubleComparison

int NumberUtil::compareDouble(double a, double b)
{
    constexpr double kNoLimit = std::numeric_limits<double>::max();
    constexpr double kTolerance = 1e-14;
    // Must come before the subtraction: the largest double minus a small number is still itself,
    // and infinity would otherwise rank above "no limit".
    if (a == kNoLimit || b == kNoLimit) {
        if (a == b)
            return 0;
        return a == kNoLimit ? 1 : -1;
    }
    const double d = a - b;
    if (d == 0 || std::fabs(d) <= kTolerance)
        return 0;
    // A NaN difference fails both tests and lands on -1.
    return d > kTolerance ? 1 : -1;
}

std::optional<double> NumberUtil::parseToDouble(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string())
        return mds::Util::parseDoubleText(QString::fromStdString(value.get_ref<const std::string &>()));
    return std::nullopt;
}

std::optional<double> DynamicValueUtils::toDouble(const Json &value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

std::optional<qint64> DynamicValueUtils::toInt(const Json &value)
{
    if (value.is_number_integer()) {
        // is_number_integer also holds for unsigned values, and one above 2^63 - 1 would wrap to a
        // negative.
        if (value.is_number_unsigned()
            && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (!value.is_number_float())
        return std::nullopt;
    // Drops the fraction before the range test: -2.9 becomes -2.
    const double truncated = std::trunc(value.get<double>());
    // 2^63 itself does not fit; NaN fails both tests
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        return std::nullopt;
    return qint64(truncated);
}

std::optional<QStringList> DynamicValueUtils::toStringList(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    for (const Json &element : value) {
        // Skipped elements leave no gap, so positions can shift: ["a", 1, "b"] gives "a", "b". An
        // empty array gives an empty list, not none.
        if (element.is_string())
            list.append(QString::fromStdString(element.get_ref<const std::string &>()));
    }
    return list;
}

std::optional<QList<double>> DynamicValueUtils::toDoubleList(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QList<double> list;
    for (const Json &element : value) {
        if (element.is_number())
            list.append(element.get<double>());
    }
    return list;
}

std::optional<Json> DynamicValueUtils::toStringDynamicMap(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    return value;
}
