#pragma once

#include "foundation/utils/number_text_input_formatter.h"

#include <QString>

#include <optional>

// The input rules of a size field, each a pure step from the text before an edit and the
// text the edit would give to the text the field keeps. A rule that refuses answers the old
// value. UI-free; UI thread or any.

// At most one point and at most `decimals` digits after the last one; a lone "." becomes "0.".
class DecimalTextInputFormatter final
{
public:
    explicit DecimalTextInputFormatter(int decimals) : _decimals(decimals) {}
    TextEditValue formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue) const;

private:
    int _decimals;
};

// Thousands separators while typing, an optional "K" or "M" suffix kept last and upper-case,
// and nothing typed behind the suffix.
class ThousandsFormatter final
{
public:
    TextEditValue formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue) const;
};

// A length limit that counts neither the separators nor the suffix letter; -1: no limit.
class LotsLengthLimitingTextInputFormatter final
{
public:
    explicit LotsLengthLimitingTextInputFormatter(qint64 maxLength) : _maxLength(maxLength) {}
    TextEditValue formatEditUpdate(const TextEditValue &oldValue, const TextEditValue &newValue) const;

private:
    qint64 _maxLength;
};

// The whole chain of a size field: the allow-list of characters, then the three rules above.
class LotsInputRules final
{
public:
    LotsInputRules(bool isLots, qint64 inputDecimals, qint64 maxInputLength)
        : _isLots(isLots), _decimals(inputDecimals), _maxLength(maxInputLength)
    {
    }
    TextEditValue apply(const TextEditValue &oldValue, const TextEditValue &newValue) const;

private:
    bool _isLots;
    qint64 _decimals;
    qint64 _maxLength;
};

// A size field's text read back: separators dropped; when that is no number, the digits and
// points up to the first other character, which upper-cased is the unit.
struct LotsTextValue
{
    std::optional<double> value;
    QString unit;
};
LotsTextValue readLotsText(const QString &text);
