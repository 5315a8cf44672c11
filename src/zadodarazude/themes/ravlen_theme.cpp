/*
 * Implements the colour arithmetic behind the themes: name lookup, blending between two themes,
 * contrast measurement, and the market watch, depth, control and account card colours. The lerp
 * methods blend field by field at a position t through shared channel helpers, with special
 * treatment where a colour is unset on one side. Market watch colours are derived from the tokens
 * and, on light themes, darkened until they can be read on the row backgrounds. All functions
 * return new values and leave their inputs unchanged.
 */
#include "themes/ravlen_theme.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by the numeric value of ThemeColor, so the order must match the enum; a swapped pair
// would silently exchange two colours in saved palettes and style sheets. The strings are also
// palette keys and style sheet placeholders, so renaming one makes existing palette entries under
// the old key stop applying.
const char *const kThemeColorNames[kThemeColorCount] = {
    "primaryText",
    "secondaryText",
    "auxiliaryText",
    "disabledText",
    "textOnBrand",
    "bodyText",
    "scaffoldBg",
    "panelBg",
    "cardBg",
    "cardBgElevated",
    "inputBg",
    "hoverBg",
    "dialogBarrier",
    "dividerLine",
    "borderDefault",
    "borderSubtle",
    "brandPrimary",
    "accentText",
    "iconDefault",
    "priceUp",
    "priceDown",
    "error",
    "chartGrid",
    "warning",
    "textMuted",
    "settingsOptionText",
    "versionText",
    "settingsDivider",
    "success",
    "scrollbarThumb",
    "hoverHighlight",
    "hoverButtonBg",
    "signInBodyBg",
    "progressIndicator",
    "stripeBg",
    "appBarBg",
    "appBarFg",
    "trendUp",
    "trendDown",
    "statusOk",
    "favoriteStar",
    "demoBadge",
    "clockHighlight",
    "listSelectedBg",
    "windowCloseHover",
    "secondaryMuted",
    "sectionHeaderText",
    "sectionHeaderIcon",
    "liveBadge",
    "cardSurface",
    "iconAccentTint",
    "depthBase",
    "candleUp",
    "candleDown",
    "microBarBorder",
    "marginHealthy",
    "bottomNavBg",
    "menuBg",
    "menuText",
    "menuTextMuted",
    "menuBorder",
    "menuSelectedBg",
    "menuDanger",
    "menuPageBg",
    "menuInnerBg",
    "menuAccent",
};

// Indexed by ControlColor in the same way; style sheets use these names with "ctl_" in front.
const char *const kControlColorNames[kControlColorCount] = {
    "actionButtonBg", "selectedBg", "loadingTitleText", "dialogBg", "fieldBg", "shadow",
    "primaryButtonBg", "primaryButtonDisabledBg", "grayButtonBg", "stepperBg", "stepperHoverBg",
    "stepperDisabledBg", "stepperGlyph", "stepperGlyphDisabled", "checkboxBorderOn", "checkboxBorderOff",
    "checkboxMark",
};

const char *const kAccountCardColorNames[kAccountCardColorCount] = {
    "pageBg", "cardFill", "cardBorder", "valueText", "labelText", "positive", "negative", "accent", "caution",
};

// Rounds to the nearest step, so 0 to 255 at t = 0.5 gives 128. The clamp matters when t lies
// outside 0 to 1, where an overshooting channel would otherwise spill into its neighbour once
// shifted.
int lerpChannel(int a, int b, double t)
{
    return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255);
}

// Blends alpha and the three colour channels separately, without weighting colour by alpha, so
// fading to 0x00000000 also darkens the colour on the way.
Argb lerpArgb(Argb a, Argb b, double t)
{
    return Argb(lerpChannel(qAlpha(a), qAlpha(b), t)) << 24 | Argb(lerpChannel(qRed(a), qRed(b), t)) << 16
           | Argb(lerpChannel(qGreen(a), qGreen(b), t)) << 8 | Argb(lerpChannel(qBlue(a), qBlue(b), t));
}

double lerpNumber(double a, double b, double t)
{
    return a + (b - a) * t;
}

