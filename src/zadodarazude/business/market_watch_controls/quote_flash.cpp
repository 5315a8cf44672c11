#include "quote_flash.h"

#include "business/market_watch_controls/shaped_text_cache.h"
#include "themes/font_faces.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"

#include <QCache>
#include <QEasingCurve>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

bool QuoteFlash::change(const QString &oldText, double oldValue, const QString &newText, double newValue,
                        qint64 nowMs, bool animationsEnabled)
{
    // The cheap refusals first: a symbol quotes several times within the throttle time, so most
    // new prices are held back, and comparing their texts first cost the list's frame about 190
    // of its 1,150 instructions a row (BM_MarketWatchListLiveQuotes, callgrind).
    if (!animationsEnabled)
        return false;
    if (throttleUntilMs >= 0 && nowMs < throttleUntilMs)
        return false;
    if (oldText == newText || oldValue == newValue)
        return false;
    if (!std::isfinite(oldValue) || !std::isfinite(newValue) || oldValue <= 0 || newValue <= 0)
        return false;
    up = newValue > oldValue;
    throttleUntilMs = nowMs + kThrottleMs;
    startMs = nowMs;
    return true;
}

double QuoteFlash::opacity(qint64 nowMs, double flashOpacity, bool animationsEnabled) const
{
    if (!animationsEnabled || !isLive(nowMs))
        return 0;
    const double t = std::clamp(double(nowMs - startMs) / double(kFadeMs), 0.0, 1.0);
    return flashOpacity * (1.0 - easeOut(t));
}

double QuoteFlash::easeOut(double t)
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

QuoteCellStyle QuoteCellStyle::fromSkin()
{
    return fromTheme(SkinService::instance().currentTheme());
}

QuoteCellStyle QuoteCellStyle::fromTheme(const DesktopTheme &theme)
{
    QuoteCellStyle style;
    style.text = QColor::fromRgba(theme.marketWatch.rowText);
    style.up = QColor::fromRgba(theme.marketWatch.upColor);
    style.down = QColor::fromRgba(theme.marketWatch.downColor);
    style.flashOpacity = theme.isDark() ? 0.35 : 0.28;
    style.scale = ScaleNum::scale(1.0);
    return style;
}

namespace {

struct FlashShapeKey
{
    int width;
    int height;
    int subX;  // the rectangle's offset inside its first pixel, in 1/256 px
    int subY;
    double rectWidth;
    double rectHeight;
    double radius;
    quint32 colour;  // premultiplied, as the fill reaches a 32-bit image
    int hints;
    bool operator==(const FlashShapeKey &) const = default;
};

size_t qHash(const FlashShapeKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.width, k.height, k.subX, k.subY, k.rectWidth, k.rectHeight, k.radius, k.colour, k.hints);
}

// The raster engine's x * a / 255 on each 8-bit channel, rounded as it rounds.
quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Keeps a made image in its cache and returns it. One larger than the whole cache is not kept:
// it is held in tooLarge, which stays good until the next such image of that cache.
template <typename Key>
const QImage &keptImage(QCache<Key, QImage> &cache, const Key &key, std::unique_ptr<QImage> made, QImage &tooLarge)
{
    const qsizetype bytes = made->sizeInBytes();
    if (bytes > cache.maxCost()) {
        tooLarge = std::move(*made);
        return tooLarge;
    }
    QImage *kept = made.get();
    cache.insert(key, made.release(), bytes);
    return *kept;
}

// The shape's coverage: the rounded rectangle filled in opaque white onto transparent, so each
// pixel holds the coverage the fill blended with. Kept per geometry, whatever the colour.
const QImage &coverageOf(const FlashShapeKey &key, QPointF inPixel, QSizeF size, QPainter::RenderHints hints)
{
    FlashShapeKey geometry = key;
    geometry.colour = 0;
    static QCache<FlashShapeKey, QImage> masks(2 * 1024 * 1024);
    if (const QImage *mask = masks.object(geometry))
        return *mask;
    auto mask = std::make_unique<QImage>(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
    mask->fill(Qt::transparent);
    QPainter p(mask.get());
    p.setRenderHints(hints);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRoundedRect(QRectF(inPixel, size), key.radius, key.radius);
    p.end();
    static QImage tooLarge;
    return keptImage(masks, geometry, std::move(mask), tooLarge);
}

} // namespace

