#pragma once

#include <QFont>
#include <QString>
#include <QtGlobal>

#include <optional>

// A text style as the theme hands it out: every part optional, so a style may set only what
// it changes (a family, a colour) and inherit the rest. Families are the logical face names
// ("Roboto_Regular", "Trebuchet_MS"); font_faces.h maps them to installed fonts.
struct TextStyle
{
    std::optional<quint32> color;  // ARGB
    std::optional<double> fontSize;
    std::optional<int> weight;      // 100..900
    std::optional<double> height;   // line height as a multiple of the size
    std::optional<double> letterSpacing;
    std::optional<double> wordSpacing;
    QString family;                 // empty: inherited
    bool tabularFigures = false;

    static TextStyle familyOnly(const QString &family)
    {
        TextStyle style;
        style.family = family;
        return style;
    }
    TextStyle withColor(quint32 argb) const
    {
        TextStyle copy = *this;
        copy.color = argb;
        return copy;
    }
    TextStyle withFamily(const QString &face) const
    {
        TextStyle copy = *this;
        copy.family = face;
        return copy;
    }
    TextStyle withSize(double size) const
    {
        TextStyle copy = *this;
        copy.fontSize = size;
        return copy;
    }

    // The QFont of this style, the logical family resolved to an installed one.
    QFont toFont() const;

    friend bool operator==(const TextStyle &, const TextStyle &) = default;
};
