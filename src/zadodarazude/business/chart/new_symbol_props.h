#pragma once

#include <ravlen_mds/business/chart/chart_bar.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <optional>
#include <vector>

struct ChartConfig;

// The argument of the page's setSymbol: the symbol, the interval, the series style and every
// bar a pane hands over, tagged with the series tag the page echoes in its confirmations. UI
// thread.
struct NewSymbolProps
{
    QString symbol;
    std::optional<QString> displayName;  // left out of the JSON when none
    std::optional<QString> symbolType;   // null when the symbol is unknown
    QString interval;
    int chartType = 1;
    bool hasMore = false;
    int digit = 5;
    std::vector<mds::ChartBar> history;  // oldest first
    QString updatedTag;

    // None without a symbol or when its display name is its code; else the display name with
    // every "'" made "’" and every line or paragraph separator made one blank.
    static std::optional<QString> titleAliasOf(const mds::Symbol *symbol);
    // pushCount is the hand-over's push counter (after its increment); reqId the id of the
    // request whose reply is handed over.
    static NewSymbolProps form(const mds::ChartData &chartData, const ChartConfig &config, bool hasMore,
                               std::optional<qint64> reqId, const std::vector<mds::ChartBar> &tail, int pushCount);
    // The history with the live tail on its end: a tail bar of the last bar's time widens it and
    // takes its close, a newer one is appended, an older one is skipped.
    static std::vector<mds::ChartBar> mergeLiveTail(const std::vector<mds::ChartBar> &history,
                                                    const std::vector<mds::ChartBar> &tail);
    // The JSON text, keys in the page's order; written directly, as it runs to megabytes.
    QString toJson() const;
};
