#pragma once

#include <QColor>

class ColorUtils final
{
public:
    ColorUtils() = delete;

    // 255 minus each 8-bit sRGB channel; alpha kept.
    static QColor getColorInverse(const QColor &color)
    {
        const QRgb rgba = color.rgba();
        return QColor(255 - qRed(rgba), 255 - qGreen(rgba), 255 - qBlue(rgba), qAlpha(rgba));
    }
};
