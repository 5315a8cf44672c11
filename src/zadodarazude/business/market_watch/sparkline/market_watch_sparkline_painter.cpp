#include "business/market_watch/sparkline/market_watch_sparkline_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

QPainterPath MarketWatchSparklinePainter::path(const std::vector<mds::ChartBar> &bars, const QRectF &rect)
{
    QPainterPath line;
    const qreal width = rect.width();
    const qreal height = rect.height();
    if (bars.size() < 2 || width <= 2 || height <= 4)
        return line;
    int kept = 0;
    double min = 0;
    double max = 0;
    qint64 t0 = 0;
    qint64 t1 = 0;
    for (const mds::ChartBar &bar : bars) {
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
    if (kept < 2 || t0 >= t1)
        return line;
    const double span = double(t1 - t0);
    bool first = true;
    for (const mds::ChartBar &bar : bars) {
        if (!std::isfinite(bar.close))
            continue;
        const double fx = std::clamp((bar.time.toMSecsSinceEpoch() - t0) / span, 0.0, 1.0);
        const double fy = max == min ? 0.5 : ((bar.close - min) / (max - min) - 0.5) / 1.7 + 0.5;
        const QPointF point(rect.left() + fx * (width - 2) + 1, rect.top() + (1 - fy) * (height - 4) + 2);
        if (first)
            line.moveTo(point);
        else
            line.lineTo(point);
        first = false;
    }
    return line;
}

void MarketWatchSparklinePainter::paint(QPainter &painter, const QRectF &rect, const std::vector<mds::ChartBar> &bars,
                                        const QColor &color)
{
    const QPainterPath line = path(bars, rect);
    if (line.isEmpty())
        return;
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
