#include "business/books/message_history_value_format.h"

#include "foundation/utils/number_text.h"
#include "foundation/utils/string_utils.h"

#include <algorithm>
#include <cmath>

namespace {

// What a figure that is no number shows: never the "nan" or "inf" of the number texts.
QString notANumberText()
{
    return QStringLiteral("--");
}

} // namespace

QString MessageHistoryValueIntFormat::formatValue(qint64 value)
{
    return StringUtils::formatWithCommas(QString::number(value));
}

QString MessageHistoryValueDoubleFormat::formatValue(double value, int decimal)
{
    if (!std::isfinite(value))
        return notANumberText();
    // Fixed texts from 1e21 up carry an exponent, which must not be grouped.
    if (std::fabs(value) >= 1e21)
        return QString::fromStdString(NumberText::shortest(value));
    // The formatter is a plain value: making one per call costs nothing, and it writes the -0
    // and the zero of any decimals as the unsigned zero.
    return DecimalFormatter(std::max(decimal, 0)).format(value);
}

QString MessageHistoryValueDoubleFormat::formatQuantity(int decimals, double value)
{
    if (!std::isfinite(value))
        return notANumberText();
    if (value == std::trunc(value)) {
        // Beyond 2^63 the integer text would overflow; such a size is written without decimals.
        if (std::fabs(value) < 9.2e18)
            return MessageHistoryValueIntFormat::formatValue(qint64(value));
        return formatValue(value, 0);
    }
    return formatValue(value, std::min(decimals, StringUtils::calculateDecimalPlaces(value)));
}
