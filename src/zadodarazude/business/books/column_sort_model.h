#pragma once

#include "business/books/book_table_title_type.h"
#include "business/books/column_sort_type.h"

// One column of a book table and its sort state; the books make one per column, as a rule with
// none.
struct ColumnSortModel {
    BookTableTitleType type = BookTableTitleType::ticket;
    ColumnSortType sortType = ColumnSortType::none;

    friend bool operator==(const ColumnSortModel &, const ColumnSortModel &) = default;
};
