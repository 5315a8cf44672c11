#pragma once

#include <ravlen_mds/util/json.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Operations on one real number: the terminal's single rounding rule (through the fixed-point
// text, see NumberText::writeFixed), its zero test and a progress jitter.
namespace DoubleFit {

// True only for 0 and -0.
bool isZero(double x);
// x rounded to n decimals; anything below 0.1^n (written with 2 decimals) gives 0, so every
// negative x gives 0. A rounded zero is +0.
double precision(double x, int n = 6);
// Removes the binary noise of arithmetic (0.1 + 0.2 gives 0.3); a rounded zero is +0.
double deBurring(double x, int decimal = 14);
// x plus a secure random offset in [min, max), then precision(2).
double swing(double x, double max = 0.05, double min = -0.05);

} // namespace DoubleFit

namespace IntFit {

// a + r + min with r a secure random integer, 0 <= r < max - min.
qint64 swing(qint64 a, int max = 50, int min = -50);

} // namespace IntFit

// Comparisons of x with y under NumberUtil::compareDouble's tolerance.
namespace DoubleComparison {

bool equalTo(double x, double y);
bool lessThan(double x, double y);
bool lessThanOrEqualTo(double x, double y);
bool greaterThan(double x, double y);
bool greaterThanOrEqualTo(double x, double y);

} // namespace DoubleComparison

class NumberUtil final
{
public:
    NumberUtil() = delete;

    // -1, 0 or 1 with an absolute tolerance of 1e-14. The largest finite double means "no
    // limit" to callers and is above every other value; a NaN difference gives -1.
    static int compareDouble(double a, double b);
    // A JSON number as a real; a text spelling a decimal or exponent number (white space
    // around it ignored); none for anything else.
    static std::optional<double> parseToDouble(const Json &value);
};

// Tolerant readers of untyped values (decoded JSON, preference store); they never fail.
class DynamicValueUtils final
{
public:
    DynamicValueUtils() = delete;

    // Numbers only; a text such as "12" is none.
    static std::optional<double> toDouble(const Json &value);
    // A real is truncated toward zero; none when it does not fit.
    static std::optional<qint64> toInt(const Json &value);
    // The text elements of a list, others dropped.
    static std::optional<QStringList> toStringList(const Json &value);
    // The numeric elements of a list as reals, others dropped.
    static std::optional<QList<double>> toDoubleList(const Json &value);
    // A JSON object is already keyed by texts, so it comes back unchanged.
    static std::optional<Json> toStringDynamicMap(const Json &value);
};
