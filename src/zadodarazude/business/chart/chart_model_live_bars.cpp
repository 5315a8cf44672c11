// ChartModel: the live tail the bar engine holds beyond the page's last bar, and the integrity
// reports of a live series against the history it continues.
#include "business/chart/chart_model.h"

#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/chart/engine/bar_bucket.h>
#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <cmath>

namespace {

// Bucket times here are epoch milliseconds of the bar's start. Every comparison and division in
// this file works on that value, never on text or local time.
qint64 msOf(const mds::ChartBar &bar)
{
    return bar.time.toMSecsSinceEpoch();
}

// What the page refuses to draw; a live push never carries it.
bool drawable(const mds::ChartBar &bar)
{
    // The finite checks come first because the ordering test alone would let some bad values
    // through: an infinite high still satisfies high >= low, and a NaN open or close is not part
    // of that comparison at all.
    return std::isfinite(bar.open) && std::isfinite(bar.high) && std::isfinite(bar.low) && std::isfinite(bar.close)
           && bar.high >= bar.low;
}

} // namespace

QString ChartModel::utcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
           + QLatin1Char('Z');
}

QString ChartModel::LiveBarAnchor::toString() const
{
    return QLatin1Char('{') + symbol + QLatin1Char('@') + interval + QStringLiteral(", ") + utcText(msOf(bar))
           + QStringLiteral(", c=") + QString::number(bar.close) + QLatin1Char('}');
}

// Builds the tail in time order: first the engine's own version of the anchor's bucket, if it has
// a different one, then the later buckets. The front bar can therefore have the same time as the
// anchor, and the gap checks below allow for that. An empty result can mean that live updates are
// unsupported, that there is no symbol, anchor or engine, or simply that nothing is newer.
std::vector<mds::ChartBar> ChartModel::liveTail(const mds::ChartBar &anchor, std::optional<qint64> coveredThroughMs) const
{
    std::vector<mds::ChartBar> tail;
    if (!ChartCommand::supportBarUpdate())
        return tail;
    const std::optional<QString> symbol = currentChartSymbol();
    if (!symbol || symbol->isEmpty() || anchor.isEmpty())
        return tail;
    const mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    const mds::BarUpdateEngine *engine = client ? client->barEngine() : nullptr;
    if (!engine)
        return tail;
    const qint64 t = msOf(anchor);
    const QString &interval = chartConfig.interval;
    // An engine bar equal to the anchor is left out, so a bar at the anchor's time appears in the
    // tail only when it changes what history delivered.
    if (const std::optional<mds::ChartBar> current = engine->barAt(t, anchor, coveredThroughMs, interval, *symbol);
        current && !current->equals(anchor) && drawable(*current))
        tail.push_back(*current);
    // A bucket refused here leaves a hole between its neighbours, which tailGapsOf then counts as
    // missing just like one that never arrived.
    for (const mds::ChartBar &bar : engine->bucketsAfter(t, interval, *symbol))
        if (drawable(bar))
            tail.push_back(bar);
    return tail;
}

// Takes the last history bar as the anchor and the request's end time as the point up to which
// that bar is covered, then logs the tail, reports holes in it and hands it back. With no history
// bars the tail is empty.
std::vector<mds::ChartBar> ChartModel::_liveTailForSetSymbol()
{
    const std::optional<mds::ChartBar> bar =
        chartData.bars.empty() ? std::nullopt : std::optional<mds::ChartBar>(chartData.bars.back());
    const QDateTime &end = chartData.request.endTime;
    // An invalid end time is passed on as "no value" instead of being converted, so the engine is
    // not given a made-up limit.
    const std::optional<qint64> covered = end.isValid() ? std::optional<qint64>(end.toMSecsSinceEpoch()) : std::nullopt;
    std::vector<mds::ChartBar> tail = bar ? liveTail(*bar, covered) : std::vector<mds::ChartBar>();
    // Reading *bar in this message is sound because a tail is only requested when bar holds a
    // value, so a non-empty tail implies one.
    if (!tail.empty())
        Log::d(chartTag() + QStringLiteral(" setSymbol live tail: ") + QString::number(tail.size())
               + QStringLiteral(" bar(s) i=") + chartConfig.interval + QStringLiteral(", ") + utcText(msOf(tail.front()))
               + QStringLiteral(" .. ") + utcText(msOf(tail.back())) + QStringLiteral(", history ends ")
               + utcText(msOf(*bar)));
    _reportTailGaps(bar, tail);
    return tail;
}

