/*
 * Lets the user choose an opaque colour with a saturation-value square, a hue strip or hex text,
 * converting between RGB and HSV. The picker holds the one HSV state; the square, strip and swatch
 * keep no copy and read it whenever they paint. A click or drag replaces part of that state
 * through _update, which stores it, repaints the three and hands the colour to the callback. Typed
 * text joins the same path once submitHex has parsed it. Because HSV is kept rather than RGB, the
 * hue survives while the user drags through grey or black.
 */
#include "ui/color_picker_widget.h"

#include "themes/qt_theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// fromRgba keeps the alpha of the theme token, which the plain QColor(QRgb) constructor would
// drop.
QColor token(ThemeColor color)
{
    return QColor::fromRgba(QtTheme::instance().tokens()[color]);
}

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

HsvColor HsvColor::fromColor(const QColor &color)
{
    const double r = color.redF();
    const double g = color.greenF();
    const double b = color.blueF();
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double delta = max - min;
    double hue = 0;
    // Black and greys have no hue; taking 0 here also keeps the branches below from dividing by a
    // zero delta.
    if (max == 0 || delta == 0) {
        hue = 0;
    } else if (max == r) {
        hue = 60 * std::fmod((g - b) / delta, 6);
    } else if (max == g) {
        hue = 60 * ((b - r) / delta + 2);
    } else {
        hue = 60 * ((r - g) / delta + 4);
    }
    // fmod keeps the sign of its first argument, so reds leaning to blue come out negative: r 1, g
    // 0, b 0.5 gives -30, which becomes 330.
    if (hue < 0)
        hue += 360;
    // Value is the largest channel and saturation the spread relative to it; black gets saturation
    // 0 instead of a division by zero.
    return {hue, max == 0 ? 0 : delta / max, max, color.alphaF()};
}

// Splits the wheel into six sectors of 60 degrees: in each, one channel has the full chroma, a
// neighbour the secondary part and the third none. Hue 330 with full saturation and value is
// sector 5.5, so secondary is 0.5 and the result is 255, 0, 128.
QColor HsvColor::toColor() const
{
    const double chroma = value * saturation;
    // The strip can deliver a hue of exactly 360; the wrap makes it sector 0, the same red as hue
    // 0.
    const double sector = std::fmod(hue, 360) / 60;
    const double secondary = chroma * (1 - std::abs(std::fmod(sector, 2) - 1));
    const double match = value - chroma;
    double r = 0, g = 0, b = 0;
    if (sector < 1) {
        r = chroma; g = secondary;
    } else if (sector < 2) {
        r = secondary; g = chroma;
    } else if (sector < 3) {
        g = chroma; b = secondary;
    } else if (sector < 4) {
        g = secondary; b = chroma;
    } else if (sector < 5) {
        r = secondary; b = chroma;
    } else {
        r = chroma; b = secondary;
    }
    // Adding match lifts the three channels equally, which brings the largest one up to value;
    // rounding rather than truncating keeps 8-bit colours stable through a round trip.
    auto channel = [match](double c) { return int(std::lround((c + match) * 255)); };
    return QColor(channel(r), channel(g), channel(b), int(std::lround(alpha * 255)));
}

