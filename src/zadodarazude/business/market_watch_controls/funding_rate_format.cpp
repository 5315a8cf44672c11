/*
 * Builds the texts of a funding rate and its countdown; displaySign reads formatRate's result, so
 * the sign matches the rounded digits.
 */
#include "funding_rate_format.h"



namespace FundingRateFormat {

QString formatRate(double rate)
{
    QString text = QString::number(rate * 100, 'f', 4);
    // A tiny negative rounds to this: -0.0000001 gives "-0.0000".
    if (text == QLatin1String("-0.0000"))
        text = QStringLiteral("0.0000");
    return text + QLatin1Char('%');
}

int displaySign(double rate)
{
    if (formatRate(rate) == QLatin1String("0.0000%"))
        return 0;
    return rate < 0 ? -1 : 1;
}

QString formatCountdown(std::optional<qint64> durationMs)
{
    if (!durationMs)
        return QStringLiteral("--:--:--");
    const qint64 seconds = std::max<qint64>(0, *durationMs) / 1000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // 90,061,000 ms is 90,061 s, shown as "25:01:01".
    return two(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') + two(seconds % 60);
}

} // namespace FundingRateFormat
