#pragma once

#include <QLabel>

// A label whose text moves with the quotes (a day's change, a pane's prices, a spread): QLabel
// shapes its text on every paint, where the text cache draws figures from glyphs it keeps and
// keeps the layouts of other texts. A plain one-line text in an enabled label without frame,
// margin or indent is drawn as QLabel draws it (its style's drawItemText: the role's brush, then
// drawText in the contents rect, laid out in the text's own direction), in the same pixels, and
// not at all where a repaint does not reach its text (a see-through label over a quote's
// repaint); anything else is QLabel's. UI thread.
class ShapedLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text measured last and its advance in the font measured with.
    QString _measured;
    QFont _measuredFont;
    double _advance = -1;
};
