/*
 * Turns a row's closes into a polyline inside a rect and strokes it, either straight onto the
 * painter or by way of an image kept per row. Both ways start from points(), and an empty result
 * there means nothing is drawn. The cache compares the new points, colour and device transform
 * with the ones it kept and renders the line again only when one of them differs. Where the
 * painter cannot take the image with identical pixels, the cache strokes the line directly.
 */
#include "business/market_watch/sparkline/market_watch_sparkline_painter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

void MarketWatchSparklinePainter::points(const std::vector<mds::ChartBar> &bars, const QRectF &rect,
                                         std::vector<QPointF> &out)
{
    out.clear();
    const qreal width = rect.width();
    const qreal height = rect.height();
    if (bars.size() < 2 || width <= 2 || height <= 4)
        return;
    int kept = 0;
    double min = 0;
    double max = 0;
    qint64 t0 = 0;
    qint64 t1 = 0;
    for (const mds::ChartBar &bar : bars) {
        // Both passes skip the same bars, so a NaN close neither spoils the range nor breaks the
        // line: its neighbours are joined directly.
        if (!std::isfinite(bar.close))
            continue;
        const qint64 t = bar.time.toMSecsSinceEpoch();
        if (kept == 0) {
            min = max = bar.close;
            t0 = t;
        }
        min = std::min(min, bar.close);
        max = std::max(max, bar.close);
        t1 = t;
        ++kept;
    }
    // t0 and t1 come from the first and last finite bars in input order, so bars must run forward
    // in time. Equal ends would make the division by span below a division by zero.
    if (kept < 2 || t0 >= t1)
        return;
    const double span = double(t1 - t0);
    out.reserve(std::size_t(kept));
    for (const mds::ChartBar &bar : bars) {
        if (!std::isfinite(bar.close))
            continue;
        // The clamp holds a bar whose time lies outside t0 to t1 at the rect's edge.
        const double fx = std::clamp((bar.time.toMSecsSinceEpoch() - t0) / span, 0.0, 1.0);
        // Closes from 10 to 20 map to 0.206 and 0.794, which keeps the line off the top and
        // bottom. A flat line takes 0.5, since its range of zero cannot be divided by.
        const double fy = max == min ? 0.5 : ((bar.close - min) / (max - min) - 0.5) / 1.7 + 0.5;
        // Painter y grows downwards, hence 1 - fy. In a rect 38 high with its top at 0, the
        // highest close lands at y = 9 and the lowest at y = 29.
        out.emplace_back(rect.left() + fx * (width - 2) + 1, rect.top() + (1 - fy) * (height - 4) + 2);
    }
}

QPainterPath MarketWatchSparklinePainter::path(const std::vector<mds::ChartBar> &bars, const QRectF &rect)
{
    std::vector<QPointF> at;
    points(bars, rect, at);
    QPainterPath line;
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i == 0)
            line.moveTo(at[i]);
        else
            line.lineTo(at[i]);
    }
    return line;
}

void MarketWatchSparklinePainter::stroke(QPainter &painter, const std::vector<QPointF> &points, const QColor &color)
{
    QPainterPath line;
    line.reserve(int(points.size()));
    // front() needs a non-empty vector; both callers test for that first.
    line.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i]);
    // The painter belongs to the caller, so its pen, brush and antialiasing hint are put back
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, kStrokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    painter.restore();
}

void MarketWatchSparklinePainter::paint(QPainter &painter, const QRectF &rect, const std::vector<mds::ChartBar> &bars,
                                        const QColor &color)
{
    std::vector<QPointF> at;
    points(bars, rect, at);
    if (!at.empty())
        stroke(painter, at, color);
}

namespace {

bool sameTransform(const QTransform &a, const QTransform &b)
{
    // Compared exactly: even a shift by part of a pixel changes the antialiased edges, so the kept
    // image would no longer match.
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21()
           && a.m22() == b.m22() && a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32()
           && a.m33() == b.m33();
}

// Where compositing the image blends exactly as the stroke would: the raster engine on a 32-bit
// image, plain source-over at full opacity, no rotation or shear.
bool compositesExactly(QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0
        || painter.deviceTransform().type() > QTransform::TxScale)
        return false;
    const QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    const QImage::Format format = static_cast<const QImage *>(device)->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

} // namespace

void MarketWatchSparklineCache::paint(QPainter &painter, const QRectF &rect, const std::vector<mds::ChartBar> &bars,
                                      const QColor &color)
{
    // Computed into _next so that the former points remain for the comparison; the swap below lets
    // both vectors reuse their memory.
    MarketWatchSparklinePainter::points(bars, rect, _next);
    if (_next.empty()) {
        _points.clear();
        _kept = false;
        return;
    }
    const QTransform device = painter.deviceTransform();
    if (_next != _points || color != _color || !sameTransform(device, _device)) {
        _points.swap(_next);
        _color = color;
        _device = device;
        _kept = false;
    }
    // A failed composite leaves _kept set, so a later paint on a suitable painter can still use
    // the image.
    if ((!_kept && !render(painter)) || !composite(painter))
        MarketWatchSparklinePainter::stroke(painter, _points, color);
}

bool MarketWatchSparklineCache::render(QPainter &painter)
{
    if (!compositesExactly(painter))
        return false;
    // Round joins and caps reach half the pen beyond the points, antialiasing one pixel more.
    qreal left = _points.front().x();
    qreal right = left;
    qreal top = _points.front().y();
    qreal bottom = top;
    for (const QPointF &p : _points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const qreal reach = MarketWatchSparklinePainter::kStrokeWidth;
    const QRect pixels =
        _device.mapRect(QRectF(QPointF(left - reach, top - reach), QPointF(right + reach, bottom + reach)))
            .toAlignedRect()
            .adjusted(-2, -2, 2, 2);
    // The same image again while it fits: it keeps its raster engine, which is dear to set up.
    if (_image.width() < pixels.width() || _image.height() < pixels.height())
        _image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    // A reused image may still hold the former line, and composite() draws the whole image, so the
    // part beyond pixels must be cleared too.
    _image.fill(Qt::transparent);
    {
        // The painter's own device transform moved by whole pixels: the stroke is worked out from
        // the same numbers, so it covers the same fractions of the same pixels.
        QPainter into(&_image);
        // With pixels.left() at 100, device x 103.25 becomes 3.25 in the image: the fraction, and
        // with it the edge coverage, is unchanged.
        into.setTransform(_device * QTransform::fromTranslate(-pixels.left(), -pixels.top()));
        MarketWatchSparklinePainter::stroke(into, _points, _color);
    }
    _at = pixels.topLeft();
    _kept = true;
    return true;
}

bool MarketWatchSparklineCache::composite(QPainter &painter) const
{
    // Tested again because a kept image skips render(), and this painter may differ from the one
    // it was rendered for.
    if (!compositesExactly(painter))
        return false;
    painter.save();
    // Device pixels one to one, whatever the painter's scale and offset.
    painter.setWorldTransform(_device.inverted() * painter.worldTransform());
    // The inverse cancels the device transform, leaving the identity. A transform without an
    // inverse makes inverted() return the identity, so a scale can remain here; the caller then
    // strokes instead.
    if (painter.deviceTransform().type() > QTransform::TxTranslate) {
        painter.restore();
        return false;
    }
    painter.drawImage(QPointF(_at), _image);
    painter.restore();
    return true;
}
