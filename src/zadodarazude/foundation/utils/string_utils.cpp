/*
 * Turns doubles, integers and JSON values into display text, and also tests, trims, hashes and
 * measures strings. The number functions share one path: NumberText writes plain digits into a
 * stack buffer or a std::string, small helpers inspect those characters, and groupIntegerPart adds
 * the commas and makes the QString. Fixed-decimal texts are inspected after rounding, so a price
 * that rounds to zero loses its minus sign. Nothing is kept between calls except regular
 * expressions built on first use.
 */
#include "string_utils.h"
#include "foundation/utils/number_text.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTextLayout>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <string>

using NumberText::kBufferSize;

namespace {

constexpr int kMaxTextLines = 29;

// Takes an explicit length because callers shorten a text by moving the pointer or lowering the
// length, without writing a terminator.
QString latin1(const char *buf, int length)
{
    return QString::fromLatin1(buf, length);
}

// Looks only for digits 1 to 9, so the sign and the point do not matter: "-0.00" counts as zero,
// "-0.01" does not.
bool digitsAllZero(const char *buf, int length)
{
    for (int i = 0; i < length; ++i) {
        if (buf[i] >= '1' && buf[i] <= '9')
            return false;
    }
    return true;
}

// Digits before the point of a fixed text (its "-" not counted).
int integerDigits(const char *buf, int length)
{
    // For "-1234.50" the point is at index 5, and leaving out the sign gives 4 digits, enough for
    // one comma.
    const char *point = static_cast<const char *>(std::memchr(buf, '.', std::size_t(length)));
    const int end = point ? int(point - buf) : length;
    return buf[0] == '-' ? end - 1 : end;
}

// Writes the integer part of buf (up to its last '.') grouped, then the rest unchanged.
QString groupIntegerPart(const char *buf, int length)
{
    int point = length - 1;
    while (point >= 0 && buf[point] != '.')
        --point;
    const int intEnd = point < 0 ? length : point;
    // Adding a third of the buffer size leaves room for one comma per three digits of a text that
    // filled a kBufferSize buffer.
    char out[kBufferSize + kBufferSize / 3];
    int n = 0;
    int start = 0;
    // The sign is copied first and left out of the count; otherwise "-123" would be grouped as
    // "-,123".
    if (intEnd > 0 && buf[0] == '-') {
        out[n++] = '-';
        start = 1;
    }
    const int count = intEnd - start;
    for (int i = 0; i < count; ++i) {
        // A comma goes in wherever a multiple of three digits is still to come. With 7 digits that
        // is before index 1 and index 4, so "1234567.5" becomes "1,234,567.5".
        if (i > 0 && (count - i) % 3 == 0)
            out[n++] = ',';
        out[n++] = buf[start + i];
    }
    std::memcpy(out + n, buf + intEnd, std::size_t(length - intEnd));
    return latin1(out, n + length - intEnd);
}

QString groupedText(const std::string &text)
{
    return groupIntegerPart(text.data(), int(text.size()));
}

// Reading a rounded text back as a number loses its padding zeros: "12.50" becomes 12.5, which
// then prints without the last zero.
double readBack(const std::string &text)
{
    double value = 0;
    NumberText::readDouble(text.data(), text.size(), value);
    return value;
}

} // namespace

// The count is clamped here once, so format() and pattern() can use _decimals unchecked; a
// negative count becomes 0.
DecimalFormatter::DecimalFormatter(int decimals)
    : _decimals(std::clamp(decimals, 0, NumberText::kMaxFixedDecimals))
{
}

QString DecimalFormatter::pattern() const
{
    return _decimals == 0 ? QStringLiteral("#,##0")
                          : QStringLiteral("#,##0.") + QString(_decimals, u'0');
}

QString DecimalFormatter::format(double value) const
{
    // Infinities and NaN have no digits to pad or group, so they bypass writeFixed and the comma
    // step.
    if (!std::isfinite(value))
        return QString::fromStdString(NumberText::shortest(value));
    char buf[kBufferSize];
    const int length = NumberText::writeFixed(buf, value, _decimals);
    return groupIntegerPart(buf, length);
}

