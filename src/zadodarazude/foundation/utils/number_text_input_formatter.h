#pragma once

#include <QString>

#include <optional>

// A text field's value during an edit: the text and the selection (equal ends: a caret).
struct TextEditValue
{
    QString text;
    int selectionStart = 0;
    int selectionEnd = 0;

    static TextEditValue caretAtEnd(const QString &text) { return {text, int(text.size()), int(text.size())}; }
    friend bool operator==(const TextEditValue &, const TextEditValue &) = default;
};

// The input rule of numeric fields with a limited number of decimals: an edit that would make
// the text something other than a number, or give it too many decimals, is refused and the old
// text stays. A lone "." becomes "0." and a lone "-" is let through so typing can go on.
class NumberTextInputFormatter final
{
public:
    explicit NumberTextInputFormatter(int maxDigits) : _maxDigits(maxDigits) {}

    int maxDigits() const { return _maxDigits; }
    TextEditValue formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue) const;

    // The characters after the first "." up to the next "." or the end; -1 without a ".".
    static int getValueDigit(const QString &text);
    // An optional sign, digits with at most one point (digits on one side at least), an
    // optional exponent, blanks around; none otherwise.
    static std::optional<double> strToFloat(const QString &text);

private:
    int _maxDigits;
};
