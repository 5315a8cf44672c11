// ChartModel: history queries, their status replies and the assembly of history replies.
#include "business/chart/chart_model.h"
#include "business/chart/chart_session.h"

#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <algorithm>
#include <map>

namespace {

// The delay doubles as an age limit: queryChartCommand waits this long only if the model's newest
// request is not older than that.
constexpr qint64 kViewDelayMs = 1000;
constexpr qint64 kLoadMoreDelayMs = 2000;
constexpr qint64 kSameQueryWindowMs = 5000;
constexpr qint64 kStaleSameViewSeconds = 30;
constexpr qint64 kSplitRetryMs = 1500;

// These markers are searched for inside a query's from text, which names its trigger and grows
// with each retry. Changing a trigger's text therefore changes how its queries are handled.
const QLatin1String kLoadHistoryMarker("@ChartSDK:_onLoadHistory:");
const QLatin1String kQuoteReloadMarker("@updateChartBarData");
const QLatin1String kSplitMarker("@onCorpActionApplied@split@");

QString b(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString optionalNumber(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

QString typeText(mds::ChartType type)
{
    return QString::number(int(type));
}

bool isSplitReload(const QString &from)
{
    // The added @ lets a text that ends in "@split" match as well as one that goes on after it. A
    // retry, which appends "@_onQueryChartRep rate-limit retry", is therefore still recognised as
    // a split reload.
    return (from + QLatin1Char('@')).contains(kSplitMarker);
}

// The service's error of a failed reply, read in the form of the facade's server kind; none
// without a facade.
std::optional<mds::HalvexErrInfo> errorOf(const Json &reply)
{
    // The reply must contain ErrInfo, since at() throws when the key is missing. The callers test
    // hasErrInfo first.
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    if (!client || !client->api())
        return std::nullopt;
    const Json &errInfo = reply.at("ErrInfo");
    return client->api()->isMt() ? mds::HalvexErrInfo::fromHalvexMT(errInfo)
                                 : mds::HalvexErrInfo::fromHalvex6(errInfo);
}

bool hasErrInfo(const Json &reply)
{
    return reply.is_object() && reply.contains("ErrInfo");
}

qint64 timeMs(const mds::ChartBar &bar)
{
    return bar.time.toMSecsSinceEpoch();
}

// A bar that carries prices but no time cannot be placed in a history.
bool hasBarWithoutTime(const mds::ChartData &message)
{
    if (message.isEndOfReqMark())
        return false;
    // The year of the zero time stands for "no time", so a bar counts as unplaced when its year
    // equals it. One such bar is enough for updateByChartHis to drop the whole chunk.
    const int noTimeYear = mds::Util::utc0().date().year();
    return std::any_of(message.bars.begin(), message.bars.end(),
                       [&](const mds::ChartBar &bar) { return bar.time.date().year() == noTimeYear; });
}

} // namespace

// Both parts are needed: code 8 with another text is not treated as a rate limit. The phrases are
// matched with their case.
bool ChartModel::_exceededRateLimit(qint64 code, const QString &text)
{
    return code == 8
           && (text.contains(QLatin1String("rate limit")) || text.contains(QLatin1String("request is too frequent"))
               || text.contains(QLatin1String("duplicated request")));
}

// Takes a query through its gates in a fixed order: session, pacing by the scheduler, symbol and
// closed check, back-off, a test for an unchanged view, and the debounce timer. A query can be
// cancelled, deferred or handed on at these points, so a call does not promise a request.
void ChartModel::queryChartCommand(ChartQuery q)
{
    const QString tag = chartTag();
    const QString sym = q.symText();
    // A query that comes from the page's own history loading does not count as a switch. For a
    // real switch the loading state is turned on if the symbol or the interval differs from the
    // last request, and off if both are the same.
    const bool switching = !sym.isEmpty() && q.loadAnother && !q.from.contains(kLoadHistoryMarker);
    if (switching)
        _setLoading(!(sym == chartData.request.sym && chartConfig.interval == chartData.request.interval));

    const ChartSession *session = ChartSession::filled();
    // The query is dropped, not queued. The page is still switched to the new symbol, so the chart
    // follows the selection without a history.
    if (!session || !session->canExecuteCommands()) {
        if (switching)
            _switchSymbol(sym);
        Log::d(QStringLiteral("queryChartCommandCL219===") + tag + QStringLiteral(" Cancel ") + sym
               + QStringLiteral(" from:") + q.from
               + QStringLiteral(", canExecuteCommands=false; awaiting onLoginDone/reFireCheck re-fire."));
        return;
    }

    // The query comes back through this function with enqueue off, which keeps it from being
    // submitted again without end. If a request for the same view is already on the wire, the
    // scheduler is skipped, as the query can join that one.
    if (q.enqueue && scheduler && !sym.isEmpty()
        && !ChartCommand::hasInFlightForView(q.days, q.groupSize, sym, q.type)) {
        ChartQuery paced = q;
        paced.enqueue = false;
        // The scheduler is shared with the page and may outlive this pane, so the closure tests
        // the token before it touches the model.
        const std::weak_ptr<int> alive = _aliveToken();
        scheduler->submit(chartIndex, [this, alive, paced] {
            if (!alive.expired())
                queryChartCommand(paced);
        });
        return;
    }

    if (!q.sym || sym.isEmpty() || chartClosed()) {
        Log::d(QStringLiteral("queryChartCommandCL249===") + tag + QStringLiteral(" Cancel queryChartHis of @") + sym
               + QStringLiteral(" triggered from:") + q.from + QStringLiteral(", chartClosed=") + b(chartClosed())
               + QStringLiteral(", the sym is ")
               + (!q.sym ? QStringLiteral("null") : sym.isEmpty() ? QStringLiteral("empty") : sym)
               + QLatin1Char('.'));
        return;
    }

    // A reload that resets the cache is not a view change by itself, so it respects a back-off.
    // Switching the symbol, reloading with another configuration or refreshing goes ahead of it.
    const bool viewChange = q.loadAnother || (q.reloadBars && !q.resetCache) || q.refresh;
    if (viewChange) {
        // With the id at zero, replies to an older load-more no longer pass isLoadingMore, and
        // _onLoadMoreRep ignores their failure.
        loadMoreReqId = 0;
        if (detector.isInBackoff()) {
            Log::d(QStringLiteral("queryChartCommandCL263===") + tag + QStringLiteral(" User view change for ") + sym
                   + QStringLiteral(" from:") + q.from + QStringLiteral(" cancels backoff (remaining=")
                   + QString::number(detector.backoffRemainingMs()) + QStringLiteral("ms, consec=")
                   + QString::number(detector.consecutiveRateLimits()) + QStringLiteral("); pending retry dropped."));
            detector.cancelBackoff();
        }
    } else if (!q.loadMore) {
        // The replay has enqueue off because it already passed the scheduler stage. When
        // enqueueIfBackoff returns true it has taken the closure, and this call must stop, or the
        // query would go out twice.
        ChartQuery replay = q;
        replay.from = q.from + QStringLiteral("@backoff-replay");
        replay.refresh = false;
        replay.loadMore = false;
        replay.enqueue = false;
        const std::weak_ptr<int> alive = _aliveToken();
        if (detector.enqueueIfBackoff([this, alive, replay] {
                if (!alive.expired())
                    queryChartCommand(replay);
            })) {
            const QString line = QStringLiteral("queryChartCommandCL285===") + tag + QStringLiteral(" Defer ") + sym
                                 + QStringLiteral(" from:") + q.from
                                 + QStringLiteral(", rate-limit backoff remaining=")
                                 + QString::number(detector.backoffRemainingMs()) + QStringLiteral("ms, consec=")
                                 + QString::number(detector.consecutiveRateLimits());
            if (detector.consumeFirstDeferLog())
                Log::d(line);
            return;
        }
    }

    qint64 delay = kViewDelayMs;
    if (q.loadMore) {
        // A load-more asks for bars up to a given time, so it is meaningless without a positive
        // end time in milliseconds.
        if (!q.endTimeSinceEpoc || *q.endTimeSinceEpoc < 1) {
            Log::d(QStringLiteral("queryChartCommandCL300===") + tag + QStringLiteral(" Cancel queryChartHis of ")
                   + sym + QStringLiteral(" triggered from:") + q.from
                   + QStringLiteral(", loadMore=true, the endTimeSinceEpoc is ") + optionalNumber(q.endTimeSinceEpoc)
                   + QLatin1Char('.'));
            return;
        }
        // Load-more retries use their own entry in the detector. The closure checks again when it
        // runs whether the view is still the same.
        if (detector.isInBackoff()) {
            ChartQuery retry = q;
            detector.enqueueLoadMoreIfBackoff(_buildLoadMoreRetry(retry, QStringLiteral("loadMore-defer-retry")));
            Log::d(QStringLiteral("queryChartCommandCL317===") + tag + QStringLiteral(" Defer loadMore of ") + sym
                   + QStringLiteral(" from:") + q.from + QStringLiteral(", rate-limit backoff remaining=")
                   + QString::number(detector.backoffRemainingMs())
                   + QStringLiteral("ms; wire suppressed, retry queued."));
            return;
        }
        delay = kLoadMoreDelayMs;
        // An armed watchdog would reload the bars in the middle of loading older ones.
        setSymbolWatchdog.reset();
    } else if (q.reloadBars || q.loadAnother || q.resetCache) {
        // Nothing would change, so the reload is cancelled. Either resetCache or refresh forces it
        // through.
        if (q.reloadBars && sym == chartData.request.sym && q.type == chartConfig.type && q.days == chartConfig.days
            && q.groupSize == chartConfig.groupSize && !q.resetCache && !q.refresh) {
            Log::d(QStringLiteral("queryChartCommandCL334===") + tag + QStringLiteral(" Cancel queryChartHis of ")
                   + sym + QStringLiteral(" triggered from:") + q.from
                   + QStringLiteral(", reloadBars=true, resetCache=false, the type&days&groupSize have not changed."));
            return;
        }
        if (q.loadAnother)
            _switchSymbol(sym);
    }

    // Request ids are microsecond stamps: the newest tells when this model last asked.
    const qint64 newestId = std::max(loadMoreReqId, chartData.request.reqId);
    // The clock is scaled from milliseconds to microseconds to compare with the ids. For a view
    // query with a delay of 1000 ms, a last request 1500 ms ago gives a delay of 0, while one 400
    // ms ago leaves the full 1000 ms. An id of 0 means nothing was asked yet.
    if (newestId == 0 || _clock.nowMs() * 1000 - newestId > delay * 1000)
        delay = 0;

    Log::d(QStringLiteral("queryChartCommandCL351===") + tag + QStringLiteral(", delay:") + QString::number(delay)
           + QStringLiteral("ms,sym:") + sym + QStringLiteral(",loadMore:") + b(q.loadMore)
           + QStringLiteral(",endTimeSinceEpoc:") + optionalNumber(q.endTimeSinceEpoc) + QStringLiteral(",reloadBars:")
           + b(q.reloadBars) + QStringLiteral(",\nresetCache:") + b(q.resetCache) + QStringLiteral(",barsMissing:")
           + b(q.barsMissing) + QStringLiteral(",days:") + QString::number(q.days) + QStringLiteral(",groupSize:")
           + QString::number(q.groupSize) + QStringLiteral(",interval:") + chartConfig.interval
           + QStringLiteral(",type:") + typeText(q.type) + QStringLiteral(",frm:") + q.from
           + QStringLiteral(",loadAnother:") + b(q.loadAnother));

    // Dropping the waiting timer also drops its query, so of several queries in quick succession
    // the last one runs.
    queryDelayTimer.reset();
    if (delay == 0) {
        runQueryWithChecks(q, delay);
        return;
    }
    const std::weak_ptr<int> alive = _aliveToken();
    queryDelayTimer = _clock.createTimer(
        [this, alive, q, delay] {
            if (!alive.expired())
                runQueryWithChecks(q, delay);
        },
        true);
    queryDelayTimer->start(delay);
}

// The last checks before a request. Session and pane are tested again because they may have
// changed while the timer ran. The two tests inside apply to reloads triggered by quotes, which
// could otherwise repeat with every quote.
void ChartModel::runQueryWithChecks(const ChartQuery &q, qint64 delayMs)
{
    // The timer may be the one running this: it is destroyed only after its callback returns.
    std::unique_ptr<mds::Timer> finished = std::move(queryDelayTimer);
    const ChartSession *session = ChartSession::filled();
    if (!session || !session->canUpdate() || chartClosed())
        return;
    const QString tag = chartTag();
    const QString sym = q.symText();
    if (q.reloadBars && q.from.contains(kQuoteReloadMarker)) {
        const qint64 now = _clock.nowMs();
        // With a delay of 1000 ms, bars noted 800 ms ago cancel the reload and bars noted 1200 ms
        // ago let it pass.
        if (detector.chartBarsLocalTime && now - *detector.chartBarsLocalTime <= delayMs) {
            Log::d(QStringLiteral("queryChartCommandCL365===") + tag + QStringLiteral(" Cancel reloadBars of ") + sym
                   + QStringLiteral(" triggered from:") + q.from + QStringLiteral(", chartBarsLocalTime=")
                   + QString::number(*detector.chartBarsLocalTime) + QStringLiteral(", diff<")
                   + QString::number(delayMs));
            return;
        }
        const mds::ChartRequest &last = chartData.request;
        // The same trigger asking for the same view is cancelled while the last request's end time
        // is less than 5000 ms back: 4999 ms cancels, 5000 ms passes.
        if (lastQueryFrom && q.from == *lastQueryFrom && !last.sym.isEmpty() && last.sym == sym && last.type == q.type
            && last.days == q.days && last.groupSize == q.groupSize && last.endTime.isValid()
            && now - last.endTime.toMSecsSinceEpoch() < kSameQueryWindowMs) {
            Log::d(QStringLiteral("queryChartCommandCL380===") + tag + QStringLiteral(" Cancel reloadBars of ") + sym
                   + QStringLiteral(" triggered from:") + q.from + QStringLiteral(", lastReqEndTime=")
                   + last.endTime.toString(Qt::ISODateWithMs) + QStringLiteral(", diff:")
                   + QString::number(now - last.endTime.toMSecsSinceEpoch()));
            return;
        }
    }
    _queryChartCommand(q);
}

// Sends the request. A load-more leaves the shown view as it is and records just its id. A view
// query updates the configuration, clears the model and replaces chartData.request, by which the
// reply's chunks are later recognised.
void ChartModel::_queryChartCommand(const ChartQuery &q)
{
    if (!_dataCommand)
        return;
    const QString tag = chartTag();
    const QString sym = q.symText();
    const std::weak_ptr<int> alive = _aliveToken();
    if (q.loadMore) {
        if (!q.endTimeSinceEpoc || *q.endTimeSinceEpoc < 1)
            return;
        const QDateTime end = QDateTime::fromMSecsSinceEpoch(*q.endTimeSinceEpoc, Qt::UTC);
        // The retry compares its query with chartConfig when it runs. Filling in the present
        // configuration here means that only a later change of the view makes it give up.
        ChartQuery captured = q;
        captured.days = chartConfig.days;
        captured.groupSize = chartConfig.groupSize;
        captured.type = chartConfig.type;
        std::function<void()> retry = _buildLoadMoreRetry(captured, QStringLiteral("loadMore-retry"));
        lastQueryFrom = q.from;
        const mds::ChartRequest request = _dataCommand->queryChart(
            sym, end, chartConfig, chartIndex, q.from, true, [this, alive, retry](const mds::RequestResult &result) {
                if (!alive.expired())
                    _onLoadMoreRep(result, retry);
            });
        loadMoreReqId = request.reqId;
        return;
    }

    const bool viewChanges = q.reloadBars || q.loadAnother || q.resetCache;
    const mds::ChartRequest &last = chartData.request;
    // This must be computed before chartConfig takes the query's values below, or the comparison
    // would always hold. The number of days is left out, so a change of days alone still allows
    // the cache to be cleared.
    const bool clearCache = q.resetCache && q.type == chartConfig.type && q.groupSize == chartConfig.groupSize
                            && (!chartData.bars.empty() || clearCacheRequested) && sym == last.sym
                            && q.type == last.type && q.groupSize == last.groupSize;
    if (viewChanges) {
        if (q.reloadBars && q.type == chartConfig.type && q.days == chartConfig.days
            && q.groupSize == chartConfig.groupSize && !q.resetCache && !q.refresh) {
            Log::d(QStringLiteral("queryChartCommandCL472===") + tag + QStringLiteral(" Cancel queryChartHis of ")
                   + sym + QStringLiteral(" triggered from:") + q.from
                   + QStringLiteral(", reloadBars=true, resetCache=false, the type&days&groupSize have not changed."));
            return;
        }
        // The configuration is written before the request, because queryChart is given chartConfig
        // rather than the query.
        chartConfig.type = q.type;
        chartConfig.days = q.days;
        chartConfig.groupSize = q.groupSize;
    }
    // Evaluated before _clear, since last refers to chartData.request.
    const bool sameAsLast = sym == last.sym && q.type == last.type && q.days == last.days
                            && q.groupSize == last.groupSize;
    // A remembered hand-over survives the clearing if it is of the queried view, or if a cache
    // reset repeats the last request while bars are held and the page cannot run scripts.
    const bool keepPendingSetSymbol =
        pendingSetSymbol.matches(sym, q.type, q.days, q.groupSize)
        || (q.resetCache && !q.barsMissing && !canRunJs() && !chartData.bars.empty() && sameAsLast);
    // The data itself is kept under a stricter rule: the page must be unable to run scripts, and
    // there must be bars to hand over or a pending reply already known to have nothing older.
    const bool keepPendingSetSymbolData =
        keepPendingSetSymbol && !canRunJs()
        && (!chartData.bars.empty() || (pendingHistory && pendingHistory->request.hasMore == false));
    ClearFlags flags;
    flags.resetHistoryBar = viewChanges && !sym.isEmpty();
    flags.clearCache = clearCache;
    flags.barsMissing = q.barsMissing;
    flags.keepPendingSetSymbol = keepPendingSetSymbol;
    flags.keepPendingSetSymbolData = keepPendingSetSymbolData;
    _clear(flags);
    // No request goes out in this case. The kept history waits for _afterDrawingsPushed, and the
    // flag lets _setSymbol accept it.
    if (keepPendingSetSymbolData) {
        historyHeldForReady = true;
        return;
    }
    lastQueryFrom = q.from;
    const QString from = q.from;
    // The end time is the present moment, so the reply reaches up to now. Storing the returned
    // request is what makes updateByChartHis accept its chunks.
    chartData.request = _dataCommand->queryChart(
        sym, _clock.nowUtc(), chartConfig, chartIndex, q.from, false,
        [this, alive, from](const mds::RequestResult &result) {
            if (!alive.expired())
                _onQueryChartRep(result, from);
        });
    _noteViewIssued(chartData.request);
}

// Handles the status of a view request; the bars themselves arrive through updateByChartHis. A
// failure requests a reload unless a kept history is waiting for the page. A success ends the
// back-off, and a rate limit starts one.
void ChartModel::_onQueryChartRep(const mds::RequestResult &result, const QString &from)
{
    const std::optional<ChartHistoryRequestFailed> failed = historyObserver.observeApiResponse(result);
    reloadRequested = !result.ok && !historyHeldForReady;
    detector.rateLimit = false;
    if (result.ok) {
        detector.reconnectWs = false;
        detector.clearBackoff();
    } else if (hasErrInfo(result.reply)) {
        const std::optional<mds::HalvexErrInfo> error = errorOf(result.reply);
        const QString text = error ? mds::HalvexErrInfo::_getErrInfo(error->hint, error->desc) : QString();
        const bool limited = error && _exceededRateLimit(error->code, text);
        detector.rateLimit = limited;
        if (limited) {
            // A split reload queues its own retry. The phrase "too frequent" sets a back-off of
            // 1500 ms; the other phrases leave the length to the detector.
            if (isSplitReload(from)) {
                detector.noteRateLimited(text.contains(QLatin1String("too frequent"))
                                             ? std::optional<qint64>(kSplitRetryMs)
                                             : std::nullopt);
                const std::weak_ptr<int> alive = _aliveToken();
                detector.enqueueIfBackoff([this, alive, from] {
                    if (alive.expired())
                        return;
                    // The failure above set this flag. It is cleared because this retry is the
                    // reload it asked for.
                    reloadRequested = false;
                    _reloadBarsCommand(chartConfig, from + QStringLiteral("@_onQueryChartRep rate-limit retry"), false,
                                       true);
                });
            } else {
                // No retry is queued here; reloadRequested stays set and carries the wish for a
                // reload.
                detector.noteRateLimited();
            }
        }
    } else if (!result.message.contains(QLatin1String("Data loading..."))) {
        // The reply has no error object, so its raw text is logged. The replace handler keeps dump
        // from throwing on invalid UTF-8.
        Log::w(QStringLiteral("WARNING!!! Unexpected queryChart response for ") + chartTag() + QStringLiteral(": ")
               + result.message + QLatin1Char(' ')
               + QString::fromStdString(result.reply.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    // The event is fired last, so listeners find the flags and the back-off already updated.
    if (failed)
        mds::businessEventBus().fire(*failed);
}

// Only a rate-limited failure is retried. An id of 0 means a view change has dropped the
// load-more, and its late status must not start a back-off.
void ChartModel::_onLoadMoreRep(const mds::RequestResult &result, const std::function<void()> &retry)
{
    if (loadMoreReqId == 0 || detector.reconnectWs || result.ok || !hasErrInfo(result.reply))
        return;
    const std::optional<mds::HalvexErrInfo> error = errorOf(result.reply);
    if (!error)
        return;
    if (_exceededRateLimit(error->code, mds::HalvexErrInfo::_getErrInfo(error->hint, error->desc))) {
        detector.noteRateLimited();
        detector.enqueueLoadMoreIfBackoff(retry);
    }
}

std::function<void()> ChartModel::_buildLoadMoreRetry(const ChartQuery &captured, const QString &marker)
{
    const std::weak_ptr<int> alive = _aliveToken();
    return [this, alive, captured, marker] {
        // The retry gives up quietly if the pane is gone or closed, a reconnect is pending, or the
        // symbol or configuration has moved on. Older bars of another view would not fit the
        // history now shown.
        if (alive.expired() || chartClosed() || detector.reconnectWs || chartData.request.sym != captured.symText()
            || chartConfig.type != captured.type || chartConfig.groupSize != captured.groupSize
            || chartConfig.days != captured.days)
            return;
        ChartQuery again;
        again.sym = captured.sym;
        again.days = captured.days;
        again.from = captured.from + QLatin1Char('@') + marker;
        again.groupSize = captured.groupSize;
        again.type = captured.type;
        again.loadMore = true;
        // The same end time is asked for again, so the retry covers the range the failed request
        // was meant to bring.
        again.endTimeSinceEpoc = captured.endTimeSinceEpoc;
        queryChartCommand(again);
    };
}

// Reloads what the chart shows, with a configuration first reconciled to its interval. The copy is
// changed, not chartConfig. Without a current symbol the query is cancelled by queryChartCommand.
void ChartModel::_reloadBarsCommand(ChartConfig config, const QString &from, bool barsMissing, bool resetCache)
{
    config.reconcileToInterval();
    const QString current = currentChartSymbol().value_or(QString());
    const bool mismatch = !current.isEmpty() && current != chartData.request.sym;
    // If the last request was for one symbol and the chart now shows another, a reload would bring
    // the wrong series. The query then becomes a switch to the current symbol, without a cache
    // reset.
    if (mismatch) {
        Log::w(QStringLiteral("WARNING!!! _reloadBarsCommand ") + chartTag() + QStringLiteral(" symbol mismatch from:")
               + from + QStringLiteral(", req.sym=") + chartData.request.sym + QStringLiteral(", currentSym=")
               + current + QStringLiteral(", resetCache:") + b(resetCache) + QStringLiteral(",barsMissing:")
               + b(barsMissing) + QLatin1Char('.'));
        resetCache = false;
    }
    ChartQuery q;
    q.sym = current;
    q.days = config.days;
    q.from = from;
    q.groupSize = config.groupSize;
    q.type = config.type;
    q.reloadBars = !mismatch;
    q.loadAnother = mismatch;
    q.resetCache = resetCache;
    q.barsMissing = barsMissing;
    q.enqueue = true;
    queryChartCommand(q);
}

void ChartModel::reloadChartBars(const QString &from, bool barsMissing)
{
    // A split reload during a running view request is put off by setting the flag. Reloads for
    // other reasons go ahead at once.
    if (isSplitReload(from) && _dataCommand && _dataCommand->viewQueryInFlight) {
        reloadRequested = true;
        Log::d(chartTag() + QStringLiteral(" reload deferred, a history request is in flight (from ") + from
               + QLatin1Char(')'));
        return;
    }
    _reloadBarsCommand(chartConfig, from, barsMissing, true);
}

void ChartModel::_setLoading(bool show)
{
    // The time of the ask line is forgotten even when the page cannot run scripts, so it comes
    // before the test.
    _forgetAskLine();
    if (!canRunJs())
        return;
    const QString tag = chartTag();
    windowFunctionJudgeAndExecute(
        QStringLiteral("setLoading"), show ? QStringLiteral("true") : QStringLiteral("false"), false,
        [tag, show] { Log::d(tag + QStringLiteral(" setLoading(") + b(show) + QStringLiteral(") done")); });
}

// ---- replies

bool ChartModel::isLoadingMore(const mds::ChartData &message) const
{
    // The test for zero matters because a cleared id means no load-more is expected. The symbol
    // test refuses a reply that arrives after the chart moved to another symbol.
    return loadMoreReqId != 0 && message.request.reqId == loadMoreReqId
           && message.request.sym == currentChartSymbol().value_or(QString());
}

bool ChartModel::_continuesActiveHistoryResponse(const mds::ChartData &message) const
{
    return pendingHistory && pendingHistory->request.sameRequest(message.request);
}

// Accepts a reply to an older request if it still answers the view shown. When a newer request for
// the same view replaced it, its bars are as usable, provided they are recent and nothing newer is
// being assembled or was delivered.
bool ChartModel::_acceptsStaleSameView(const mds::ChartData &message) const
{
    const mds::ChartRequest &shown = chartData.request;
    const mds::ChartRequest &got = message.request;
    if (shown.reqId == 0 || got.reqId == 0 || got.reqId >= shown.reqId)
        return false;
    if (pendingHistory && pendingHistory->request.reqId != 0 && got.reqId < pendingHistory->request.reqId)
        return false;
    if (got.sym != shown.sym || got.type != shown.type || got.days != shown.days || got.groupSize != shown.groupSize
        || got.interval != shown.interval)
        return false;
    if (!got.endTime.isValid())
        return false;
    // The division drops the fraction, so an age of 30.9 seconds counts as 30 and passes, while 31
    // seconds is refused. The same limit holds for an end time ahead of the clock.
    const qint64 seconds = (_clock.nowMs() - got.endTime.toMSecsSinceEpoch()) / 1000;
    if (seconds > kStaleSameViewSeconds || seconds < -kStaleSameViewSeconds)
        return false;
    // _setTags raises the delivered id at the hand-over, so the same reply is not accepted a
    // second time this way.
    return got.reqId > lastDeliveredReqId;
}

bool ChartModel::_isDuplicate(const mds::ChartData &message) const
{
    const std::size_t n = message.bars.size();
    // Without the size test the index below would underflow for a chunk larger than what is held.
    if (!pendingHistory || n < 1 || pendingHistory->bars.size() < n)
        return false;
    const std::vector<mds::ChartBar> &held = pendingHistory->bars;
    // Only the two ends are compared. With 300 bars held and a chunk of 100, its first bar is
    // compared with index 200 and its last with index 299.
    return message.bars.front().equals(held[held.size() - n]) && message.bars.back().equals(held.back());
}

void ChartModel::normalizeBars(std::vector<mds::ChartBar> &bars)
{
    if (bars.size() <= 1)
        return;
    std::map<qint64, mds::ChartBar> byTime;
    // The map sorts by time, and assigning over an existing key is what makes the later bar win.
    for (const mds::ChartBar &bar : bars)
        byTime.insert_or_assign(timeMs(bar), bar);
    bars.clear();
    bars.reserve(byTime.size());
    for (auto &[time, bar] : byTime)
        bars.push_back(std::move(bar));
}

// Assembles one reply from its chunks: the first is stored, the following ones are appended, and
// the end mark triggers the merge and the hand-over. Ignored chunks also return true, so the
// caller cannot tell them from an incomplete reply.
bool ChartModel::updateByChartHis(const mds::ChartData &message)
{
    const QString tag = chartTag();
    if (message.request.reqId <= 0) {
        Log::w(tag + QStringLiteral(" chart history chunk ignored: its request id names no request"));
        return true;
    }
    if (hasBarWithoutTime(message)) {
        Log::w(tag + QStringLiteral(" chart history chunk of request ") + QString::number(message.request.reqId)
               + QStringLiteral(" ignored: a bar has no time"));
        return true;
    }
    const bool loadMore = isLoadingMore(message);
    // Four ways lead in: the current view request, the expected load-more, the reply being
    // assembled, or a stale reply of the same view.
    if (message.request.reqId != chartData.request.reqId && !loadMore
        && !_continuesActiveHistoryResponse(message) && !_acceptsStaleSameView(message)) {
        Log::d(tag + QStringLiteral(" chart history chunk of request ") + QString::number(message.request.reqId)
               + QStringLiteral(" ignored: not for the view shown"));
        return true;
    }
    // A view reply of another request replaces a half-assembled one, so that bars of two requests
    // are not mixed.
    if (!loadMore && pendingHistory && pendingHistory->request.reqId != message.request.reqId)
        pendingHistory.reset();

    if (!pendingHistory) {
        pendingHistory = message;
        if (!message.isEndOfReqMark())
            return true;
        // The end mark came without bars before it, so there is nothing older. Whatever chartData
        // holds is still handed over, so the page gets its answer and a view's loading state ends.
        pendingHistory->request.hasMore = false;
        chartData.request.hasMore = false;
        const mds::ChartRequest request = message.request;
        _setTags(loadMore, &request);
        _setSymbol(modelText() + QStringLiteral("@CH524"), false, loadMore);
        return false;
    }
    if (!message.isEndOfReqMark()) {
        // A chunk delivered twice would add its bars again, so it is dropped and the assembly goes
        // on.
        if (_isDuplicate(message)) {
            Log::w(QStringLiteral("WARNING!!! Received duplicate ChartHisReq.ChartData@") + tag + QStringLiteral(": ")
                   + QString::number(message.bars.size()) + QStringLiteral(" items, form ")
                   + message.bars.front().time.toString(Qt::ISODateWithMs) + QStringLiteral(" to ")
                   + message.bars.back().time.toString(Qt::ISODateWithMs) + QStringLiteral(", abandoned."));
            return true;
        }
        pendingHistory->bars.insert(pendingHistory->bars.end(), message.bars.begin(), message.bars.end());
        return true;
    }

    std::vector<mds::ChartBar> &reply = pendingHistory->bars;
    std::stable_sort(reply.begin(), reply.end(),
                     [](const mds::ChartBar &x, const mds::ChartBar &y) { return timeMs(x) < timeMs(y); });
    std::vector<mds::ChartBar> &history = chartData.bars;
    bool noNewBars = false;
    if (loadMore && !history.empty()) {
        const qint64 firstShown = timeMs(history.front());
        // Bars from the first shown one onward are cut from the reply. If the chart starts at
        // 10:00 and the reply holds 09:58, 09:59 and 10:00, two bars remain and go in front.
        while (!reply.empty() && timeMs(reply.back()) >= firstShown)
            reply.pop_back();
        if (!reply.empty()) {
            history.insert(history.begin(), reply.begin(), reply.end());
        } else {
            // Nothing older came: the pending reply names the first bar for the hand-over's
            // description only; the history keeps it once.
            reply.push_back(history.front());
            noNewBars = true;
        }
    } else if (loadMore) {
        history.insert(history.end(), reply.begin(), reply.end());
    } else {
        history.insert(history.end(), reply.begin(), reply.end());
        // The reply's bars were appended after the held ones, so on an equal time the reply's bar
        // replaces the held one.
        normalizeBars(history);
        detector.lastHistoryBarTime =
            history.empty() ? std::nullopt : std::optional<qint64>(timeMs(history.back()));
    }
    const mds::ChartRequest &got = message.request;
    // The oldest bar now held and the number of reply bars go into this decision, so it has to
    // follow the merge and the trimming.
    const bool more = ChartCommand::havingMoreData(
        got.startTime ? std::optional<QDateTime>(*got.startTime) : std::nullopt,
        got.endTime.isValid() ? std::optional<QDateTime>(got.endTime) : std::nullopt,
        history.empty() ? std::nullopt : std::optional<QDateTime>(history.front().time), chartConfig, loadMore,
        int(reply.size()));
    // A load-more that brought nothing older tells the page there is no more, whatever the range
    // suggests.
    const bool hasMore = more && !noNewBars;
    pendingHistory->request.hasMore = hasMore;
    chartData.request.hasMore = hasMore;
    // The tags come first, since _setSymbol returns without a hand-over unless the history is
    // marked ready.
    _setTags(loadMore, &got);
    _setSymbol(modelText() + QStringLiteral("@CH574"), hasMore, loadMore);
    return more;
}
