// ChartModel: the hand-over of a history to the page (setSymbol) and its confirmations.
#include "business/chart/chart_model.h"

#include "business/chart/new_symbol_props.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <algorithm>

namespace {

// This value is multiplied by 1000 for the timer and also printed in the timeout warning, so both
// follow a change here.
constexpr qint64 kSetSymbolWatchdogSeconds = 3;

QString b(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString barJson(const mds::ChartBar &bar)
{
    return QString::fromStdString(bar.toJson().dump());
}

QString barTime(const mds::ChartBar &bar)
{
    return bar.time.toString(Qt::ISODateWithMs);
}

// A null request gives the text "null", so log lines can be built when no request is known. The
// loadMore flag affects the text only for a server kind other than 0.
QString requestText(const mds::ChartRequest *request, bool loadMore)
{
    if (!request)
        return QStringLiteral("null");
    return AppConfigs::instance().serverKind == 0 ? request->toString() : request->toMTString(loadMore);
}

// The newest, the next and the earliest bar of a list, for the hand-over's log lines.
QString describeBars(const std::vector<mds::ChartBar> &bars, const char *latest, const char *next,
                     const char *earliest)
{
    // This return has to come first, because back() and front() on an empty vector are undefined.
    if (bars.empty())
        return QStringLiteral("\nno bars.");
    QString text = QLatin1String(latest) + barJson(bars.back()) + QStringLiteral(", time=") + barTime(bars.back())
                   + QStringLiteral(".\n\t") + QLatin1String(next);
    // With a single bar the latest and the earliest are that same bar, and the next one is written
    // as NA.
    if (bars.size() >= 2)
        text += barJson(bars[bars.size() - 2]) + QStringLiteral(", time:") + barTime(bars[bars.size() - 2]);
    else
        text += QStringLiteral("NA");
    text += QStringLiteral(".\n\t\t") + QLatin1String(earliest) + barJson(bars.front()) + QStringLiteral(", time=")
            + barTime(bars.front()) + QLatin1Char('.');
    return text;
}

} // namespace

// The bookkeeping step before a hand-over. It has to run before _setSymbol, which reads the ready
// flag and the push count set here. An empty history is logged but still marked ready, so the page
// can also be given a series without bars.
void ChartModel::_setTags(bool loadMore, const mds::ChartRequest *request)
{
    if (chartData.bars.empty())
        Log::d(QStringLiteral("WARNING!!! No Chart historical data for window.setSymbol(), please check the Halvex "
                              "API. \n")
               + chartTag() + QLatin1Char(',') + requestText(request, loadMore) + QStringLiteral(",loadMore:")
               + b(loadMore));
    historyReady = true;
    ++chartDataPushCount;
    // Older bars added by a load-more leave these marks alone, as they belong to the view request.
    // The delivered id only rises: with 900 noted, a reply of request 850 leaves it at 900.
    // _acceptsStaleSameView compares against it to refuse a reply that was already delivered.
    if (!loadMore) {
        detector.noteBarsHandedOver();
        if (request && request->reqId > lastDeliveredReqId)
            lastDeliveredReqId = request->reqId;
    }
}

// Hands the assembled history to the page in one script and drops the pending state once the
// script is issued. The new series is not live yet at that point: the completion sets pendingTag,
// and the page's second confirmation moves it to updatedTag.
void ChartModel::_setSymbol(const QString &frm, bool hasMore, bool loadMore)
{
    const QString tag = chartTag();
    // The pending reply stays untouched here, so _afterDrawingsPushed can hand it over once the
    // page is able to run scripts. What is remembered is the request of the pending reply, else
    // that of the held history, else null when that request has neither a symbol nor an id. A
    // load-more is not remembered.
    if (!canRunJs()) {
        if (!loadMore)
            pendingSetSymbol.remember(pendingHistory ? &pendingHistory->request
                                      : chartData.request.sym.isEmpty() && chartData.request.reqId == 0
                                          ? nullptr
                                          : &chartData.request,
                                      chartConfig);
        Log::d(tag + QStringLiteral(" _setSymbol skipped: canRunJs=false (chartReady=") + b(chartReady())
               + QStringLiteral(", wrapperLoaded=") + b(wrapperLoaded()) + QStringLiteral(", chartClosed=")
               + b(chartClosed()) + QStringLiteral("), frm=") + frm);
        return;
    }
    // Two states allow a hand-over: a pending reply marked by _setTags, or bars kept by
    // _queryChartCommand while the page could not run scripts. In the second case there may be no
    // pending reply, hence the fallback to chartData.request below.
    if (!((historyReady && pendingHistory) || historyHeldForReady))
        return;

    const mds::ChartRequest &request = pendingHistory ? pendingHistory->request : chartData.request;
    Log::d(frm + QStringLiteral("+++ChartHisReq.window.setSymbol.") + tag + QStringLiteral(".bars.length=")
           + QString::number(chartData.bars.size()) + QStringLiteral(" with tag ")
           + QString::number(chartDataPushCount) + QStringLiteral(", hasMore=") + b(hasMore)
           + QStringLiteral(", endTime=") + request.endTime.toString(Qt::ISODateWithMs) + QStringLiteral("\nChartConfig.")
           + request.sym + QLatin1Char('=') + chartConfig.toString()
           + describeBars(chartData.bars, "\nThe latest Bar is: ", "The next Bar is: ", "The earliest bar is: "));
    // By now the added bars are already part of chartData. With 500 bars in total and 200 added,
    // the previous length is logged as 300. The signed casts keep the subtraction out of unsigned
    // arithmetic.
    if (loadMore && pendingHistory) {
        const std::vector<mds::ChartBar> &added = pendingHistory->bars;
        Log::d(frm + QStringLiteral("+++ChartHisReq.") + tag + QStringLiteral(".Previous data length: ")
               + QString::number(qint64(chartData.bars.size()) - qint64(added.size()))
               + QStringLiteral(", newly data length: ") + QString::number(added.size())
               + QStringLiteral("\nChartConfig.") + pendingHistory->request.sym + QLatin1Char('=')
               + chartConfig.toString()
               + describeBars(added, "\nThe latest addition to the Bar is: ", "The next  added Bar is: ",
                              "The earliest added bar is: "));
    }

    // Older bars extend the series at its start, so a load-more carries no live tail. A view
    // hand-over joins the live bars that are newer than the history.
    const std::vector<mds::ChartBar> tail = loadMore ? std::vector<mds::ChartBar>() : _liveTailForSetSymbol();
    const std::optional<qint64> reqId =
        pendingHistory ? std::optional<qint64>(pendingHistory->request.reqId) : std::nullopt;
    const NewSymbolProps props = NewSymbolProps::form(chartData, chartConfig, hasMore, reqId, tail, chartDataPushCount);
    // Nothing live is pushed and no line drawn until the page confirms the new series.
    updatedTag.clear();
    pendingTag.clear();
    liveBarAnchor.reset();
    const QString script = windowFunctionScript(QStringLiteral("setSymbol"), props.toJson());
    if (hasMore && (chartData.bars.empty() || props.history.empty()))
        Log::d(frm + QStringLiteral("+++") + script + QStringLiteral("\n==================") + tag
               + QStringLiteral(" prepare to evaluate JavaScript, please CHECK data. ======================="));
    // A watchdog of an earlier hand-over would otherwise fire and reload the bars while this one
    // is still on its way. The page's first confirmation arms a new one.
    setSymbolWatchdog.reset();

    const QString tagOfProps = props.updatedTag;
    // The anchor bar is taken from the bars actually handed over, and stays unset when there are
    // none or the last one is empty.
    std::optional<mds::ChartBar> last;
    if (!props.history.empty() && !props.history.back().isEmpty())
        last = props.history.back();
    const QString shortScript = _getJsStrLog(script);
    // The completion runs on success only. After a failed script pendingTag stays empty, so
    // publishLiveSeries refuses a confirmation and the series does not go live. The captured
    // values are copies, since props and script are gone by the time this runs.
    runJavaScript(script, [this, tagOfProps, last, frm, shortScript, tag] {
        pendingTag = tagOfProps;
        const std::optional<QString> symbol = currentChartSymbol();
        if (last && symbol && !symbol->isEmpty())
            liveBarAnchor = LiveBarAnchor{*last, *symbol, chartConfig.interval};
        else
            liveBarAnchor.reset();
        Log::d(frm + QStringLiteral("+++") + shortScript + QLatin1Char('\n') + tag
               + QStringLiteral("================== evaluate JavaScript OVER, waiting for GET_HISTORY_SUCCESS "
                                "=======================before executes \"OVER\" maybe."));
        detector.onReloadChartBarsSuccessfully();
        detector.indicatorLoaded = true;
    });
    if (!loadMore)
        _setLoading(false);
    // This comes after the last use of request, which can refer into pendingHistory. It does not
    // wait for the script's result.
    pendingHistory.reset();
    historyReady = false;
    historyHeldForReady = false;
    pendingSetSymbol.clear();
}

// Resumes what was held back while the page was not ready, trying the most complete state first:
// an assembled or partial reply, then kept bars, and last a remembered view, for which the history
// has to be queried again.
void ChartModel::_afterDrawingsPushed(const std::optional<QString> &frm)
{
    if (pendingHistory) {
        // A copy is needed, because _setSymbol resets pendingHistory while the request is still
        // being used for the call. An hasMore that is not explicitly false counts as true.
        const mds::ChartRequest request = pendingHistory->request;
        _setTags(false, &request);
        _setSymbol(frm.value_or(modelText() + QStringLiteral("@CL1251")), request.hasMore != false);
        return;
    }
    if (historyHeldForReady && !chartData.bars.empty()) {
        const mds::ChartRequest request = chartData.request;
        _setTags(false, &request);
        _setSymbol(frm.value_or(modelText() + QStringLiteral("@CL1251-clone")), request.hasMore != false);
        return;
    }
    // Parts that were not remembered fall back to the present request and configuration. Setting
    // resetCache keeps the query from being cancelled as an unchanged view. The remembered view is
    // cleared before the query, as _queryChartCommand would otherwise match against it and might
    // keep the old data instead of asking.
    if (pendingSetSymbol.isSet) {
        ChartQuery q;
        q.sym = pendingSetSymbol.symbol ? *pendingSetSymbol.symbol : chartData.request.sym;
        q.type = pendingSetSymbol.type.value_or(chartConfig.type);
        q.days = pendingSetSymbol.days.value_or(chartConfig.days);
        q.groupSize = pendingSetSymbol.groupSize.value_or(chartConfig.groupSize);
        q.from = frm.value_or(modelText() + QStringLiteral("@CL1251-pending"));
        q.reloadBars = true;
        q.resetCache = true;
        pendingSetSymbol.clear();
        queryChartCommand(q);
    }
}

// The first of the two confirmations: the page has taken the bars but has not rendered them. From
// here the second confirmation has three seconds to arrive. If a cache clear was requested, the
// bars are reloaded at once and no watchdog is armed.
void ChartModel::_onChartSetSymbolSuccessful(const QString &raw, const Json &value)
{
    const QString tag = chartTag();
    Log::d(QStringLiteral("Javascript message received ") + tag + QStringLiteral(" - afterSetSymbolToChartSuccessful: ")
           + raw + QStringLiteral("\n======================= waiting for SET_SYMBOL_SUCCESS ======================="));
    if (clearCacheRequested) {
        _reloadChartBars(value, false);
        return;
    }
    setSymbolWatchdog = std::make_unique<TimerCanUpdate>(kSetSymbolWatchdogSeconds * 1000, [this, value, tag] {
        setSymbolWatchdog.reset();
        const auto text = [&](const char *key) {
            const auto it = value.is_object() ? value.find(key) : value.end();
            return it != value.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                         : QStringLiteral("null");
        };
        const mds::ChartRequest &request = chartData.request;
        Log::w(QStringLiteral("WARNING!!! ") + tag
               + QStringLiteral(" chartSDK-SetSymbolToTradingView has not received a successful rendering signal for "
                                "over ")
               + QString::number(kSetSymbolWatchdogSeconds) + QStringLiteral(" seconds, indicating a timeout.\nreq:(")
               + request.sym + QLatin1Char(',') + request.interval + QStringLiteral("), chartConfig:(")
               + currentChartSymbol().value_or(QString()) + QLatin1Char(',') + chartConfig.interval
               + QStringLiteral("), chartSDK:(") + text("symbol") + QStringLiteral(", ") + text("interval")
               + QLatin1Char(')'));
        _reloadChartBars(value, true);
    });
}

// The second confirmation, which makes the series live. A tag that is not a text is compared in
// its JSON form, so the number 42 matches "42". A missing or null tag stays empty and is refused.
void ChartModel::_onTradingViewSetSymbolSuccessful(const QString &raw, const Json &value)
{
    QString tag;
    if (value.is_object()) {
        const auto it = value.find("updateTag");
        if (it != value.end() && !it->is_null())
            tag = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                  : QString::fromStdString(it->dump());
    }
    // A late confirmation of an earlier series ends here and leaves the watchdog of the present
    // one running.
    if (!publishLiveSeries(tag))
        return;
    Log::d(QStringLiteral("Javascript message received ") + chartTag()
           + QStringLiteral(" - afterSetSymbolToTradingViewSuccessful: ") + raw);
    setSymbolWatchdog.reset();
    updateChartView();
}

// Moves the tag from pending to live if the page confirmed exactly the series handed over last.
// The test for an empty pendingTag keeps an empty tag from matching when nothing is pending. A
// repeated confirmation returns false, because the first one cleared pendingTag.
bool ChartModel::publishLiveSeries(const QString &tag)
{
    if (pendingTag.isEmpty() || pendingTag != tag)
        return false;
    updatedTag = pendingTag;
    liveSince = _clock.nowMs();
    pendingTag.clear();
    return true;
}

// True when the store lists at least one split for the shown symbol. Without a runnable page, a
// symbol or a service client the answer is false.
bool ChartModel::showSplitMarkers() const
{
    const std::optional<QString> symbol = currentChartSymbol();
    if (!canRunJs() || !symbol || symbol->isEmpty())
        return false;
    mds::RavlenClientBiz *client = AppUtils::currentServiceClient();
    if (!client || !client->basicBiz())
        return false;
    const std::vector<mds::CorpActionSchedItem> items = client->basicBiz()->corpActionStore.forSymbol(*symbol);
    return std::any_of(items.begin(), items.end(),
                       [](const mds::CorpActionSchedItem &item) { return item.event == QLatin1String("split"); });
}
