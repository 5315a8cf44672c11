/*
 * Turns a set of colour tokens into a complete DesktopTheme, and derives the loading and button
 * styles. The main path is desktop, which maps tokens to general colours, scheme roles and two
 * text themes, then stores the tokens and the ready-made parts beside them. Most of the result
 * depends on the arguments, but the font family comes from the language in ThemeSettings at the
 * time of the call, so a theme built earlier does not follow a language change. Button styles
 * instead read the current mode and the root controls each time they are built.
 */
#include "themes/skin_theme_factory.h"

#include "themes/qt_theme.h"
#include "themes/text_styles.h"
#include "themes/theme_settings.h"

namespace {

const QString kRegular = QStringLiteral("Roboto_Regular");
const QString kMedium = QStringLiteral("Roboto_Medium");
const QString kBold = QStringLiteral("Roboto_Bold");
const QString kTrebuchet = QStringLiteral("Trebuchet_MS");

// An empty family means Roboto_Regular, so callers name a family only when they want another one.
TextStyle styled(Argb color, double size, const QString &family = {})
{
    return TextStylesDesktop::colorTextStyle(color, size, family.isEmpty() ? kRegular : family);
}

void set(TextTheme &theme, TextRole role, TextStyle style)
{
    theme[std::size_t(role)] = std::move(style);
}

} // namespace

// Seven names are fixed; the eighth is added only when the theme carries an account card, so the
// list tells which parts are present.
QStringList DesktopTheme::extensionNames() const
{
    QStringList names = {QStringLiteral("RavlenTheme"),          QStringLiteral("RavlenMarketDepthTheme"),
                         QStringLiteral("RavlenMarketWatchTheme"), QStringLiteral("RavlenAssetChartTheme"),
                         QStringLiteral("RavlenDesktopControlTheme"), QStringLiteral("RavlenKycStatusTheme"),
                         QStringLiteral("RavlenHollinDisclaimerTheme")};
    if (accountCard)
        names << QStringLiteral("RavlenAccountCardTheme");
    return names;
}

// The card's own fill wins when there is one. Otherwise the colour is worked out from cardBg and
// hoverColor, which desktop took from the same tokens, so it follows the user's overrides.
Argb DesktopTheme::accountCardBackground() const
{
    if (accountCard)
        return (*accountCard)[AccountCardColor::cardFill];
    return pair(tokens[ThemeColor::cardBg], hoverColor);
}

