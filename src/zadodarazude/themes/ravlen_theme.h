#pragma once

#include "themes/text_style.h"

#include <QString>
#include <QRgb>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <optional>
#include <vector>

// Colours are 32-bit ARGB values, high byte alpha; a field that may be unset is optional.
using Argb = quint32;
using OptArgb = std::optional<Argb>;

enum class Brightness { light, dark };

// Every colour of RavlenTheme, in declaration order. The 30 editable tokens are among them
// (see editable_tokens.h); the others are fixed per skin.
enum class ThemeColor : int {
    primaryText,
    secondaryText,
    auxiliaryText,
    disabledText,
    textOnBrand,
    bodyText,
    scaffoldBg,
    panelBg,
    cardBg,
    cardBgElevated,
    inputBg,
    hoverBg,
    dialogBarrier,
    dividerLine,
    borderDefault,
    borderSubtle,
    brandPrimary,
    accentText,
    iconDefault,
    priceUp,
    priceDown,
    error,
    chartGrid,
    warning,
    textMuted,
    settingsOptionText,
    versionText,
    settingsDivider,
    success,
    scrollbarThumb,
    hoverHighlight,
    hoverButtonBg,
    signInBodyBg,
    progressIndicator,
    stripeBg,
    appBarBg,
    appBarFg,
    trendUp,
    trendDown,
    statusOk,
    favoriteStar,
    demoBadge,
    clockHighlight,
    listSelectedBg,
    windowCloseHover,
    secondaryMuted,
    sectionHeaderText,
    sectionHeaderIcon,
    liveBadge,
    cardSurface,
    iconAccentTint,
    depthBase,
    candleUp,
    candleDown,
    microBarBorder,
    marginHealthy,
    bottomNavBg,
    menuBg,
    menuText,
    menuTextMuted,
    menuBorder,
    menuSelectedBg,
    menuDanger,
    menuPageBg,
    menuInnerBg,
    menuAccent,
    count
};
inline constexpr int kThemeColorCount = int(ThemeColor::count);

const char *themeColorName(ThemeColor color);
std::optional<ThemeColor> themeColorByName(QStringView name);

// Interpolation of two colours: each channel linear in t; an unset side fades in or out from
// the other colour at alpha 0. Both unset stays unset.
OptArgb lerpColor(OptArgb a, OptArgb b, double t);
Argb withAlpha(Argb color, int alpha);
Argb withOpacity(Argb color, double opacity);

// The colour tokens of the whole application for one skin and brightness. Immutable value: a
// palette override or a skin switch makes a new one. Screens read it through the Qt theme
// (qt_theme.h) or SkinService::desktopTokens.
struct RavlenTheme
{
    std::array<OptArgb, kThemeColorCount> colors{};
    // Sets only the family; the announcement overlay takes it.
    TextStyle announcementTextStyle = TextStyle::familyOnly(QStringLiteral("Inter_Regular"));

    OptArgb get(ThemeColor color) const { return colors[std::size_t(color)]; }
    // The colour, or 0 (transparent) for an unset nullable field.
    Argb operator[](ThemeColor color) const { return colors[std::size_t(color)].value_or(0); }
    // A copy with one colour replaced: what an editable token's apply does.
    RavlenTheme copyWith(ThemeColor color, OptArgb value) const;
    // The animation step between two themes; t = 0 gives this, t = 1 other (with the menu
    // fallbacks filled in where one side lacks them).
    RavlenTheme lerp(const RavlenTheme &other, double t) const;
    // The tint of accent icons. Skins that leave it unset use their default icon colour, as the
    // palette editor shows it; the unset token alone reads as fully transparent and the icon
    // disappears.
    Argb iconAccentTint() const { return get(ThemeColor::iconAccentTint).value_or((*this)[ThemeColor::iconDefault]); }

    friend bool operator==(const RavlenTheme &, const RavlenTheme &) = default;
};

// Market watch rows: background, hover, border, quote text and trend arrow colours, and the
// asset-class dot colours of a symbol without an icon.
struct RavlenMarketWatchTheme
{
    Argb rowBg = 0;
    Argb rowText = 0;
    Argb rowBorder = 0;
    Argb rowHoverBg = 0;
    Argb upColor = 0;
    Argb downColor = 0;
    Argb flatColor = 0;
    Argb forexColor = 0;
    Argb metalColor = 0;
    Argb cryptoColor = 0;
    Argb indexColor = 0;
    Argb energyColor = 0;

    static RavlenMarketWatchTheme lightDefault();
    static RavlenMarketWatchTheme darkDefault();
    // Built from a skin's tokens; light colours are darkened until they read on the panel and
    // the hover background (contrast 4.5). The default skin keeps its fixed trend colours.
    static RavlenMarketWatchTheme fromTokens(const RavlenTheme &tokens, Brightness brightness, bool isDefault = false);
    RavlenMarketWatchTheme lerp(const RavlenMarketWatchTheme &other, double t) const;