// The fields whose unset side takes its own theme's fallback before interpolating, so a theme
// without menu colours animates towards what its readers would show.
std::optional<Argb> menuFallback(const RavlenTheme &theme, ThemeColor color)
{
    switch (color) {
    case ThemeColor::microBarBorder:
        return theme[ThemeColor::borderDefault];
    case ThemeColor::marginHealthy:
        return theme[ThemeColor::statusOk];
    case ThemeColor::menuBg:
        return theme[ThemeColor::cardSurface];
    case ThemeColor::menuText:
        return theme[ThemeColor::primaryText];
    case ThemeColor::menuTextMuted:
        return theme[ThemeColor::secondaryText];
    case ThemeColor::menuBorder:
        return theme[ThemeColor::borderDefault];
    case ThemeColor::menuSelectedBg:
        // Opacity 0.12 becomes alpha 31 (30.6 rounded), a faint wash of the brand colour.
        return withOpacity(theme[ThemeColor::brandPrimary], 0.12);
    case ThemeColor::menuDanger:
        return theme[ThemeColor::error];
    case ThemeColor::menuPageBg:
        return theme[ThemeColor::scaffoldBg];
    case ThemeColor::menuInnerBg:
        return theme[ThemeColor::cardBg];
    case ThemeColor::menuAccent:
        return theme[ThemeColor::brandPrimary];
    // An empty result tells lerp() that the field has no substitute; the cases above yield a value
    // whatever the theme.
    default:
        return std::nullopt;
    }
}

double linearChannel(int channel)
{
    // Undoes the sRGB transfer curve, as the WCAG contrast formula needs: near black the curve is
    // a straight line, above that a power. The result runs from 0 to 1.
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TextStyle lerpStyle(const TextStyle &a, const TextStyle &b, double t)
{
    // Styles are not mixed; the switch happens halfway, and t = 0.5 already gives the second.
    return t < 0.5 ? a : b;
}

} // namespace

const char *themeColorName(ThemeColor color)
{
    // No range check: the value must be a real enumerator below kThemeColorCount.
    return kThemeColorNames[int(color)];
}

// The match is exact and case-sensitive, and the search is linear, so it suits occasional lookups
// better than painting loops.
std::optional<ThemeColor> themeColorByName(QStringView name)
{
    for (int i = 0; i < kThemeColorCount; ++i)
        if (name == QLatin1String(kThemeColorNames[i]))
            return ThemeColor(i);
    return std::nullopt;
}

const char *controlColorName(ControlColor color)
{
    return kControlColorNames[int(color)];
}

const char *accountCardColorName(AccountCardColor color)
{
    return kAccountCardColorNames[int(color)];
}

// With one side unset the other keeps its hue and only its alpha fades. For alpha 200 at t = 0.25,
// a colour that appears has alpha 50 and one that disappears has 150. With both unset the result
// stays unset, so readers can still apply their own fallback.
OptArgb lerpColor(OptArgb a, OptArgb b, double t)
{
    if (!a && !b)
        return std::nullopt;
    if (!a)
        return withAlpha(*b, std::clamp(int(std::lround(qAlpha(*b) * t)), 0, 255));
    if (!b)
        return withAlpha(*a, std::clamp(int(std::lround(qAlpha(*a) * (1.0 - t))), 0, 255));
    return lerpArgb(*a, *b, t);
}

Argb withAlpha(Argb color, int alpha)
{
    return (color & 0x00FFFFFFu) | (Argb(std::clamp(alpha, 0, 255)) << 24);
}

Argb withOpacity(Argb color, double opacity)
{
    return withAlpha(color, int(std::lround(255.0 * std::clamp(opacity, 0.0, 1.0))));
}

// Passing no value clears the field, which lets fallbacks take effect again.
RavlenTheme RavlenTheme::copyWith(ThemeColor color, OptArgb value) const
{
    RavlenTheme copy = *this;
    copy.colors[std::size_t(color)] = value;
    return copy;
}

