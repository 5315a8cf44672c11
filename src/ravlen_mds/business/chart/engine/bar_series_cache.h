#pragma once

#include "ravlen_mds/business/chart/engine/chart_bar_upd.h"

#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace mds {

// A cached bar: time is the bucket start; sourceMs is the time of the update item or quote
// that last wrote it and decides which of two writes is newer.
struct _CachedBar
{
    ChartBar bar;
    qint64 sourceMs = 0;
};

// The short live history per symbol: minute bars (at most 300), daily bars (at most 60) and
// n-minute grouped bars (at most 8 per size). Owned by BarUpdateEngine; UI thread.
class BarSeriesCache final
{
public:
    static constexpr size_t kMinuteLimit = 300;
    static constexpr size_t kDailyLimit = 60;
    static constexpr size_t kGroupedLimit = 8;

    // Bucket key written, or none when the write was refused (no symbol, no time, older than
    // the cached bar, group size below 2).
    std::optional<qint64> upsertMinute(const QString &symbol, const ChartBarUpdItem &item);
    std::optional<qint64> upsertDaily(const QString &symbol, const ChartBarUpdItem &item);
    std::optional<qint64> upsertGrouped(const QString &symbol, int n, const ChartBarUpdItem &item);

    // Moves the newest minute and daily bar by one quote; the changed items, minute first,
    // each stamped with the quote time.
    std::vector<ChartBarUpdItem> updateLatestFromQuote(const QString &symbol, qint64 timeMs, double price);
    // True while the cached bar a quote item came from still holds exactly its values.
    bool isCurrentQuoteBar(const QString &symbol, const ChartBarUpdItem &item) const;

    // Bars with bucket start in [from, to), ascending.
    std::vector<ChartBar> minutesIn(const QString &symbol, qint64 from, qint64 to) const;
    std::vector<ChartBar> daysIn(const QString &symbol, qint64 from, qint64 to) const;
    std::vector<ChartBar> groupedIn(const QString &symbol, int n, qint64 from, qint64 to) const;
    // Bars with bucket start >= from, ascending.
    std::vector<ChartBar> minutesFrom(const QString &symbol, qint64 from) const;
    std::vector<ChartBar> daysFrom(const QString &symbol, qint64 from) const;
    std::vector<ChartBar> groupedFrom(const QString &symbol, int n, qint64 from) const;
    bool hasGrouped(const QString &symbol, int n) const;

    // Bars before the split are restated, the bar holding the split is dropped; the number of
    // bars touched.
    int applySplit(const QString &symbol, qint64 atMs, double ratio);

    void clearSymbol(const QString &symbol);
    void clear();

private:
    using Series = std::map<qint64, _CachedBar>;

    static std::optional<qint64> upsert(Series &series, qint64 key, const ChartBarUpdItem &item, size_t limit);
    static std::vector<ChartBar> range(const Series *series, qint64 from, std::optional<qint64> to);
    static int restate(Series &series, qint64 cut, double ratio);
    const Series *minuteSeries(const QString &symbol) const;
    const Series *dailySeries(const QString &symbol) const;
    const Series *groupedSeries(const QString &symbol, int n) const;

    QHash<QString, Series> _minutes;
    QHash<QString, Series> _days;
    QHash<QString, std::map<int, Series>> _grouped;
};

} // namespace mds