    friend bool operator==(const RavlenMarketWatchTheme &, const RavlenMarketWatchTheme &) = default;
};

// WCAG relative luminance (0..1) and contrast ratio (1..21) of opaque colours; alpha ignored.
double relativeLuminance(Argb color);
double contrastRatio(Argb a, Argb b);
// The colour made darker in 0.02 steps of HSL lightness until its contrast with both
// backgrounds reaches ratio (or the lightness reaches 0). Dark brightness: unchanged.
Argb readable(Argb color, double ratio, Brightness brightness, Argb panelBg, Argb hoverHighlight);

// Market depth view: the level backgrounds from the best price outward (ending transparent),
// optional colours with the view's own fallbacks, and the bar opacities.
struct RavlenMarketDepthTheme
{
    std::vector<Argb> levels;
    OptArgb divider;
    OptArgb text;
    OptArgb mutedText;
    OptArgb bidColor;
    OptArgb askColor;
    OptArgb footerBidColor;
    OptArgb footerAskColor;
    double barAlpha = 0.22;
    double barAlphaStrong = 0.28;

    // The accessor's constants when a theme carries none.
    static RavlenMarketDepthTheme fallback(Brightness brightness);
    // The levels re-based on base: the first level becomes base, the others keep their
    // darkness relative to the first; transparent levels stay.
    static RavlenMarketDepthTheme deriveFrom(Argb base, const RavlenMarketDepthTheme &theme);
    RavlenMarketDepthTheme lerp(const RavlenMarketDepthTheme &other, double t) const;

    friend bool operator==(const RavlenMarketDepthTheme &, const RavlenMarketDepthTheme &) = default;
};

enum class ControlColor : int {
    actionButtonBg,
    selectedBg,
    loadingTitleText,
    dialogBg,
    fieldBg,
    shadow,
    primaryButtonBg,
    primaryButtonDisabledBg,
    grayButtonBg,
    stepperBg,
    stepperHoverBg,
    stepperDisabledBg,
    stepperGlyph,
    stepperGlyphDisabled,
    checkboxBorderOn,
    checkboxBorderOff,
    checkboxMark,
    count
};
inline constexpr int kControlColorCount = int(ControlColor::count);
const char *controlColorName(ControlColor color);

// Colours of the desktop controls: buttons, steppers, check boxes, fields, dialogs.
struct RavlenDesktopControlTheme
{
    std::array<Argb, kControlColorCount> colors{};
    Argb operator[](ControlColor color) const { return colors[std::size_t(color)]; }
    RavlenDesktopControlTheme lerp(const RavlenDesktopControlTheme &other, double t) const;
    friend bool operator==(const RavlenDesktopControlTheme &, const RavlenDesktopControlTheme &) = default;
};

enum class AccountCardColor : int { pageBg, cardFill, cardBorder, valueText, labelText, positive, negative, accent, caution, count };
inline constexpr int kAccountCardColorCount = int(AccountCardColor::count);
const char *accountCardColorName(AccountCardColor color);

// Account cards and the account page; only the default skin has one, in dark brightness.
struct RavlenAccountCardTheme
{
    std::array<Argb, kAccountCardColorCount> colors{};
    Argb operator[](AccountCardColor color) const { return colors[std::size_t(color)]; }
    TextStyle labelStyle() const;
    TextStyle valueStyle() const;
    TextStyle titleStyle() const;
    TextStyle footnoteStyle() const;
    RavlenAccountCardTheme lerp(const RavlenAccountCardTheme &other, double t) const;
    friend bool operator==(const RavlenAccountCardTheme &, const RavlenAccountCardTheme &) = default;
};

// Three extensions every theme carries though no desktop screen reads them; equal for all skins.
struct RavlenKycStatusTheme
{
    Argb first = 0x80FFFFFF;
    Argb second = 0x05FFFFFF;
    std::array<Argb, 2> gradientA{0xFF858585, 0xFF3B3B3B};
    std::array<Argb, 2> gradientB{0xFF3B66FF, 0xFF0B30B0};
    friend bool operator==(const RavlenKycStatusTheme &, const RavlenKycStatusTheme &) = default;
};
struct RavlenHollinDisclaimerTheme
{
    std::array<Argb, 7> colors{0xFF131723, 0xFFFFFFFF, 0xFF323333, 0xFFEE4334, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFA5A8B8};
    friend bool operator==(const RavlenHollinDisclaimerTheme &, const RavlenHollinDisclaimerTheme &) = default;
};
struct RavlenAssetChartTheme
{
    std::vector<Argb> series{0xFF00D1FF, 0xFFFF3B7F, 0xFFA855F7, 0xFF818CF8, 0xFFFFD700, 0xFF84CC16};
    friend bool operator==(const RavlenAssetChartTheme &, const RavlenAssetChartTheme &) = default;
};