namespace {

// A plain translation onto a 1:1 device with plain source-over: the shapes below land on the very
// pixels a direct fill would cover.
bool plainPainter(const QPainter &painter, const QRectF &rect)
{
    QPaintDevice *device = painter.device();
    return painter.transform().type() <= QTransform::TxTranslate && device && device->devicePixelRatio() == 1.0
        && painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1.0
        && rect.width() > 0 && rect.height() > 0 && rect.width() < 4096 && rect.height() < 4096;
}

// Where a flash's shape lies on the device: the top left of its image's first pixel and its key.
struct PlacedShape
{
    FlashShapeKey key;
    QPointF inPixel;
    double left;
    double top;
};

PlacedShape placeShape(const QPainter &painter, const QRectF &rect, double radius, const QColor &fill)
{
    const QTransform &transform = painter.transform();
    const QRectF onDevice = rect.translated(transform.dx(), transform.dy());
    const double left = std::floor(onDevice.left());
    const double top = std::floor(onDevice.top());
    const QPointF inPixel(onDevice.left() - left, onDevice.top() - top);
    const FlashShapeKey key{int(std::ceil(inPixel.x() + rect.width())), int(std::ceil(inPixel.y() + rect.height())),
                            int(std::lround(inPixel.x() * 256)), int(std::lround(inPixel.y() * 256)), rect.width(),
                            rect.height(), radius, qPremultiply(fill.rgba64()).toArgb32(),
                            int(painter.renderHints())};
    return {key, inPixel, left, top};
}

// The flash's shape in its colour, premultiplied, as the fill would blend it. The reference stays
// good until the next shape is made.
const QImage &shapeOf(const PlacedShape &placed, QSizeF size, QPainter::RenderHints hints)
{
    // A fading flash asks for a new alpha nearly every frame; alphas that come out as the same
    // premultiplied 32-bit colour in the shape's image draw the same pixels, so they share one
    // shape, and the cache holds a whole fade of both directions for a list's two price columns.
    static QCache<FlashShapeKey, QImage> shapes(8 * 1024 * 1024);
    const FlashShapeKey &key = placed.key;
    if (const QImage *shape = shapes.object(key))
        return *shape;
    // A solid source-over fill onto transparent leaves colour x coverage in each pixel, so a
    // fade's every alpha is made from one rasterized coverage instead of a fill of its own.
    const QImage &coverage = coverageOf(key, placed.inPixel, size, hints);
    auto made = std::make_unique<QImage>(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < key.height; ++y) {
        const quint32 *from = reinterpret_cast<const quint32 *>(coverage.constScanLine(y));
        quint32 *to = reinterpret_cast<quint32 *>(made->scanLine(y));
        for (int x = 0; x < key.width; ++x)
            to[x] = byteMul(key.colour, qAlpha(from[x]));
    }
    static QImage tooLarge;
    return keptImage(shapes, key, std::move(made), tooLarge);
}

// A flash composed over a cell's opaque ground, for the pixels of the cell's aligned rectangle
// (device pixels = painter coordinates + a whole translation) that take it as a plain copy; the
// column a neighbour painted first (edge, at one side, the cell's full height) is blended.
struct ComposedCell
{
    QRect aligned;
    QRect edge;
};

std::optional<ComposedCell> composedCell(const QPainter &painter, const QRectF &rect, const QuoteCellGround &ground)
{
    if (!ground.colour.isValid() || ground.colour.alpha() != 255 || !plainPainter(painter, rect))
        return std::nullopt;
    const auto whole = [](double v) { return std::abs(v) < 1e9 && v == std::floor(v); };
    const QTransform &transform = painter.transform();
    const QTransform &toDevice = painter.deviceTransform();
    if (!whole(transform.dx()) || !whole(transform.dy()) || !whole(toDevice.dx()) || !whole(toDevice.dy()))
        return std::nullopt;
    ComposedCell cell{rect.toAlignedRect(), {}};
    // The shape's image must be this very rectangle on the device.
    const PlacedShape placed = placeShape(painter, rect, 0, QColor());
    if (placed.key.width != cell.aligned.width() || placed.key.height != cell.aligned.height()
        || placed.left != cell.aligned.left() + transform.dx() || placed.top != cell.aligned.top() + transform.dy())
        return std::nullopt;
    cell.edge = ground.paintedOver & cell.aligned;
    if (!cell.edge.isEmpty()) {
        const bool fullHeight = cell.edge.top() == cell.aligned.top() && cell.edge.bottom() == cell.aligned.bottom();
        const bool atSide = cell.edge.left() == cell.aligned.left() || cell.edge.right() == cell.aligned.right();
        if (!fullHeight || !atSide || cell.edge.width() >= cell.aligned.width())
            return std::nullopt;
    }
    return cell;
}

struct ComposedKey
{
    FlashShapeKey shape;
    QRgb ground;
    bool operator==(const ComposedKey &) const = default;
};

size_t qHash(const ComposedKey &k, size_t seed = 0)
{
    return qHashMulti(seed, qHash(k.shape), k.ground);
}

// Fills the cell's aligned pixels with the flash over the opaque ground at once. The list fills
// its row and then blended the flash over it, writing each pixel of a fading cell twice, through
// the clip of a frame's many cells each time; here the shape is composed over the ground once per
// fade step into an opaque image (source-over onto premultiplied pixels, in the raster engine's
// byte arithmetic: the same pixels), which the raster engine copies. With the list's clip to
// the cells (BM_MarketWatchListLiveQuotes, callgrind): the cells 650M -> 472M instructions over
// 176 frames, the row fills 86M -> 36M; a frame 1.85 -> 1.73 ms of processor time.
void paintFlashOn(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                  const QuoteCellGround &ground, const ComposedCell &cell)
{
    const PlacedShape placed = placeShape(painter, rect, radius, fill);
    // The ground as a fill of it reaches a 32-bit image.
    const ComposedKey key{placed.key, qPremultiply(ground.colour.rgba64()).toArgb32()};
    static QCache<ComposedKey, QImage> composed(8 * 1024 * 1024);
    const QImage *image = composed.object(key);
    if (!image) {
        const QImage &shape = shapeOf(placed, rect.size(), painter.renderHints());
        auto made = std::make_unique<QImage>(shape.width(), shape.height(), QImage::Format_RGB32);
        const quint32 under = key.ground;
        for (int y = 0; y < shape.height(); ++y) {
            const quint32 *from = reinterpret_cast<const quint32 *>(shape.constScanLine(y));
            quint32 *to = reinterpret_cast<quint32 *>(made->scanLine(y));
            for (int x = 0; x < shape.width(); ++x)
                to[x] = from[x] + byteMul(under, 255 - qAlpha(from[x]));
        }
        static QImage tooLarge;
        image = &keptImage(composed, key, std::move(made), tooLarge);
    }
    const QPoint origin = cell.aligned.topLeft();
    if (cell.edge.isEmpty()) {
        painter.drawImage(QPointF(origin), *image);
        return;
    }
    const QRect copied = cell.edge.left() == cell.aligned.left() ? cell.aligned.adjusted(cell.edge.width(), 0, 0, 0)
                                                                 : cell.aligned.adjusted(0, 0, -cell.edge.width(), 0);
    painter.drawImage(QPointF(copied.topLeft()), *image, QRectF(copied.translated(-origin)));
    const QImage &shape = shapeOf(placed, rect.size(), painter.renderHints());
    painter.drawImage(QPointF(cell.edge.topLeft()), shape, QRectF(cell.edge.translated(-origin)));
}

} // namespace

