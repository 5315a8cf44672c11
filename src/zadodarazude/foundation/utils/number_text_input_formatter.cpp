/*
 * Filters each edit by returning either the new text, a completed form of it, or the old text. Two
 * unfinished inputs are let through first; the rest must parse in full and keep within the decimal
 * limit.
 */
#include "foundation/utils/number_text_input_formatter.h"

#include <QRegularExpression>

TextEditValue NumberTextInputFormatter::formatEditUpdate(const TextEditValue &oldValue,
                                                         const TextEditValue &newValue) const
{
    if (newValue.text == QLatin1String("."))
        return TextEditValue::caretAtEnd(QStringLiteral("0."));
    if (newValue.text == QLatin1String("-"))
        return TextEditValue::caretAtEnd(newValue.text);
    const bool isNumber = newValue.text.isEmpty() || strToFloat(newValue.text).has_value();
    // Without a point the count is -1, so "12" passes even with a limit of 0.
    if (isNumber && getValueDigit(newValue.text) <= _maxDigits)
        return {newValue.text, newValue.selectionEnd, newValue.selectionEnd};
    return {oldValue.text, oldValue.selectionEnd, oldValue.selectionEnd};
}

int NumberTextInputFormatter::getValueDigit(const QString &text)
{
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return -1;
    const qsizetype next = text.indexOf(QLatin1Char('.'), point + 1);
    // Counts exponent characters too: "1.5e3" gives 5 - 1 - 1 = 3.
    return int((next < 0 ? text.size() : next) - point - 1);
}

std::optional<double> NumberTextInputFormatter::strToFloat(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?\s*$)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}
