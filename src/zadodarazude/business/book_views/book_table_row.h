#pragma once

#include "business/books/data_cell_type_obj.h"

#include <vector>

// One drawn row of a book table: its cells in column order (a row may hold fewer cells than the
// table has columns; the missing ones show empty), and whether it is selected or emphasised.
struct BookTableRow {
    std::vector<DataCellTypeObj> cells;
    bool selected = false;
    bool highlighted = false;

    friend bool operator==(const BookTableRow &, const BookTableRow &) = default;
};