void paintFlashBackground(QPainter &painter, const QRectF &rect, double radius, const QColor &fill)
{
    // The raster engine hands a small antialiased fill to its thread pool in slices, so a list
    // of flashing cells paid more for thread wake-ups than for pixels. The shape is drawn once
    // per size, position inside the pixel and colour into an image that is then blended with
    // source-over, which gives the same pixels: the same coverage, the same blend. Anything but a
    // plain translation onto a 1:1 device is drawn directly. Measured against the plain
    // drawRoundedRect, 40 cells through their fades (BM_QuoteCellsFadingFrames): about 17k
    // instructions a cell against 39k under callgrind, 200-250 us a frame against 350-440 us.
    if (!plainPainter(painter, rect)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
        return;
    }
    const PlacedShape placed = placeShape(painter, rect, radius, fill);
    const QImage &shape = shapeOf(placed, rect.size(), painter.renderHints());
    // Under a whole-pixel translation the image lands on the same pixels without resetting the
    // painter's transform, which would cost a save and restore of its state.
    const QTransform &transform = painter.transform();
    const QTransform &toDevice = painter.deviceTransform();
    const auto whole = [](double v) { return std::abs(v) < 1e9 && v == std::floor(v); };
    if (whole(transform.dx()) && whole(transform.dy()) && whole(toDevice.dx()) && whole(toDevice.dy())) {
        painter.drawImage(QPointF(placed.left - transform.dx(), placed.top - transform.dy()), shape);
    } else {
        painter.save();
        painter.resetTransform();
        painter.drawImage(QPointF(placed.left, placed.top), shape);
        painter.restore();
    }
}