RavlenTheme RavlenTheme::lerp(const RavlenTheme &other, double t) const
{
    RavlenTheme result;
    for (int i = 0; i < kThemeColorCount; ++i) {
        const auto color = ThemeColor(i);
        OptArgb a = get(color);
        OptArgb b = other.get(color);
        // Fallbacks step in only when at least one side is set; if both are unset the field stays
        // unset. With one side filled in from its own theme, lerpColor blends two real colours and
        // does not fade from transparent.
        if ((a || b) && menuFallback(*this, color)) {
            if (!a)
                a = menuFallback(*this, color);
            if (!b)
                b = menuFallback(other, color);
        }
        result.colors[std::size_t(i)] = lerpColor(a, b, t);
    }
    result.announcementTextStyle = lerpStyle(announcementTextStyle, other.announcementTextStyle, t);
    return result;
}

// ---- market watch

RavlenMarketWatchTheme RavlenMarketWatchTheme::lightDefault()
{
    // The values are positional: row background, text, border and hover, then up, down and flat,
    // then forex, metal, crypto, index and energy. The aggregate in lerp() has the same order, so
    // a reordered field needs changes in all three places.
    return {0xFFFFFFFF, 0xFF2A2C35, 0xFFECF1F9, 0xFFEBEBEE, 0xFF296E2C, 0xFFBE2626, 0xFF5C6674,
            0xFF1E6FD9, 0xFFB8860B, 0xFFE07B00, 0xFF7B3FC4, 0xFF00897B};
}

RavlenMarketWatchTheme RavlenMarketWatchTheme::darkDefault()
{
    return {0xFF0D1117, 0xFFC9D1D9, 0xFF1E2630, 0xFF111823, 0xFF4CAF50, 0xFFEF5350, 0xFF8B949E,
            0xFF58A6FF, 0xFFE3B341, 0xFFF7931A, 0xFFB392F0, 0xFF26A69A};
}

// Three routes lead through here: the default dark skin returns its fixed set at once, the default
// light skin uses fixed price colours, and other skins take theirs from the tokens.
RavlenMarketWatchTheme RavlenMarketWatchTheme::fromTokens(const RavlenTheme &tokens, Brightness brightness,
                                                          bool isDefault)
{
    const bool dark = brightness == Brightness::dark;
    if (dark && isDefault)
        return darkDefault();
    const Argb panel = tokens[ThemeColor::panelBg];
    const Argb hover = tokens[ThemeColor::hoverHighlight];
    // Requires a contrast of 4.5 against both the normal and the hovered row, so a price stays
    // legible when the pointer passes over it. For a dark skin readable() returns the colour as it
    // is.
    auto legible = [&](Argb color) { return readable(color, 4.5, brightness, panel, hover); };
    RavlenMarketWatchTheme theme;
    theme.rowBg = panel;
    theme.rowText = tokens[ThemeColor::primaryText];
    theme.rowBorder = tokens[ThemeColor::dividerLine];
    theme.rowHoverBg = hover;
    // Only the light default arrives in this branch, since the dark one has returned above. The
    // three constants equal those in lightDefault() but may come out darker if the row backgrounds
    // demand it.
    if (isDefault) {
        theme.upColor = legible(0xFF296E2C);
        theme.downColor = legible(0xFFBE2626);
        theme.flatColor = legible(0xFF5C6674);
    } else {
        theme.upColor = legible(tokens[ThemeColor::priceUp]);
        theme.downColor = legible(tokens[ThemeColor::priceDown]);
        theme.flatColor = legible(tokens[ThemeColor::textMuted]);
    }
    // The asset-class dots are not text: every skin keeps the built-in colours of its brightness.
    const RavlenMarketWatchTheme fixed = dark ? darkDefault() : lightDefault();
    theme.forexColor = fixed.forexColor;
    theme.metalColor = fixed.metalColor;
    theme.cryptoColor = fixed.cryptoColor;
    theme.indexColor = fixed.indexColor;
    theme.energyColor = fixed.energyColor;
    return theme;
}

RavlenMarketWatchTheme RavlenMarketWatchTheme::lerp(const RavlenMarketWatchTheme &o, double t) const
{
    return {lerpArgb(rowBg, o.rowBg, t),         lerpArgb(rowText, o.rowText, t),
            lerpArgb(rowBorder, o.rowBorder, t), lerpArgb(rowHoverBg, o.rowHoverBg, t),
            lerpArgb(upColor, o.upColor, t),     lerpArgb(downColor, o.downColor, t),
            lerpArgb(flatColor, o.flatColor, t),   lerpArgb(forexColor, o.forexColor, t),
            lerpArgb(metalColor, o.metalColor, t), lerpArgb(cryptoColor, o.cryptoColor, t),
            lerpArgb(indexColor, o.indexColor, t), lerpArgb(energyColor, o.energyColor, t)};
}

