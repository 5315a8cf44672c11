#pragma once

#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <optional>

// What the chart page is told of a pane's symbol. For now its title alias: the display name the
// page shows beside the code. UI thread.
struct NewSymbolProps
{
    // None without a symbol or when its display name is its code; else the display name with
    // every "'" made "’" and every line or paragraph separator made one blank.
    static std::optional<QString> titleAliasOf(const mds::Symbol *symbol);
};
