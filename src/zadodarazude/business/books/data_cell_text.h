#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// One part of a book table cell shown side by side with the others: a text and its own colour
// (ARGB; none: the table's normal text colour).
struct DataCellText {
    QString text;
    std::optional<quint32> color;

    friend bool operator==(const DataCellText &, const DataCellText &) = default;
};