void ChartModel::_reportTailGaps(const std::optional<mds::ChartBar> &anchorBar, const std::vector<mds::ChartBar> &tail)
{
    const QString symbol = currentChartSymbol().value_or(chartData.request.sym);
    // Written whatever the log level, when saving logs is on.
    for (const TailGap &gap : tailGapsOf(anchorBar, tail))
        Log::print(chartTag() + QStringLiteral(" setSymbol tail gap: sym=") + symbol + QStringLiteral(", i=")
                       + chartConfig.interval + QStringLiteral(", missing=") + QString::number(gap.missing)
                       + QStringLiteral(" bucket(s) between ") + utcText(gap.from) + QStringLiteral(" and ")
                       + utcText(gap.to) + QStringLiteral(". The series handed to TV skips them."),
                   true);
}

// Gives the start of the bucket a late minute belongs to, when that bucket lies before the anchor.
// With a 5 minute interval, an anchor at 10:05 and a minute of 10:03, the result is 10:00. A
// minute of 10:07 gives nothing, because it still falls at or after the anchor's start.
// Non-intraday intervals give nothing either.
std::optional<qint64> ChartModel::missedBucketOf(const LiveBarAnchor &anchor, std::optional<qint64> minute) const
{
    const std::optional<int> n = mds::BarBucket::intradayMinutes(chartConfig.interval);
    if (!n || !minute || *minute >= msOf(anchor.bar))
        return std::nullopt;
    return mds::BarBucket::intradayStartOf(*minute, *n);
}

void ChartModel::_reportIfBucketMissed(const LiveBarAnchor &anchor, std::optional<qint64> minute)
{
    const std::optional<qint64> bucket = missedBucketOf(anchor, minute);
    if (!bucket)
        return;
    const QString symbol = currentChartSymbol().value_or(QString());
    // Several late minutes can fall into one bucket, so the key uses the bucket's start, not the
    // minute, and they produce one line. Only the latest key is remembered: a report for another
    // bucket replaces it, and the earlier bucket could then be logged again.
    const QString key = symbol + QLatin1Char('|') + chartConfig.interval + QLatin1Char('|') + QString::number(*bucket);
    if (key == lateBucketReportKey)
        return;
    lateBucketReportKey = key;
    Log::d(chartTag() + QStringLiteral(" late bar for a passed bucket: sym=") + symbol + QStringLiteral(", i=")
           + chartConfig.interval + QStringLiteral(", bucket=") + utcText(*bucket) + QStringLiteral(", anchor=")
           + utcText(msOf(anchor.bar)) + QStringLiteral(". It cannot be drawn until the next history pull."));
}

// Finds an anchor bucket that the history request cut in the middle and that no pushed minute has
// completed. Example with 5 minutes: anchor 10:00, request end 10:03:20, bucket end 10:05. That
// leaves 100 seconds uncovered, so if the tail already reaches 10:05 and the cache has no minute
// from 10:03 on, the result is 10:00.
std::optional<qint64> ChartModel::partialBoundaryOf(const LiveBarAnchor &anchor,
                                                    const std::vector<mds::ChartBar> &tail) const
{
    const std::optional<int> n = mds::BarBucket::intradayMinutes(chartConfig.interval);
    if (!n || !chartData.request.endTime.isValid() || tail.empty())
        return std::nullopt;
    const qint64 e = chartData.request.endTime.toMSecsSinceEpoch();
    const qint64 a = msOf(anchor.bar);
    // The cut must fall inside the anchor's own bucket. If history ends in an earlier or later
    // bucket than the last bar, the cut did not split that bar.
    if (a != mds::BarBucket::intradayStartOf(e, *n))
        return std::nullopt;
    const qint64 end = a + qint64(*n) * mds::BarBucket::kMinuteMs;
    // The bucket is judged only once a later bar exists, since until then it may still be filling.
    // An end time such as 10:04:59.999 counts as full coverage; from 1000 ms up the remainder is
    // reported, so the logged seconds are at least 1.
    if (!(a < msOf(tail.back())) || end - e <= 999)
        return std::nullopt;
    const std::optional<QString> symbol = currentChartSymbol();
    const mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    const mds::BarUpdateEngine *engine = client ? client->barEngine() : nullptr;
    // The search starts at the minute containing the cut, so a push for that split minute is
    // enough to clear the bucket. Without an engine or symbol this test is skipped and the earlier
    // conditions decide alone.
    if (engine && symbol
        && !engine->cache().minutesIn(*symbol, mds::BarBucket::minuteOf(e), end).empty())
        return std::nullopt;
    return a;
}

