/*
 * Keeps a chart's interval and the request granularity behind it in step. The interval table is
 * the source: initByInterval() copies a row into the configuration, and intervalMatch() holds the
 * reverse mapping, by which reconcileToInterval() detects a configuration that has drifted. New
 * configurations start in from(), either as a copy or from the device, session and edition
 * settings, and fromMap() lays a stored entry over such a copy. Series styles travel as numbers
 * and are checked before they become enum values.
 */
#include "state/chart_config.h"

#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/time_utils.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "themes/skin_names.h"
#include "themes/skin_service.h"

namespace {

QString typeName(mds::ChartType type)
{
    switch (type) {
    case mds::ChartType::daily: return QStringLiteral("daily");
    case mds::ChartType::minute: return QStringLiteral("minute");
    case mds::ChartType::na: break;
    }
    return QStringLiteral("na");
}

} // namespace

// Lists the valid numbers one by one because a cast alone would accept any number, such as 11, and
// yield a value without an enumerator. A new style has to be added here as well as to the enum and
// the name switch.
std::optional<ChartSeriesStyle> chartSeriesStyleOf(std::optional<qint64> code)
{
    if (!code)
        return std::nullopt;
    switch (*code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6:
    case 7: case 8: case 9: case 10: case 12: case 13:
        return ChartSeriesStyle(*code);
    default:
        return std::nullopt;
    }
}

QString chartSeriesStyleName(ChartSeriesStyle style)
{
    switch (style) {
    case ChartSeriesStyle::bars: return QStringLiteral("bars");
    case ChartSeriesStyle::candles: return QStringLiteral("candles");
    case ChartSeriesStyle::line: return QStringLiteral("line");
    case ChartSeriesStyle::area: return QStringLiteral("area");
    case ChartSeriesStyle::renko: return QStringLiteral("renko");
    case ChartSeriesStyle::kagi: return QStringLiteral("kagi");
    case ChartSeriesStyle::pointAndFigure: return QStringLiteral("pointAndFigure");
    case ChartSeriesStyle::lineBreak: return QStringLiteral("lineBreak");
    case ChartSeriesStyle::heikinAshi: return QStringLiteral("heikinAshi");
    case ChartSeriesStyle::hollowCandles: return QStringLiteral("hollowCandles");
    case ChartSeriesStyle::baseline: return QStringLiteral("baseline");
    case ChartSeriesStyle::hilo: return QStringLiteral("hilo");
    case ChartSeriesStyle::column: return QStringLiteral("column");
    }
    // Reached only by a value without an enumerator, which is then named like the default style.
    return QStringLiteral("candles");
}

// A new row also needs the array size raised here and in the header, and a case in
// intervalMatch(). Without that case reconcileToInterval() would find the new interval mismatched
// on every call.
const std::array<ChartConfig::IntervalRow, 9> &ChartConfig::intervalTable()
{
    using mds::ChartType;
    static const std::array<IntervalRow, 9> table = {{
        {"1", ChartType::minute, 3, 1, "1h", 60},
        {"5", ChartType::minute, 7, 5, "4h", 300},
        {"15", ChartType::minute, 30, 15, "12h", 900},
        {"30", ChartType::minute, 30, 30, "1d", 1800},
        {"60", ChartType::minute, 60, 60, "3d", 3600},
        {"240", ChartType::minute, 120, 240, "15d", 14400},
        {"1D", ChartType::daily, 3650, 1, "3m", 86400},
        {"1W", ChartType::daily, 14610, 7, "1y", 604800},
        {"1M", ChartType::daily, 14610, 30, "5y", 1814400},
    }};
    return table;
}

// The match is exact, so "1m" does not find "1M". The pointer refers to the static table and stays
// valid; it is null for an unknown interval.
const ChartConfig::IntervalRow *ChartConfig::rowOf(const QString &interval)
{
    for (const IntervalRow &row : intervalTable())
        if (interval == QLatin1String(row.interval))
            return &row;
    return nullptr;
}

QString ChartConfig::defaultSkinName()
{
    return skinId(SkinCatalog::first());
}

int ChartConfig::defaultTimezone()
{
    return TimeUtils::kDefaultTimeZone();
}

ChartConfig ChartConfig::from(const ChartConfig *source)
{
    ChartConfig config;
    if (source) {
        config = *source;
        // The market-watch state belongs to the one chart it was set on.
        config.marketWatch.clear();
        return config;
    }
    const LocalSettings &local = LocalSettings::instance();
    config.language = local.languageUsed();
    config.theme = local.isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
    config.skin = SkinService::instance().activeSkinName.value();
    config.timezone = AppUtils::instance().timezone();
    config.splitTimezone = Session::instance().userInfo().customTimezone;
    config.priceMode = AppConfigs::instance().chartPriceMode;
    return config;
}

