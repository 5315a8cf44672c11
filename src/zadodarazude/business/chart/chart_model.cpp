/*
 * Drives a chart pane in a web page by building JavaScript calls to window functions and running
 * them through a shared controller. Arguments are escaped into single-quoted literals, and a pane
 * that does not address the whole page gets its argument wrapped in JSON with the chart index.
 * Prices, lines and symbol switches are sent only while canRunJs holds, and drawing ask, ticket or
 * order lines also needs a non-empty updatedTag. The model also feeds view requests and replies to
 * the history observer, and clear lets go of the controller and disposes the observer.
 */
#include "business/chart/chart_model.h"

#include "foundation/storage/chart_meta_store.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/event_buses.h>

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

namespace {

constexpr int kLogHeadChars = 256;
// Applies only while both the price and the tag are unchanged; a change in either is sent at once.
constexpr qint64 kAskLineRepeatMs = 1000;
constexpr qint64 kFreshRequestMs = 5000;

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Outside texts may hold invalid UTF-8 after conversion; a page call never throws for it.
QString jsonText(const Json &json)
{
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString overLine(const QString &tag, const QString &script)
{
    return QStringLiteral("================== evaluate JavaScript OVER =======================") + tag
           + QLatin1Char('\n') + script;
}

QString errorLine(const QString &tag, const QString &script, const JavaScriptRunResult &result)
{
    return QStringLiteral("==================evaluate JavaScript ERROR=======================") + tag
           + QLatin1Char('\n') + ChartModel::_getJsStrLog(script) + QLatin1Char('\n') + result.error
           + QLatin1Char('\n') + result.stack;
}

// One fire-and-forget run: the controller is held until the page answers; the callback runs only
// while its model is alive.
QCoro::Task<> runScript(std::shared_ptr<WrapperController> controller, QString script, QString tag,
                        ChartModel::CallBack callBack, bool printLog, std::weak_ptr<int> alive)
{
    // Nobody awaits this task, so a failure has to be logged here or it would go unnoticed. The
    // parameters are taken by value because they must outlive the caller while the page works. A
    // page error skips the callback.
    try {
        const JavaScriptRunResult result = co_await controller->runJavaScript(script);
        if (!result.ok) {
            Log::e(errorLine(tag, script, result));
            co_return;
        }
        if (printLog)
            Log::d(overLine(tag, script));
        if (callBack && !alive.expired())
            callBack();
    } catch (const std::exception &e) {
        Log::e(tag + QStringLiteral(" page call completion failed"), e.what());
    } catch (...) {
        Log::e(tag + QStringLiteral(" page call completion failed"));
    }
}

} // namespace

// The detector keeps a reference to the clock, so the clock must outlive the model. Sharing it
// puts the model's and the detector's times on one scale.
ChartModel::ChartModel(ChartConfig config, mds::Clock &clock)
    : chartConfig(std::move(config)), detector(clock), _clock(clock)
{
}

ChartModel::~ChartModel() = default;

QString ChartModel::chartTag() const
{
    return QStringLiteral("chart-") + QString::number(chartIndex);
}

// Only a change from false to true runs the hook. Repeating true does nothing, but going to false
// and back to true runs it again.
void ChartModel::setChartReady(bool value)
{
    if (_chartReady == value)
        return;
    _chartReady = value;
    if (value)
        _onChartBecameReady();
}

void ChartModel::setWrapperLoaded(bool value)
{
    if (_wrapperLoaded == value)
        return;
    _wrapperLoaded = value;
    if (value)
        _onWrapperBecameLoaded();
}

void ChartModel::_onChartBecameReady()
{
    _hideChartSettingsButton();
    onChartLoaded();
}

void ChartModel::setBigChart(bool value)
{
    _bigChart = value;
    chartConfig.initByZoom(value ? ZoomType::zoomOut : ZoomType::zoomIn);
}

QString ChartModel::cantRunJsInfo() const
{
    return chartTag() + QStringLiteral(" can't runJS, chartWrapper:") + flagText(_wrapperLoaded)
           + QStringLiteral(", chartReady:") + flagText(_chartReady) + QStringLiteral(", chartClosed:")
           + flagText(_chartClosed);
}

QString ChartModel::escapeForJsParam(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 16 + 8);
    appendEscapedForJsParam(escaped, text);
    return escaped;
}

