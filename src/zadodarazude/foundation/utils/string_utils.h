#pragma once

#include <ravlen_mds/util/json.h>

#include <QFont>
#include <QSizeF>
#include <QString>

#include <limits>
#include <optional>

// A grouped fixed-decimal number format ("#,##0" or "#,##0." and n zeros, en_US): exactly n
// decimals by the terminal's rounding rule, "," between thousands. Cheap to copy; row models
// keep one per decimals count.
class DecimalFormatter final
{
public:
    explicit DecimalFormatter(int decimals = 0);

    int decimals() const { return _decimals; }
    QString pattern() const;
    QString format(double value) const;

private:
    int _decimals;
};

// The terminal's static text functions: price and amount texts, a few text tests, MD5 and
// text measuring. Numbers always use "." and "," whatever the user's language.
class StringUtils final
{
public:
    StringUtils() = delete;

    // Price text: "0" and zeroDecimal zeros for a zero value; else the fixed text with
    // decimals digits (6 when none), never "-0...", grouped when the value rounds to 1000 or
    // more and needShowThousand holds.
    static QString getDecimalPrice(double value, std::optional<int> decimals,
                                   bool needShowThousand = true, int zeroDecimal = 2);
    // As getDecimalPrice with trailing zeros dropped; a value too small for the decimals
    // keeps all its digits (0.0001 with 2 decimals gives "0.0001").
    static QString getDecimalPriceWithoutZeroNum(int decimals, double value,
                                                 bool needShowThousand = true);
    // Grouped from 1000 up; with showRearZero the shortest text without a final ".0",
    // otherwise the exact decimal text (never an exponent).
    static QString getThousandthStyle(double value, bool showRearZero = true);
    static QString getThousandthStyle(qint64 value, bool showRearZero = true);
    static QString getThousandthStyle(int value, bool showRearZero = true)
    {
        return getThousandthStyle(qint64(value), showRearZero);
    }
    // Amounts of deposit and withdrawal records: 2 to 6 decimals when none are given.
    static QString getDepositWithdrawAmountPrice(std::optional<int> decimals, double value);
    // "," every three characters from the right, a leading "-" kept in front.
    static QString formatWithCommas(const QString &text);
    static DecimalFormatter createFormatter(int decimals) { return DecimalFormatter(decimals); }
    // "0." followed by n zeros.
    static QString formatZeroes(int n);
    // Digits after the point of the shortest text (5.0 gives 1). For a value written with an
    // exponent, the digits after the point of its exact decimal text (1.5e-7 gives 8).
    static int calculateDecimalPlaces(double x);
    // A number as text (an integral real without ".0"), a trimmed non-empty text; else none.
    static std::optional<QString> parseToString(const Json &value);

    // A null QString stands for none.
    static bool isEmptyOrNull(const QString &text);
    // At least 8 characters, and from the first letter, digit or "_" on, at least three of
    // digit, upper-case, lower-case and special ($@!%*#?&^~).
    static bool isValidPwd(const QString &text);
    // First UTF-16 unit from 'A' to 'z' (the six signs between 'Z' and 'a' included).
    static bool isFirstCharEnglish(const QString &text);
    static bool isOnlyChineseAndSpaces(const QString &text);
    static bool isOnlyEnglishAndSpaces(const QString &text);
    static QString firstLetterCapitalize(const QString &text);
    // A URL with a domain host (no IP literal) and a port other than the scheme's default.
    static bool isDomainWithExplicitPortPath(const QString &text);
    // A host as typed, without a scheme, a path and surrounding dots; letter case and a port stay.
    static QString normalizeHost(const QString &text);
    // 32 lower-case hex digits of the MD5 of the UTF-8 bytes.
    static QString generateMD5(const QString &text);
    // Size of the text laid out in the font, wrapped at maxWidth, at most 29 lines.
    static QSizeF getSizeWithTextStyle(const QFont &font, const QString &text,
                                       qreal maxWidth = std::numeric_limits<qreal>::infinity());
};
