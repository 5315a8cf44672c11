#pragma once

#include <QString>

class QPainter;
class QRectF;

// Draws a single line of text exactly as QPainter::drawText(rect, flags, text) does, from a
// layout kept per text, font and direction: drawText itemizes, shapes and lays the text out on
// every call, and a list paints the same names and prices frame after frame. Flags other than
// the horizontal and vertical alignments and Qt::TextSingleLine, texts that would need more
// than one line or a trailing space, decorated fonts and painters not on the raster engine go
// to drawText itself. The kept layouts are bounded and dropped when the font database changes.
// Prices change on nearly every quote, so a layout kept per text rarely serves twice; texts of
// digits, '.', ',', '+', '-' and '%' are instead drawn from those characters' glyphs shaped once
// per font, for fonts whose shaping of them is shown to be context-free, in the same pixels.
// UI thread.
class ShapedTextCache final
{
public:
    static constexpr int kMaxLayouts = 2048;

    static void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text);
    // The width of text in the painter's font as QFontMetricsF::horizontalAdvance gives it, from
    // the layout a later draw of the text in that font reuses.
    static double advance(QPainter &painter, const QString &text);

    // Off, every text goes to drawText (tests compare the two).
    static void setEnabled(bool enabled);
    // Kept layouts (tests).
    static int size();
    // Drops the kept layouts and the fonts' figures.
    static void clear();
    // Whether texts of figures in the painter's font are drawn from glyphs shaped once (tests).
    static bool drawsFigures(QPainter &painter);
};
