/*
 * Builds the constant look of the three skins from SkinTables on first use and serves it by
 * enumerator or by id text. Both family lookups end in one shared static array, so the references
 * they return stay valid until the program ends. A Skin then picks its light or dark half on
 * request, and desktopTheme joins tokens, depth levels, account card and control colours into one
 * DesktopTheme through SkinThemeFactory.
 */
#include "themes/skin.h"

#include "themes/skin_tables.h"

namespace {

Skin build(SkinNames id)
{
    Skin skin;
    skin.id = id;
    skin.light = SkinTables::tokens(id, Brightness::light);
    skin.dark = SkinTables::tokens(id, Brightness::dark);
    skin.depthLight = SkinTables::marketDepth(id, Brightness::light);
    skin.depthDark = SkinTables::marketDepth(id, Brightness::dark);
    skin.controlsLight = SkinTables::controls(id, Brightness::light);
    skin.controlsDark = SkinTables::controls(id, Brightness::dark);
    skin.accountCardDark = SkinTables::accountCard(id, Brightness::dark);
    return skin;
}

const std::array<Skin, 3> &allSkins()
{
    // The order must follow the SkinNames enumerators, because family indexes this array by the
    // enum's value: neon has the value 2 and so must be the third entry.
    static const std::array<Skin, 3> skins = {build(SkinNames::ravlen), build(SkinNames::electric),
                                               build(SkinNames::neon)};
    return skins;
}

} // namespace

const Skin &SkinCatalog::family(SkinNames skin)
{
    return allSkins()[std::size_t(skin)];
}

const Skin &SkinCatalog::family(const QString &id)
{
    const auto skin = skinNamesById(id);
    return family(skin && skins().contains(*skin) ? *skin : first());
}

const RavlenTheme &Skin::tokensFor(Brightness brightness) const
{
    return brightness == Brightness::dark ? dark : light;
}

const RavlenMarketDepthTheme &Skin::marketDepthFor(Brightness brightness) const
{
    return brightness == Brightness::dark ? depthDark : depthLight;
}

const RavlenDesktopControlTheme &Skin::controlsFor(Brightness brightness) const
{
    return brightness == Brightness::dark ? controlsDark : controlsLight;
}

RavlenTheme Skin::paletteBaseTokens(Brightness brightness) const
{
    const RavlenMarketDepthTheme &depth = marketDepthFor(brightness);
    RavlenTheme tokens = tokensFor(brightness);
    // Without levels there is no first colour to take, and depthBase stays as the skin's tokens
    // have it.
    if (!depth.levels.empty())
        tokens = tokens.copyWith(ThemeColor::depthBase, depth.levels.front());
    return tokens;
}

DesktopTheme Skin::themeFor(Brightness brightness, const RavlenTheme *tokenOverride) const
{
    return desktopTheme(brightness, tokenOverride);
}

DesktopTheme Skin::desktopTheme(Brightness brightness, const RavlenTheme *tokens) const
{
    const RavlenTheme &used = tokens ? *tokens : tokensFor(brightness);
    RavlenMarketDepthTheme depth = marketDepthFor(brightness);
    // A depthBase in the tokens, whether from the skin or from a palette, re-bases the levels;
    // while it is unset the skin's own levels are used as they are.
    if (const OptArgb base = used.get(ThemeColor::depthBase))
        depth = RavlenMarketDepthTheme::deriveFrom(*base, depth);
    const std::optional<RavlenAccountCardTheme> accountCard =
        brightness == Brightness::dark ? accountCardDark : std::nullopt;
    return SkinThemeFactory::desktop(used, brightness, accountCard, controlsFor(brightness), id == SkinNames::ravlen,
                                     depth);
}
