/*
 * Builds a bubble outline, a rounded box joined to a downward triangle, and fills it over an
 * optional soft shadow. paint() takes its path from shape(), so shadow and body share one outline.
 */
#include "ui/rect_with_triangle_indicator_painter.h"

#include <QPainter>

QPainterPath RectWithTriangleIndicatorPainter::shape(QSizeF size) const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    // Centred, a width of 200 and a triangle of 16 give x = 92 and a tip at 100.
    const double x = centered ? size.width() / 2 - triangleWidth / 2 : triangleStartX;
    QPainterPath triangle;
    triangle.moveTo(x, size.height());
    triangle.lineTo(x + triangleWidth / 2, size.height() + triangleHeight);
    triangle.lineTo(x + triangleWidth, size.height());
    triangle.closeSubpath();
    return path.united(triangle);
}

void RectWithTriangleIndicatorPainter::paint(QPainter &painter, QSizeF size) const
{
    const QPainterPath path = shape(size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (shadow) {
        // A soft edge from a few widening translucent rings; cheaper than a blur pass and
        // enough for a bubble a few hundred pixels wide.
        const QPainterPath moved = path.translated(shadow->offset);
        const int rings = std::max(1, int(shadow->blurRadius / 2));
        // A blur radius of 12 gives 6 rings with pens 12, 10, down to 2 wide, each with a sixth of
        // the alpha; they overlap most near the outline, so the edge fades outwards.
        for (int i = rings; i >= 1; --i) {
            QColor ring = shadow->color;
            ring.setAlphaF(shadow->color.alphaF() / rings);
            QPen pen(ring, i * shadow->blurRadius / rings);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.strokePath(moved, pen);
        }
        painter.fillPath(moved, shadow->color);
    }
    painter.fillPath(path, color);
    painter.restore();
}
