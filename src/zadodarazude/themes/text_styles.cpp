/*
 * Builds text styles, a few sizes and the interface scaling used by the widgets. The results draw
 * on three sources: the colour tokens held by a style object, the dark-mode setting and interface
 * scale read through ThemeSettings on each call, and a width that AppUtils judges against its
 * breakpoints. A style object keeps its own copy of the theme it was built with, so the colours of
 * a newly installed theme need a new object. The styles returned by value are snapshots too and
 * must be asked for again after a setting changes.
 */
#include "themes/text_styles.h"

#include "themes/theme_settings.h"

#include "foundation/utils/app_utils.h"

#include <QStyle>

namespace {

// Either breakpoint is enough. An absent width is passed on as it is.
bool wideScreen(std::optional<double> width)
{
    return AppUtils::judgeBreakPointPlatform(DeviceTypeBySize::desktop, width)
           || AppUtils::judgeBreakPointPlatform(DeviceTypeBySize::web, width);
}

} // namespace

TextStyle RavlenTextStyles::tokenText(Argb color, double size, double height) const
{
    TextStyle style;
    style.color = color;
    style.fontSize = size;
    style.height = height;
    return style;
}

TextStyle RavlenTextStyles::action(double size, double height) const
{
    return tokenText(_theme[ThemeColor::brandPrimary], size, height);
}

TextStyle RavlenTextStyles::menu(double size, bool danger, bool muted) const
{
    // Each branch sets the colour. The argument of value_or is evaluated eagerly, so the plain
    // token is looked up even when the menu token is set.
    Argb color;
    if (danger)
        color = _theme.get(ThemeColor::menuDanger).value_or(_theme[ThemeColor::error]);
    else if (muted)
        color = _theme.get(ThemeColor::menuTextMuted).value_or(_theme[ThemeColor::secondaryText]);
    else
        color = _theme.get(ThemeColor::menuText).value_or(_theme[ThemeColor::primaryText]);
    return tokenText(color, size, 1.4);
}

TextStyle RavlenDesktopTextStyles::error(double size) const
{
    return TextStylesDesktop::colorTextStyle(_theme[ThemeColor::error], size);
}

TextStyle TextStylesDesktop::colorTextStyle(Argb color, double size, const QString &fontFamily)
{
    TextStyle style;
    style.color = color;
    style.fontSize = size;
    style.weight = 400;
    style.letterSpacing = 0;
    style.wordSpacing = 0;
    style.height = 1.4;
    // A null and an empty family both count as not given.
    style.family = fontFamily.isEmpty() ? QStringLiteral("Roboto_Regular") : fontFamily;
    return style;
}

// Built on the first call and kept until the program ends, so the reference stays valid and the
// colour follows neither theme nor dark mode.
const TextStyle &TextStylesDesktop::text12GreenFFD91200()
{
    static const TextStyle style = colorTextStyle(0xFF33FF00, 12);
    return style;
}

const TextStyle &TextStylesDesktop::text14BlueFF33B5E6()
{
    static const TextStyle style = colorTextStyle(0xFF33B5E6, 14);
    return style;
}

const TextStyle &TextStylesDesktop::text15TrebuchetMSWhiteFFFFFFFF()
{
    static const TextStyle style = colorTextStyle(0xFFFFFFFF, 15, QStringLiteral("Trebuchet_MS"));
    return style;
}

const TextStyle &TextStylesDesktop::text15NotoSansSCWhiteFFFFFFFF()
{
    static const TextStyle style = colorTextStyle(0xFFFFFFFF, 15, QStringLiteral("Noto_Sans_SC_Regular"));
    return style;
}

// Only the colour of the current mode counts; the one for the other mode is ignored. Letter and
// word spacing stay unset here and are inherited, while colorTextStyle sets both to 0.
TextStyle TextStyles::themeTextStyle(std::optional<Argb> color, double size, std::optional<Argb> darkColor,
                                     const QString &fontFamily)
{
    TextStyle style;
    style.color = ThemeSettings::isDarkMode() ? darkColor.value_or(0xFFF0F4FC) : color.value_or(0xFF2A2C35);
    style.fontSize = size;
    style.weight = 400;
    style.height = 1.4;
    style.family = fontFamily.isEmpty() ? QStringLiteral("Inter_Regular") : fontFamily;
    return style;
}

