#pragma once

#include <ravlen_mds/util/util.h>

#include <QString>
#include <QtGlobal>

#include <optional>

// One history query of a chart model, as it travels unchanged through debouncing, pacing,
// deferral during a back-off and replay. from is the trace of its call path: each hop appends
// "@" and a marker. UI thread.
struct ChartQuery
{
    std::optional<QString> sym;  // none and empty are told apart in the log
    int days = 0;
    QString from;
    int groupSize = 0;
    mds::ChartType type = mds::ChartType::na;
    bool barsMissing = false;
    bool enqueue = false;
    bool loadAnother = false;  // the pane switches to sym
    bool loadMore = false;     // bars older than endTimeSinceEpoc
    bool refresh = false;      // the page asked for a refresh
    bool reloadBars = false;   // reload the current series
    bool resetCache = false;   // replace the bars even when the view did not change
    std::optional<qint64> endTimeSinceEpoc;  // UTC milliseconds; the end of a load-more

    QString symText() const { return sym.value_or(QString()); }
};
