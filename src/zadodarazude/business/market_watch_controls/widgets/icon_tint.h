#pragma once

#include "themes/ravlen_theme.h"

#include <QColor>

// The tint of the controls' accent icons. Skins that leave the accent tint unset use their
// default icon colour, as the palette editor shows it; reading the unset token alone gives a
// fully transparent tint and the icon disappears.
inline QColor controlsIconAccentTint(const RavlenTheme &tokens)
{
    return QColor::fromRgba(tokens.get(ThemeColor::iconAccentTint).value_or(tokens[ThemeColor::iconDefault]));
}