void ChartModel::_reportIfBoundaryPartial(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail)
{
    if (boundaryReportTag == updatedTag)
        return;
    const std::optional<qint64> a = partialBoundaryOf(anchor, tail);
    if (!a)
        return;
    // The tag is stored only after a finding, so a series is tested again on later calls until its
    // one report is written.
    boundaryReportTag = updatedTag;
    const qint64 e = chartData.request.endTime.toMSecsSinceEpoch();
    // The unchecked dereference relies on partialBoundaryOf, which returns a value only for an
    // intraday interval and a valid end time.
    const qint64 end = *a + qint64(*mds::BarBucket::intradayMinutes(chartConfig.interval)) * mds::BarBucket::kMinuteMs;
    Log::d(chartTag() + QStringLiteral(" boundary bucket left partial: sym=") + currentChartSymbol().value_or(QString())
           + QStringLiteral(", i=") + chartConfig.interval + QStringLiteral(", bucket=") + utcText(*a)
           + QStringLiteral(", history cut at ") + utcText(e) + QStringLiteral(", uncovered=")
           + QString::number((end - e) / 1000)
           + QStringLiteral("s with no push completing it. It keeps the snapshot values until the next history pull."));
}

// Counts the whole buckets between the anchor and the first live bar. With 5 minutes, 10:00 and
// 10:15 give 15 / 5 - 1 = 2, namely 10:05 and 10:10; adjacent buckets give 0. The count is plain
// elapsed time, so hours without trading are included.
qint64 ChartModel::seamGapOf(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail) const
{
    const std::optional<int> n = mds::BarBucket::intradayMinutes(chartConfig.interval);
    if (!n || tail.empty())
        return 0;
    const qint64 a = msOf(anchor.bar);
    const qint64 f = msOf(tail.front());
    // The front may be the updated anchor bucket itself, for which the formula would give -1.
    if (a >= f)
        return 0;
    return (f - a) / (qint64(*n) * mds::BarBucket::kMinuteMs) - 1;
}

void ChartModel::_reportIfSeamGap(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail)
{
    if (seamGapReportTag == updatedTag)
        return;
    // A series is examined once, whether it has a gap or not.
    seamGapReportTag = updatedTag;
    const qint64 gap = seamGapOf(anchor, tail);
    if (gap <= 0)
        return;
    const mds::ChartRequest &request = chartData.request;
    Log::d(chartTag() + QStringLiteral(" seam gap: sym=") + currentChartSymbol().value_or(QString())
           + QStringLiteral(", i=") + chartConfig.interval + QStringLiteral(", missing=") + QString::number(gap)
           + QStringLiteral(" bucket(s) between the history end ") + utcText(msOf(anchor.bar))
           + QStringLiteral(" and the first live bar ") + utcText(msOf(tail.front()))
           + QStringLiteral(", history cut at ")
           + (request.endTime.isValid() ? utcText(request.endTime.toMSecsSinceEpoch()) : QStringLiteral("null"))
           + QStringLiteral(". Neither the snapshot nor the stream carried them."));
}

// Walks the tail starting from the anchor and compares each bar with the one before it, so it
// finds holes anywhere in the tail, whereas seamGapOf looks only at the join.
std::vector<ChartModel::TailGap> ChartModel::tailGapsOf(const std::optional<mds::ChartBar> &anchorBar,
                                                        const std::vector<mds::ChartBar> &tail) const
{
    std::vector<TailGap> gaps;
    const std::optional<int> n = mds::BarBucket::intradayMinutes(chartConfig.interval);
    if (!n || !anchorBar || anchorBar->isEmpty() || tail.empty())
        return gaps;
    const qint64 bucket = qint64(*n) * mds::BarBucket::kMinuteMs;
    qint64 prev = msOf(*anchorBar);
    for (const mds::ChartBar &bar : tail) {
        const qint64 t = msOf(bar);
        const qint64 d = (t - prev) / bucket;
        // A distance of 0 is the anchor's own bucket and 1 is its direct neighbour. From 10:00 to
        // 10:15 at 5 minutes d is 3, recorded as 2 missing.
        if (d >= 2)
            gaps.push_back({prev, t, d - 1});
        // Moves on after every bar, gap or not, so each hole is measured from its nearest earlier
        // bar and counted once.
        prev = t;
    }
    return gaps;
}