void ChartModel::appendEscapedForJsParam(QString &out, QStringView text)
{
    // Runs of plain characters are copied whole: a long argument (a history of bars) holds
    // few characters that need an escape.
    const QChar *const begin = text.data();
    // For the text it's, the run "it" is copied, then the escaped quote, and the new run starts at
    // "s". An ordinary character just lengthens the current run.
    const QChar *const end = begin + text.size();
    const QChar *run = begin;
    for (const QChar *c = begin; c != end; ++c) {
        QLatin1String replacement;
        switch (c->unicode()) {
        case u'\\':
            replacement = QLatin1String("\\\\");
            break;
        case u'\'':
            replacement = QLatin1String("\\'");
            break;
        // A line break inside a single-quoted literal ends the script with a syntax error
        // instead of passing the text; written as escapes, the page gets it unchanged.
        case u'\n':
            replacement = QLatin1String("\\n");
            break;
        case u'\r':
            replacement = QLatin1String("\\r");
            break;
        // JavaScript engines older than ES2019 also take U+2028 and U+2029 as line ends inside a
        // string literal.
        case 0x2028:
            replacement = QLatin1String("\\u2028");
            break;
        case 0x2029:
            replacement = QLatin1String("\\u2029");
            break;
        default:
            continue;
        }
        out.append(run, c - run);
        out.append(replacement);
        run = c + 1;
    }
    // Copies what follows the last escape, or the whole text when nothing needed one.
    out.append(run, end - run);
}

// Builds a script that does nothing when the page lacks the function. For pane 2, switchSymbol
// with the JSON text "EURUSD" becomes a call with the literal '{"chartIndex": 2, "data":
// "EURUSD"}'. Without addQuotes, the argument for such a pane must already be valid JSON, such as
// 0 or an object.
QString ChartModel::windowFunctionScript(const QString &function, const QString &argument, bool addQuotes) const
{
    // Inside the pane's JSON a text must be a JSON text: a quote or backslash in it would
    // break the object and the page would take the whole as a bare text.
    const QString quoted = addQuotes && !addressesWholePage() ? jsonText(Json(argument.toStdString())) : QString();
    // Null means that no quoting took place. An empty argument that was quoted is two quote
    // characters, so it is not mistaken for that case. Binding a reference avoids copying a long
    // argument.
    const QString &data = quoted.isNull() ? argument : quoted;
    // One buffer for the whole script: a history argument runs to megabytes.
    QString script;
    // Room for the name twice, the argument with a sixteenth extra for escapes, and the fixed text
    // with the index. It is an estimate: more escapes only make the buffer grow.
    script.reserve(2 * function.size() + data.size() + data.size() / 16 + 96);
    script += QLatin1String("if (typeof window.");
    script += function;
    script += QLatin1String(" === 'function') {window.");
    script += function;
    script += QLatin1String("('");
    if (addressesWholePage()) {
        appendEscapedForJsParam(script, data);
    } else {
        // The wrapper holds only double quotes, so it can stand unescaped in the single-quoted
        // literal. The data is escaped once for JavaScript, and the page receives the JSON as it
        // was.
        script += QLatin1String("{\"chartIndex\": ");
        script += QString::number(chartIndex);
        script += QLatin1String(", \"data\": ");
        appendEscapedForJsParam(script, data);
        script += QLatin1Char('}');
    }
    script += QLatin1String("');}");
    return script;
}

void ChartModel::windowFunctionJudgeAndExecute(const QString &function, const QString &argument, bool addQuotes,
                                               CallBack callBack, bool printLog)
{
    runJavaScript(windowFunctionScript(function, argument, addQuotes), std::move(callBack), printLog);
}

// Texts, objects and arrays become single-quoted literals, while numbers, booleans and null are
// written bare. The values "a", 5 and true give the argument list 'a', 5, true. Unlike the
// single-argument form, no chart index is added.
QString ChartModel::windowFunctionScriptWithMultiParams(const QString &function, const std::vector<Json> &params)
{
    QStringList written;
    written.reserve(qsizetype(params.size()));
    for (const Json &param : params) {
        if (param.is_string())
            written << QLatin1Char('\'') + escapeForJsParam(QString::fromStdString(param.get<std::string>()))
                           + QLatin1Char('\'');
        else if (param.is_object() || param.is_array())
            written << QLatin1Char('\'') + escapeForJsParam(jsonText(param)) + QLatin1Char('\'');
        else
            written << jsonText(param);
    }
    return QStringLiteral("if (typeof window.") + function + QStringLiteral(" === 'function') {window.") + function
           + QLatin1Char('(') + written.join(QStringLiteral(", ")) + QStringLiteral(");}");
}