// The tokens are expected to be final, overrides included, since colours are copied out of them
// here and later token changes do not reach the theme. The literals in the branches below are not
// tokens and therefore cannot be changed through the palette.
DesktopTheme SkinThemeFactory::desktop(const RavlenTheme &tokens, Brightness brightness,
                                       const std::optional<RavlenAccountCardTheme> &accountCard,
                                       const RavlenDesktopControlTheme &controls, bool isDefault,
                                       const RavlenMarketDepthTheme &depth)
{
    using C = ThemeColor;
    using R = TextRole;
    const bool light = brightness == Brightness::light;
    DesktopTheme t;
    t.brightness = brightness;
    t.fontFamily = desktopDefaultFontFamily();
    t.fontFamilyFallback = desktopFontFamilyFallback();

    t.scaffoldBg = tokens[C::scaffoldBg];
    t.cardColor = tokens[C::panelBg];
    t.hoverColor = tokens[C::hoverBg];
    t.dividerColor = tokens[C::dividerLine];
    t.primaryColor = tokens[C::primaryText];
    t.disabledColor = tokens[C::disabledText];
    t.highlightColor = 0x00000000;
    t.splashColor = 0x00000000;
    t.shadowColor = light ? tokens[C::auxiliaryText] : 0xFF3E3E3E;
    t.iconColor = tokens[C::iconDefault];
    t.selectionColor = light ? withOpacity(0xFF000000, 0.5) : withOpacity(0xFFFFFFFF, 0.5);
    // Copies the value just set, so it has to stay below selectionColor.
    t.selectionHandleColor = t.selectionColor;
    t.cardThemeColor = tokens[C::cardSurface];

    ColorSchemeRoles &s = t.scheme;
    // Light and dark use different tokens for one role: with the plain ravlen tables, primary is
    // brandPrimary 0xFF1DA2BB in light but borderDefault 0xFF1B4351 in dark.
    s.primary = light ? tokens[C::brandPrimary] : tokens[C::borderDefault];
    s.onPrimary = tokens[C::accentText];
    s.secondary = light ? tokens[C::secondaryText] : tokens[C::secondaryMuted];
    s.onSecondary = 0x00000000;
    s.error = tokens[C::error];
    s.onError = 0xFFFFEB3B;
    // Roles do not carry their usual meaning here: surface holds the body text colour and
    // onSurface is fully transparent. Check this mapping before using a role by its name.
    s.surface = tokens[C::bodyText];
    s.onSurface = 0x00000000;
    s.primaryContainer = light ? tokens[C::cardBgElevated] : tokens[C::scaffoldBg];
    s.secondaryContainer = tokens[C::cardBg];
    s.onSecondaryContainer = tokens[C::cardBgElevated];
    s.tertiary = 0x00000000;
    s.tertiaryContainer = light ? tokens[C::hoverBg] : tokens[C::scaffoldBg];
    s.onTertiaryContainer = light ? 0xFFBDBDBD : 0xFFFFFFFF;
    s.surfaceContainer = light ? 0xFFD6DEDE : 0xFF191919;
    // Reads primary back from the scheme, so primary must be assigned first; the outline then
    // follows its light or dark choice.
    s.outline = s.primary;
    s.outlineVariant = tokens[C::borderSubtle];
    s.inverseSurface = 0x00000000;
    s.surfaceTint = 0x00000000;

    // All fifteen roles are set. Styles without a named family ask for Roboto_Regular and not for
    // t.fontFamily, and the two larger body sizes are one step smaller in light (15 and 14 against
    // 16 and 15).
    TextTheme &tt = t.textTheme;
    set(tt, R::displayLarge, styled(tokens[C::secondaryText], 15));
    set(tt, R::displayMedium, styled(tokens[C::secondaryText], 14));
    set(tt, R::displaySmall, styled(tokens[C::secondaryText], 13));
    set(tt, R::headlineLarge, styled(tokens[C::primaryText], 46, kBold));
    set(tt, R::headlineMedium, styled(tokens[C::primaryText], 44, kBold));
    set(tt, R::headlineSmall, styled(tokens[C::primaryText], 30, kBold));
    set(tt, R::titleLarge, styled(tokens[C::primaryText], 18));
    set(tt, R::titleMedium, styled(tokens[C::primaryText], 15, kMedium));
    set(tt, R::titleSmall, styled(tokens[C::primaryText], 14, kMedium));
    set(tt, R::bodyLarge, styled(tokens[C::bodyText], light ? 15 : 16));
    set(tt, R::bodyMedium, styled(tokens[C::bodyText], light ? 14 : 15));
    set(tt, R::bodySmall, styled(tokens[C::bodyText], 13));
    set(tt, R::labelLarge, styled(tokens[C::auxiliaryText], 16));
    set(tt, R::labelMedium, styled(tokens[C::auxiliaryText], 15));
    set(tt, R::labelSmall, styled(tokens[C::auxiliaryText], 14));

    // headlineLarge and headlineMedium are not set in this second theme and keep their initial
    // style.
    TextTheme &pt = t.primaryTextTheme;
    set(pt, R::displayLarge, styled(tokens[C::primaryText], light ? 16 : 15, kTrebuchet));
    set(pt, R::displayMedium, styled(tokens[C::primaryText], 14, kTrebuchet));
    set(pt, R::displaySmall, styled(tokens[C::primaryText], 13, kTrebuchet));
    set(pt, R::headlineSmall, styled(light ? tokens[C::auxiliaryText] : 0xFF666666, 13));
    set(pt, R::titleLarge, styled(tokens[C::secondaryText], 15));
    set(pt, R::titleMedium, styled(tokens[C::secondaryText], 14));
    set(pt, R::titleSmall, styled(tokens[C::secondaryText], 12));
    set(pt, R::bodyLarge, styled(tokens[C::secondaryText], 14, kTrebuchet));
    set(pt, R::bodyMedium, styled(tokens[C::auxiliaryText], 13, kTrebuchet));
    set(pt, R::bodySmall, styled(tokens[C::primaryText], 12, kTrebuchet));
    set(pt, R::labelLarge, styled(tokens[C::bodyText], 14, kTrebuchet));
    set(pt, R::labelMedium, styled(tokens[C::bodyText], 13, kTrebuchet));
    set(pt, R::labelSmall, styled(tokens[C::bodyText], 12, kTrebuchet));

    t.tokens = tokens;
    t.depth = depth;
    // The one place where isDefault matters; nothing else in the theme depends on it.
    t.marketWatch = RavlenMarketWatchTheme::fromTokens(tokens, brightness, isDefault);
    t.controls = controls;
    t.accountCard = accountCard;
    return t;
}

