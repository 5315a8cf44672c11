/*
 * Strips from text each UTF-16 unit that a pattern does not match, either in one call or while a
 * line edit is being edited.
 */
#include "format_utils.h"

#include <utility>

namespace {

// Whole-unit matching of one character without building a QString per character.
bool allows(const QRegularExpression &allowed, QChar c)
{
    return allowed.match(QStringView(&c, 1)).hasMatch();
}

} // namespace

QString FormatUtils::allowOnly(const QString &text, const QRegularExpression &allowed)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (allows(allowed, c))
            out.append(c);
    }
    return out;
}

AllowFilterValidator::AllowFilterValidator(QRegularExpression allowed, QObject *parent)
    : QValidator(parent), _allowed(std::move(allowed))
{
}

QValidator::State AllowFilterValidator::validate(QString &input, int &pos) const
{
    QString kept;
    kept.reserve(input.size());
    int newPos = 0;
    for (int i = 0; i < input.size(); ++i) {
        if (!allows(_allowed, input.at(i)))
            continue;
        kept.append(input.at(i));
        // Only kept units left of the caret count: with digits allowed, "1a2" with the caret at 3
        // becomes "12" with the caret at 2.
        if (i < pos)
            ++newPos;
    }
    input = kept;
    pos = newPos;
    // Nothing is left to reject once input is filtered, even when it ends up empty.
    return Acceptable;
}
