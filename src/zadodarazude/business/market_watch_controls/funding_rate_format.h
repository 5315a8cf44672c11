#pragma once

#include <QString>

#include <optional>

// The texts of the funding rate countdown.
namespace FundingRateFormat {

// The rate in percent with exactly four decimals and "%"; never "-0.0000%".
QString formatRate(double rate);
// 0 when the shown text is zero, else 1 for a rate of 0 or more (also NaN) and -1 below 0:
// the sign follows the text, not the raw value.
int displaySign(double rate);
// "hh:mm:ss" with hours past 24 kept whole; "--:--:--" without a countdown.
QString formatCountdown(std::optional<qint64> durationMs);

} // namespace FundingRateFormat
