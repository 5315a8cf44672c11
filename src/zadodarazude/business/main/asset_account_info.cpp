/*
 * Turns account figures into the text and colours that account panels show. The per-class lookups
 * all go through one map search and one fixed-decimals formatter, while the margin level goes on
 * to formatValue, which either groups the digits or switches to billions. That second path works
 * on decimal text instead of doubles, so long amounts keep their digits. Settings, text direction
 * and skin are read at call time, so text made earlier has to be requested again after one of them
 * changes.
 */
#include "business/main/asset_account_info.h"

#include "state/app_configs.h"
#include "state/session.h"
#include "themes/skin_service.h"

#include <ravlen_mds/business/account_info.h>

#include <algorithm>
#include <cmath>

namespace {

int accountValueDecimals()
{
    // A session setting of 0 or 1 is raised to 2 and one of 12 is lowered to 10, so the zero text
    // and real values both get 2 to 10 decimals.
    return std::clamp(Session::instance().acctValueDecimals, 2, 10);
}

QString classValue(const mds::AccountInfo &info, const char *secType)
{
    const auto &values = info.calculated.currentValueBySecType;
    const auto it = values.find(QLatin1String(secType));
    // A class without an entry in the map reads as zero, "0.00" with two decimals, not as an empty
    // text.
    return AssetAccountInfo::formatPositionSize(it == values.end() ? std::nullopt : std::optional<double>(it->second));
}

// Digits grouped by threes with ","; a leading "-" stays in front.
QString grouped(const QString &integerPart)
{
    const bool negative = integerPart.startsWith(QLatin1Char('-'));
    const QString digits = negative ? integerPart.mid(1) : integerPart;
    if (digits.size() <= 3)
        return integerPart;
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    // The digits ahead of the first comma. "1234567" has lead 1, so commas go before indexes 1 and
    // 4: "1,234,567". With six digits lead is 0, and the i > 0 test keeps a comma from opening the
    // text.
    const int lead = int(digits.size() % 3);
    for (int i = 0; i < digits.size(); ++i) {
        if (i > 0 && (i - lead) % 3 == 0)
            out += QLatin1Char(',');
        out += digits.at(i);
    }
    return negative ? QStringLiteral("-") + out : out;
}

// The integer part of a plain decimal text ("-12.5" gives "-12"), or the truncated value when
// the text is written another way (an exponent).
QString integerDigitsOf(const QString &text)
{
    QString head = text.section(QLatin1Char('.'), 0, 0).trimmed();
    if (head.startsWith(QLatin1Char('+')))
        head.remove(0, 1);
    const QString digits = head.startsWith(QLatin1Char('-')) ? head.mid(1) : head;
    bool allDigits = !digits.isEmpty();
    for (const QChar c : digits)
        allDigits = allDigits && c.isDigit();
    if (allDigits)
        return head;
    return QString::number(std::trunc(text.toDouble()), 'f', 0);
}

} // namespace

namespace AssetAccountInfo {

QString fxValue(const mds::AccountInfo &info) { return classValue(info, "FOR"); }
QString metalValue(const mds::AccountInfo &info) { return classValue(info, "Metals"); }
QString cfdValue(const mds::AccountInfo &info) { return classValue(info, "CFD"); }
QString stockValue(const mds::AccountInfo &info) { return classValue(info, "Stock"); }
QString cryptoValue(const mds::AccountInfo &info) { return classValue(info, "Crypto"); }

QString formatPositionSize(std::optional<double> value)
{
    const int decimals = accountValueDecimals();
    if (!value)
        return QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
    // No grouping here: 1234.5 with two decimals is "1234.50". Callers that want commas pass the
    // text through formatValue.
    return QString::number(*value, 'f', decimals);
}

QString marginLevel(const mds::AccountInfo &info)
{
    const double level = info.calculated.marginLevel;
    // Written as a negated test so that NaN, which fails every comparison, ends here together with
    // zero and negative levels.
    if (!(level > 0))
        return QStringLiteral("%");
    // The level is a ratio: 12.3456 becomes "1234.56", then "1,234.56".
    const QString value = AssetAccountValueFormat::formatValue(QString::number(level * 100, 'f', 2));
    return AppConfigs::instance().textDirection == DirectionMode::dRTL ? QStringLiteral("%") + value
                                                                      : value + QStringLiteral("%");
}

QString leverageRatio(const mds::AccountInfo &info)
{
    const double leverage = info.calculated.leverage;
    // Converting NaN or infinity to an integer is undefined, so both show as "0:1". A fraction is
    // cut, not rounded: 99.9 gives "99:1".
    const qint64 whole = std::isfinite(leverage) ? qint64(std::trunc(leverage)) : 0;
    return QString::number(whole) + QStringLiteral(":1");
}

std::vector<mds::SecurityType> &availableSecList()
{
    // One list for the whole process, handed out by reference and without a lock. AssetViewModel
    // refills it from each symbol list and empties it in unsubscribe().
    static std::vector<mds::SecurityType> list;
    return list;
}

} // namespace AssetAccountInfo

