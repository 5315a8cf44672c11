/*
 * Holds the rows and columns of a table and gathers row changes between frames. setRow and the
 * "rows" update mark rows, which asks the frame clock for one call; tellRows then sends the marks
 * as dataChanged runs. A reset drops the marks and the pending frame, since the view reads
 * everything again anyway. _dirty lists the marked rows and _isDirty holds one flag per row to
 * keep that list free of duplicates.
 */
#include "business/book_views/book_table_model.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <algorithm>
#include <utility>

BookTableModel::BookTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void BookTableModel::setColumns(std::vector<BookTableTitleType> columns)
{
    beginResetModel();
    _columns = std::move(columns);
    endResetModel();
    emit headerChanged();
}

void BookTableModel::setRows(std::vector<BookTableRow> rows)
{
    beginResetModel();
    _rows = std::move(rows);
    // Marks of the old rows mean nothing for the new ones.
    _dirty.clear();
    // One flag per new row, all clear, so that mark can index it by row.
    _isDirty.assign(_rows.size(), 0);
    _frame.cancel();
    endResetModel();
}

void BookTableModel::setRow(int row, BookTableRow value)
{
    if (row < 0 || row >= int(_rows.size()))
        return;
    BookTableRow &kept = _rows[std::size_t(row)];
    // Equal content leaves the row unmarked, so a revaluation that changes nothing costs no
    // repaint.
    if (kept == value)
        return;
    kept = std::move(value);
    mark(row);
}

const DataCellTypeObj *BookTableModel::cellAt(int row, int column) const
{
    const BookTableRow *r = rowAt(row);
    if (!r || column < 0 || column >= int(_columns.size()) || column >= int(r->cells.size()))
        return nullptr;
    return &r->cells[std::size_t(column)];
}

QString BookTableModel::symbolOf(int row) const
{
    const BookTableRow *r = rowAt(row);
    if (!r)
        return {};
    // Gives the cell's raw text, not the display name that data() returns for the same cell.
    for (const DataCellTypeObj &cell : r->cells)
        if (cell.type == BookTableTitleType::symbol)
            return cell.text;
    return {};
}

void BookTableModel::update(const QString &id)
{
    if (id == kStructure) {
        beginResetModel();
        _dirty.clear();
        _isDirty.assign(_rows.size(), 0);
        _frame.cancel();
        endResetModel();
    } else if (id == kHeader) {
        emit headerChanged();
    } else if (id == kRows) {
        for (int row = 0; row < int(_rows.size()); ++row)
            mark(row);
    } else if (id == kActions) {
        emit actionsChanged();
    }
}

void BookTableModel::mark(int row)
{
    if (std::size_t(row) >= _isDirty.size())
        _isDirty.resize(_rows.size(), 0);
    // A row changed five times before the frame stands in the list once.
    if (_isDirty[std::size_t(row)])
        return;
    _isDirty[std::size_t(row)] = 1;
    _dirty.push_back(row);
    _frame.request();
}

void BookTableModel::flush()
{
    tellRows();
}

void BookTableModel::tellRows()
{
    // Needed when flush comes before the frame: the pending call would find nothing left to tell.
    _frame.cancel();
    if (_dirty.empty())
        return;
    // The list is taken out and its flags cleared before any signal goes out, so a row marked
    // again by a receiver lands in the fresh list and is told at the next frame.
    std::vector<int> rows;
    rows.swap(_dirty);
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        _isDirty[std::size_t(row)] = 0;
    ++_flushes;
    const int lastColumn = std::max(0, int(_columns.size()) - 1);
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t j = i;
        // Extends the run while the sorted rows follow each other: 2, 3, 4, 7 gives one signal for
        // 2 to 4 and one for 7. This needs the rows sorted and without duplicates.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        ++_runsTold;
        emit dataChanged(index(rows[i], 0), index(rows[j], lastColumn));
        i = j + 1;
    }
    rows.clear();
    // Kept for its capacity.
    if (_dirty.empty())
        _dirty.swap(rows);
}

int BookTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

int BookTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_columns.size());
}

QVariant BookTableModel::data(const QModelIndex &index, int role) const
{
    // Checked before counting, so a request outside the table does not move the counters.
    if (!index.isValid() || index.row() >= int(_rows.size()) || index.column() >= int(_columns.size()))
        return {};
    ++_dataCalls;
    _lowestAsked = std::min(_lowestAsked, index.row());
    _highestAsked = std::max(_highestAsked, index.row());
    const BookTableRow &row = _rows[std::size_t(index.row())];
    const DataCellTypeObj *cell = cellAt(index.row(), index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (!cell)
            return QString();
        return cell->type == BookTableTitleType::symbol ? mds::displayNameOf(cell->text) : cell->text;
    case CellRole:
        // The pointer reaches into _rows and is for use at once: setRow may replace the row's
        // cells and setRows replaces all rows. The const_cast only fits it into a void pointer;
        // readers cast it back to const.
        return QVariant::fromValue(static_cast<void *>(const_cast<DataCellTypeObj *>(cell)));
    case SelectedRole:
        return row.selected;
    case HighlightedRole:
        return row.highlighted;
    case RowRole:
        return QVariant::fromValue(static_cast<void *>(const_cast<BookTableRow *>(&row)));
    default:
        return {};
    }
}

void BookTableModel::resetAsked()
{
    _dataCalls = 0;
    // Starting values that the first row asked for replaces through min and max.
    _lowestAsked = std::numeric_limits<int>::max();
    _highestAsked = -1;
}
