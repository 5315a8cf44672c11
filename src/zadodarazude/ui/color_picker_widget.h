#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

// A colour as hue (0..360 degrees), saturation, value and alpha (0..1), converted by the usual
// hexcone model. Greys have hue 0.
struct HsvColor {
    double hue = 0;
    double saturation = 0;
    double value = 0;
    double alpha = 1;

    static HsvColor fromColor(const QColor &color);
    QColor toColor() const;
    friend bool operator==(const HsvColor &, const HsvColor &) = default;
};

// The colour chooser of the palette editor: a saturation-value square, a hue strip, a swatch
// and a hexadecimal field. Every change the user makes is reported at once, always opaque. The
// initial colour is read once. UI thread.
class ColorPickerWidget final : public QWidget
{
    Q_OBJECT
public:
    ColorPickerWidget(const QColor &initial, std::function<void(const QColor &)> onChanged, QWidget *parent = nullptr);
    ~ColorPickerWidget() override;

    HsvColor hsv() const { return _hsv; }
    QColor color() const { return _hsv.toColor(); }
    QLineEdit *hexField() const { return _hexField; }
    QWidget *saturationValueBox() const { return _square; }
    QWidget *hueSlider() const { return _strip; }

    // "#" and six upper-case hexadecimal digits; alpha is not written.
    static QString _hexOf(const QColor &color);
    // "#rgb", "rrggbb", " #RRGGBB " and the like; none for anything else.
    static std::optional<QColor> _parseHex(const QString &text);

    void _update(const HsvColor &hsv, bool syncHexField = true);

    class SaturationValueBox;
    class HueSlider;

private:
    void submitHex();

    std::function<void(const QColor &)> _onChanged;
    HsvColor _hsv;
    QWidget *_square;
    QWidget *_strip;
    QWidget *_swatch;
    QLineEdit *_hexField;
};