QString SkinThemeFactory::desktopDefaultFontFamily()
{
    return desktopDefaultFontFamily(ThemeSettings::language());
}

// Chinese and Japanese share one family. A language without a case gets an empty name, meaning
// that no special family is needed.
QString SkinThemeFactory::desktopDefaultFontFamily(MultiLanguage language)
{
    switch (language.value()) {
    case MultiLanguage::zhCN:
    case MultiLanguage::zhHK:
    case MultiLanguage::jaJP:
        return QStringLiteral("Noto_Sans_SC_Regular");
    case MultiLanguage::arAE:
        return QStringLiteral("Noto_Sans_Arabic_Regular");
    case MultiLanguage::thTH:
        return QStringLiteral("Noto_Sans_Thai_Regular");
    default:
        return {};
    }
}

// Lists the same three families the switch above can return, whatever the language, so text in
// another of these scripts still has a font to fall back on.
QStringList SkinThemeFactory::desktopFontFamilyFallback()
{
    return {QStringLiteral("Noto_Sans_SC_Regular"), QStringLiteral("Noto_Sans_Thai_Regular"),
            QStringLiteral("Noto_Sans_Arabic_Regular")};
}

// Only dark is customised; in light the default LoadingStyle is returned with its custom flag
// untouched and the tokens unused. The dark background has alpha 200 of 255, about 78 percent.
LoadingStyle SkinThemeFactory::configLoading(const RavlenTheme &tokens, Brightness brightness)
{
    LoadingStyle style;
    if (brightness == Brightness::dark) {
        style.custom = true;
        style.background = withAlpha(tokens[ThemeColor::borderSubtle], 200);
        style.indicator = tokens[ThemeColor::primaryText];
        style.text = tokens[ThemeColor::primaryText];
        style.mask = withOpacity(0xFF000000, 0.5);
    }
    return style;
}

// Background colours come from the root controls if there are any, and otherwise from literals.
// The foregrounds depend on dark mode alone, so they do not vary with the skin.
ButtonStyle ButtonStylesDesktop::blueButtonStyle(double width, std::optional<double> borderRadius,
                                                 std::optional<TextStyle> btnTextStyle, std::optional<double> height,
                                                 bool isGrayNormal)
{
    const bool dark = ThemeSettings::isDarkMode();
    const std::optional<RavlenDesktopControlTheme> controls = QtTheme::rootControls();
    ButtonStyle style;
    if (controls)
        style.background = (*controls)[isGrayNormal ? ControlColor::grayButtonBg : ControlColor::primaryButtonBg];
    else
        style.background = dark ? 0xFF115877 : (isGrayNormal ? 0xFFB6B6D0 : 0xFF1DA2BB);
    // The fallback literals equal the ravlen cells of primaryButtonDisabledBg in SkinTables; keep
    // the two in step.
    if (controls)
        style.disabledBackground = (*controls)[ControlColor::primaryButtonDisabledBg];
    else
        style.disabledBackground = dark ? 0xFF003D52 : 0xFFC0C0D4;
    style.foreground = dark ? 0xFFFFFFFF : 0xFFF7F7F9;
    style.disabledForeground = dark ? 0xFF777777 : 0xFFFFFFFF;
    // Must follow the choice of background, because it copies the result.
    style.overlay = style.background;
    // A style passed in is used whole, with its own colour; the foreground chosen above goes only
    // into the default text.
    if (btnTextStyle) {
        style.text = *btnTextStyle;
    } else {
        style.text = TextStylesDesktop::colorTextStyle(style.foreground, 16, kMedium);
        style.text.height = 1.25;
    }
    // Only an absent height becomes 47, and only an absent radius 8; an explicit 0 is kept.
    style.size = QSizeF(width, height.value_or(47));
    style.borderRadius = borderRadius.value_or(8);
    return style;
}
