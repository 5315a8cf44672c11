#pragma once

#include "themes/ravlen_theme.h"
#include "themes/skin_names.h"
#include "themes/skin_theme_factory.h"

#include <optional>

// One skin's constant look: tokens, market depth and control colours per brightness, and the
// account card theme the default skin has in dark. Built once; see SkinCatalog::family.
struct Skin
{
    SkinNames id = SkinNames::ravlen;
    RavlenTheme light;
    RavlenTheme dark;
    RavlenMarketDepthTheme depthLight;
    RavlenMarketDepthTheme depthDark;
    RavlenDesktopControlTheme controlsLight;
    RavlenDesktopControlTheme controlsDark;
    std::optional<RavlenAccountCardTheme> accountCardDark;

    const RavlenTheme &tokensFor(Brightness brightness) const;
    const RavlenMarketDepthTheme &marketDepthFor(Brightness brightness) const;
    const RavlenDesktopControlTheme &controlsFor(Brightness brightness) const;
    // What the palette editor shows, the export writes and the import compares with: the
    // tokens with depthBase set to the first market depth level.
    RavlenTheme paletteBaseTokens(Brightness brightness) const;

    // The whole theme; tokenOverride replaces the skin's own tokens (a palette applied).
    DesktopTheme themeFor(Brightness brightness, const RavlenTheme *tokenOverride = nullptr) const;
    DesktopTheme desktopTheme(Brightness brightness, const RavlenTheme *tokens) const;
};