void ChartModel::windowFunctionJudgeAndExecuteWithMultiParams(const QString &function, const std::vector<Json> &params,
                                                              CallBack callBack, bool printLog)
{
    runJavaScript(windowFunctionScriptWithMultiParams(function, params), std::move(callBack), printLog);
}

void ChartModel::runJavaScript(const QString &script, CallBack callBack, bool printLog)
{
    // Without a controller the script is dropped and the callback never runs, so a caller must not
    // count on being called back.
    if (!controller)
        return;
    // The task gets its own share of the controller and a weak handle to the model, so clear or
    // the model's destruction does not pull either from under a running script.
    runScript(controller, script, chartTag(), std::move(callBack), printLog, _alive);
}

QCoro::Task<> ChartModel::runJavaScriptAwaited(QString script)
{
    if (!controller)
        co_return;
    // Only copies are used once the page answered: the model may be gone by then.
    const std::shared_ptr<WrapperController> held = controller;
    const QString tag = chartTag();
    // A page error or a standard exception is logged and the task still finishes normally, so an
    // awaiting caller goes on and cannot tell success from failure.
    try {
        const JavaScriptRunResult result = co_await held->runJavaScript(script);
        if (result.ok)
            Log::d(overLine(tag, script));
        else
            Log::e(errorLine(tag, script, result));
    } catch (const std::exception &e) {
        Log::e(tag + QStringLiteral(" page call failed"), e.what());
    }
}

QString ChartModel::_getJsStrLog(const QString &script)
{
    if (script.size() <= kLogHeadChars)
        return script;
    // The tail is added only above 512 characters, where head and tail cannot overlap. A script of
    // 600 characters shows its first and last 256 and leaves out 88; one of 300 shows only its
    // first 256.
    if (script.size() <= 2 * kLogHeadChars)
        return script.left(kLogHeadChars) + QStringLiteral("......");
    return script.left(kLogHeadChars) + QStringLiteral("......, ......") + script.right(kLogHeadChars);
}

void ChartModel::updatePrice(const std::optional<QString> &symbol, const std::optional<QString> &ask, int askCode,
                             const std::optional<QString> &bid, int bidCode, std::optional<int> digit)
{
    if (!canRunJs() || !symbol || !ask || !bid || !digit)
        return;
    QString askText = *ask;
    QString bidText = *bid;
    // Prices travel as texts without group separators, so "1,234.50" is sent as "1234.50" and
    // keeps its trailing zero.
    const Json price{{"symbol", symbol->toStdString()},
                     {"a", askText.remove(QLatin1Char(',')).toStdString()},
                     {"as", askCode},
                     {"b", bidText.remove(QLatin1Char(',')).toStdString()},
                     {"bs", bidCode},
                     {"digit", *digit}};
    windowFunctionJudgeAndExecute(QStringLiteral("pushABPrice"), jsonText(price), false, {}, true);
}

void ChartModel::addAskPriceLine(std::optional<double> price)
{
    if (!canRunJs() || updatedTag.isEmpty())
        return;
    const qint64 now = _clock.nowMs();
    // A skipped repeat does not renew lastAskAt, so a steady price is still redrawn. With calls
    // every 300 ms, the one at 0 is sent, those at 300, 600 and 900 are skipped, and the one at
    // 1200 is sent.
    if (price == lastAskPrice && updatedTag == lastAskTag && lastAskAt && now - *lastAskAt < kAskLineRepeatMs)
        return;
    lastAskPrice = price;
    lastAskTag = updatedTag;
    lastAskAt = now;
    // A price that is no number draws nothing, as none does.
    const QString text = price && std::isfinite(*price)
                             ? QString::number(*price, 'f', QLocale::FloatingPointShortest)
                             : QStringLiteral("0");
    windowFunctionJudgeAndExecute(QStringLiteral("drawAskPriceLine"), text);
}

void ChartModel::removeAskPriceLine()
{
    _forgetAskLine();
    if (canRunJs())
        windowFunctionJudgeAndExecute(QStringLiteral("removeAskPriceLine"), QStringLiteral("0"), false, {}, true);
}

