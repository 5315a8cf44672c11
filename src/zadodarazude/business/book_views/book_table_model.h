#pragma once

#include "business/book_views/book_table_row.h"
#include "business/books/book_table_title_type.h"
#include "ui/frame_clock.h"

#include <QAbstractTableModel>
#include <QString>

#include <limits>
#include <vector>

// The drawn rows of one book as Qt's table model: one column per column type, one cell each.
// The book hands over whole rows; a changed row is told to the view at most once per frame of
// the frame clock, one dataChanged per run of neighbouring rows, so a book re-valued many times
// a second repaints once per frame and only what is in view. The books' four update ids map to
// a reset ("structure"), a header change ("header"), a repaint of every row ("rows") and the
// action column's update ("actions"). UI thread.
class BookTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    static inline const QString kStructure = QStringLiteral("structure");
    static inline const QString kHeader = QStringLiteral("header");
    static inline const QString kRows = QStringLiteral("rows");
    static inline const QString kActions = QStringLiteral("actions");

    enum Role {
        // const DataCellTypeObj * (as void *); null for a cell the row does not have.
        CellRole = Qt::UserRole + 1,
        SelectedRole,
        HighlightedRole,
        // const BookTableRow * (as void *): what the delegate paints a cell from, asked once a
        // cell.
        RowRole,
    };

    explicit BookTableModel(QObject *parent = nullptr);

    void setColumns(std::vector<BookTableTitleType> columns);
    const std::vector<BookTableTitleType> &columns() const { return _columns; }

    // New rows: a reset of the view.
    void setRows(std::vector<BookTableRow> rows);
    // One row's new cells or flags, told at the next frame; a row outside the rows is ignored.
    void setRow(int row, BookTableRow value);
    const BookTableRow *rowAt(int row) const
    {
        return row >= 0 && row < int(_rows.size()) ? &_rows[std::size_t(row)] : nullptr;
    }
    // Null for a row or column outside the table, and for a column the row has no cell for.
    const DataCellTypeObj *cellAt(int row, int column) const;
    // The symbol of the row's first symbol cell; empty without one.
    QString symbolOf(int row) const;

    // "structure", "header", "rows" or "actions"; other ids do nothing.
    void update(const QString &id);
    // Tells the rows marked so far now (tests and benchmarks skip the frame wait with it).
    void flush();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // What the views asked for since the last reset of the counters: the number of data() calls
    // and the lowest and highest row asked (tests and benchmarks).
    void resetAsked();
    qint64 dataCalls() const { return _dataCalls; }
    int lowestRowAsked() const { return _lowestAsked; }
    int highestRowAsked() const { return _highestAsked; }
    // Frames that told changed rows, and the dataChanged signals sent.
    int flushes() const { return _flushes; }
    int runsTold() const { return _runsTold; }

signals:
    void headerChanged();
    void actionsChanged();

private:
    void mark(int row);
    void tellRows();

    std::vector<BookTableTitleType> _columns;
    std::vector<BookTableRow> _rows;
    std::vector<int> _dirty;
    std::vector<char> _isDirty;
    FrameClock::Subscriber _frame{FrameClock::Stage::Models, [this] { tellRows(); }};
    mutable qint64 _dataCalls = 0;
    mutable int _lowestAsked = std::numeric_limits<int>::max();
    mutable int _highestAsked = -1;
    int _flushes = 0;
    int _runsTold = 0;
};