// The saturation-value square: white to the pure hue left to right, fading to black downwards.
class ColorPickerWidget::SaturationValueBox final : public QWidget
{
public:
    explicit SaturationValueBox(ColorPickerWidget *picker) : QWidget(picker), _picker(picker)
    {
        setObjectName(QStringLiteral("saturationValueBox"));
        setFixedHeight(150);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const HsvColor hsv = _picker->hsv();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        QPainterPath clip;
        clip.addRoundedRect(box, 6, 6);
        painter.save();
        // The clip rounds the corners of both gradients. It is lifted again before the thumb is
        // drawn, so that a thumb near a corner is not cut along the curve.
        painter.setClipPath(clip);
        QLinearGradient across(box.topLeft(), box.topRight());
        across.setColorAt(0, Qt::white);
        across.setColorAt(1, HsvColor{hsv.hue, 1, 1, 1}.toColor());
        painter.fillRect(box, across);
        // Black of growing opacity over the white-to-hue gradient multiplies each colour by the
        // value of its row, so a pixel shows the colour that picking it gives.
        QLinearGradient down(box.topLeft(), box.bottomLeft());
        down.setColorAt(0, QColor(0, 0, 0, 0));
        down.setColorAt(1, QColor(0, 0, 0, 255));
        painter.fillRect(box, down);
        painter.restore();
        painter.setPen(QPen(token(ThemeColor::borderDefault), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // The inverse of pick(): in a square 300 wide, saturation 0.25 and value 0.8 put the thumb
        // at (75, 30).
        const QPointF centre(hsv.saturation * width(), (1 - hsv.value) * 150);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 138));  // the thumb's soft shadow
        painter.drawEllipse(centre + QPointF(0, 1), 7, 7);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 5, 5);
    }
    void mousePressEvent(QMouseEvent *event) override { pick(event->position()); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            pick(event->position());
    }

private:
    // Replaces saturation and value and leaves the hue alone. Clamping lets a drag that leaves the
    // square go on along its edge, and a zero width gives saturation 0 instead of a division by
    // zero.
    void pick(QPointF p)
    {
        HsvColor hsv = _picker->hsv();
        hsv.saturation = width() > 0 ? clamp01(p.x() / width()) : 0;
        hsv.value = 1 - clamp01(p.y() / 150);
        _picker->_update(hsv);
    }

    ColorPickerWidget *_picker;
};

// The hue strip: the colour wheel unrolled from hue 0 to 360.
class ColorPickerWidget::HueSlider final : public QWidget
{
public:
    explicit HueSlider(ColorPickerWidget *picker) : QWidget(picker), _picker(picker)
    {
        setObjectName(QStringLiteral("hueSlider"));
        // The thumb reaches 1 px above and below the 16 px track.
        setFixedHeight(18);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, 1, width(), 16);
        QLinearGradient gradient(track.topLeft(), track.topRight());
        // Thirteen stops, 30 degrees apart, begin and end in red. Between neighbouring stops the
        // RGB channels change linearly with the hue, so the gradient's interpolation matches
        // toColor().
        for (int i = 0; i <= 12; ++i)
            gradient.setColorAt(i / 12.0, HsvColor{i * 30.0, 1, 1, 1}.toColor());
        painter.setPen(QPen(token(ThemeColor::borderDefault), 1));
        painter.setBrush(gradient);
        painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        // The thumb is 10 wide and drawn from left + 1, which centres it on the hue: hue 180 on a
        // strip 240 wide gives left 114 and a thumb from 115 to 125.
        const double left = _picker->hsv().hue / 360 * width() - 6;
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(left + 1, 1, 10, 16), 3, 3);
    }
    void mousePressEvent(QMouseEvent *event) override { pick(event->position().x()); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            pick(event->position().x());
    }

private:
    void pick(double x)
    {
        HsvColor hsv = _picker->hsv();
        // The right end stores 360, not 0, so the thumb stays there although both hues are the
        // same red.
        hsv.hue = (width() > 0 ? clamp01(x / width()) : 0) * 360;
        _picker->_update(hsv);
    }

    ColorPickerWidget *_picker;
};

namespace {

// Previews the picker's current colour; it relies on _update to ask for its repaint.
class Swatch final : public QWidget
{
public:
    explicit Swatch(ColorPickerWidget *picker) : QWidget(picker), _picker(picker)
    {
        setObjectName(QStringLiteral("colorSwatch"));
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(token(ThemeColor::borderDefault), 1));
        painter.setBrush(_picker->color());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

private:
    ColorPickerWidget *_picker;
};

} // namespace

