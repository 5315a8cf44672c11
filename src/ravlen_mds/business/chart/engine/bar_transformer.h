#pragma once

#include "ravlen_mds/business/chart/chart_bar.h"

#include <QString>

#include <optional>

namespace mds {

class BarSeriesCache;

// Composes the bar of a chart interval from the cached base bars.
struct BarTransformer
{
    static std::optional<qint64> bucketStartOf(const QString &interval, qint64 t);
    static std::optional<qint64> bucketStartFromDayLabel(const QString &interval, qint64 d);
    // The bar of the bucket starting at start; baseBar (the chart's own bar) counts when its
    // time is start. Composed bars carry volume 0.
    static std::optional<ChartBar> compose(qint64 start, const BarSeriesCache &cache, const QString &interval,
                                           const QString &symbol, const std::optional<ChartBar> &baseBar = {});
    // The last cached base bar of the bucket.
    static std::optional<ChartBar> newestPartOf(const BarSeriesCache &cache, const QString &symbol,
                                                const QString &interval, qint64 start);
};

} // namespace mds
