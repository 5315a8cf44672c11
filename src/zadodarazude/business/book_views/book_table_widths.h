#pragma once

#include "business/books/book_table_title_type.h"

#include <optional>
#include <vector>

// The one width rule of a book table's title strip and of each of its rows: the columns keep
// their widths (scaled) and the table scrolls while it is wider than its viewport; a narrower
// table stretches every column by one factor until the leading views, the two gaps of 8 around
// the cells and the columns fill the viewport.
struct BookTableWidths {
    // The two gaps of 8 around the cells.
    static constexpr double kGaps = 16;

    // Sum of the column widths, scaled (T).
    double tableWidth = 0;
    // The leading views' width and the gaps (E).
    double expandWidth = kGaps;
    // Width of the title strip and of each row.
    double stripWidth = 0;
    // Factor applied to every column (s).
    double stretch = 1;
    // Per column: its width times the factor, scaled.
    std::vector<double> cellWidths;

    // Column widths are the entries of widths when it has one per column, all finite and not
    // negative; else the defaults of the column types. A parent width or a leading width that is
    // not a finite number counts as 0.
    static BookTableWidths compute(const std::vector<BookTableTitleType> &columns,
                                   const std::optional<std::vector<double>> &widths, double leadingWidth,
                                   double parentWidth, double scale);
    // The widths used before scaling and stretching.
    static std::vector<double> columnWidths(const std::vector<BookTableTitleType> &columns,
                                            const std::optional<std::vector<double>> &widths);
};