// Weighs the linear channels into one brightness from 0 for black to 1 for white. Alpha is
// ignored, so a translucent colour is measured as if opaque.
double relativeLuminance(Argb color)
{
    return 0.2126 * linearChannel(qRed(color)) + 0.7152 * linearChannel(qGreen(color))
           + 0.0722 * linearChannel(qBlue(color));
}

double contrastRatio(Argb a, Argb b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Taking the larger luminance on top makes the order of arguments irrelevant. The result runs
    // from 1 for equal luminance to 21 for black on white: 1.05 / 0.05.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Darkens a colour in HSL until it reaches the ratio on both backgrounds, keeping hue, saturation
// and alpha up to rounding. It can only go darker, which suits light panels; dark themes get their
// colour back untouched.
Argb readable(Argb color, double ratio, Brightness brightness, Argb panelBg, Argb hoverHighlight)
{
    if (brightness == Brightness::dark)
        return color;
    const QColor hsl = QColor::fromRgba(color).toHsl();
    const float hue = hsl.hslHueF();
    const float saturation = hsl.hslSaturationF();
    const float alpha = hsl.alphaF();
    // Integer steps of 0.02 keep the walk exact: the lightness reaches 0 instead of drifting
    // around it.
    int step = 0;
    const double start = hsl.lightnessF();
    Argb current = color;
    for (;;) {
        // The first round tests the input itself, so a colour that already passes is returned bit
        // for bit, without a trip through HSL.
        if (contrastRatio(panelBg, current) >= ratio && contrastRatio(hoverHighlight, current) >= ratio)
            return current;
        ++step;
        // Computed from the start value each time, so errors do not add up. A lightness of 0.5
        // reaches 0 at step 25, and even white needs no more than 50 steps.
        const double lightness = std::clamp(start - 0.02 * step, 0.0, 1.0);
        current = QColor::fromHslF(hue, saturation, float(lightness), alpha).rgba();
        // Black is the last candidate and ends the loop even if the ratio is still not met, as can
        // happen on a dark panel. Callers therefore get the best this walk can offer, not a
        // guaranteed contrast.
        if (lightness <= 1e-9)
            return current;
    }
}

// ---- market depth

RavlenMarketDepthTheme RavlenMarketDepthTheme::fallback(Brightness brightness)
{
    RavlenMarketDepthTheme theme;
    // The sixth level is fully transparent in both sets, and deriveFrom() recognises it by its
    // zero alpha.
    if (brightness == Brightness::dark)
        theme.levels = {0xFF003D52, 0xFF002E3E, 0xFF011F29, 0xFF01161D, 0xFF020D11, 0x00000000};
    else
        theme.levels = {0xFFD3D3E0, 0xFFC9C9D9, 0xFFBFBFD2, 0xFFB5B5CB, 0xFFABABC4, 0x00000000};
    theme.barAlpha = 0.22;
    theme.barAlphaStrong = 0.28;
    return theme;
}

// Recolours the ladder of levels from a new base while keeping how much darker each step is than
// the first. The theme comes back unchanged when it has fewer than two levels or already starts
// with this base.
RavlenMarketDepthTheme RavlenMarketDepthTheme::deriveFrom(Argb base, const RavlenMarketDepthTheme &theme)
{
    if (theme.levels.size() < 2 || base == theme.levels.front())
        return theme;
    const double first = relativeLuminance(theme.levels.front());
    // A first level with zero luminance would be a division by zero below and gives no scale to
    // measure the others by.
    if (first <= 0)
        return theme;
    RavlenMarketDepthTheme derived = theme;
    for (Argb &level : derived.levels) {
        // Transparent levels stay as they are; blending them towards opaque black would make them
        // visible.
        if (qAlpha(level) == 0)
            continue;
        // f is the share of luminance lost against the first level. The first gets f = 0 and
        // becomes the base itself; a level half as luminous gets 0.5, turning a base of 0xFF808080
        // into 0xFF404040. A level brighter than the first is clamped to 0 and also becomes the
        // base.
        const double f = std::clamp(1.0 - relativeLuminance(level) / first, 0.0, 1.0);
        level = lerpArgb(base, 0xFF000000, f);
    }
    return derived;
}

RavlenMarketDepthTheme RavlenMarketDepthTheme::lerp(const RavlenMarketDepthTheme &o, double t) const
{
    RavlenMarketDepthTheme result;
    // Uses the longer list and treats missing levels as transparent, so extra levels fade in or
    // out. The list does not shrink at t = 1: surplus levels remain as transparent entries.
    const std::size_t n = std::max(levels.size(), o.levels.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Argb a = i < levels.size() ? levels[i] : 0;
        const Argb b = i < o.levels.size() ? o.levels[i] : 0;
        result.levels.push_back(lerpArgb(a, b, t));
    }
    // These colours are optional, so they go through lerpColor: a colour set on one side fades by
    // alpha, and one unset on both sides stays unset.
    result.divider = lerpColor(divider, o.divider, t);
    result.text = lerpColor(text, o.text, t);
    result.mutedText = lerpColor(mutedText, o.mutedText, t);
    result.bidColor = lerpColor(bidColor, o.bidColor, t);
    result.askColor = lerpColor(askColor, o.askColor, t);
    result.footerBidColor = lerpColor(footerBidColor, o.footerBidColor, t);
    result.footerAskColor = lerpColor(footerAskColor, o.footerAskColor, t);
    result.barAlpha = lerpNumber(barAlpha, o.barAlpha, t);
    result.barAlphaStrong = lerpNumber(barAlphaStrong, o.barAlphaStrong, t);
    return result;
}

// ---- controls and account cards

RavlenDesktopControlTheme RavlenDesktopControlTheme::lerp(const RavlenDesktopControlTheme &o, double t) const
{
    RavlenDesktopControlTheme result;
    for (std::size_t i = 0; i < colors.size(); ++i)
        result.colors[i] = lerpArgb(colors[i], o.colors[i], t);
    return result;
}

RavlenAccountCardTheme RavlenAccountCardTheme::lerp(const RavlenAccountCardTheme &o, double t) const
{
    RavlenAccountCardTheme result;
    for (std::size_t i = 0; i < colors.size(); ++i)
        result.colors[i] = lerpArgb(colors[i], o.colors[i], t);
    return result;
}

// Height is a multiple of the font size, so 12 at 1.6 gives lines of 19.2. TextStyle::toFont()
// does not carry it, and layout code has to apply it.
TextStyle RavlenAccountCardTheme::labelStyle() const
{
    TextStyle style;
    style.color = (*this)[AccountCardColor::labelText];
    style.fontSize = 12;
    style.weight = 400;
    style.letterSpacing = 0;
    style.height = 1.6;
    style.family = QStringLiteral("Roboto_Regular");
    return style;
}

TextStyle RavlenAccountCardTheme::valueStyle() const
{
    TextStyle style;
    style.color = (*this)[AccountCardColor::valueText];
    style.fontSize = 12;
    style.weight = 400;
    style.letterSpacing = 0;
    style.height = 1.6;
    // States that digits should have equal width. toFont() does not act on this flag; the
    // monospaced face chosen below provides the effect.
    style.tabularFigures = true;
    style.family = QStringLiteral("RobotoMono");
    return style;
}

TextStyle RavlenAccountCardTheme::titleStyle() const
{
    TextStyle style;
    style.color = (*this)[AccountCardColor::labelText];
    style.fontSize = 11;
    // Agrees with the weight that the Roboto_Medium face implies. Because an explicit weight
    // overrides the face in toFont(), changing only the family here would leave the text at 500.
    style.weight = 500;
    style.letterSpacing = 0.5;
    style.height = 1.6;
    style.family = QStringLiteral("Roboto_Medium");
    return style;
}

TextStyle RavlenAccountCardTheme::footnoteStyle() const
{
    // Built from labelStyle(), so a change of colour, face or spacing there reaches footnotes as
    // well.
    return labelStyle().withSize(11);
}
