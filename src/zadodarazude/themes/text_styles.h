#pragma once

#include "themes/ravlen_theme.h"
#include "themes/text_style.h"

#include <QMarginsF>
#include <QRectF>
#include <QTransform>

// Styles over the current tokens: action links and menu texts.
class RavlenTextStyles final
{
public:
    explicit RavlenTextStyles(const RavlenTheme &theme) : _theme(theme) {}

    // Colour, size and line height only; family and weight are inherited.
    TextStyle tokenText(Argb color, double size, double height = 1.4) const;
    TextStyle action(double size, double height = 1.4) const;
    // danger wins over muted; each falls back to its plain token when the menu token is unset.
    TextStyle menu(double size, bool danger = false, bool muted = false) const;

private:
    RavlenTheme _theme;
};

class RavlenDesktopTextStyles final
{
public:
    explicit RavlenDesktopTextStyles(const RavlenTheme &theme) : _theme(theme) {}
    TextStyle error(double size) const;

private:
    RavlenTheme _theme;
};

class TextStylesDesktop final
{
public:
    TextStylesDesktop() = delete;
    // Weight 400, spacing 0, line height 1.4, "Roboto_Regular" unless a family is given.
    static TextStyle colorTextStyle(Argb color, double size, const QString &fontFamily = {});
    static const TextStyle &text12GreenFFD91200();
    static const TextStyle &text14BlueFF33B5E6();
    static const TextStyle &text15TrebuchetMSWhiteFFFFFFFF();
    static const TextStyle &text15NotoSansSCWhiteFFFFFFFF();
};

// Styles that follow the dark-mode setting rather than the tokens.
class TextStyles final
{
public:
    TextStyles() = delete;
    static TextStyle themeTextStyle(std::optional<Argb> color, double size, std::optional<Argb> darkColor = std::nullopt,
                                    const QString &fontFamily = {});
    static TextStyle colorTextStyle(Argb color, double size, const QString &fontFamily = {}, bool isBold = false);
};

class QYColorDesktop final
{
public:
    QYColorDesktop() = delete;
    static Argb primaryButtonTextColor();
};

// Sizes that grow by an increment on desktop and wide screens.
class DoubleExt final
{
public:
    DoubleExt() = delete;
    // screenWidth none: the application's window width.
    static double fh(double value, double increment = 10, std::optional<double> screenWidth = std::nullopt);
    static double fw(double value, double increment = 10, std::optional<double> screenWidth = std::nullopt);
};

class Dimens final
{
public:
    Dimens() = delete;
    static double universalIconHeight(std::optional<double> screenWidth = std::nullopt);
};

// The interface scale (a device-local setting read at every use).
class ScaleNum final
{
public:
    ScaleNum() = delete;
    static double scale(double value);
    static double scaleOnlySmaller(double value);
};

class ScaleTextStyle final
{
public:
    ScaleTextStyle() = delete;
    static TextStyle scale(const TextStyle &style);
    static TextStyle scaleOnlySmaller(const TextStyle &style);
};

class ScaleEdgeInsets final
{
public:
    ScaleEdgeInsets() = delete;
    static QMarginsF scale(const QMarginsF &insets);
};

// The paint-time transform that draws a control of the given rectangle scaled about an
// alignment point (its space in the parent unchanged). Qt::AlignLeading/Trailing follow the
// text direction.
class ScaleWidgetExt final
{
public:
    ScaleWidgetExt() = delete;
    static QTransform scaleFromAlignment(const QRectF &rect, Qt::Alignment alignment,
                                         Qt::LayoutDirection direction = Qt::LeftToRight);
};
