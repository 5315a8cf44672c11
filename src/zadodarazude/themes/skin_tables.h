#pragma once

#include "themes/ravlen_theme.h"
#include "themes/skin_names.h"

#include <array>

// The constant colour tables of the skins: each row one field, each column one skin and
// brightness. Skin (skin.h) builds its themes from these.
namespace SkinTables {

inline constexpr OptArgb kUnset = std::nullopt;
using SkinColumn = std::array<OptArgb, 6>;

constexpr int column(SkinNames skin, Brightness brightness)
{
    return int(skin) * 2 + (brightness == Brightness::dark ? 1 : 0);
}

RavlenTheme tokens(SkinNames skin, Brightness brightness);
RavlenDesktopControlTheme controls(SkinNames skin, Brightness brightness);
RavlenMarketDepthTheme marketDepth(SkinNames skin, Brightness brightness);
std::optional<RavlenAccountCardTheme> accountCard(SkinNames skin, Brightness brightness);

} // namespace SkinTables