ColorPickerWidget::ColorPickerWidget(const QColor &initial, std::function<void(const QColor &)> onChanged, QWidget *parent)
    : QWidget(parent), _onChanged(std::move(onChanged)), _hsv(HsvColor::fromColor(initial))
{
    setObjectName(QStringLiteral("colorPicker"));
    // The picker works with opaque colours only, so the alpha of the initial colour is dropped;
    // _update does the same for later ones.
    _hsv.alpha = 1;
    _square = new SaturationValueBox(this);
    _strip = new HueSlider(this);
    _swatch = new Swatch(this);
    _hexField = new QLineEdit(_hexOf(_hsv.toColor()), this);
    _hexField->setObjectName(QStringLiteral("colorHexField"));
    _hexField->setMaxLength(7);
    // The pattern admits unfinished texts, even an empty one or a misplaced '#'; _parseHex decides
    // whether the text is a colour.
    _hexField->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9a-fA-F#]{0,7}")), _hexField));
    _hexField->setTextMargins(8, 6, 8, 6);
    QFont font = _hexField->font();
    font.setPixelSize(13);
    _hexField->setFont(font);
    _hexField->setStyleSheet(QStringLiteral("QLineEdit { color: %1; border: 1px solid %2; border-radius: 4px; background: transparent; }"
                                            "QLineEdit:focus { border-color: %3; }")
                                 .arg(token(ThemeColor::primaryText).name(QColor::HexArgb),
                                      token(ThemeColor::borderDefault).name(QColor::HexArgb),
                                      token(ThemeColor::brandPrimary).name(QColor::HexArgb)));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(_square);
    column->addWidget(_strip);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(_swatch);
    row->addWidget(_hexField, 1);
    column->addLayout(row);
    column->addStretch(1);

    // Enter and leaving the field both end the editing; every text the field accepts is
    // "acceptable" to its validator, so the signal always comes.
    connect(_hexField, &QLineEdit::editingFinished, this, &ColorPickerWidget::submitHex);
}

ColorPickerWidget::~ColorPickerWidget()
{
    // The field loses the focus while it is torn down, which ends its editing: that must not
    // report a colour to an owner that may be going away itself.
    _hexField->disconnect(this);
}

QString ColorPickerWidget::_hexOf(const QColor &color)
{
    return QString::asprintf("#%02X%02X%02X", color.red(), color.green(), color.blue());
}

// Accepts six hex digits, or three that are each doubled, with or without a leading '#': "#0f8"
// becomes "00ff88", that is 0, 255, 136. Other lengths, and a '#' left among the digits, give
// nullopt.
std::optional<QColor> ColorPickerWidget::_parseHex(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() == 3) {
        QString doubled;
        for (const QChar c : std::as_const(digits))
            doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint rgb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

void ColorPickerWidget::_update(const HsvColor &hsv, bool syncHexField)
{
    _hsv = hsv;
    _hsv.alpha = 1;
    _square->update();
    _strip->update();
    _swatch->update();
    // setText does not emit editingFinished, so writing the field here does not lead back into
    // submitHex.
    if (syncHexField)
        _hexField->setText(_hexOf(_hsv.toColor()));
    // Comes last, so the callback finds the picker's state and hex text already settled. Nothing
    // is compared with the former colour: an unchanged one is reported too.
    if (_onChanged)
        _onChanged(_hsv.toColor());
}

void ColorPickerWidget::submitHex()
{
    const std::optional<QColor> parsed = _parseHex(_hexField->text());
    if (!parsed) {
        // Text that is no colour is replaced by the current one, and the callback is not run.
        _hexField->setText(_hexOf(_hsv.toColor()));
        return;
    }
    HsvColor hsv = HsvColor::fromColor(*parsed);
    hsv.alpha = 1;
    // With false the user's own spelling stays in the field: "abc" is not rewritten as "#AABBCC".
    _update(hsv, false);
}
