// ChartDataModel: live bars pushed into the page, paced so that a new bucket never follows the
// previous push within 100 ms, and dropped when built for a series the page no longer shows.
#include "business/chart/chart_data_model.h"

#include "foundation/utils/log.h"

#include <algorithm>

namespace {

// Compact JSON on one line. Invalid UTF-8 in a string becomes a replacement character, where the
// default error handler would throw in the middle of a push.
QString jsonText(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

void ChartDataModel::pushLiveBar(bool fromQuote, std::optional<qint64> minute)
{
    // Stamped before the checks below, so a server bar counts as received even when the page
    // cannot take it yet.
    if (!fromQuote)
        lastLiveBarAt = _clock.nowMs();
    if (chartClosed() || _sym.isEmpty() || updatedTag.isEmpty() || !chartReady() || !wrapperLoaded())
        return;
    // The tail is measured from the anchor, so an anchor of another symbol or interval would yield
    // bars of the wrong series.
    if (!liveBarAnchor || !liveBarAnchor->matches(_sym, chartConfig.interval))
        return;
    const LiveBarAnchor anchor = *liveBarAnchor;
    _reportIfBucketMissed(anchor, minute);
    const std::vector<mds::ChartBar> tail = liveTail(anchor.bar);
    if (tail.empty())
        return;
    // 120 bars still go out one by one, 121 ask for a reload. Returning here leaves the anchor and
    // the last claimed bar as they were.
    if (tail.size() > kMaxLiveTail) {
        reloadRequested = true;
        Log::d(chartTag() + QStringLiteral(" live bar tail is ") + QString::number(tail.size())
               + QStringLiteral(" bars behind (i=") + chartConfig.interval
               + QStringLiteral("); reloading history instead."));
        return;
    }
    _reportIfBoundaryPartial(anchor, tail);
    _reportIfSeamGap(anchor, tail);
    _pushLiveTail(tail);
}

// Claiming also records the bar, so a caller that gets true must pass it on. The tag is part of
// the comparison: after a reload under a new tag the same bar is claimed again, because the page
// holds a new series.
bool ChartDataModel::claimLiveBarPush(const mds::ChartBar &bar)
{
    if (lastPushedTag == updatedTag && lastPushedBar && lastPushedBar->equals(bar))
        return false;
    lastPushedBar = bar;
    lastPushedTag = updatedTag;
    return true;
}

Json ChartDataModel::liveBarWire(const mds::ChartBar &bar) const
{
    qint64 time = bar.time.toMSecsSinceEpoch();
    if (chartConfig.interval == QLatin1String("1W"))
        time += kWeeklyPushShiftMs;
    Json wire = Json::object();
    wire["symbol"] = _sym.toStdString();
    wire["i"] = chartConfig.interval.toStdString();
    wire["time"] = time;
    wire["o"] = bar.open;
    wire["h"] = bar.high;
    wire["l"] = bar.low;
    wire["c"] = bar.close;
    wire["volume"] = 0;
    // _flushBarUpd compares this tag and the symbol with the current ones to recognise queued bars
    // of a series that has since been replaced.
    wire["updatedTag"] = updatedTag.toStdString();
    return wire;
}

// Needs a non-empty tail, which pushLiveBar ensures. Bars are claimed oldest to newest as the tail
// gives them, so with A pushed last, a tail of A and B sends B alone.
void ChartDataModel::_pushLiveTail(const std::vector<mds::ChartBar> &tail)
{
    std::vector<mds::ChartBar> fresh;
    for (const mds::ChartBar &bar : tail)
        if (claimLiveBarPush(bar))
            fresh.push_back(bar);
    if (!fresh.empty())
        _pushChartBarUpd(fresh);
    // The anchor moves to the newest bar even when nothing was fresh, so the next tail starts from
    // there.
    liveBarAnchor = LiveBarAnchor{tail.back(), _sym, chartConfig.interval};
}

void ChartDataModel::_pushChartBarUpd(const std::vector<mds::ChartBar> &bars)
{
    WireBars list;
    list.reserve(bars.size());
    for (const mds::ChartBar &bar : bars) {
        Json wire = liveBarWire(bar);
        // Read back from the wire object, so that the sort key and the pacing use the shifted
        // weekly time the page sees.
        const qint64 time = wire["time"].get<qint64>();
        list.emplace_back(time, std::move(wire));
    }
    _sendOrQueueBarUpd(std::move(list));
}

void ChartDataModel::_sendOrQueueBarUpd(WireBars list)
{
    // While a flush is waiting, even an update of the bar sent last joins the queue; sent
    // directly, it would overtake older pushes.
    if (barUpdFlushTimer && barUpdFlushTimer->isActive()) {
        _queueBarUpd(list);
        return;
    }
    const qint64 gap = _gapBeforeBarUpd(list);
    if (gap == 0) {
        _sendBarUpd(list);
        return;
    }
    _queueBarUpd(list);
    // The callback can fire after the model has gone; the expired token then keeps it from
    // touching this.
    const std::weak_ptr<int> alive = _aliveToken();
    barUpdFlushTimer = _clock.createTimer(
        [this, alive] {
            if (!alive.expired())
                _flushBarUpd();
        },
        true);
    barUpdFlushTimer->start(gap);
    Log::d(chartTag() + QStringLiteral(" _pushChartBarUpd deferred ") + QString::number(list.size())
           + QStringLiteral(" bar(s) by ") + QString::number(gap) + QStringLiteral("ms: new bucket ")
           + utcText(list.back().first) + QStringLiteral(" behind ") + utcText(*lastSentBarTime));
}

// Milliseconds to wait before list may go out, 0 for now. The first push and updates of the bar
// sent last need no wait. For a new bucket 30 ms after the last send the result is 100 - 30 = 70.
qint64 ChartDataModel::_gapBeforeBarUpd(const WireBars &list) const
{
    if (!lastSentBarTime || !lastSentAt)
        return 0;
    if (std::all_of(list.begin(), list.end(), [&](const auto &bar) { return bar.first == *lastSentBarTime; }))
        return 0;
    const qint64 elapsed = _clock.nowMs() - *lastSentAt;
    return elapsed < kBarUpdSpacingMs ? kBarUpdSpacingMs - elapsed : 0;
}

void ChartDataModel::_queueBarUpd(const WireBars &list)
{
    for (const auto &[time, wire] : list) {
        // A bar already queued for the same time is overwritten in place, so the page gets its
        // latest values once. The capture is spelled time = time because lambdas could not capture
        // structured bindings before C++20.
        const auto it = std::find_if(pendingBarUpds.begin(), pendingBarUpds.end(),
                                     [time = time](const auto &queued) { return queued.first == time; });
        if (it == pendingBarUpds.end())
            pendingBarUpds.emplace_back(time, wire);
        else
            it->second = wire;
    }
}

void ChartDataModel::_flushBarUpd()
{
    // The timer may be the one running this: it goes only when this returns.
    const std::unique_ptr<mds::Timer> fired = std::move(barUpdFlushTimer);
    // The queue and the timer are both taken out before anything is sent, so later pushes are
    // paced afresh against this send.
    WireBars queued = std::move(pendingBarUpds);
    pendingBarUpds.clear();
    // The queue is in insertion order, while _sendBarUpd takes the last entry as the newest
    // bucket.
    std::stable_sort(queued.begin(), queued.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    const std::string tag = updatedTag.toStdString();
    const std::string symbol = _sym.toStdString();
    WireBars collected;
    for (auto &entry : queued)
        if (entry.second.value("updatedTag", std::string()) == tag && entry.second.value("symbol", std::string()) == symbol)
            collected.push_back(std::move(entry));
    // The page may have stopped accepting scripts during the wait, so this is asked again at flush
    // time.
    if (!collected.empty() && canRunJs()) {
        _sendBarUpd(collected, true);
        return;
    }
    if (!queued.empty())
        Log::d(chartTag() + QStringLiteral(" _pushChartBarUpd dropped ") + QString::number(queued.size())
               + QStringLiteral(" queued bar(s): ")
               + (collected.empty() ? QStringLiteral("built for a series the chart no longer holds")
                                    : QStringLiteral("JS is shut")));
}

// Needs a non-empty list in time order: the last entry's time becomes the reference for the next
// gap. A lone bar sent without queueing is not logged.
void ChartDataModel::_sendBarUpd(const WireBars &list, bool flushed)
{
    Json array = Json::array();
    for (const auto &entry : list)
        array.push_back(entry.second);
    const QString script = windowFunctionScript(QStringLiteral("pushChartBarUpd"), jsonText(array));
    if (flushed || list.size() > 1)
        Log::d(chartTag() + QStringLiteral(" _pushChartBarUpd:") + QString::number(list.size())
               + QStringLiteral(" bar(s) @") + utcText(list.front().first) + QStringLiteral("..")
               + utcText(list.back().first) + QLatin1Char(' ') + script);
    lastSentBarTime = list.back().first;
    lastSentAt = _clock.nowMs();
    runJavaScript(script);
}
