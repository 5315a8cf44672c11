#pragma once

#include "themes/ravlen_theme.h"
#include "themes/text_style.h"

#include "foundation/languages/multi_language.h"

#include <QSizeF>
#include <QStringList>

#include <array>
#include <optional>

// The colour roles of the toolkit's colour scheme.
struct ColorSchemeRoles
{
    Argb primary = 0;
    Argb onPrimary = 0;
    Argb secondary = 0;
    Argb onSecondary = 0;
    Argb error = 0;
    Argb onError = 0;
    Argb surface = 0;
    Argb onSurface = 0;
    Argb primaryContainer = 0;
    Argb secondaryContainer = 0;
    Argb onSecondaryContainer = 0;
    Argb tertiary = 0;
    Argb tertiaryContainer = 0;
    Argb onTertiaryContainer = 0;
    Argb surfaceContainer = 0;
    Argb outline = 0;
    Argb outlineVariant = 0;
    Argb inverseSurface = 0;
    Argb surfaceTint = 0;
    friend bool operator==(const ColorSchemeRoles &, const ColorSchemeRoles &) = default;
};

enum class TextRole : int {
    displayLarge, displayMedium, displaySmall,
    headlineLarge, headlineMedium, headlineSmall,
    titleLarge, titleMedium, titleSmall,
    bodyLarge, bodyMedium, bodySmall,
    labelLarge, labelMedium, labelSmall,
    count
};
inline constexpr int kTextRoleCount = int(TextRole::count);
using TextTheme = std::array<std::optional<TextStyle>, kTextRoleCount>;  // none: the toolkit default

// The whole look of the application for one skin and brightness: the standard roles, the two
// text themes and the theme extensions. QtTheme turns it into a QPalette and a style sheet;
// custom painting reads its extensions. Immutable value.
struct DesktopTheme
{
    Brightness brightness = Brightness::dark;
    QString fontFamily;  // logical face; empty: the toolkit default with the fallbacks
    QStringList fontFamilyFallback;

    Argb scaffoldBg = 0;
    Argb cardColor = 0;
    Argb hoverColor = 0;
    Argb dividerColor = 0;
    Argb primaryColor = 0;
    Argb disabledColor = 0;
    Argb highlightColor = 0;
    Argb splashColor = 0;
    Argb shadowColor = 0;
    Argb iconColor = 0;
    Argb selectionColor = 0;
    Argb selectionHandleColor = 0;
    Argb cardThemeColor = 0;
    ColorSchemeRoles scheme;
    TextTheme textTheme;
    TextTheme primaryTextTheme;

    // Extensions, in registration order.
    RavlenTheme tokens;
    RavlenMarketDepthTheme depth;
    RavlenMarketWatchTheme marketWatch;
    RavlenAssetChartTheme assetChart;
    RavlenDesktopControlTheme controls;
    RavlenKycStatusTheme kycStatus;
    RavlenHollinDisclaimerTheme hollinDisclaimer;
    std::optional<RavlenAccountCardTheme> accountCard;

    bool isDark() const { return brightness == Brightness::dark; }
    // The registered extension type names in order (the account card last when present).
    QStringList extensionNames() const;
    // qyPair: the first value in dark brightness, else the second.
    template <class T>
    const T &pair(const T &dark, const T &light) const { return isDark() ? dark : light; }
    // What account cards and menus paint their background with.
    Argb accountCardBackground() const;

    friend bool operator==(const DesktopTheme &, const DesktopTheme &) = default;
};

// The loading overlay's look; the built-in light style leaves the colours to the overlay.
struct LoadingStyle
{
    bool custom = false;
    Argb background = 0;
    Argb indicator = 0;
    Argb text = 0;
    Argb mask = 0;
    double radius = 10;
    double fontSize = 16;
    double spacing = 15;
    // The facility's toast: its own dark box with white text under every skin and brightness.
    Argb toastBackground = 0xFF333333;
    Argb toastText = 0xFFFFFFFF;
    friend bool operator==(const LoadingStyle &, const LoadingStyle &) = default;
};

class SkinThemeFactory final
{
public:
    SkinThemeFactory() = delete;

    static DesktopTheme desktop(const RavlenTheme &tokens, Brightness brightness,
                                const std::optional<RavlenAccountCardTheme> &accountCard,
                                const RavlenDesktopControlTheme &controls, bool isDefault,
                                const RavlenMarketDepthTheme &depth);
    // The face for the selected language, or empty when the default face with the fallbacks
    // applies.
    static QString desktopDefaultFontFamily();
    static QString desktopDefaultFontFamily(MultiLanguage language);
    static QStringList desktopFontFamilyFallback();
    static LoadingStyle configLoading(const RavlenTheme &tokens, Brightness brightness);
};

// The filled button of the desktop dialogs and forms.
struct ButtonStyle
{
    Argb background = 0;
    Argb disabledBackground = 0;
    Argb foreground = 0;
    Argb disabledForeground = 0;
    Argb overlay = 0;
    TextStyle text;
    QSizeF size;
    double borderRadius = 8;
};

class ButtonStylesDesktop final
{
public:
    ButtonStylesDesktop() = delete;
    // Colours from the control theme of the installed application theme; fixed colours when
    // none is installed.
    static ButtonStyle blueButtonStyle(double width, std::optional<double> borderRadius = std::nullopt,
                                       std::optional<TextStyle> btnTextStyle = std::nullopt,
                                       std::optional<double> height = std::nullopt, bool isGrayNormal = false);
};
