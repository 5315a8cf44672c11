// The chart page model's half of the page's messages: the page-level keys, the ready handshake
// with the page's version, the page's stores of drawings and settings, the trade requests of
// the order and ticket lines, and the hand-over of every other key to the panes.
#include "business/chart/multi_chart_data_model.h"

#include "business/chart/chart_panel_event_bus.h"
#include "business/chart/chart_session.h"
#include "business/chart/time_zone.h"

#include "bridge/business_events.h"
#include "foundation/storage/chart_meta_store.h"
#include "foundation/utils/log.h"
#include "platform/system_utils.h"
#include "state/local_settings.h"

#include <ravlen_mds/business/event_buses.h>

#include <exception>
#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("chart-all");
const char *const kPageVersion = RAVLEN_CHART_PAGE_VERSION;

// Runs a store write that nobody awaits. The task is a by-value parameter, so the coroutine frame
// owns it until the write ends. An exception is logged here because the outer task is discarded
// and would take the error with it; the bool result is not looked at.
QCoro::Task<> detachedWrite(QCoro::Task<bool> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::e(kTag + QStringLiteral(" chart store write failed"), e.what());
    }
}

// Looks up a member without throwing: a missing key or a value that is no object gives a shared
// null. The result is a reference into the given object, so that object must outlive it; the
// static null keeps the other case valid.
const Json &member(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// The text of a member; empty when it is missing or no text.
QString textOf(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Strict reading: only a JSON integer counts. 2 gives 2, while 2.0, "2" and a missing member give
// nothing, and the caller decides what that means.
std::optional<int> integerOf(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    if (!value.is_number_integer())
        return std::nullopt;
    return value.get<int>();
}

// A number made an integer; throws when the member is there and is no number.
std::optional<int> numberAsInteger(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        throw std::invalid_argument(std::string(key) + " is no number");
    // Cuts the fraction off: 2.0 gives 2 and 2.9 gives 2. This accepts an index the page wrote as
    // a floating-point number, which integerOf would turn down.
    return int(value.get<double>());
}

// The shared log line for a value over the store's limit. It only reports; the caller has to
// return without posting the write.
void refuseTooLarge(const char *key, qsizetype bytes)
{
    Log::w(QStringLiteral("=====") + QLatin1String(key) + QLatin1Char(' ') + kTag
           + QStringLiteral(" ignored: its value of %1 bytes is over the %2-byte limit.")
                 .arg(bytes)
                 .arg(MultiChartDataModel::kMaxStoredValueBytes));
}

} // namespace

// Reads where the page wants something placed. Absent or null coordinates become 0 and an absent
// chartIndex leaves the member's default, but a field of the wrong type throws, which ends in the
// error log of onMessageReceived.
ChartPosition ChartPosition::form(const Json &message)
{
    ChartPosition position;
    const Json &value = member(message, "value");
    if (const std::optional<int> index = numberAsInteger(message, "chartIndex"))
        position.chartIndex = *index;
    const auto real = [&](const char *key) -> std::optional<double> {
        const Json &field = member(value, key);
        if (field.is_null())
            return std::nullopt;
        if (!field.is_number())
            throw std::invalid_argument(std::string(key) + " is no number");
        return field.get<double>();
    };
    position.x = real("startTopX").value_or(0);
    position.y = real("startTopY").value_or(0);
    // The results of these three reads are dropped on purpose: the calls are there for their type
    // check, so a width, height or multiChartType that is no number rejects the whole message.
    real("width");
    real("height");
    numberAsInteger(message, "multiChartType");
    return position;
}

// Accepts the forms a flag may arrive in: a boolean, the numbers 1 and 0, or the texts "1", "0",
// "true" and "false" in any case and with blanks around them. " TRUE " gives true; 2, "yes" and
// null give nothing, so the caller can tell unreadable from false.
std::optional<bool> MultiChartDataModel::parseLeftToolbarVisible(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number()) {
        const double number = value.get<double>();
        if (number == 1)
            return true;
        if (number == 0)
            return false;
        return std::nullopt;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        if (text == QLatin1String("1") || text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("0") || text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

// Decides whether a SET_SYMBOL_IDLE error leads to a new bars query. The count may be a JSON
// integer or a text holding one; a fraction or other text counts as unreadable and means no retry.
bool MultiChartDataModel::shouldRetryOnSetSymbolIdle(const QString &code, const Json &count)
{
    if (code != QLatin1String("SET_SYMBOL_IDLE"))
        return false;
    std::optional<qint64> n;
    if (count.is_number_integer()) {
        n = count.get<qint64>();
    } else if (count.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(count.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            n = parsed;
    }
    // Every second report below 30 passes: 4 and "28" do, 5 and 30 do not. The skipped counts
    // leave room between two queries, and the upper bound ends the retries if the page keeps
    // reporting.
    return n && *n % 2 == 0 && *n < 30;
}

void MultiChartDataModel::_logReceived(const QString &label, const QString &raw) const
{
    Log::d(QStringLiteral("Javascript message received ") + kTag + QStringLiteral(" - ") + label
           + QStringLiteral(": ") + _getJsStrLog(raw));
}

// The entry point for all page messages and the one place where their errors end. Handlers may
// throw on a malformed field; the exception stops that message only and is logged with the raw
// text, so the next message is handled normally.
void MultiChartDataModel::onMessageReceived(const QString &raw)
{
    try {
        const Json message = Json::parse(raw.toStdString());
        if (!message.is_object())
            throw std::invalid_argument("the message is no JSON object");
        // A message without a key is dropped silently. A key that is no string is an error: get
        // throws and the catch below logs it.
        const auto key = message.find("key");
        if (key == message.end())
            return;
        _handleMessage(raw, message, key->get<std::string>());
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("\n==================") + modelText()
               + QStringLiteral(" onMessageReceived ERROR=======================") + kTag + QLatin1Char('\n')
               + _getJsStrLog(raw) + QLatin1Char('\n') + QString::fromUtf8(error.what()));
    }
}

// Routes a message by its key. Page-level keys are handled here, and a key not named in the chain
// goes on to the panes, so naming a key here takes it away from them. Value refers into message,
// or to the shared null when there is none, and is valid only during this call.
void MultiChartDataModel::_handleMessage(const QString &raw, const Json &message, const std::string &key)
{
    const Json &value = member(message, "value");
    if (key == "CHART_READY") {
        _onChartReady(raw, value);
    } else if (key == "ENTER_FULL_CHART" || key == "EXIT_FULL_CHART") {
        _logReceived(QStringLiteral("openBigChart"), raw);
        if (openBigChart)
            openBigChart(key == "ENTER_FULL_CHART");
    } else if (key == "CHART_REMOVE") {
        _onChartRemove(raw, message);
    } else if (key == "CHART_THEME_CHANGED") {
        _logReceived(QStringLiteral("afterChartThemeChanged"), raw);
        _updateChartLanguage(message, QStringLiteral("_onChartThemeChanged"));
    } else if (key == "CHART_TIMEZONE_CHANGED") {
        _logReceived(QStringLiteral("afterChartTimeZoneChanged"), raw);
        _onChartTimeZoneChanged(raw, message);
    } else if (key == "CHART_LANGUAGE_CHANGED") {
        _logReceived(QStringLiteral("afterChartLanguageChanged"), raw);
        updateChartView();
    } else if (key == "SAVED_CHART_SETTINGS") {
        _onSavedChartSettings(raw, message);
    } else if (key == "SAVED_DRAWINGS") {
        _onSavedDrawings(raw, value);
    } else if (key == "LEFT_TOOLBAR_CHANGED") {
        _onLeftToolbarChanged(raw, message);
    } else if (key == "ORDER_MODIFY") {
        _onTradeRequest(raw, message, ChartPanelBooksAction::modifyOrder);
    } else if (key == "ORDER_CANCEL") {
        _onTradeRequest(raw, message, ChartPanelBooksAction::cancelOrder);
    } else if (key == "TICKET_MODIFY") {
        _onTradeRequest(raw, message, ChartPanelBooksAction::modifyTicket);
    } else if (key == "TICKET_CLOSE") {
        _onTradeRequest(raw, message, ChartPanelBooksAction::closeTicket);
    } else if (key == "MENU_CLICK") {
        _logReceived(QStringLiteral("leftMenuClick"), raw);
        _onShowBSBtn(value, "showMenu");
    } else if (key == "TOOL_BAR_POP_STATUS") {
        _logReceived(QStringLiteral("toolsBarClick"), raw);
        _onShowBSBtn(value, "status");
    } else if (key == "ON_LOADING") {
        _logReceived(QStringLiteral("onChartLoading"), raw);
        // The at call throws when showLoading is missing, and get throws when it is no boolean.
        // Such a message is logged as an error and the loading state stays as it was.
        changeChartLoadingStates(value.at("showLoading").get<bool>());
    } else if (key == "REQUEST_ADD_CHART") {
        _logReceived(QStringLiteral("onChartShowSymbolList"), raw);
        _onRequestAddChart(message);
    } else if (key == "CHART_ADDED") {
        _logReceived(QStringLiteral("onChartAdded"), raw);
        _onChartAdded(message);
    } else if (key == "FOCUS_CHART_CHANGED") {
        _logReceived(QStringLiteral("onFocusChartChanged"), raw);
        _onFocusChartChanged(message);
    } else if (key == "MULTI_CHART_TYPE_CHANGED") {
        _logReceived(QStringLiteral("onMultiChartTypeChanged"), raw);
        _onMultiChartTypeChanged(value);
    } else if (key == "SEND_ORDER_ENTRY_POSITION") {
        _logReceived(QStringLiteral("onMultiChartTypeChanged"), raw);
        _onSendOrderEntryPosition(message);
    } else if (key == "CHART_REMOVED") {
        _logReceived(QStringLiteral("onChartRemoved"), raw);
        _onChartClosed(message);
    } else if (key == "CHART_MAXIMIZED") {
        _logReceived(QStringLiteral("onChartMaximized"), raw);
        _askAction(ChartAction::expandToMaximize);
    } else if (key == "CHART_MINIMIZED") {
        _logReceived(QStringLiteral("onChartMinimized"), raw);
    } else if (key == "CHART_RESTORED") {
        _logReceived(QStringLiteral("onChartRestored"), raw);
        _askAction(ChartAction::retractFromMaximum);
    } else if (key == "MULTI_CHART_CLOSED") {
        _logReceived(QStringLiteral("onChartClosed"), raw);
        // The closed mark set here is what _onChartRemove looks at later, to tell a pane that was
        // closed from one that was lost.
        if (const std::optional<int> index = integerOf(message, "chartIndex"))
            if (ChartDataModel *p = pane(*index))
                p->setChartClosed(true);
    } else if (key == "CHART_BLURRED") {
        _logReceived(QStringLiteral("onChartBlurred"), raw);
    } else if (key == "SWITCH_SYMBOL") {
        _logReceived(QStringLiteral("onSwitchSymbol-LoadTemplateSymbolSaved"), raw);
        _onSwitchSymbol(message);
    } else if (key == "CHART_ERROR") {
        _onChartError(raw, message);
    } else if (key == "OPERATION_SKIPPED") {
        _onOperationSkipped(raw, value);
    } else if (key == "REQUEST_TOGGLE_MARKET_WATCH") {
        _onToggleMarketWatch(raw, value);
    } else {
        _onPaneMessage(raw, message, key);
    }
}

// ---- the handshake and the panes the page lost

void MultiChartDataModel::_onChartReady(const QString &raw, const Json &value)
{
    const QString expected = QString::fromLatin1(kPageVersion);
    const Json &reported = member(value, "version");
    const std::optional<QString> version =
        reported.is_string() ? std::optional<QString>(QString::fromStdString(reported.get<std::string>())) : std::nullopt;
    // An empty optional never equals the expected text, so a missing version falls through to the
    // last branch and gets its own message instead of being reported as a mismatch.
    if (version == expected) {
        Log::i(QStringLiteral("Javascript message received ") + kTag + QStringLiteral(" - chartReady: ") + raw
               + QStringLiteral(", chart version OK (") + *version + QStringLiteral(")."));
    } else if (version) {
        Log::e(QStringLiteral("WARNING!!! CHART_READY ") + kTag + QStringLiteral(": ")
               + QStringLiteral("chart version MISMATCH. app expects=") + expected + QStringLiteral(", chart reports=")
               + *version + QStringLiteral(". The page files under web/chart are out of step with the version the "
                                           "application expects."));
    } else {
        Log::e(QStringLiteral("WARNING!!! CHART_READY ") + kTag + QStringLiteral(": ")
               + QStringLiteral("chart did not report its version. Expected ") + expected
               + QStringLiteral(". Likely an old chart bundle predating the version handshake."));
    }
    // Reached in all three cases: a wrong or missing version is logged, but the page still counts
    // as ready. A rebuild that _onChartRemove had marked as pending is over with this.
    setChartReady(true);
    rebuildPending = false;
}

// Tells an expected removal from a loss. A pane already marked closed is passed on as an ordinary
// close; any other known pane means the page lost its chart and has to be rebuilt. An index that
// is unreadable or has no pane is ignored.
void MultiChartDataModel::_onChartRemove(const QString &raw, const Json &message)
{
    const std::optional<int> index = integerOf(message, "chartIndex");
    ChartDataModel *p = index ? pane(*index) : nullptr;
    if (!p)
        return;
    if (p->chartClosed()) {
        _onChartClosed(message);
        return;
    }
    Log::e(QStringLiteral("Javascript message received ") + kTag + QStringLiteral(" - chartRemove: ") + raw);
    // The ready state is withdrawn and the rebuild marked before the event is fired, so a listener
    // that reacts at once already finds the model in its new state.
    setChartReady(false);
    rebuildPending = true;
    mds::businessEventBus().fire(WSMsgType::rebuildChart);
}

// Asks for the pane to be closed through the action path and does not touch the pane map itself.
// The index is mandatory, since without it there is no telling which pane to close; its absence is
// thrown as an error.
void MultiChartDataModel::_onChartClosed(const Json &message)
{
    const std::optional<int> index = numberAsInteger(message, "chartIndex");
    if (!index)
        throw std::invalid_argument("chartIndex is missing");
    _askAction(ChartAction::closeChart, *index);
}

void MultiChartDataModel::_onChartTimeZoneChanged(const QString &raw, const Json &message)
{
    const Json &value = member(message, "value");
    // Only a choice the user made in the page is stored. Reports with another origin, such as the
    // echo of a zone the application sent, must not overwrite the setting.
    if (textOf(value, "from") == QLatin1String("user")) {
        const QString id = textOf(value, "timezoneId");
        if (TimeZone::isKnownId(id)) {
            LocalSettings::instance().setChartTimezoneId(id);
        } else {
            Log::w(QStringLiteral("=====CHART_TIMEZONE_CHANGED ") + kTag
                   + QStringLiteral(" from=user ignored: timezoneId ") + QLatin1Char('"') + id + QLatin1Char('"')
                   + QStringLiteral(" is not a known trTimezone id. ") + raw);
        }
    }
    // Runs whatever became of the zone id, even when it was refused above, because the same report
    // also carries the page's language.
    _updateChartLanguage(message, QStringLiteral("_onChartTimeZoneChanged"));
}

// ---- what the page asks to keep

void MultiChartDataModel::_onSavedChartSettings(const QString &raw, const Json &message)
{
    Q_UNUSED(raw);
    const Json &value = member(message, "value");
    const Json &version = member(value, "version");
    const Json &global = member(value, "globalSettings");
    const std::optional<int> index = integerOf(message, "chartIndex");
    // All conditions must hold before anything is stored: a settings object, version equal to 2 (2
    // and 2.0 both pass), the platform "desktop" and a pane index from 0 to 3. globalSettings may
    // be absent or null, but if present it must be an object.
    const bool valid = value.is_object() && member(value, "settings").is_object() && version.is_number()
                       && version.get<double>() == 2.0 && textOf(value, "platform") == QLatin1String("desktop")
                       && index && *index >= 0 && *index <= 3 && (global.is_null() || global.is_object());
    if (!valid) {
        Log::w(QStringLiteral("=====SAVED_CHART_SETTINGS chart-all ignored: invalid snapshot, platform or chartIndex."));
        return;
    }
    // The size is taken from the UTF-8 dump, so it counts bytes and not characters. A value of
    // exactly the limit still passes.
    if (const std::size_t bytes = value.dump(-1, ' ', false, Json::error_handler_t::replace).size();
        qsizetype(bytes) > kMaxStoredValueBytes) {
        refuseTooLarge("SAVED_CHART_SETTINGS", qsizetype(bytes));
        return;
    }
    // The write is named after the pane, so the settings of different panes do not share a name.
    // The closure captures copies because value refers into the parsed message, which is gone once
    // onMessageReceived returns.
    storeWrites.post(QStringLiteral("settings:") + QString::number(*index), [snapshot = value, chart = *index] {
        detachedWrite(ChartMetaStore::saveSettings(snapshot, chart));
    });
}

// Stores the drawings of one symbol. They are filed under the symbol and not the pane, so panes
// showing the same symbol write to the same place.
void MultiChartDataModel::_onSavedDrawings(const QString &raw, const Json &value)
{
    if (!value.is_object()) {
        Log::w(QStringLiteral("=====SAVED_DRAWINGS ") + kTag + QStringLiteral(" ignored: no value map. ")
               + _getJsStrLog(raw));
        return;
    }
    const QString symbol = textOf(value, "symbol");
    if (symbol.isEmpty()) {
        Log::w(QStringLiteral("=====SAVED_DRAWINGS ") + kTag + QStringLiteral(" ignored: no symbol. ")
               + _getJsStrLog(raw));
        return;
    }
    const Json &shapes = member(value, "shapes");
    // Measured in the UTF-8 bytes the store keeps, before the one conversion to a QString.
    const std::string bytes = shapes.is_null() ? std::string("[]") : shapes.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (qsizetype(bytes.size()) > kMaxStoredValueBytes) {
        refuseTooLarge("SAVED_DRAWINGS", qsizetype(bytes.size()));
        return;
    }
    const QString text = QString::fromStdString(bytes);
    // Reached only after the message has passed the checks, so a refused one leaves the symbol's
    // tracking as it was.
    drawingSyncTracker->touch(symbol);
    storeWrites.post(QStringLiteral("drawings:") + symbol,
                     [text, symbol] { detachedWrite(ChartMetaStore::saveDrawings(text, symbol)); });
}

// Keeps the toolbar's visibility per pane index. Both the index and the flag must be readable;
// otherwise the stored setting stays untouched instead of falling back to hidden.
void MultiChartDataModel::_onLeftToolbarChanged(const QString &raw, const Json &message)
{
    _logReceived(QStringLiteral("onLeftToolbarChanged"), raw);
    const std::optional<int> index = integerOf(message, "chartIndex");
    const std::optional<bool> visible = parseLeftToolbarVisible(member(message, "value"));
    if (!index || !visible) {
        Log::w(QStringLiteral("=====LEFT_TOOLBAR_CHANGED ignored: chartIndex/value not readable. ") + raw);
        return;
    }
    LocalSettings::instance().setChartLeftToolbarVisible(*index, *visible);
}

// ---- trade requests

void MultiChartDataModel::_onTradeRequest(const QString &raw, const Json &message, ChartPanelBooksAction action)
{
    // Indexed by the enum's number, with an empty text at 0. The texts must stay in the order of
    // the ChartPanelBooksAction values, or the log would name the wrong request.
    static const QString labels[] = {QString(), QStringLiteral("modifyOrder"), QStringLiteral("cancelOrder"),
                                     QStringLiteral("modifyTicket"), QStringLiteral("closeTicket")};
    _logReceived(labels[int(action)], raw);
    const auto value = message.find("value");
    if (value == message.end())
        return;
    const bool isOrder = action == ChartPanelBooksAction::modifyOrder || action == ChartPanelBooksAction::cancelOrder;
    // Built before the permission check: a request the page got wrong is an error whoever sent it.
    std::optional<ChartPanelOrder> order;
    std::optional<ChartPanelTicket> ticket;
    if (isOrder)
        order.emplace(*value);
    else
        ticket.emplace(*value);
    const ChartSession *session = ChartSession::filled();
    // A session that is present and view-only ends the request here. The page may already show the
    // line where the user dragged it, so the lines are redrawn to undo that.
    if (session && session->isViewOnly()) {
        Log::i(kTag + QStringLiteral(" ") + labels[int(action)]
               + QStringLiteral(" refused: the user is view-only; the lines go back to the books' places."));
        if (redrawTradeLines)
            redrawTradeLines();
        return;
    }
    if (isOrder) {
        // The value describes the order but the message key says what to do with it, so the action
        // is filled in here before the event goes out; listeners see the finished object.
        order->action = action;
        chartPanelEventBus().fire(*order);
    } else {
        ticket->action = action;
        chartPanelEventBus().fire(*ticket);
    }
}

// ---- the page's controls

void MultiChartDataModel::_onShowBSBtn(const Json &value, const char *field)
{
    const bool shown = value.at(field).get<bool>();
    if (showBSBtnOnChart)
        showBSBtnOnChart(!shown);
}

void MultiChartDataModel::_onRequestAddChart(const Json &message)
{
    // The application's shared tap guard, under the page's own name.
    if (SystemUtils::isDuplicatedClick(1000, QStringLiteral("chartAddSymbolList")))
        return;
    if (showSymbolList)
        showSymbolList(ChartPosition::form(message));
}

// Follows a symbol or resolution that a loaded template brought along. The value map and the index
// are required and throw when missing; the two texts may be empty and are passed on as they are.
void MultiChartDataModel::_onSwitchSymbol(const Json &message)
{
    const Json &value = member(message, "value");
    const std::optional<int> index = numberAsInteger(message, "chartIndex");
    if (!value.is_object() || !index)
        throw std::invalid_argument("SWITCH_SYMBOL needs a value map and a chartIndex");
    const QString symbol = textOf(value, "symbol");
    const QString resolution = textOf(value, "resolution");
    const ChartDataModel *p = pane(*index);
    // Nothing to do when the pane already shows this symbol at this interval. A change in either
    // one is enough to go on, and so is an index without a pane.
    if (p && p->sym() == symbol && p->chartConfig.interval == resolution)
        return;
    if (updateByAction)
        updateByAction(ChartAction::loadTemplateChart, *index, symbol, resolution);
}

void MultiChartDataModel::_onToggleMarketWatch(const QString &raw, const Json &value)
{
    const Json &collapse = member(value, "collapse");
    // Only a real boolean is taken here, unlike the toolbar flag above, which also accepts numbers
    // and texts. Anything else leaves the market watch as it is.
    if (!collapse.is_boolean()) {
        Log::w(QStringLiteral("=====REQUEST_TOGGLE_MARKET_WATCH ignored: value.collapse not readable. ") + raw);
        return;
    }
    _logReceived(QStringLiteral("onToggleMarketWatch"), raw);
    if (toggleMarketWatch)
        toggleMarketWatch(collapse.get<bool>());
}

// ---- errors the page reports

void MultiChartDataModel::_onChartError(const QString &raw, const Json &message)
{
    const Json &value = member(message, "value");
    const QString code = textOf(value, "code");
    const QString detail = textOf(value, "detail");
    if (code.isEmpty() || detail.isEmpty()) {
        Log::e(QStringLiteral("WARNING!!! CHART_ERROR ") + kTag
               + QStringLiteral(" - message does not contain expected code/detail fields, raw: ") + raw);
        return;
    }
    // With a count of 4 this branch is taken and the error line at the end is not written; with 5
    // the report falls through and is logged like any other error.
    if (shouldRetryOnSetSymbolIdle(code, member(value, "count"))) {
        const int titles = int(chartTitles.size());
        // Without titles or panes there are no bars to query again, so the state is logged and the
        // report ends.
        if (chartTitles.empty() || isEmpty()) {
            Log::e(QStringLiteral("CHART_ERROR ") + kTag
                   + QStringLiteral(" - SET_SYMBOL_IDLE came while the chart model is empty (multiChart=%1, "
                                    "chartTitles=%2, isEmpty=%3). raw: ")
                         .arg(multiChart.size())
                         .arg(titles)
                         .arg(isEmpty() ? QStringLiteral("true") : QStringLiteral("false"))
                   + raw);
            return;
        }
        const ChartSession *session = ChartSession::filled();
        const bool canExecute = canExecuteCommands();
        const bool canUpdate = session && session->canUpdate();
        // Both sides must be ready: the page able to take commands and a filled session able to
        // update. Otherwise the query is skipped and the log shows which of the two was missing; a
        // later qualifying report gets another chance.
        if (canExecute && canUpdate) {
            Log::i(QStringLiteral("CHART_ERROR ") + kTag
                   + QStringLiteral(" - SET_SYMBOL_IDLE (even count), re-issuing bars query. raw: ") + raw);
            reloadChartBars(modelText() + QStringLiteral("@_onChartError:SET_SYMBOL_IDLE"));
        } else {
            const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
            Log::w(QStringLiteral("CHART_ERROR ") + kTag
                   + QStringLiteral(" - SET_SYMBOL_IDLE skipped: chart model exists, but command/session is not ready "
                                    "to re-query (multiChart=%1, chartTitles=%2, canExecuteCommands=%3, canUpdate=%4). "
                                    "raw: ")
                         .arg(multiChart.size())
                         .arg(titles)
                         .arg(flag(canExecute), flag(canUpdate))
                   + raw);
        }
        return;
    }
    QString paneText;
    if (code == QLatin1String("DRAW_LINE_FAILED") || code == QLatin1String("DRAW_ASK_PRICE_LINE_FAILED")) {
        const std::optional<int> index = integerOf(message, "chartIndex");
        ChartDataModel *p = index ? pane(*index) : nullptr;
        // The pane's state is taken as text before _forgetAskLine runs, so the log shows what the
        // pane believed when drawing failed.
        paneText = QStringLiteral(", pane: ")
                   + (p ? p->lineStateForLog()
                        : QStringLiteral("chart-") + (index ? QString::number(*index) : QStringLiteral("null"))
                              + QStringLiteral(" not found"));
        // The page did not draw the ask line, so the pane must not go on treating it as present.
        // The other line error only adds to the log.
        if (p && code == QLatin1String("DRAW_ASK_PRICE_LINE_FAILED"))
            p->_forgetAskLine();
    }
    Log::e(QStringLiteral("WARNING!!! CHART_ERROR ") + kTag + QStringLiteral(" - code: ") + code
           + QStringLiteral(", detail: ") + detail + paneText + QStringLiteral(", raw: ") + raw);
}

void MultiChartDataModel::_onOperationSkipped(const QString &raw, const Json &value)
{
    const QString method = textOf(value, "method");
    const QString reason = textOf(value, "reason");
    if (method.isEmpty() || reason.isEmpty()) {
        Log::w(QStringLiteral("WARNING!!! OPERATION_SKIPPED ") + kTag
               + QStringLiteral(" - message does not contain expected method/reason fields, raw: ") + raw);
        return;
    }
    Log::w(QStringLiteral("WARNING!!! OPERATION_SKIPPED ") + kTag + QStringLiteral(" - method: ") + method
           + QStringLiteral(", reason: ") + reason + QStringLiteral(", raw: ") + raw);
}

// ---- the panes' own keys

void MultiChartDataModel::_onPaneMessage(const QString &raw, const Json &message, const std::string &key)
{
    bool handled = false;
    bool save = false;
    if (message.contains("chartIndex")) {
        // Once chartIndex is present the message is never spread to all panes. If the index is no
        // integer or has no pane, nobody receives it and it ends in the log below.
        const std::optional<int> index = integerOf(message, "chartIndex");
        ChartDataModel *p = index ? pane(*index) : nullptr;
        // A widget can become ready after its pane was removed here. It is then taken out of the
        // page's view and its index crossed off. When no script can run, the index stays in the
        // set, so a later ready message can still clear it.
        if (key == "TV_WIDGET_READY" && index && !p && removedChartIndexes.count(*index) && canRunJs()) {
            removeChartFromView(*index);
            removedChartIndexes.erase(*index);
            handled = true;
        }
        if (p) {
            const ChartDataModel::MessageResult result = p->onMessageReceived(raw, message);
            handled = handled || result.first;
            save = result.second;
        }
    } else {
        // The pointers are collected first so that the loop does not walk multiChart itself; a
        // handler that adds a pane would otherwise change the map under the iteration.
        std::vector<ChartDataModel *> panes;
        for (auto &[index, p] : multiChart)
            panes.push_back(p.get());
        for (ChartDataModel *p : panes) {
            const ChartDataModel::MessageResult result = p->onMessageReceived(raw, message);
            // No early exit: each pane gets the message even when an earlier one has handled it,
            // and the flags are joined, so one pane's yes is enough.
            handled = handled || result.first;
            save = save || result.second;
        }
    }
    // Saved once after the loop, however many panes asked for it, and before the handled check, so
    // a request to save counts even when the message was not handled.
    if (save)
        _saveChartUICfg();
    if (handled)
        return;
    // Console output from the page is expected to have no handler and goes to the debug level; any
    // other unknown key is logged one level higher so that it stands out.
    if (QString::fromStdString(key).contains(QLatin1String("console")))
        Log::d(QStringLiteral("Javascript console messages received ") + kTag + QStringLiteral(": ") + raw
               + QStringLiteral(" -- no matching handler; message logged only"));
    else
        Log::i(QStringLiteral("Javascript message received ") + kTag + QStringLiteral(": ") + raw
               + QStringLiteral(" -- no matching handler; message logged only"));
}
