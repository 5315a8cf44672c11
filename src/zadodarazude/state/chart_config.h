#pragma once

#include "foundation/languages/multi_language.h"

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/util.h>

#include <QString>

#include <array>
#include <optional>

// Chart series styles with their numbers: the number, not the position, is what the page, its
// address and the stored chart settings carry. 11 belongs to no style.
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

// The style of a number; none for a number outside the table.
std::optional<ChartSeriesStyle> chartSeriesStyleOf(std::optional<qint64> code);
// The style's name ("candles"); its text form is "ChartSeriesStyle." and the name.
QString chartSeriesStyleName(ChartSeriesStyle style);

// Both zoom directions reset a chart to the same one-minute view.
enum class ZoomType { zoomIn, zoomOut };

// What one chart shows and how its history is asked for: the page's interval, the request
// granularity that serves it (bar type, days, group size), the default visible range, the series
// style and the display context the page address carries. Every chart model owns its own copy
// (from()); none shares its instance. UI thread.
struct ChartConfig
{
    // One row of the interval table, which must stay equal to the page's own.
    struct IntervalRow {
        const char *interval;
        mds::ChartType type;
        int days;
        int groupSize;
        const char *dateRange;
        qint64 seconds;
    };
    static const std::array<IntervalRow, 9> &intervalTable();
    static const IntervalRow *rowOf(const QString &interval);

    mds::ChartType type = mds::ChartType::minute;
    int days = 3;
    int groupSize = 1;  // minutes per bar (minute type) or days per bar (daily type)
    QString interval = QStringLiteral("1");
    ChartSeriesStyle seriesType = ChartSeriesStyle::candles;
    QString dateRange = QStringLiteral("1h");
    MultiLanguage language = MultiLanguage::enUS;
    QString theme = QStringLiteral("dark");
    QString skin = defaultSkinName();
    int timezone = defaultTimezone();
    int splitTimezone = 0;
    mds::OHLCPriceMode priceMode = mds::OHLCPriceMode::b;
    QString marketWatch;  // "", "expanded" or "collapsed"; never copied

    // A copy of source without its market-watch state; without a source, the defaults with the
    // device's language, theme and skin, the server's time zone, the user's custom time zone and
    // the edition's chart price mode.
    static ChartConfig from(const ChartConfig *source = nullptr);
    // A pane's configuration from its stored layout entry; none unless the map holds both
    // "interval" and "seriesType".
    std::optional<ChartConfig> fromMap(const Json &map) const;

    // Stores the interval and, for an interval of the table, its granularity and date range;
    // without force an unchanged interval changes nothing.
    void initByInterval(const QString &value, bool force = false);
    void initByZoom(ZoomType zoom);
    // Whether the bar type and group size stand for the interval.
    static bool intervalMatch(const QString &interval, mds::ChartType type, int groupSize);
    // Re-derives the granularity of a configuration whose granularity does not fit its interval.
    void reconcileToInterval();
    void syncDateRangeToInterval();

    // Seconds of one bar of the interval ("1M" counts 21 days); 0 for an interval the page
    // does not know.
    static qint64 intervalToSeconds(const QString &value);
    qint64 intervalToSeconds() const { return intervalToSeconds(interval); }

    // One JSON line for the log.
    QString toString() const;

private:
    static QString defaultSkinName();
    static int defaultTimezone();
};