TextStyle TextStyles::colorTextStyle(Argb color, double size, const QString &fontFamily, bool isBold)
{
    TextStyle style;
    style.color = color;
    style.fontSize = size;
    style.weight = isBold ? 600 : 300;
    style.letterSpacing = 0;
    style.wordSpacing = 0;
    style.height = 1.4;
    style.family = fontFamily.isEmpty() ? QStringLiteral("Inter_Regular") : fontFamily;
    return style;
}

// Follows the dark-mode setting, not the tokens of the installed theme.
Argb QYColorDesktop::primaryButtonTextColor()
{
    return ThemeSettings::isDarkMode() ? 0xFFFFFFFF : 0xFFF7F7F9;
}

double DoubleExt::fh(double value, double increment, std::optional<double> screenWidth)
{
    return wideScreen(screenWidth) ? value + increment : value;
}

double DoubleExt::fw(double value, double increment, std::optional<double> screenWidth)
{
    return wideScreen(screenWidth) ? value + increment : value;
}

// 22 + 4 = 26 when a breakpoint matches, otherwise 22.
double Dimens::universalIconHeight(std::optional<double> screenWidth)
{
    return DoubleExt::fh(22, 4, screenWidth);
}

double ScaleNum::scale(double value)
{
    return value * ThemeSettings::interfaceScale();
}

// Shrinks but never enlarges: at a factor of 0.5 a value of 14 becomes 7, at 1.5 it stays 14,
// where scale() would give 21.
double ScaleNum::scaleOnlySmaller(double value)
{
    const double factor = ThemeSettings::interfaceScale();
    return factor >= 1 ? value : value * factor;
}

TextStyle ScaleTextStyle::scale(const TextStyle &style)
{
    // An unset size stays unset, so an inherited size is not scaled here. The line height is a
    // multiple of the size and follows it without a change of its own.
    TextStyle copy = style;
    if (copy.fontSize)
        copy.fontSize = ScaleNum::scale(*copy.fontSize);
    return copy;
}

TextStyle ScaleTextStyle::scaleOnlySmaller(const TextStyle &style)
{
    TextStyle copy = style;
    if (copy.fontSize)
        copy.fontSize = ScaleNum::scaleOnlySmaller(*copy.fontSize);
    return copy;
}

QMarginsF ScaleEdgeInsets::scale(const QMarginsF &insets)
{
    return {ScaleNum::scale(insets.left()), ScaleNum::scale(insets.top()), ScaleNum::scale(insets.right()),
            ScaleNum::scale(insets.bottom())};
}

QTransform ScaleWidgetExt::scaleFromAlignment(const QRectF &rect, Qt::Alignment alignment,
                                              Qt::LayoutDirection direction)
{
    const double factor = ThemeSettings::interfaceScale();
    // Resolves leading and trailing to a real side. In a right-to-left layout plain left and right
    // are swapped too, unless Qt::AlignAbsolute is set.
    const Qt::Alignment a = QStyle::visualAlignment(direction, alignment);
    double x = rect.center().x();
    if (a & Qt::AlignLeft)
        x = rect.left();
    else if (a & Qt::AlignRight)
        x = rect.right();
    double y = rect.center().y();
    if (a & Qt::AlignTop)
        y = rect.top();
    else if (a & Qt::AlignBottom)
        y = rect.bottom();
    // QTransform applies the last call first: a point is moved so that the anchor is the origin,
    // scaled, then moved back, which keeps the anchor fixed. With a right anchor at x = 100 and a
    // factor of 0.5, x = 0 lands on 50 and x = 100 stays.
    QTransform transform;
    transform.translate(x, y);
    transform.scale(factor, factor);
    transform.translate(-x, -y);
    return transform;
}
