/*
 * Runs one chart pane: it takes the page's messages, turns them into configuration changes and
 * history queries, and sends indicators, drawings and display names back as scripts.
 * onMessageReceived() picks a handler by the message's key, and handlers that need bars fill a
 * ChartQuery for queryChartCommand() of the base class. A pane can be destroyed while a script or
 * a task is pending, so coroutines take their data by value and check a weak token before touching
 * the pane again. Stored indicators and drawings are parsed before they go to the page, and
 * damaged ones are not sent.
 */
#include "business/chart/chart_data_model.h"

#include "business/chart/chart_session.h"
#include "business/chart/new_symbol_props.h"

#include "foundation/storage/chart_meta_store.h"
#include "foundation/utils/log.h"
#include "state/local_settings.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

QString jsonText(const Json &json)
{
    // The replace handler swaps invalid UTF-8 for a replacement character; the default handler
    // would throw on it.
    return QString::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A stored text: none when empty; a text that does not parse is logged and is none too.
std::optional<Json> storedJson(const QString &text, const QString &what, const QString &tag)
{
    if (text.isEmpty())
        return std::nullopt;
    Json parsed = Json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded()) {
        Log::w(tag + QStringLiteral(" stored ") + what + QStringLiteral(" do not parse; none sent: ")
               + ChartModel::_getJsStrLog(text));
        return std::nullopt;
    }
    return parsed;
}

// A fire-and-forget run of a task whose failures stay in the log.
QCoro::Task<> detached(QCoro::Task<> task, QString tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::e(tag + QStringLiteral(" chart pane task failed"), e.what());
    }
}

// A page message whose fields are of the wrong kind: the handler stops and the dispatcher logs it.
struct MalformedMessage : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::optional<QString> optionalText(const Json &map, const char *key)
{
    // A missing key and a null are treated alike; a value of another kind throws, which ends the
    // handler that asked.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw MalformedMessage(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

int integerOf(const Json &map, const char *key, int fallback)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    if (it->is_number_integer())
        return it->get<int>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Accepts whole numbers the page sent as floats: 5.0 gives 5, while 5.5 and NaN throw. The
        // bound of 1e9 keeps the conversion inside the range of int.
        if (std::trunc(value) == value && std::abs(value) < 1e9)
            return int(value);
    }
    throw MalformedMessage(std::string("\"") + key + "\" is not an integer");
}

