#pragma once

#include "business/books/book_table_title_type.h"
#include "business/books/data_cell_text.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// One cell of a book table row: its column, its text, an optional text colour (ARGB; the signed
// money columns colour by sign; none: the table's default) and optional parts shown side by side
// in place of the text. The width is the books' own record of it (they fill 100); the table sizes
// its columns by the column types. A row is a list of cells in column order.
struct DataCellTypeObj {
    double width = 100;
    BookTableTitleType type = BookTableTitleType::ticket;
    QString text;
    std::optional<quint32> color;
    std::optional<std::vector<DataCellText>> parts;

    friend bool operator==(const DataCellTypeObj &, const DataCellTypeObj &) = default;
};
