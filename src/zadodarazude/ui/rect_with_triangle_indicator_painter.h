#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

// Paints a rounded box over the whole area with a downward pointer on its bottom edge: the
// frame of hover bubbles and icon tips. The pointer hangs below the area, so the caller leaves
// triangleHeight of room under it. A shadow, when given, goes first under the same shape moved
// by its offset. Plain value; paints on any QPainter.
struct RectWithTriangleIndicatorPainter
{
    struct Shadow {
        QColor color;
        QPointF offset;
        double blurRadius = 0;
    };

    bool centered = true;
    double triangleStartX = 0;  // used when not centred
    double radius = 0;
    double triangleWidth = 16;
    double triangleHeight = 8;
    QColor color;
    std::optional<Shadow> shadow;

    QPainterPath shape(QSizeF size) const;
    void paint(QPainter &painter, QSizeF size) const;
};