// Lets a field come as a number or as a text: 1 and "1" both give the text 1.
QString textFormOf(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace

ChartDataModel::ChartDataModel(ChartConfig config, mds::Clock &clock) : ChartModel(std::move(config), clock)
{
    _dataCommand = std::make_unique<ChartCommand>();
}

ChartDataModel::~ChartDataModel() = default;

// Builds a further pane beside an existing page. The page's controller and scheduler are shared,
// so the pane's scripts and queries go the same way as the page's; the configuration is the pane's
// own, made from the one passed in.
std::unique_ptr<ChartDataModel> ChartDataModel::fromMultiChartModel(int chartIndex, const QString &symbol,
                                                                    const ChartModel &page, const ChartConfig *config,
                                                                    Hooks hooks, mds::Clock &clock)
{
    auto pane = std::make_unique<ChartDataModel>(ChartConfig::from(config), clock);
    pane->controller = page.controller;
    pane->_takeFlagsOf(page);
    pane->scheduler = page.scheduler;
    pane->chartIndex = chartIndex;
    // Set before the hooks are attached, so building a pane does not report a change to its owner.
    pane->setSym(symbol);
    pane->onPaneChanged = std::move(hooks.onPaneChanged);
    pane->isDrawingFresh = std::move(hooks.isDrawingFresh);
    pane->touchDrawing = std::move(hooks.touchDrawing);
    return pane;
}

void ChartDataModel::setSym(const QString &value)
{
    if (value == _sym)
        return;
    _sym = value;
    // The last pushed bar and the waiting bar updates belong to the old symbol and must not reach
    // the page under the new one. They are dropped before onPaneChanged, so the owner sees a pane
    // already reset.
    lastPushedBar.reset();
    _dropPendingBarUpd();
    if (onPaneChanged)
        onPaneChanged();
}

void ChartDataModel::setChartClosed(bool value)
{
    // Read before the base class changes it: closing clears the pane each time, but the owner is
    // told only when an open pane closes.
    const bool wasOpen = !chartClosed();
    ChartModel::setChartClosed(value);
    if (!value)
        return;
    clear();
    if (wasOpen && onPaneChanged)
        onPaneChanged();
}

void ChartDataModel::clear()
{
    _dropPendingBarUpd();
    ChartModel::clear();
}

std::optional<QString> ChartDataModel::currentChartSymbol() const
{
    if (!_sym.isEmpty())
        return _sym;
    return ChartModel::currentChartSymbol();
}

Json ChartDataModel::toMap() const
{
    return Json{{"chartIndex", chartIndex},
                {"sym", utf8(_sym)},
                {"interval", utf8(chartConfig.interval)},
                {"seriesType", int(chartConfig.seriesType)}};
}

// The timer goes together with the updates it would have flushed. The time and moment of the last
// sent bar are forgotten too, so the next update is not measured against a bar of the dropped
// series.
void ChartDataModel::_dropPendingBarUpd()
{
    barUpdFlushTimer.reset();
    pendingBarUpds.clear();
    lastSentBarTime.reset();
    lastSentAt.reset();
}

// The first flag of the result tells whether the key was recognised, the second whether the
// handler changed something its caller has to act on. Only LOAD_HISTORY and CHART_TYPE_CHANGED can
// set the second.
ChartDataModel::MessageResult ChartDataModel::onMessageReceived(const QString &raw, const Json &message)
{
    if (!message.is_object())
        return {false, false};
    const auto key = message.find("key");
    if (key == message.end() || !key->is_string())
        return {false, false};
    const std::string name = key->get<std::string>();
    const Json value = message.contains("value") ? message["value"] : Json();
    if (name == "TV_WIDGET_READY") {
        _onTVReady(raw, value);
        return {true, false};
    }
    if (name == "SAVED_INDICATOR") {
        _onIndicatorSaved(raw, value);
        return {true, false};
    }
    try {
        if (name == "LOAD_HISTORY")
            return {true, _onLoadHistory(raw, value)};
        if (name == "LOAD_MORE") {
            // This handler gets the whole message, not the value, because it tells a missing
            // "value", which it ignores, from a null one, which asks for older bars without an end
            // time.
            _onLoadMore(raw, message);
            return {true, false};
        }
        if (name == "CHART_BARS_MISSING") {
            _onChartBarsMissing(raw, value);
            return {true, false};
        }
        if (name == "CHART_RESOLUTION_CHANGED") {
            _onChartTypeChanged(raw, value);
            return {true, false};
        }
        if (name == "CHART_DATE_RANGE_CHANGED") {
            _onDateRangeChanged(raw, value);
            return {true, false};
        }
        if (name == "CHART_TYPE_CHANGED")
            return {true, _onSeriesShapeChanged(raw, value)};
        // A received tick counts as a sign of loaded data only when the session offers live bar
        // updates; otherwise the message is reported as not recognised.
        if (name == "CHART_DATA_LOADED" || (name == "CHART_TICK_RECEIVED" && ChartCommand::supportBarUpdate())) {
            _onChartDataLoaded();
            return {true, false};
        }
        if (name == "GET_HISTORY_SUCCESS") {
            _onChartSetSymbolSuccessful(raw, value);
            return {true, false};
        }
        if (name == "SET_SYMBOL_SUCCESS") {
            _onTradingViewSetSymbolSuccessful(raw, value);
            return {true, false};
        }
    } catch (const MalformedMessage &error) {
        // A malformed message still counts as recognised. Whatever the handler did before the
        // exception stays done, so handlers read the fields that can throw before they change
        // state.
        Log::w(QStringLiteral("WARNING!!! ") + chartTag() + QStringLiteral(" malformed page message ")
               + QString::fromStdString(name) + QStringLiteral(": ") + QString::fromUtf8(error.what())
               + QStringLiteral(", ") + _getJsStrLog(raw));
        return {true, false};
    }
    return {false, false};
}

bool ChartDataModel::isLoadingMore(const mds::ChartData &message) const
{
    // An id of 0 means that no request for older bars is pending, so a reply with id 0 must not
    // match it. The symbol is compared as well, since the pane may have moved on while the request
    // was out.
    return loadMoreReqId != 0 && message.request.reqId == loadMoreReqId && message.request.sym == _sym;
}

bool ChartDataModel::isHisReqChart(const mds::ChartData &message) const
{
    // A reply belongs to this pane when it answers the loaded request, answers the pending request
    // for older bars, continues a history response in progress, or is accepted as a late reply for
    // the same view.
    return (chartData.request.reqId != 0 && chartData.request.sameRequest(message.request)) || isLoadingMore(message)
           || _continuesActiveHistoryResponse(message) || _acceptsStaleSameView(message);
}

bool ChartDataModel::_onLoadHistory(const QString &raw, const Json &value)
{
    const QString tag = chartTag();
    Log::d(QStringLiteral("Javascript message received ") + tag + QStringLiteral(" - switchInterval: ") + raw
           + QStringLiteral(", curSym:") + _sym + QStringLiteral(", curInterval:") + chartConfig.interval);
    const std::optional<QString> curSym = currentChartSymbol();
    // Only a symbol that is present but empty is refused here; no symbol at all passes and is
    // treated as an empty text further down.
    const bool emptySym = curSym && curSym->isEmpty();
    if (emptySym || !value.is_object()) {
        Log::w(QStringLiteral("WARNING!!! \"LOAD_HISTORY\" message error ") + tag + QStringLiteral(": ")
               + (emptySym ? QStringLiteral("curSym.isEmpty") : QString()) + QLatin1Char(' ')
               + (!value.is_object() ? QStringLiteral("value is NOT a Map") : QString()));
        return false;
    }
    std::optional<mds::ChartType> type;
    if (const auto it = value.find("type"); it != value.end() && !it->is_null()) {
        const QString text = textFormOf(*it);
        if (text == QLatin1String("0"))
            type = mds::ChartType::daily;
        else if (text == QLatin1String("1"))
            type = mds::ChartType::minute;
    }
    const std::optional<QString> interval = optionalText(value, "interval");
    if (!type || !interval) {
        Log::w(QStringLiteral("WARNING!!! \"LOAD_HISTORY\" message error ") + tag + QStringLiteral(": ")
               + (!type ? QStringLiteral("value.type is incorrect") : QStringLiteral("value.interval is incorrect"))
               + QLatin1Char('.'));
        return false;
    }
    const int days = integerOf(value, "days", chartConfig.days);
    const int groupSize = integerOf(value, "groupSize", chartConfig.groupSize);
    const std::optional<QString> askedSym = optionalText(value, "sym");
    const QString cur = curSym.value_or(QString());
    // False only when the page, the pane and the loaded request all name the same symbol. If the
    // pane has moved to B while the loaded request is still for A, this is true and B is fetched
    // as another symbol.
    const bool another = !(askedSym == curSym && chartData.request.sym == cur);
    if (another)
        Log::w(QStringLiteral("WARNING!!! \"LOAD_HISTORY\" message ") + tag + QStringLiteral(" targets current symbol ")
               + cur + QStringLiteral(", while req.sym=") + chartData.request.sym + QStringLiteral(" and chartSDK.sym=")
               + askedSym.value_or(QStringLiteral("null")) + QLatin1Char('.'));
    // The page names a new interval (CHART_RESOLUTION_CHANGED, which the configuration takes)
    // before it asks for that interval's history: the interval of the series shown counts too,
    // or the history of a new interval would never be asked.
    const bool intervalChanged =
        *interval != chartConfig.interval
        || (chartData.request.reqId != 0 && !chartData.request.interval.isEmpty()
            && *interval != chartData.request.interval);
    if (intervalChanged) {
        // The new interval is stored and saved before the query is made. The date range follows
        // it, so the saved settings do not pair the new interval with the old range.
        chartConfig.interval = *interval;
        chartConfig.syncDateRangeToInterval();
        LocalSettings::instance().saveChartSettings(chartConfig, chartIndex);
    }
    const auto refreshIt = value.find("refresh");
    const bool refresh = refreshIt != value.end() && refreshIt->is_boolean() && refreshIt->get<bool>();
    // The page asked again for what it already shows, so no query is spent unless it wants a
    // refresh.
    if (!intervalChanged && !another && !refresh)
        return false;
    ChartQuery q;
    q.sym = curSym;
    q.days = days;
    q.groupSize = groupSize;
    q.from = modelText() + QStringLiteral("@ChartSDK:_onLoadHistory:") + raw;
    q.type = *type;
    // reloadBars and loadAnother exclude each other: bars are either reloaded for the same symbol
    // or loaded for another. resetCache is set when the interval stayed the same, which at this
    // point means another symbol or a refresh.
    q.reloadBars = !another;
    q.loadAnother = another;
    q.resetCache = !intervalChanged;
    q.refresh = refresh;
    q.enqueue = true;
    queryChartCommand(q);
    // A refresh alone returns false, since neither the interval nor the symbol changed.
    return intervalChanged || another;
}

void ChartDataModel::_onLoadMore(const QString &raw, const Json &message)
{
    const QString tag = chartTag();
    Log::d(QStringLiteral("Javascript message received - ") + tag + QStringLiteral(" loadMore: ") + raw
           + QStringLiteral(", and the time of the earliest bar is ")
           + (chartData.bars.empty() ? QStringLiteral("null")
                                     : chartData.bars.front().time.toString(Qt::ISODateWithMs)));
    const auto valueIt = message.find("value");
    if (chartData.request.sym.isEmpty() || valueIt == message.end())
        return;
    // Dropped, not queued: nothing here repeats the request once the connection is back.
    if (detector.reconnectWs) {
        Log::w(QStringLiteral("WARNING!!! Javascript message ") + tag
               + QStringLiteral(" - LOAD_MORE dropped during WS reconnect."));
        return;
    }
    const Json &value = *valueIt;
    // The value is either the time itself or an object with the time in "begin". Only the object
    // form names a symbol and an interval, and both must match what is loaded, or older bars of
    // one series would be joined to another.
    Json begin = value;
    if (value.is_object()) {
        const std::optional<QString> symbol = optionalText(value, "symbol");
        const std::optional<QString> interval = optionalText(value, "interval");
        const bool symbolOk = symbol == chartData.request.sym;
        if (!symbolOk || interval != chartConfig.interval) {
            Log::w(QStringLiteral("WARNING!!! \"LOAD_MORE\" message error ") + tag + QStringLiteral(": ")
                   + (symbolOk ? QStringLiteral("value.interval is incorrect") : QStringLiteral("value.symbol is incorrect"))
                   + QLatin1Char('.'));
            return;
        }
        const auto it = value.find("begin");
        begin = it == value.end() ? Json() : *it;
    }
    std::optional<qint64> end;
    if (begin.is_number()) {
        const double ms = begin.get<double>();
        if (!std::isfinite(ms))
            throw MalformedMessage("\"begin\" is not a number");
        // Fractions of a millisecond are cut off: 1735689600000.7 becomes 1735689600000. A missing
        // or null "begin" leaves the end time empty, while a text or any other kind throws.
        end = qint64(std::trunc(ms));
    } else if (!begin.is_null()) {
        throw MalformedMessage("\"begin\" is not a number");
    }
    ChartQuery q;
    // The symbol comes from the loaded request, not from _sym, because the older bars have to
    // extend the series that is on the chart.
    q.sym = chartData.request.sym;
    q.days = chartConfig.days;
    q.from = modelText() + QStringLiteral("@ChartSDK:_onLoadMore:") + raw;
    q.groupSize = chartConfig.groupSize;
    q.type = chartConfig.type;
    q.loadMore = true;
    q.endTimeSinceEpoc = end;
    queryChartCommand(q);
}

void ChartDataModel::_onChartBarsMissing(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag() + QStringLiteral(" - onChartBarsMissing: ")
           + raw);
    if (chartData.request.sym.isEmpty() || !value.is_object())
        return;
    if (optionalText(value, "symbol") != chartData.request.sym)
        return;
    // Only raises flags; no bars are fetched or pushed here. A report about another symbol or
    // interval is ignored, as it concerns a series no longer shown.
    if (optionalText(value, "interval") == chartConfig.interval) {
        historyHeldForReady = false;
        reloadRequested = true;
    }
}