QString StringUtils::getDecimalPrice(double value, std::optional<int> decimals,
                                     bool needShowThousand, int zeroDecimal)
{
    // An exact zero, negative zero included, ignores decimals and follows zeroDecimal alone: 2
    // gives "0.00", 0 or less gives "0".
    if (value == 0) {
        if (zeroDecimal <= 0)
            return QStringLiteral("0");
        return QStringLiteral("0.") + QString(zeroDecimal, u'0');
    }
    char buf[kBufferSize];
    int length = NumberText::writeFixed(buf, value, decimals.value_or(6));
    const char *text = buf;
    // A small negative value can round to nothing: -0.004 with 2 decimals is written as "-0.00".
    // Stepping past the sign leaves "0.00" without copying the buffer.
    if (buf[0] == '-' && digitsAllZero(buf, length)) {
        ++text;
        --length;
    }
    if (!needShowThousand || !std::isfinite(value))
        return latin1(text, length);
    // The grouping test rounds to 2 decimals when none are given while the text has 6.
    bool large = false;
    if (decimals) {
        // Digits are counted in the rounded text, so 999.999 with 2 decimals, written as
        // "1000.00", has four and becomes "1,000.00".
        large = std::fabs(value) >= 1e21 || integerDigits(text, length) >= 4;
    } else {
        char rounded[kBufferSize];
        const int roundedLength = NumberText::writeFixed(rounded, value, 2);
        large = std::fabs(value) >= 1e21 || integerDigits(rounded, roundedLength) >= 4;
    }
    if (!large)
        return latin1(text, length);
    if (std::fabs(value) >= 1e21 && std::memchr(text, '.', std::size_t(length)) == nullptr) {
        // an exponent text without a point: the value rounded to the decimals, grouped
        const double e = readBack(NumberText::toFixed(value, decimals.value_or(2)));
        return groupedText(NumberText::exactDecimal(e));
    }
    return groupIntegerPart(text, length);
}

QString StringUtils::getDecimalPriceWithoutZeroNum(int decimals, double value,
                                                   bool needShowThousand)
{
    if (value == 0)
        return QStringLiteral("0");
    // Rounds as text, reads the number back and prints it again, which is what removes the
    // trailing zeros. 1234.50 with 2 decimals goes through "1234.50" and 1234.5 to "1,234.5".
    const std::string s = NumberText::toFixed(value, decimals);
    const double rounded = readBack(s);
    // The value itself is not zero here, so a zero after rounding means that the decimals were too
    // few to show it; the unrounded value is printed instead, without grouping.
    if (rounded == 0)
        return NumberText::toQString(NumberText::exactDecimal(value));
    if (needShowThousand)
        return getThousandthStyle(rounded, false);
    return NumberText::toQString(NumberText::exactDecimal(rounded));
}

QString StringUtils::getThousandthStyle(double value, bool showRearZero)
{
    const std::string t = showRearZero ? NumberText::shortest(value)
                                       : NumberText::exactDecimal(value);
    QString out;
    if (std::fabs(value) >= 1000) {
        // A text without a point is a whole number or an exponent form such as "1e+22". The latter
        // has to be written out in full before commas can be placed.
        if (t.find('.') == std::string::npos)
            out = groupedText(NumberText::exactDecimal(value));
        else
            out = groupedText(t);
    } else {
        out = NumberText::toQString(t);
    }
    // The shortest text of a whole double ends in ".0", so 1234 passes through "1,234.0" and comes
    // out as "1,234".
    if (showRearZero && out.endsWith(QLatin1String(".0")))
        out.chop(2);
    return out;
}

// Works on the integer directly, not through double, so values beyond 2^53 keep every digit. There
// is no fraction, so the flag has no effect.
QString StringUtils::getThousandthStyle(qint64 value, bool)
{
    const std::string digits = std::to_string(value);
    return groupedText(digits);
}

QString StringUtils::getDepositWithdrawAmountPrice(std::optional<int> decimals, double value)
{
    if (decimals)
        return getDecimalPrice(value, *decimals, true);
    char buf[kBufferSize];
    int length = NumberText::writeFixed(buf, value, 6);
    // These texts may have no point, and the trimming below depends on finding one, so they leave
    // here ungrouped.
    if (!std::isfinite(value) || std::fabs(value) >= 1e21)
        return latin1(buf, length);
    // Replaces a rounded zero as a whole, which also drops the minus sign of a tiny negative
    // amount; the trimming then makes it "0.00".
    if (digitsAllZero(buf, length)) {
        std::memcpy(buf, "0.000000", 8);
        length = 8;
    }
    const char *point = static_cast<const char *>(std::memchr(buf, '.', std::size_t(length)));
    const int pointAt = int(point - buf);
    // Removes zeros from the end while more than two decimals remain: "1234.500000" stops at
    // "1234.50" and "0.123000" at "0.123".
    while (buf[length - 1] == '0' && length - pointAt - 1 > 2)
        --length;
    return groupIntegerPart(buf, length);
}

// Characters are counted without checking that they are digits, so this is for whole numbers; a
// decimal point would be counted as a digit.
QString StringUtils::formatWithCommas(const QString &text)
{
    const bool negative = text.startsWith(u'-');
    const QString body = negative ? text.mid(1) : text;
    QString out;
    out.reserve(text.size() + body.size() / 3);
    if (negative)
        out.append(u'-');
    const qsizetype count = body.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            out.append(u',');
        out.append(body.at(i));
    }
    return out;
}

QString StringUtils::formatZeroes(int n)
{
    return QStringLiteral("0.") + QString(std::max(n, 0), u'0');
}

int StringUtils::calculateDecimalPlaces(double x)
{
    std::string text = NumberText::shortest(x);
    // In an exponent text the characters after the point include the exponent: "1.5e-7" would
    // count as 4. Writing the number out first makes the count one of digits only.
    if (text.find('e') != std::string::npos)
        text = NumberText::exactDecimal(x);
    const auto point = text.find('.');
    return point == std::string::npos ? 0 : int(text.size() - point - 1);
}