std::optional<ChartConfig> ChartConfig::fromMap(const Json &map) const
{
    // Both keys must be present before the lookups below, since reading a missing key from a
    // constant JSON object is not allowed.
    if (!map.is_object() || !map.contains("interval") || !map.contains("seriesType"))
        return std::nullopt;
    // Starts from this configuration, so whatever the entry does not supply in usable form keeps
    // its current value. For example, interval "60" with seriesType 11 gives 60 days, group size
    // 60 and range "3d", but leaves the series style as it was.
    ChartConfig config = from(this);
    const Json &interval = map["interval"];
    config.initByInterval(interval.is_string() ? QString::fromStdString(interval.get<std::string>()) : this->interval);
    const Json &series = map["seriesType"];
    std::optional<qint64> code;
    if (series.is_number_integer())
        code = series.get<qint64>();
    config.seriesType = chartSeriesStyleOf(code).value_or(seriesType);
    return config;
}

void ChartConfig::initByInterval(const QString &value, bool force)
{
    if (!force && value == interval)
        return;
    // The interval is stored even when the table lacks it; type, days, group size and date range
    // then keep their previous values.
    interval = value;
    if (const IntervalRow *row = rowOf(value)) {
        type = row->type;
        days = row->days;
        groupSize = row->groupSize;
        dateRange = QString::fromLatin1(row->dateRange);
    }
}

void ChartConfig::initByZoom(ZoomType zoom)
{
    Q_UNUSED(zoom);  // both directions land on the one-minute view
    // The same values as the table's row "1"; a change there has to be repeated here.
    type = mds::ChartType::minute;
    days = 3;
    groupSize = 1;
    interval = QStringLiteral("1");
    dateRange = QStringLiteral("1h");
}

bool ChartConfig::intervalMatch(const QString &value, mds::ChartType chartType, int size)
{
    // Derives the one interval that fits the type and size, then compares: daily with 7 expects
    // "1W", minutes with 240 expect "240". A size not listed expects "1".
    const char *expected = "1";
    if (chartType == mds::ChartType::daily) {
        switch (size) {
        case 1: expected = "1D"; break;
        case 7: expected = "1W"; break;
        case 30: expected = "1M"; break;
        default: break;
        }
    } else {
        switch (size) {
        case 5: expected = "5"; break;
        case 15: expected = "15"; break;
        case 30: expected = "30"; break;
        case 60: expected = "60"; break;
        case 240: expected = "240"; break;
        default: break;
        }
    }
    return value == QLatin1String(expected);
}

void ChartConfig::reconcileToInterval()
{
    // Only type and group size are compared; days or a date range out of step do not trigger the
    // repair.
    if (intervalMatch(interval, type, groupSize))
        return;
    Log::d(QStringLiteral("ChartConfig.reconcileToInterval===self-heal dirty config: interval=") + interval
           + QStringLiteral(" but type=") + mds::toString(type) + QStringLiteral(",days=") + QString::number(days)
           + QStringLiteral(",groupSize=") + QString::number(groupSize)
           + QStringLiteral(" → re-derive granularity from interval."));
    // The interval itself is unchanged, so without force the call would return before touching the
    // granularity. Interval "1D" with one-minute bars becomes daily, 3650 days, group size 1 and
    // range "3m".
    initByInterval(interval, true);
}

void ChartConfig::syncDateRangeToInterval()
{
    // Works on a scratch configuration so that this one's type, days and group size stay
    // untouched. For an interval outside the table the result is the scratch default, "1h".
    ChartConfig fresh;
    fresh.initByInterval(interval, true);
    dateRange = fresh.dateRange;
}

qint64 ChartConfig::intervalToSeconds(const QString &value)
{
    const IntervalRow *row = rowOf(value);
    // Callers that divide by the result have to handle the 0 of an unknown interval.
    return row ? row->seconds : 0;
}

QString ChartConfig::toString() const
{
    const Json text{{"interval", interval.toStdString()},
                    {"dateRange", dateRange.toStdString()},
                    {"seriesType", chartSeriesStyleName(seriesType).toStdString()},
                    {"type", typeName(type).toStdString()},
                    {"days", days},
                    {"groupSize", groupSize},
                    {"language", language.displayName().toStdString()},
                    {"theme", theme.toStdString()},
                    {"skin", skin.toStdString()},
                    {"timezone", timezone},
                    {"splitTimezone", splitTimezone}};
    // Invalid UTF-8 is replaced, because the default error handling would throw from a mere log
    // call.
    return QString::fromStdString(text.dump(-1, ' ', false, Json::error_handler_t::replace));
}