QRect quoteCellCovers(const QPainter &painter, const QRectF &rect, const QuoteFlash &flash, qint64 nowMs,
                      const QuoteCellStyle &style, bool animationsEnabled, const QuoteCellGround &ground)
{
    if (flash.opacity(nowMs, style.flashOpacity, animationsEnabled) <= 0)
        return {};
    const std::optional<ComposedCell> cell = composedCell(painter, rect, ground);
    return cell ? cell->aligned : QRect();
}

void paintQuoteCell(QPainter &painter, const QRectF &rect, const QString &text, const QuoteFlash &flash,
                    qint64 nowMs, const QuoteCellStyle &style, bool animationsEnabled, double fontPixelSize,
                    const QuoteCellGround &ground)
{
    const double alpha = flash.opacity(nowMs, style.flashOpacity, animationsEnabled);
    if (alpha > 0) {
        QColor fill = flash.up ? style.up : style.down;
        fill.setAlphaF(float(fill.alphaF() * alpha));
        if (const std::optional<ComposedCell> cell = composedCell(painter, rect, ground))
            paintFlashOn(painter, rect, 3 * style.scale, fill, ground, *cell);
        else
            paintFlashBackground(painter, rect, 3 * style.scale, fill);
    }
    const double inset = 5 * style.scale;
    const QRectF content = rect.adjusted(inset, inset, -inset, -inset);
    // One font object per size: the mono face's figures are of equal width, so columns stay put.
    static QFont base = FontFaces::font(QStringLiteral("RobotoMono"));
    // The last size's font is kept, so that a cell does not copy the font's data to size it.
    static QFont sized;
    static int sizedPixels = -1;
    const int pixels = std::max(1, int(std::lround(fontPixelSize * style.scale)));
    if (pixels != sizedPixels) {
        sized = base;
        sized.setPixelSize(pixels);
        sizedPixels = pixels;
    }
    QFont font = sized;
    painter.setFont(font);
    // Measured from the layout the text is then drawn from when it fits, so a new price is
    // shaped once.
    const double width = ShapedTextCache::advance(painter, text);
    if (width > content.width() && content.width() > 0) {
        const double shrunk = std::floor(font.pixelSize() * content.width() / width);
        font.setPixelSize(std::max(1, int(shrunk)));
        painter.setFont(font);
    }
    painter.setPen(style.text);
    ShapedTextCache::draw(painter, content, int(Qt::AlignRight | Qt::AlignVCenter) | Qt::TextSingleLine, text);
}

QuoteFlashClock::QuoteFlashClock(QObject *parent) : QObject(parent) {}

QuoteFlashClock::~QuoteFlashClock() = default;

qint64 QuoteFlashClock::nowMs() const
{
    return mds::Clock::instance().nowMs();
}

bool QuoteFlashClock::isRunning() const
{
    return _frame.requested();
}

void QuoteFlashClock::flashStarted(QWidget *cell, qint64 endMs)
{
    auto it = std::find_if(_live.begin(), _live.end(), [cell](const Live &l) { return l.cell == cell; });
    if (it != _live.end())
        it->endMs = endMs;
    else
        _live.push_back({cell, endMs});
    cell->update();
    _frame.request();
}

void QuoteFlashClock::tick()
{
    const qint64 now = nowMs();
    for (const Live &live : _live) {
        if (live.cell)
            live.cell->update();  // the last repaint after the end clears the background
    }
    std::erase_if(_live, [now](const Live &l) { return !l.cell || now >= l.endMs; });
    if (!_live.empty())
        _frame.request();
}
