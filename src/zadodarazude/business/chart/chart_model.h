#pragma once

#include "business/chart/bar.h"
#include "business/chart/batch_query_scheduler.h"
#include "business/chart/chart_command.h"
#include "business/chart/chart_detector.h"
#include "business/chart/chart_history_load_observer.h"
#include "business/chart/chart_panel_books.h"
#include "business/chart/chart_query.h"
#include "business/chart/pending_set_symbol_on_ready.h"
#include "business/wrapper/web_view_contract.h"

#include "platform/timer_can_update.h"
#include "state/chart_config.h"

#include <ravlen_mds/business/chart/chart_bar.h>
#include <ravlen_mds/business/chart/chart_data.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The common base of the chart page model and of its pane models: every call into the chart
// page goes through it. A call is a script that calls a function of the page's window object
// after testing that it exists, with its arguments escaped into single-quoted texts; it runs
// through the web view host's controller only while the page can run scripts (loaded, ready,
// pane not closed), and its failures are logged with a short form of the script, never raised.
// A pane wraps its argument with its chart index; the page model sends it bare. UI thread.
class ChartModel
{
public:
    using CallBack = std::function<void()>;

    struct ClearFlags {
        bool barsMissing = false;
        bool clearCache = false;
        bool keepPendingSetSymbol = false;
        bool keepPendingSetSymbolData = false;
        bool resetHistoryBar = false;
    };

    explicit ChartModel(ChartConfig config = {}, mds::Clock &clock = mds::Clock::instance());
    virtual ~ChartModel();
    ChartModel(const ChartModel &) = delete;
    ChartModel &operator=(const ChartModel &) = delete;

    // Log tag: "chart-" and the pane's index; the page model answers "chart-all".
    virtual QString chartTag() const;
    // Whether the model speaks for the whole page, so its single arguments go bare.
    virtual bool addressesWholePage() const { return false; }

    // Ready flags; writing the value a flag already has does nothing.
    bool chartReady() const { return _chartReady; }
    virtual void setChartReady(bool value);
    bool wrapperLoaded() const { return _wrapperLoaded; }
    virtual void setWrapperLoaded(bool value);
    bool chartClosed() const { return _chartClosed; }
    virtual void setChartClosed(bool value) { _chartClosed = value; }
    bool bigChart() const { return _bigChart; }
    // Also puts the chart back on the one-minute view.
    void setBigChart(bool value);

    // The can-run rule, and the note logged when a call is refused by it.
    bool canRunJs() const { return _chartReady && _wrapperLoaded && !_chartClosed; }
    QString cantRunJsInfo() const;

    // Calling page functions. The texts passed are plain; the escaping happens here. With
    // addQuotes a pane's argument goes into its JSON as a JSON text.
    static QString escapeForJsParam(const QString &text);
    static void appendEscapedForJsParam(QString &out, QStringView text);
    QString windowFunctionScript(const QString &function, const QString &argument, bool addQuotes = false) const;
    void windowFunctionJudgeAndExecute(const QString &function, const QString &argument, bool addQuotes = false,
                                       CallBack callBack = {}, bool printLog = false);
    // A text argument goes between single quotes, an object or array as its JSON text between
    // single quotes, anything else as its plain text.
    static QString windowFunctionScriptWithMultiParams(const QString &function, const std::vector<Json> &params);
    void windowFunctionJudgeAndExecuteWithMultiParams(const QString &function, const std::vector<Json> &params,
                                                      CallBack callBack = {}, bool printLog = false);

    // Runs without waiting; callBack only on success. Nothing happens without a controller.
    void runJavaScript(const QString &script, CallBack callBack = {}, bool printLog = false);
    // The same, awaited; the success line is always written and failures are swallowed.
    QCoro::Task<> runJavaScriptAwaited(QString script);
    // The script for a log line: at most its first and last 256 characters.
    static QString _getJsStrLog(const QString &script);

    // Page calls.
    void updatePrice(const std::optional<QString> &symbol, const std::optional<QString> &ask, int askCode,
                     const std::optional<QString> &bid, int bidCode, std::optional<int> digit);
    void addAskPriceLine(std::optional<double> price);
    void removeAskPriceLine();
    void _forgetAskLine() { lastAskAt.reset(); }
    void addAllTicketLines(const std::vector<ChartPanelTicket> &tickets);
    void addAllOrderLines(const std::vector<ChartPanelOrder> &orders);
    void removeAllTicketLines();
    void removeAllOrderLines();
    // Sends the stored desktop chart settings when push is set; then runs continuation, always.
    QCoro::Task<> pushChartSettings(bool push, CallBack continuation = {});
    // The page (or the pane) has loaded; frm names the trigger in the log.
    virtual void onChartLoaded(const QString &frm = {});
    void _setHeight();
    void _hideChartSettingsButton();
    void _switchSymbol(const QString &symbol);
    // The page's appearance and lines are brought up to date by the listeners of the settings
    // bus, on a 0 ms timer so that a burst of requests makes one refresh.
    void updateChartView();
    // The loading state of the charts changed; the main window follows it.
    virtual void changeChartLoadingStates(bool showLoading, bool clearPreload = false);

