/*
 * Decides what a size field keeps after an edit, and reads the kept text back into a number and a
 * unit. LotsInputRules::apply first strips the separators and checks the characters, then passes
 * the result through the decimal, grouping and length rules in that order. Each step gets the text
 * from before the edit and returns it to refuse, which apply detects by comparison and then stops.
 * The steps hold no state between edits.
 */
#include "lots_input_formatters.h"

#include "foundation/utils/string_utils.h"

namespace {

bool isSuffix(QChar c)
{
    return c == QLatin1Char('K') || c == QLatin1Char('k') || c == QLatin1Char('M') || c == QLatin1Char('m');
}

bool endsWithSuffix(const QString &text)
{
    // Upper case is enough here: the text before an edit has already been through
    // ThousandsFormatter, which raises the suffix.
    return text.endsWith(QLatin1Char('K')) || text.endsWith(QLatin1Char('M'));
}

} // namespace

TextEditValue DecimalTextInputFormatter::formatEditUpdate(const TextEditValue &oldValue,
                                                          const TextEditValue &newValue) const
{
    const QString &text = newValue.text;
    if (text.count(QLatin1Char('.')) >= 2)
        return oldValue;
    const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
    if (point >= 0) {
        qsizetype digits = 0;
        // Only digits count, so the suffix in "1.25K" does not use up a decimal place.
        for (qsizetype i = point + 1; i < text.size(); ++i)
            digits += text[i].isDigit() ? 1 : 0;
        if (digits > _decimals)
            return oldValue;
    }
    if (text == QLatin1String("."))
        return {QStringLiteral("0."), newValue.selectionStart + 1, newValue.selectionEnd + 1};
    return newValue;
}

TextEditValue ThousandsFormatter::formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue) const
{
    const QString &typed = newValue.text;
    qsizetype letters = 0;
    for (QChar c : typed)
        letters += isSuffix(c) ? 1 : 0;
    if (letters > 1)
        return oldValue;
    const bool caretAtEnd = newValue.selectionEnd >= typed.size();
    // With "5K" in the field, typing 0 at the end gives "5K0" and is refused. Deleting the suffix
    // passes, because the typed text then holds no letter.
    if (caretAtEnd && endsWithSuffix(oldValue.text)
        && (typed.contains(QLatin1Char('K')) || typed.contains(QLatin1Char('M'))))
        return oldValue;

    QString plain = typed;
    plain.remove(QLatin1Char(','));
    if (plain.isEmpty())
        return {QString(), 0, 0};

    QString suffix;
    if (isSuffix(plain.back())) {
        suffix = plain.back().toUpper();
        plain.chop(1);
    }
    const qsizetype firstPoint = plain.indexOf(QLatin1Char('.'));
    QString integer = firstPoint < 0 ? plain : plain.left(firstPoint);
    // An empty integer part is left alone, so ".5" stays ".5". Parsing drops leading zeros, and
    // digits too many for 64 bits stay ungrouped instead of being lost.
    if (!integer.isEmpty()) {
        bool ok = false;
        const qint64 number = integer.toLongLong(&ok);
        if (ok)
            integer = StringUtils::getThousandthStyle(number);
    }
    QString out = integer;
    if (firstPoint >= 0)
        out += QLatin1Char('.') + plain.mid(plain.lastIndexOf(QLatin1Char('.')) + 1);
    out += suffix;

    // Where the caret stood among the typed characters that survive (no separators, no
    // suffix letter).
    const int caret = std::clamp(newValue.selectionEnd, 0, int(typed.size()));
    int before = 0;
    int total = 0;
    for (int i = 0; i < typed.size(); ++i) {
        if (typed[i] == QLatin1Char(',') || isSuffix(typed[i]))
            continue;
        ++total;
        if (i < caret)
            ++before;
    }
    // A caret behind the last digit lands in front of the suffix, so the next digit extends the
    // number: "1234K" becomes "1,234K" with the caret before the K.
    int position = int(out.size() - suffix.size());
    if (before < total) {
        int seen = 0;
        position = 0;
        // Separators are stepped over without being counted. "1234" with the caret after the 2
        // becomes "1,234" with the caret at 3, still after the 2.
        while (position < out.size() && seen < before) {
            if (out[position] != QLatin1Char(','))
                ++seen;
            ++position;
        }
    }
    return {out, position, position};
}

TextEditValue LotsLengthLimitingTextInputFormatter::formatEditUpdate(const TextEditValue &oldValue,
                                                                     const TextEditValue &newValue) const
{
    if (_maxLength < 0)
        return newValue;
    // The point counts towards the limit: "1,234.5K" has length 6. A text of exactly the limit
    // passes.
    qint64 length = 0;
    for (QChar c : newValue.text) {
        if (c != QLatin1Char(',') && c != QLatin1Char('K') && c != QLatin1Char('M'))
            ++length;
    }
    return length > _maxLength ? oldValue : newValue;
}

TextEditValue LotsInputRules::apply(const TextEditValue &oldValue, const TextEditValue &newValue) const
{
    // Allow-list: an edit that brings in any other character is refused whole. Dropping the
    // character instead would turn a pasted "1e5" into 15 or "-1" into 1: another size than
    // the one pasted. The separators the field shows itself pass.
    TextEditValue value;
    for (int i = 0; i < newValue.text.size(); ++i) {
        const QChar c = newValue.text[i];
        if (c == QLatin1Char(','))
            continue;
        // isDigit alone also accepts the digits of other scripts, hence the ASCII test. A point is
        // refused when no decimals are allowed, and suffix letters are refused in lots mode.
        const bool allowed = (c.unicode() <= 0x7f && c.isDigit()) || (c == QLatin1Char('.') && _decimals != 0)
                             || (!_isLots && isSuffix(c));
        if (!allowed)
            return oldValue;
        value.text += c;
        // The selection is recounted over the kept characters: in "1,234" a caret at 3 becomes 2
        // in "1234".
        if (i < newValue.selectionStart)
            ++value.selectionStart;
        if (i < newValue.selectionEnd)
            ++value.selectionEnd;
    }
    // This catches an edit that only added a separator, such as "," typed into "123"; the old
    // caret is kept too.
    if (value.text == oldValue.text)
        return oldValue;
    const TextEditValue decimal = DecimalTextInputFormatter(int(_decimals)).formatEditUpdate(oldValue, value);
    if (decimal == oldValue)
        return oldValue;
    const TextEditValue grouped = ThousandsFormatter().formatEditUpdate(oldValue, decimal);
    if (grouped == oldValue)
        return oldValue;
    return LotsLengthLimitingTextInputFormatter(_maxLength).formatEditUpdate(oldValue, grouped);
}

LotsTextValue readLotsText(const QString &text)
{
    LotsTextValue result;
    QString plain = text;
    plain.remove(QLatin1Char(','));
    if (plain.isEmpty())
        return result;
    const auto whole = NumberTextInputFormatter::strToFloat(plain);
    // Exponent notation is kept out of the plain-number path: "1e5" is read below as 1 with unit
    // "E", not as 100000.
    if (whole && !plain.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        result.value = *whole;
        return result;
    }
    qsizetype i = 0;
    while (i < plain.size() && (plain[i].isDigit() || plain[i] == QLatin1Char('.')))
        ++i;
    if (i < plain.size())
        result.unit = plain[i].toUpper();
    result.value = NumberTextInputFormatter::strToFloat(plain.left(i));
    return result;
}
