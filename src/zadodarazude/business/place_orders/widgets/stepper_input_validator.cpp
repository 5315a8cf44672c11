/*
 * Filters each edit in steps: empty text and the owner's own text pass first, then the length and
 * the characters are checked, and NumberTextInputFormatter judges only fields with decimals.
 */
#include "business/place_orders/widgets/stepper_input_validator.h"

#include "foundation/utils/number_text_input_formatter.h"

StepperInputValidator::StepperInputValidator(int decimals, QObject *parent) : QValidator(parent), _decimals(decimals) {}

QValidator::State StepperInputValidator::validate(QString &input, int &pos) const
{
    // This test comes before the length limit, since an owner text such as "1,234.5" holds a comma
    // that the character loop would refuse.
    if (input.isEmpty() || input == _ownerText)
        return Acceptable;
    if (input.size() > kMaxLength)
        return Invalid;
    const bool points = _decimals >= 1;
    for (const QChar c : input) {
        if (!(c.isDigit() && c.unicode() < 128) && !(points && c == QLatin1Char('.')))
            return Invalid;
    }
    if (!points)
        return Acceptable;
    // The null old text marks a refusal: the formatter answers the old value when it refuses.
    const TextEditValue typed{input, pos, pos};
    const TextEditValue kept = NumberTextInputFormatter(_decimals).formatEditUpdate(TextEditValue{}, typed);
    if (kept.text.isNull())
        return Invalid;
    // The formatter may rewrite what was typed, so the caret has to move with the new text.
    if (kept.text != input) {
        input = kept.text;
        pos = kept.selectionEnd;
    }
    return Acceptable;
}
