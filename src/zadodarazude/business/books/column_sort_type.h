#pragma once

// The sort state of one book table column.
enum class ColumnSortType { none, ascend, descend };