    void _clear(ClearFlags flags);
    void _clear() { _clear(ClearFlags()); }
    // Back to a model that can be attached to a new web view.
    virtual void clear();
    // A view request went out: its status reply is paired with it.
    void _noteViewIssued(const mds::ChartRequest &request);
    // The status reply of a view request: a failed one is told on the business event bus.
    void _onViewStatusReply(const mds::RequestResult &result);

    // The page server restarted: whether the held history is enough, or a reload is wanted.
    bool onRestartWebServer();

    // History queries: the one entry of a model's queries, debounced, paced by the page's
    // scheduler, held during a rate-limit back-off and joined with an equal one on the wire.
    void queryChartCommand(ChartQuery query);
    // Reload of the current series (the page model after a corporate action, the page wrapper).
    void reloadChartBars(const QString &from, bool barsMissing = false);
    void _reloadBarsCommand(ChartConfig config, const QString &from, bool barsMissing = false,
                            bool resetCache = false);
    void _setLoading(bool show);
    // Code 8 with one of the three phrases of the server's rate limit.
    static bool _exceededRateLimit(qint64 code, const QString &text);
    void runQueryWithChecks(const ChartQuery &query, qint64 delayMs);
    void _queryChartCommand(const ChartQuery &query);
    void _onQueryChartRep(const mds::RequestResult &result, const QString &from);
    void _onLoadMoreRep(const mds::RequestResult &result, const std::function<void()> &retry);
    std::function<void()> _buildLoadMoreRetry(const ChartQuery &captured, const QString &marker);
    // The model's text at the head of the trace texts it starts.
    virtual QString modelText() const { return chartTag(); }

    // History replies: chunks of one reply assembled in pendingHistory, merged into chartData
    // and handed to the page. The result: true while the reply is incomplete or not for the
    // view, else whether older history may exist.
    bool updateByChartHis(const mds::ChartData &message);
    virtual bool isLoadingMore(const mds::ChartData &message) const;
    bool _continuesActiveHistoryResponse(const mds::ChartData &message) const;
    bool _acceptsStaleSameView(const mds::ChartData &message) const;
    bool _isDuplicate(const mds::ChartData &message) const;
    // Sorted oldest first; of two bars of one millisecond the later one stays.
    static void normalizeBars(std::vector<mds::ChartBar> &bars);

    // The hand-over of the history to the page (setSymbol) and its two confirmations.
    void _setTags(bool loadMore, const mds::ChartRequest *request);
    void _setSymbol(const QString &frm, bool hasMore, bool loadMore = false);
    void _afterDrawingsPushed(const std::optional<QString> &frm);
    void _onChartSetSymbolSuccessful(const QString &raw, const Json &value);
    void _onTradingViewSetSymbolSuccessful(const QString &raw, const Json &value);
    bool publishLiveSeries(const QString &tag);
    bool showSplitMarkers() const;
    // The live bars newer than the history, joined to it in the hand-over: the live tail from
    // the history's last bar, its gaps written to the log file.
    virtual std::vector<mds::ChartBar> _liveTailForSetSymbol();
    void _reportTailGaps(const std::optional<mds::ChartBar> &anchorBar, const std::vector<mds::ChartBar> &tail);
    // The page takes its bars again (a pane's; the page model has none).
    virtual void _reloadChartBars(const Json &value, bool fromWatchdog)
    {
        Q_UNUSED(value);
        Q_UNUSED(fromWatchdog);
    }

    // The last bar handed to the page, which live bars continue.
    struct LiveBarAnchor {
        mds::ChartBar bar;
        QString symbol;
        QString interval;

        bool matches(const QString &sym, const QString &i) const { return symbol == sym && interval == i; }
        // "{symbol@interval, <bar's UTC time>, c=<close>}"
        QString toString() const;
    };
    // Two bars of the live tail further apart than one bucket: missing buckets between them.
    struct TailGap {
        qint64 from = 0;
        qint64 to = 0;
        qint64 missing = 0;
        friend bool operator==(const TailGap &, const TailGap &) = default;
    };