void ChartDataModel::_reloadChartBars(const Json &value, bool fromWatchdog)
{
    if (!value.is_object())
        return;
    // Reads fields by their text form, so a field of an unexpected kind fails the comparison below
    // instead of throwing.
    const auto text = [&](const char *key) -> std::optional<QString> {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null())
            return std::nullopt;
        return textFormOf(*it);
    };
    const std::optional<QString> symbol = text("symbol");
    // The report must match the loaded request, the pane's present symbol and the interval at
    // once. During a symbol change the first two differ, and no reload is made then.
    if (symbol != chartData.request.sym || symbol != _sym || text("interval") != chartConfig.interval)
        return;
    // A watchdog report caused by the pending request for older bars is no reason to reload: with
    // loadMoreReqId 42, an updateTag ending in "@42" is skipped.
    if (fromWatchdog && loadMoreReqId != 0
        && text("updateTag").value_or(QString()).endsWith(QLatin1Char('@') + QString::number(loadMoreReqId)))
        return;
    windowFunctionJudgeAndExecute(QStringLiteral("reloadChart"), QStringLiteral("0"), false, {}, true);
    clearCacheRequested = false;
    detector.onReloadChartBarsSuccessfully();
}

void ChartDataModel::_onChartTypeChanged(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag() + QStringLiteral("- interval: ") + raw);
    if (!value.is_string())
        throw MalformedMessage("the interval is not a text");
    // Only the configuration in memory changes here. The query and the saving follow with the
    // page's LOAD_HISTORY, which compares the interval with that of the loaded request as well.
    chartConfig.interval = QString::fromStdString(value.get<std::string>());
}

