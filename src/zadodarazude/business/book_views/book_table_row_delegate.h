#pragma once

#include "business/books/data_cell_type_obj.h"

#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

#include <functional>
#include <limits>

class BookTableModel;

// Paints the cells of a book table's rows: the row's colour (selected and emphasised, one of
// them, or neither), its bottom divider, and each cell's text or its parts side by side. The
// first column's slot also holds the room of the leading views and the gap of 8 before the
// cells, the last column's the gap of 8 after them. UI thread.
class BookTableRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr double kGap = 8;

    explicit BookTableRowDelegate(BookTableModel *model, QObject *parent = nullptr);

    // Width of the leading views of each row (unscaled, as the title strip's).
    double leadingWidth = 0;
    // > 0: each cell gets this end padding (scaled) and its text does not wrap; otherwise texts
    // may wrap and a symbol is cut with an ellipsis.
    double cellEndPadding = 0;
    // Paints a row's leading views into rect (a row selection box); unset, the room stays blank.
    std::function<void(QPainter &painter, const QRectF &rect, int row)> leadingPainter;

    // Takes the theme's colours and fonts at the interface scale; the view calls it before each
    // paint.
    void prepare();
    QColor rowColor(bool selected, bool highlighted) const;

    // Rows painted since the last reset of the counters (tests and benchmarks).
    void resetPainted();
    qint64 paintedCells() const { return _paintedCells; }
    int lowestRowPainted() const { return _lowestPainted; }
    int highestRowPainted() const { return _highestPainted; }

    // What a cell without parts shows in a content box width wide: a symbol's display name, cut
    // with an ellipsis when there is no end padding; with an end padding on one line; other
    // texts may wrap. The cut takes the end of the name in either layout direction.
    struct ShownText {
        QString text;
        int flags = 0;
    };
    static ShownText shownText(const DataCellTypeObj &cell, const QFont &font, double width, double endPadding);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    BookTableModel *_model;
    QFont _font;
    QColor _text;
    QColor _divider;
    QColor _both;
    QColor _one;
    QColor _neither;
    double _scale = 1;
    mutable qint64 _paintedCells = 0;
    mutable int _lowestPainted = std::numeric_limits<int>::max();
    mutable int _highestPainted = -1;
};