    // Live bars. The bars of the pane's interval the bar engine holds from the anchor bar's
    // bucket on: that bucket first when it moved on, then every newer bucket. Empty without
    // bar updates, a symbol, an anchor bar or a service client. A bar the page would refuse
    // (a price that is no number, a high below its low) is left out.
    std::vector<mds::ChartBar> liveTail(const mds::ChartBar &anchor,
                                        std::optional<qint64> coveredThroughMs = std::nullopt) const;
    // The integrity checks of a live tail against the history it continues (intraday
    // intervals only), and their log lines, each once per live series (the late bar once per
    // symbol, interval and bucket). Times are UTC milliseconds.
    std::optional<qint64> missedBucketOf(const LiveBarAnchor &anchor, std::optional<qint64> minute) const;
    void _reportIfBucketMissed(const LiveBarAnchor &anchor, std::optional<qint64> minute);
    std::optional<qint64> partialBoundaryOf(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail) const;
    void _reportIfBoundaryPartial(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail);
    qint64 seamGapOf(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail) const;
    void _reportIfSeamGap(const LiveBarAnchor &anchor, const std::vector<mds::ChartBar> &tail);
    std::vector<TailGap> tailGapsOf(const std::optional<mds::ChartBar> &anchorBar,
                                    const std::vector<mds::ChartBar> &tail) const;
    // "2025-03-03 10:00:00.000Z"
    static QString utcText(qint64 ms);

    // Quotes. One quote of the pane's symbol with the ask and bid direction codes: the quote
    // bar follows it and is pushed while it is of the symbol of the last history request; the
    // quote is also the clock of the history's health, a stale history is reloaded here.
    void updateChartBarData(const mds::MarketData &quote, int askCode, int bidCode);
    void _pushChartData(const Bar &bar);
    // Quotes come but the server's bar updates stopped (or never came) for 30 s of a live series.
    bool liveBarStreamBroken() const;
    void _reportIfLiveBarStreamBroken();
    static constexpr qint64 kLiveBarSilenceSeconds = 30;

    // The symbol the model shows: that of the last history request, or none.
    virtual std::optional<QString> currentChartSymbol() const;
    QString lineStateForLog() const;

    // State, in the order the chart code reads it.
    bool hideSettingsButton = false;
    std::optional<QString> pendingHeight;
    bool rebuildPending = false;
    ChartConfig chartConfig;
    std::shared_ptr<WrapperController> controller;
    qint64 loadMoreReqId = 0;
    std::unique_ptr<ChartCommand> _dataCommand;  // the pane's own
    qint64 lastDeliveredReqId = 0;
    std::optional<mds::ChartData> pendingHistory;
    mds::ChartData chartData;     // the history the page holds
    int chartDataPushCount = 0;   // pushes of chartData's bars to the page
    std::optional<Bar> quoteBar;
    bool historyReady = false;
    bool reloadRequested = false;
    bool historyHeldForReady = false;
    bool clearCacheRequested = false;
    ChartDetector detector;
    ChartHistoryLoadObserver historyObserver;
    int chartIndex = 0;
    QString updatedTag;  // the series the page shows live
    QString pendingTag;  // the series handed over and not yet confirmed
    std::optional<qint64> liveSince;
    std::unique_ptr<mds::Timer> queryDelayTimer;
    std::optional<QString> lastQueryFrom;
    std::shared_ptr<BatchQueryScheduler> scheduler;  // the page's, shared with its panes
    std::unique_ptr<TimerCanUpdate> setSymbolWatchdog;
    PendingSetSymbolOnReady pendingSetSymbol;
    std::optional<LiveBarAnchor> liveBarAnchor;
    std::optional<qint64> lastLiveBarAt;
    QString streamBrokenReportTag;
    QString lateBucketReportKey;
    QString boundaryReportTag;
    QString seamGapReportTag;
    std::optional<double> lastAskPrice;
    QString lastAskTag;
    std::optional<qint64> lastAskAt;  // clock ms
    std::unique_ptr<TimerCanUpdate> viewRefreshTimer;

protected:
    // What a ready flag turning true sets off: the page model's reaction here, a pane's its own.
    virtual void _onWrapperBecameLoaded() { onChartLoaded(); }
    virtual void _onChartBecameReady();

    // A new pane takes the page model's ready and big-chart flags as they are: copied, not set,
    // so neither the ready reactions nor the big chart's view reset run for it.
    void _takeFlagsOf(const ChartModel &page)
    {
        _chartReady = page._chartReady;
        _wrapperLoaded = page._wrapperLoaded;
        _bigChart = page._bigChart;
    }
    // Expires with the model: continuations that outlive it check it first.
    std::weak_ptr<int> _aliveToken() const { return _alive; }

    mds::Clock &_clock;

private:
    bool _chartReady = false;
    bool _wrapperLoaded = false;
    bool _bigChart = true;
    bool _chartClosed = false;
    // Script completions that arrive after the model is gone call nobody back.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};
