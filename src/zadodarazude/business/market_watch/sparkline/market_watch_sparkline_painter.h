#pragma once

#include <ravlen_mds/business/chart/chart_bar.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <vector>

class QPainter;

// Draws one sparkline: the hourly closes as a thin open line inside a rect, with a 1 px margin
// left and right and 2 px top and bottom, the values in the middle 1/1.7 of the height. A row
// delegate calls it with its painter. Stateless.
class MarketWatchSparklinePainter final
{
public:
    // The line through the bars' closes in rect; empty when nothing is to be drawn (fewer than
    // two finite closes, all at one time, or a rect 2 px wide or 4 px high or less).
    static QPainterPath path(const std::vector<mds::ChartBar> &bars, const QRectF &rect);
    // The same line as its points, into out (cleared first).
    static void points(const std::vector<mds::ChartBar> &bars, const QRectF &rect, std::vector<QPointF> &out);
    static void paint(QPainter &painter, const QRectF &rect, const std::vector<mds::ChartBar> &bars,
                      const QColor &color);
    // Strokes the line through points (two or more) as paint does.
    static void stroke(QPainter &painter, const std::vector<QPointF> &points, const QColor &color);
    static constexpr qreal kStrokeWidth = 1.5;
};

// One row's line, kept as the pixels it drew. A row repaints when its price text changes and again
// when its line follows a frame later, so each line is painted about twice as it stands, and
// stroking the round-joined line costs some 80 times what copying its pixels does. The line is
// drawn into a transparent image whenever its points, colour or device transform change and then
// composited, which gives the same pixels as stroking onto a 32-bit raster image: both blend the
// same coverage of the colour with the same source-over arithmetic. Painters on other devices,
// in other modes or under rotation are stroked directly.
class MarketWatchSparklineCache final
{
public:
    void paint(QPainter &painter, const QRectF &rect, const std::vector<mds::ChartBar> &bars, const QColor &color);
    // The line is being composited from its image.
    bool holdsImage() const { return _kept; }

private:
    bool render(QPainter &painter);
    bool composite(QPainter &painter) const;

    std::vector<QPointF> _points;
    std::vector<QPointF> _next;
    QColor _color;
    QTransform _device;
    QImage _image;      // may be larger than the line: the rest stays transparent
    QPoint _at;         // the image's top left, in device pixels
    bool _kept = false; // _image holds the line
};