std::optional<QString> StringUtils::parseToString(const Json &value)
{
    // Integers are dumped from the JSON value without passing through double, so long identifiers
    // keep all their digits.
    if (value.is_number_integer())
        return QString::fromStdString(value.dump());
    if (value.is_number_float()) {
        const double x = value.get<double>();
        // Whole reals below 1e21 are written out in full, so 5.0 gives "5"; other reals keep their
        // shortest text.
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e21)
            return NumberText::toQString(NumberText::exactDecimal(x));
        return NumberText::toQString(NumberText::shortest(x));
    }
    if (value.is_string()) {
        const QString trimmed = QString::fromStdString(value.get_ref<const std::string &>()).trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        return trimmed;
    }
    // Booleans, null, arrays and objects have no text form here and give none, as a blank string
    // does.
    return std::nullopt;
}

bool StringUtils::isEmptyOrNull(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("null");
}

// Each pattern leaves out one of the four character classes, in order lower case, upper case,
// digit and special, so matching any one means that the other three are present. The search is
// unanchored but must begin at a word character: "Abcdefg!" passes, while "!Abcdefg" fails because
// its only special character comes before the start.
bool StringUtils::isValidPwd(const QString &text)
{
    if (text.size() < 8)
        return false;
    // \w is ASCII here: no Unicode property option
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(?=.*[0-9])(?=.*[A-Z])(?=.*[$@!%*#?&^~])\\w+")),
        QRegularExpression(QStringLiteral("(?=.*[0-9])(?=.*[a-z])(?=.*[$@!%*#?&^$~])\\w+")),
        QRegularExpression(QStringLiteral("(?=.*[a-z])(?=.*[A-Z])(?=.*[$@!%*#?&^$~])\\w+")),
        QRegularExpression(QStringLiteral("(?=.*[0-9])(?=.*[a-z])(?=.*[A-Z])\\w+")),
    };
    for (const QRegularExpression &pattern : patterns) {
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

bool StringUtils::isFirstCharEnglish(const QString &text)
{
    if (text.isEmpty())
        return false;
    const char16_t unit = text.at(0).unicode();
    return unit >= u'A' && unit <= u'z';
}

// The star lets an empty text pass, unlike isOnlyEnglishAndSpaces, whose plus requires at least
// one character. Both accept "/" as well.
bool StringUtils::isOnlyChineseAndSpaces(const QString &text)
{
    // White space is Unicode's: names typed with an ideographic or a no-break space pass too.
    static const QRegularExpression pattern(QStringLiteral("^[\\x{4e00}-\\x{9fa5}\\s/]*$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

bool StringUtils::isOnlyEnglishAndSpaces(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z\\s/]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// Only the first UTF-16 unit changes; the rest keeps its case, so "abC" becomes "AbC".
QString StringUtils::firstLetterCapitalize(const QString &text)
{
    if (text.size() < 2)
        return text.toUpper();
    return text.left(1).toUpper() + text.mid(1);
}

bool StringUtils::isDomainWithExplicitPortPath(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // QUrl reports -1 when no port is written, so a URL that merely implies its port is rejected
    // here.
    if (!url.isValid() || url.host().isEmpty() || url.port() < 0)
        return false;
    QHostAddress literal;
    if (literal.setAddress(url.host()))
        return false;
    const QString scheme = url.scheme().toLower();
    // A scheme other than http and https has no default here, so any written port is accepted for
    // it. Port 443 is refused with https but accepted with http.
    const int defaultPort = scheme == QLatin1String("http") ? 80
                            : scheme == QLatin1String("https") ? 443 : -1;
    return url.port() != defaultPort;
}

QString StringUtils::generateMD5(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QSizeF StringUtils::getSizeWithTextStyle(const QFont &font, const QString &text, qreal maxWidth)
{
    if (text.isEmpty())
        return {0, 0};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(std::isfinite(maxWidth) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                               : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal width = 0;
    qreal height = 0;
    // Takes the widest line and the sum of the heights. Lines are never positioned, since only
    // their metrics are read, and text beyond the last permitted line adds nothing to the size.
    for (int lines = 0; lines < kMaxTextLines; ++lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // an unbounded line still needs a width to be laid out; QFixed tops out near 3.3e7
        line.setLineWidth(std::isfinite(maxWidth) ? maxWidth : 1e7);
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    return {width, height};
}

QString StringUtils::normalizeHost(const QString &text)
{
    QString host = text.trimmed();
    const qsizetype scheme = host.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        host = host.mid(scheme + 3);
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        host = host.left(slash);
    qsizetype begin = 0;
    qsizetype end = host.size();
    // Both loops stop when the ends meet, so a text made only of dots gives an empty host.
    while (begin < end && host.at(begin) == QLatin1Char('.'))
        ++begin;
    while (end > begin && host.at(end - 1) == QLatin1Char('.'))
        --end;
    return host.mid(begin, end - begin);
}
