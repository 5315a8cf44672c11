#pragma once

#include "state/chart_config.h"

#include <ravlen_mds/business/chart/chart_request.h>

#include <QString>

#include <optional>

// A hand-over of history to the page that came while the page could not take it: what to load
// again once the page is ready and its drawings are in. UI thread.
struct PendingSetSymbolOnReady
{
    bool isSet = false;
    std::optional<QString> symbol;
    std::optional<mds::ChartType> type;
    std::optional<int> days;
    std::optional<int> groupSize;

    void remember(const mds::ChartRequest *request, const ChartConfig &config)
    {
        isSet = true;
        symbol = request ? std::optional<QString>(request->sym) : std::nullopt;
        type = request ? request->type : config.type;
        days = request ? request->days : config.days;
        groupSize = request ? request->groupSize : config.groupSize;
    }
    void clear() { *this = PendingSetSymbolOnReady(); }
    bool matches(const QString &sym, mds::ChartType t, int d, int g) const
    {
        return isSet && symbol == sym && type == t && days == d && groupSize == g;
    }
};
