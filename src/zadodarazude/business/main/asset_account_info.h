#pragma once

#include <ravlen_mds/business/order_enums.h>

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace mds {
struct AccountInfo;
} // namespace mds

// The account panels' texts of the signed-in account's figures: the open value per asset class,
// the margin level, the leverage ratio, and amounts made readable (grouped by threes, huge ones
// in billions). The figures themselves come from the pools. UI thread (reads the session's
// account-value decimals, the text direction and the skin).
namespace AssetAccountInfo {

QString fxValue(const mds::AccountInfo &info);
QString metalValue(const mds::AccountInfo &info);
QString cfdValue(const mds::AccountInfo &info);
QString stockValue(const mds::AccountInfo &info);
QString cryptoValue(const mds::AccountInfo &info);
// The value with exactly the session's account-value decimals; "0.00..." without one.
QString formatPositionSize(std::optional<double> value);
// "1,234.56%" ("%1,234.56" right to left); "%" alone without margin in use.
QString marginLevel(const mds::AccountInfo &info);
// "100:1"
QString leverageRatio(const mds::AccountInfo &info);

// The security types the account can trade, from the latest symbol list.
std::vector<mds::SecurityType> &availableSecList();

} // namespace AssetAccountInfo

namespace AssetAccountValueFormat {

// A number text made readable: "Infinity" is "0", a negative zero loses its sign, the integer
// part is grouped by threes with ",", and from 10^12 on the amount is shown in billions.
QString formatValue(const QString &text);
bool _needFormatBigNum(const QString &text);
// integerDigits: an optional "-" and decimal digits. "1,234.56 (B)" for 1234567890123.
QString _formatAsBillionNum(const QString &integerDigits);

} // namespace AssetAccountValueFormat

namespace AssetInfoValueColor {

// The skin's trendDown below 0, secondaryMuted at 0, trendUp above 0.
QColor currentColorDesktop(double amount);

} // namespace AssetInfoValueColor
