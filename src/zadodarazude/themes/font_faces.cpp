/*
 * Turns logical face names into QFont objects: a fixed table gives a name its family list and
 * weight, and a name missing from the table is used as a family. TextStyle::toFont uses the same
 * lookup, then lays the style's own size, weight and spacing over the face.
 */
#include "themes/font_faces.h"

#include "themes/text_style.h"

#include <QHash>

namespace FontFaces {
namespace {

const QHash<QString, Face> &faces()
{
    static const QHash<QString, Face> table = {
        {QStringLiteral("Roboto_Regular"), {{QStringLiteral("Roboto")}, 400}},
        {QStringLiteral("Roboto_Medium"), {{QStringLiteral("Roboto")}, 500}},
        {QStringLiteral("Roboto_Bold"), {{QStringLiteral("Roboto")}, 700}},
        {QStringLiteral("RobotoMono"), {{QStringLiteral("Roboto Mono"), QStringLiteral("DejaVu Sans Mono")}, 400}},
        {QStringLiteral("Inter_Regular"), {{QStringLiteral("Inter")}, 400}},
        {QStringLiteral("Inter_Medium"), {{QStringLiteral("Inter")}, 500}},
        {QStringLiteral("Noto_Sans_SC_Regular"),
         {{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")}, 400}},
        {QStringLiteral("Noto_Sans_Thai_Regular"), {{QStringLiteral("Noto Sans Thai")}, 400}},
        {QStringLiteral("Noto_Sans_Arabic_Regular"), {{QStringLiteral("Noto Sans Arabic")}, 400}},
        {QStringLiteral("Trebuchet_MS"), {{QStringLiteral("Trebuchet MS"), QStringLiteral("Noto Sans")}, 400}},
        {QStringLiteral("Trebuchet_MS_Bold"), {{QStringLiteral("Trebuchet MS"), QStringLiteral("Noto Sans")}, 700}},
    };
    return table;
}

} // namespace

Face resolve(const QString &logical)
{
    const auto it = faces().constFind(logical);
    if (it != faces().constEnd())
        return *it;
    // Weight 400 goes with the unknown name, so a real family called "X Bold" is still asked for
    // at normal weight.
    return {{logical}, 400};
}

void installSubstitutions()
{
    // insertSubstitutions adds to what is registered, so names whose list already matches are
    // skipped.
    for (auto it = faces().constBegin(); it != faces().constEnd(); ++it)
        if (QFont::substitutes(it.key()) != it->families)
            QFont::insertSubstitutions(it.key(), it->families);
}

QFont font(const QString &logical, double pixelSize)
{
    const Face face = resolve(logical);
    QFont f;
    f.setFamilies(face.families);
    f.setWeight(QFont::Weight(face.weight));
    // Rounding could give 0 for a size such as 0.3, and Qt rejects pixel sizes below 1, hence the
    // lower bound.
    if (pixelSize > 0)
        f.setPixelSize(qMax(1, qRound(pixelSize)));
    return f;
}

} // namespace FontFaces

QFont TextStyle::toFont() const
{
    // Colour, line height and tabular figures are not carried into the QFont; a painter has to
    // take them from the style itself.
    QFont f = family.isEmpty() ? QFont() : FontFaces::font(family);
    if (fontSize && *fontSize > 0)
        f.setPixelSize(qMax(1, qRound(*fontSize)));
    // Runs after the face lookup so that an explicit weight wins: "Roboto_Medium" brings 500, and
    // a style weight of 700 replaces it.
    if (weight)
        f.setWeight(QFont::Weight(*weight));
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    if (wordSpacing)
        f.setWordSpacing(*wordSpacing);
    // Font features arrive with Qt 6.7; until then tabular figures come from the faces
    // (Roboto's digits are of equal width, and the mono face is mono).
    return f;
}
