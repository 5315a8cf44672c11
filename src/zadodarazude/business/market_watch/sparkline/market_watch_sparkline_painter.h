#pragma once

#include <ravlen_mds/business/chart/chart_bar.h>

#include <QColor>
#include <QPainterPath>
#include <QRectF>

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
    static void paint(QPainter &painter, const QRectF &rect, const std::vector<mds::ChartBar> &bars,
                      const QColor &color);
    static constexpr qreal kStrokeWidth = 1.5;
};
