#pragma once

#include <ravlen_mds/util/util.h>

#include <QString>

// Chart series styles with their numbers.
enum class ChartSeriesStyle {
    bars = 0,
    candles = 1,
    line = 2,
    area = 3,
    renko = 4,
    kagi = 5,
    pointAndFigure = 6,
    lineBreak = 7,
    heikinAshi = 8,
    hollowCandles = 9,
    baseline = 10,
    hilo = 12,
    column = 13,
};

// The configuration of one chart pane: the interval, the series style and what a history query
// asks for (bar type, days, group size); the chart grows it with its own settings.
struct ChartConfig
{
    QString interval;
    ChartSeriesStyle seriesStyle = ChartSeriesStyle::candles;
    mds::ChartType type = mds::ChartType::minute;
    int days = 1;
    int groupSize = 1;  // minutes per bar (minute type) or days per bar (daily type)

    // Sets the pane to the interval.
    void initByInterval(const QString &value) { interval = value; }

    // Seconds of one bar of the interval ("1M" counts 21 days); 0 for an interval the page
    // does not know.
    static qint64 intervalToSeconds(const QString &value)
    {
        static const struct {
            const char *id;
            qint64 seconds;
        } table[] = {{"1", 60},     {"5", 300},    {"15", 900},     {"30", 1800},    {"60", 3600},
                     {"240", 14400}, {"1D", 86400}, {"1W", 604800}, {"1M", 1814400}};
        for (const auto &row : table) {
            if (value == QLatin1String(row.id))
                return row.seconds;
        }
        return 0;
    }
    qint64 intervalToSeconds() const { return intervalToSeconds(interval); }
};