void ChartModel::addAllTicketLines(const std::vector<ChartPanelTicket> &tickets)
{
    if (!canRunJs())
        return;
    // An empty list clears the lines and does so even while updatedTag is empty; only drawing has
    // to wait for the tag.
    if (tickets.empty()) {
        removeAllTicketLines();
        return;
    }
    if (updatedTag.isEmpty()) {
        Log::d(chartTag() + QStringLiteral(" drawLineByTickets held until the SET_SYMBOL_SUCCESS replay (")
               + QString::number(tickets.size()) + QStringLiteral(" tickets)"));
        return;
    }
    Json lines = Json::array();
    for (const ChartPanelTicket &ticket : tickets)
        lines.push_back(ticket.toJson());
    windowFunctionJudgeAndExecute(QStringLiteral("drawLineByTickets"), jsonText(lines), false, {}, true);
}

void ChartModel::addAllOrderLines(const std::vector<ChartPanelOrder> &orders)
{
    if (!canRunJs())
        return;
    if (orders.empty()) {
        removeAllOrderLines();
        return;
    }
    Json lines = Json::array();
    for (const ChartPanelOrder &order : orders) {
        // JSON has no form for NaN or infinity, and an order priced 0 gets no line. The count in
        // the log below is therefore of the orders left after this filter.
        if (std::isfinite(order.price) && order.price != 0)
            lines.push_back(order.toJson());
    }
    if (lines.empty())
        return;
    if (updatedTag.isEmpty()) {
        Log::d(chartTag() + QStringLiteral(" drawLineByOrders held until the SET_SYMBOL_SUCCESS replay (")
               + QString::number(lines.size()) + QStringLiteral(" orders)"));
        return;
    }
    windowFunctionJudgeAndExecute(QStringLiteral("drawLineByOrders"), jsonText(lines), false, {}, true);
}

void ChartModel::removeAllTicketLines()
{
    if (canRunJs())
        windowFunctionJudgeAndExecute(QStringLiteral("removeAllTicketLines"), QStringLiteral("0"), false, {}, true);
}

void ChartModel::removeAllOrderLines()
{
    if (canRunJs())
        windowFunctionJudgeAndExecute(QStringLiteral("removeAllOrderLines"), QStringLiteral("0"), false, {}, true);
}

QCoro::Task<> ChartModel::pushChartSettings(bool push, CallBack continuation)
{
    // This copy lives in the coroutine, so it can be checked after the wait without touching a
    // model that may be gone.
    const std::weak_ptr<int> alive = _alive;
    if (push && !_chartClosed) {
        const QString settings = ChartMetaStore::loadSettings(QStringLiteral("desktop"));
        if (!settings.isEmpty() && controller) {
            // Awaited so that the continuation starts only after the page has answered the
            // settings call. The continuation also runs when push is false, the chart is closed,
            // no settings are stored or the page reported an error; it is skipped when the model
            // has gone.
            co_await runJavaScriptAwaited(windowFunctionScript(QStringLiteral("setChartSettings"), settings));
            if (alive.expired())
                co_return;
        }
    }
    if (continuation)
        continuation();
}

void ChartModel::onChartLoaded(const QString &frm)
{
    Q_UNUSED(frm);
    _setHeight();
    if (canRunJs())
        changeChartLoadingStates(false, true);
}

void ChartModel::_setHeight()
{
    // A height set too early stays pending until a later call finds the page able to run scripts.
    // It is then sent once and forgotten, so further calls send nothing until a new height is set.
    if (!pendingHeight || !canRunJs())
        return;
    windowFunctionJudgeAndExecute(QStringLiteral("setHeight"), *pendingHeight + QStringLiteral("px"), false, {}, true);
    pendingHeight.reset();
}

void ChartModel::_hideChartSettingsButton()
{
    if (!hideSettingsButton || !canRunJs())
        return;
    windowFunctionJudgeAndExecuteWithMultiParams(QStringLiteral("changeElementVisible"),
                                                 {Json(".price-axis-stub-3MoqVLRB-"), Json("off")}, {}, true);
}

void ChartModel::_switchSymbol(const QString &symbol)
{
    // A switch that cannot run is logged and dropped here, not queued.
    if (!canRunJs()) {
        Log::d(QStringLiteral("=====Call window.switchSymbol to ") + symbol + QStringLiteral(" failed, ")
               + cantRunJsInfo() + QLatin1Char('.'));
        return;
    }
    // The symbol in double quotes is a JSON text, so a quote or backslash in it stays inside it.
    windowFunctionJudgeAndExecute(QStringLiteral("switchSymbol"), jsonText(Json(symbol.toStdString())), false, {},
                                  true);
}