void ChartDataModel::_onDateRangeChanged(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag() + QStringLiteral(" - dateRange: ") + raw);
    if (!value.is_string())
        throw MalformedMessage("the date range is not a text");
    chartConfig.dateRange = QString::fromStdString(value.get<std::string>());
}

bool ChartDataModel::_onSeriesShapeChanged(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag() + QStringLiteral(" - seriesType: ") + raw
           + QStringLiteral(", cur: ") + QString::number(int(chartConfig.seriesType)) + QLatin1Char('-')
           + chartSeriesStyleName(chartConfig.seriesType));
    bool ok = false;
    const qint64 code = textFormOf(value).toLongLong(&ok);
    // A value that is not a number, or a number that stands for no style, falls back to candles.
    const ChartSeriesStyle style =
        chartSeriesStyleOf(ok ? std::optional<qint64>(code) : std::nullopt).value_or(ChartSeriesStyle::candles);
    // Settings are saved and true is returned only for a real change, so a repeated message costs
    // no write.
    if (style == chartConfig.seriesType)
        return false;
    chartConfig.seriesType = style;
    LocalSettings::instance().saveChartSettings(chartConfig, chartIndex);
    return true;
}

void ChartDataModel::_onChartDataLoaded()
{
    detector.noteChartDataLoaded();
}

