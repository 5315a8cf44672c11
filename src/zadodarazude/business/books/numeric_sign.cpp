/*
 * Classes a number's sign, testing non-finite values first because NaN would otherwise read as
 * negative.
 */
#include "business/books/numeric_sign.h"

#include <cmath>

NumericSign numericSignOf(double value)
{
    if (!std::isfinite(value))
        return NumericSign::unknown;
    if (value == 0)
        return NumericSign::zero;
    return value > 0 ? NumericSign::positive : NumericSign::negative;
}
