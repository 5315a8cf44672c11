/*
 * Turns a table's columns and viewport into one set of pixel widths. columnWidths() picks the
 * unscaled base widths; compute() scales them, compares their sum with the room left beside the
 * leading views and gaps, and derives the strip width and the stretch from that comparison.
 */
#include "business/book_views/book_table_widths.h"

#include <algorithm>
#include <cmath>

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0;
}

} // namespace

std::vector<double> BookTableWidths::columnWidths(const std::vector<BookTableTitleType> &columns,
                                                  const std::optional<std::vector<double>> &widths)
{
    const bool usable = widths && widths->size() == columns.size()
                     && std::all_of(widths->begin(), widths->end(), [](double w) { return std::isfinite(w) && w >= 0; });
    if (usable)
        return *widths;
    std::vector<double> defaults;
    defaults.reserve(columns.size());
    for (BookTableTitleType type : columns)
        defaults.push_back(bookTableTitleWidth(type));
    return defaults;
}

// With columns of 100 and 200, no leading views, scale 1 and a parent of 616, the room is 600:
// stretch is 2, the cells are 200 and 400, the strip 616. In a parent of 200 stretch stays 1 and
// the strip is 316.
BookTableWidths BookTableWidths::compute(const std::vector<BookTableTitleType> &columns,
                                         const std::optional<std::vector<double>> &widths, double leadingWidth,
                                         double parentWidth, double scale)
{
    BookTableWidths result;
    const std::vector<double> base = columnWidths(columns, widths);
    const double factor = std::isfinite(scale) && scale > 0 ? scale : 1;
    for (double w : base)
        result.tableWidth += w * factor;
    parentWidth = finiteOrZero(parentWidth);
    result.expandWidth = std::max(0.0, finiteOrZero(leadingWidth)) + kGaps;
    const double room = parentWidth - result.expandWidth;
    result.stripWidth = result.tableWidth < room ? parentWidth : result.tableWidth + result.expandWidth;
    // A zero column sum keeps 1, which avoids dividing by it.
    result.stretch = room > result.tableWidth && result.tableWidth > 0 ? room / result.tableWidth : 1;
    result.cellWidths.reserve(base.size());
    for (double w : base)
        result.cellWidths.push_back(w * result.stretch * factor);
    return result;
}