void ChartDataModel::_onTVReady(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag()
           + QStringLiteral(" - onTradingViewContainerReady: ") + raw);
    if (!value.is_object()) {
        Log::w(chartTag() + QStringLiteral(" TV_WIDGET_READY ignored: its value is not an object"));
        return;
    }
    _forgetAskLine();
    updateChartView();
    const auto screen = value.find("chartScreen");
    // A missing "chartScreen" or one of another kind is simply not equal to "large" and is no
    // error. The indicators are sent after the view has been updated.
    if (bigChart() && screen != value.end() && *screen == "large")
        _handleIndicator();
}

void ChartDataModel::_onIndicatorSaved(const QString &raw, const Json &value)
{
    Log::d(QStringLiteral("Javascript message received ") + chartTag() + QStringLiteral(" - onIndicatorSaved: ")
           + _getJsStrLog(raw));
    if (!value.is_object() && !value.is_array()) {
        Log::w(chartTag() + QStringLiteral(" SAVED_INDICATOR ignored: its value is no indicator configuration"));
        return;
    }
    // The stored text is written anew from the parsed value, so it is valid JSON, and the size
    // below is that of the compact form in UTF-8 bytes, not of the raw message.
    QString text = jsonText(value);
    // The page may not grow the preference file without bound: it is read whole at every start.
    if (text.toUtf8().size() > kMaxIndicatorBytes) {
        Log::w(QStringLiteral("=====SAVED_INDICATOR ") + chartTag()
               + QStringLiteral(" ignored: its value of %1 bytes is over the %2-byte limit.")
                     .arg(text.toUtf8().size())
                     .arg(kMaxIndicatorBytes));
        return;
    }
    // The text and index are passed as arguments, not captured: the lambda object is gone after
    // this statement, while arguments live in the coroutine's own frame until saving ends.
    detached(
        [](QString text, int index) -> QCoro::Task<> { co_await ChartMetaStore::saveIndicator(text, index); }(
            std::move(text), chartIndex),
        chartTag());
}