void ChartModel::updateChartView()
{
    // The old timer is destroyed before its successor is built; the assignment alone would do it
    // in the other order. The callback captures nothing, so it does not depend on the model's
    // lifetime.
    viewRefreshTimer.reset();
    viewRefreshTimer = std::make_unique<TimerCanUpdate>(
        0, [] { settingsChangedEventBus().fire(QStringLiteral("settingsChartValueChanged")); });
}

void ChartModel::changeChartLoadingStates(bool showLoading, bool clearPreload)
{
    Q_UNUSED(showLoading);
    Q_UNUSED(clearPreload);
}

// Resets the loading state, with the flags choosing what survives. Keeping the set-symbol data
// spares the pending history, the bars, their push count and the ready mark; the pending
// set-symbol itself has its own flag.
void ChartModel::_clear(ClearFlags flags)
{
    if (!flags.keepPendingSetSymbolData) {
        pendingHistory.reset();
        chartData.bars.clear();
        chartDataPushCount = 0;
        historyReady = false;
    }
    if (!flags.keepPendingSetSymbol)
        pendingSetSymbol.clear();
    loadMoreReqId = 0;
    setSymbolWatchdog.reset();
    // When bars are missing only the data-flow times are forgotten and the reload watchdog keeps
    // its state, so repeated reloads stay spaced out. Otherwise the watchdog stops as well.
    if (flags.barsMissing)
        detector.reset();
    else
        detector.clear();
    // The cache request is recorded only together with a resetHistory call that could be sent; if
    // scripts cannot run, clearCacheRequested keeps its former value.
    if (flags.resetHistoryBar && canRunJs()) {
        windowFunctionJudgeAndExecute(QStringLiteral("resetHistory"), QStringLiteral("0"), false, {}, true);
        clearCacheRequested = flags.clearCache;
    }
}

void ChartModel::clear()
{
    // Must come before the controller is released, because it may still send resetHistory through
    // it. A script already started holds its own share of the controller.
    _clear();
    _forgetAskLine();
    controller.reset();
    queryDelayTimer.reset();
    viewRefreshTimer.reset();
    detector.disposeBackoff();
    // Final for this model: the observer ignores later registrations and replies, so failures are
    // no longer announced after this.
    historyObserver.dispose();
}

void ChartModel::_noteViewIssued(const mds::ChartRequest &request)
{
    // The client is read when the request goes out, so the failure record names the one it was
    // asked on even if the current client changes before the reply. With no client the observer
    // registers nothing.
    historyObserver.registerIssued(request, this, AppUtils::currentServiceClient());
}

void ChartModel::_onViewStatusReply(const mds::RequestResult &result)
{
    // Successful replies must be passed in as well: the observer counts them down and uses up
    // their entries, and would otherwise pair later replies wrongly.
    if (const std::optional<ChartHistoryRequestFailed> failed = historyObserver.observeApiResponse(result))
        mds::businessEventBus().fire(*failed);
}

bool ChartModel::onRestartWebServer()
{
    const bool hasBars = !chartData.bars.empty();
    historyHeldForReady = hasBars;
    const mds::ChartRequest &request = chartData.request;
    // A reload is asked for only when the pane has a symbol but no bars and no view query is in
    // flight. Bars already held are marked in historyHeldForReady instead.
    reloadRequested = !hasBars && !request.sym.isEmpty() && !(_dataCommand && _dataCommand->viewQueryInFlight);
    // A request that has only just gone out is still on its way.
    if (request.endTime.isValid() && std::llabs(_clock.nowMs() - request.endTime.toMSecsSinceEpoch()) < kFreshRequestMs
        && _dataCommand && _dataCommand->canExecuteCommands())
        reloadRequested = false;
    return reloadRequested;
}

std::optional<QString> ChartModel::currentChartSymbol() const
{
    if (!chartData.request.sym.isEmpty())
        return chartData.request.sym;
    return std::nullopt;
}

QString ChartModel::lineStateForLog() const
{
    const std::optional<QString> symbol = currentChartSymbol();
    // A non-empty updatedTag counts as live and wins over any pending tag. Pane 2 may read
    // "chart-2 EURUSD, live T1"; with no symbol and no tags, pane 0 reads "chart-0 -, reload
    // pending -".
    const QString state = !updatedTag.isEmpty()
                              ? QStringLiteral("live ") + updatedTag
                              : QStringLiteral("reload pending ") + (pendingTag.isEmpty() ? QStringLiteral("-") : pendingTag);
    return chartTag() + QLatin1Char(' ') + (symbol ? *symbol : QStringLiteral("-")) + QStringLiteral(", ") + state;
}