namespace AssetAccountValueFormat {

bool _needFormatBigNum(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // The magnitude decides, so large negative amounts qualify too. 999999999999 is still grouped;
    // 1000000000000 is the first whole amount shown in billions.
    return ok && std::isfinite(value) && std::fabs(value) >= 1e12;
}

QString _formatAsBillionNum(const QString &integerDigits)
{
    const bool negative = integerDigits.startsWith(QLatin1Char('-'));
    QString digits = negative ? integerDigits.mid(1) : integerDigits;
    // Leading zeros would make the length test below overstate the amount; the last digit stays,
    // so "000" becomes "0".
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    // Decimal text arithmetic: amounts past the range of a 64-bit integer still divide exactly.
    QString billions = digits.size() > 9 ? digits.left(digits.size() - 9) : QStringLiteral("0");
    const qint64 remainder = digits.right(std::min<qsizetype>(9, digits.size())).toLongLong();
    QString decimals;
    if (!negative && remainder > 0) {
        // Rounds half up to thousandths. For 1234567890123 the remainder 567890123 gives 568,
        // later cut to ".56".
        qint64 thousandths = (remainder + 500000) / 1000000;
        if (thousandths >= 1000) {
            // Rounds up to the next whole billion: carry instead of printing "1000" thousandths.
            qint64 carry = 1;
            // Adds one to the decimal text from its last digit: "1999" becomes "2000", and "999"
            // becomes "000" with a carry left over, which the prepend turns into "1000".
            for (qsizetype i = billions.size() - 1; i >= 0 && carry; --i) {
                const int d = billions.at(i).digitValue() + 1;
                billions[i] = QChar(char16_t(u'0' + d % 10));
                carry = d / 10;
            }
            if (carry)
                billions.prepend(QLatin1Char('1'));
            thousandths = 0;
        }
        // Padding to three digits comes before the cut to two: 45 is "045" and shows as ".04", not
        // ".45".
        if (thousandths > 0)
            decimals = QStringLiteral(".") + QStringLiteral("%1").arg(thousandths, 3, 10, QLatin1Char('0')).left(2);
    }
    // The sign is dropped when no whole billion is left, which avoids "-0 (B)".
    return grouped(negative && billions != QLatin1String("0") ? QStringLiteral("-") + billions : billions) + decimals
           + QStringLiteral(" (B)");
}

QString formatValue(const QString &text)
{
    if (text == QLatin1String("Infinity"))
        return QStringLiteral("0");
    QString s = text;
    bool ok = false;
    const double value = s.toDouble(&ok);
    // "-0.00" becomes "0.00", whereas "-0.01" is not zero and keeps its sign.
    if (ok && value == 0 && s.startsWith(QLatin1Char('-')))
        s.remove(0, 1);
    if (_needFormatBigNum(s))
        return _formatAsBillionNum(integerDigitsOf(s));
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    // Only the part before the dot is grouped; the fraction is appended untouched, so "1234.5000"
    // becomes "1,234.5000".
    if (dot >= 0)
        return grouped(s.left(dot)) + s.mid(dot);
    return grouped(s);
}

} // namespace AssetAccountValueFormat

namespace AssetInfoValueColor {

QColor currentColorDesktop(double amount)
{
    const RavlenTheme &tokens = SkinService::instance().desktopTokens();
    // NaN fails both comparisons and gets the muted colour.
    const ThemeColor color = amount < 0 ? ThemeColor::trendDown : amount > 0 ? ThemeColor::trendUp : ThemeColor::secondaryMuted;
    return QColor::fromRgba(tokens[color]);
}

} // namespace AssetInfoValueColor