void ChartDataModel::_handleIndicator()
{
    const QString stored = ChartMetaStore::loadIndicator(chartIndex);
    const std::optional<Json> indicators = storedJson(stored, QStringLiteral("indicators"), chartTag());
    if (!indicators)
        return;
    // The same stored text goes to the page twice: first for the page's local copy under this
    // pane's index, then as a "load" command with the parsed data.
    saveStudyToLocal(stored);
    handleIndicator(QStringLiteral("load"), *indicators);
}

bool ChartDataModel::handleIndicator(const QString &type, const Json &data, CallBack callBack)
{
    // When the page cannot run scripts, callBack is dropped without being called and the caller
    // learns of it from the false result. True means that the script was handed over, not that it
    // has finished.
    if (!canRunJs()) {
        Log::d(QStringLiteral("=====handleIndicator to ") + type + QStringLiteral(" failed, ") + cantRunJsInfo()
               + QStringLiteral(", indicatorLoaded:")
               + (detector.indicatorLoaded ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('.'));
        return false;
    }
    const QString script =
        windowFunctionScript(QStringLiteral("handleIndicator"), jsonText(Json{{"type", utf8(type)}, {"data", data}}));
    const QString tag = chartTag();
    // The tag and script are captured by value because the callback runs after this method has
    // returned; it does not use the pane itself.
    runJavaScript(script, [tag, script, callBack = std::move(callBack)] {
        Log::d(QStringLiteral("================== evaluate JavaScript OVER =======================") + tag
               + QLatin1Char('\n') + _getJsStrLog(script));
        if (callBack)
            callBack();
    });
    return true;
}

void ChartDataModel::saveStudyToLocal(const QString &indicators)
{
    // Parsed again although _handleIndicator() has done so, because this method takes any text
    // from its caller; an empty or damaged one sends nothing.
    const std::optional<Json> data = storedJson(indicators, QStringLiteral("indicators"), chartTag());
    if (!data)
        return;
    const QString script =
        windowFunctionScript(QStringLiteral("saveStudyToLocal"), jsonText(Json{{"idx", chartIndex}, {"data", *data}}));
    const QString tag = chartTag();
    runJavaScript(script, [tag, script] {
        Log::d(QStringLiteral("================== evaluate JavaScript OVER =======================") + tag
               + QLatin1Char('\n') + _getJsStrLog(script));
    });
}

void ChartDataModel::pushDisplayName(const QString &reason)
{
    if (!canRunJs() || _sym.isEmpty())
        return;
    Log::d(reason + QStringLiteral("+++") + chartTag() + QStringLiteral(" window.setSymbolDisplayName(") + _sym
           + QLatin1Char(')'));
    const ChartSession *session = ChartSession::filled();
    const mds::SymbolPtr symbol = session ? session->symbolByName(_sym) : nullptr;
    // Without a session, a known symbol or an alias, an empty displayName is sent rather than
    // nothing, so the page still gets a message for this symbol.
    const QString alias = NewSymbolProps::titleAliasOf(symbol.get()).value_or(QString());
    windowFunctionJudgeAndExecute(QStringLiteral("setSymbolDisplayName"),
                                  jsonText(Json{{"symbol", utf8(_sym)}, {"displayName", utf8(alias)}}));
}

// Sends the stored drawings of a symbol to the page. The symbol is taken by value because the
// coroutine needs it after its wait, when the caller's text may be gone.
QCoro::Task<> ChartDataModel::loadDrawings(QString symbol)
{
    if (!canRunJs())
        co_return;
    // Skips symbols whose drawings the hook reports as up to date; without a hook they are sent
    // each time.
    if (isDrawingFresh && isDrawingFresh(symbol))
        co_return;
    const std::optional<Json> shapes =
        storedJson(ChartMetaStore::loadDrawings(symbol), QStringLiteral("drawings"), chartTag());
    if (!shapes)
        co_return;
    // Taken before the wait, since the pane may be destroyed while the page runs the script. The
    // token is tested first afterwards, because touchDrawing is itself a member of the pane.
    const std::weak_ptr<int> alive = _aliveToken();
    std::vector<Json> params;
    params.push_back(Json::object());
    params.back()["symbol"] = utf8(symbol);
    params.back()["shapes"] = *shapes;
    const QString script = windowFunctionScriptWithMultiParams(QStringLiteral("setDrawings"), params);
    // The symbol is marked through touchDrawing only after the script has run; if the wait throws,
    // it stays unmarked and a later call sends the drawings again.
    co_await runJavaScriptAwaited(script);
    if (!alive.expired() && touchDrawing)
        touchDrawing(symbol);
}

void ChartDataModel::onChartLoaded(const QString &frm)
{
    if (!canRunJs())
        return;
    // The history held for the page follows the drawings.
    const std::weak_ptr<int> alive = _aliveToken();
    const std::optional<QString> trigger = frm.isEmpty() ? std::nullopt : std::optional<QString>(frm);
    detached(
        [](ChartDataModel *pane, std::weak_ptr<int> alive, QString symbol,
           std::optional<QString> trigger) -> QCoro::Task<> {
            // loadDrawings() may return without sending anything, for example when none are
            // stored. The step after it still runs, so the held history does not depend on there
            // being drawings.
            co_await pane->loadDrawings(symbol);
            // The pane pointer may dangle after the wait, so the token is tested before it is used
            // again.
            if (!alive.expired())
                pane->_afterDrawingsPushed(trigger);
        }(this, alive, _sym, trigger),
        chartTag());
}

void ChartDataModel::_onChartBecameReady()
{
    onChartLoaded(chartTag() + QStringLiteral("@CR924"));
}
