/*
 * Hosts the chart page in a web view and keeps it loaded, themed and supplied with history.
 * Building the address comes first, then the host that loads it; the host's callbacks pass the
 * controller, messages and load state on to the page model. A refused port stops the page server,
 * and after a delay a server check leads to the resetWebServer event, which loads the page again.
 * A full rebuild gives the model a new viewKey, and _buildHost replaces the host when its key no
 * longer matches. Beside this a watchdog asks again for history that has not arrived.
 */
#include "business/chart/widgets/chart_widget_wrapper.h"

#include "business/chart/chart_command.h"
#include "business/chart/chart_session.h"
#include "business/chart/multi_chart_data_model.h"
#include "business/chart/server/local_web_server.h"
#include "business/chart/widgets/chart_page_address.h"
#include "business/wrapper/web_view_windows_wrapper.h"
#include "bridge/business_events.h"
#include "foundation/utils/log.h"
#include "platform/app_activity.h"
#include "state/local_settings.h"
#include "state/settings_data_manager.h"
#include "themes/skin_service.h"

#include <ravlen_mds/business/event_buses.h>

#include <QHBoxLayout>
#include <QMetaEnum>
#include <QUuid>

namespace {

// Put before the hash, this gives the background listener a name of its own beside the foreground
// listener, which is registered under the bare hash.
const QString kDrawingsListener = QStringLiteral("chart_drawings_");
// The typeof test makes the script do nothing in a page that has not defined the function.
const QString kFlushDrawingsScript =
    QStringLiteral("if (typeof window.flushDrawings === 'function') { window.flushDrawings(); }");
const QString kExitFullChart = QStringLiteral("{\"key\":\"EXIT_FULL_CHART\"}");

QString eventName(WSMsgType event)
{
    // Indexed by the enum's numeric value, so the order must follow WSMsgType. The 13 names cover
    // 0 to 12; a value of 13 would come out as "WSMsgType.13".
    static const char *const names[] = {"login",       "logout",     "forceLogout", "userPwdChanged", "resetWebServer",
                                        "checkChart",  "rebuildChart", "exitFullScreen", "reconnectWs", "marginCall",
                                        "crownQuery",  "reFireCheck", "dailyRefresh"};
    const int index = int(event);
    const QString name = index >= 0 && index < int(std::size(names)) ? QString::fromLatin1(names[index])
                                                                      : QString::number(index);
    return QStringLiteral("WSMsgType.") + name;
}

QString timeText(const std::optional<qint64> &ms)
{
    // A time that was never recorded shows as null, which keeps it apart from a recorded 0.
    return ms ? QString::number(*ms) : QStringLiteral("null");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The page's drawings saved before the terminal goes to the background; a failure only logged.
QCoro::Task<> flushDrawings(std::shared_ptr<WrapperController> controller)
{
    // The controller is taken by value: the coroutine's own share keeps it alive across the await,
    // even if the model drops its share meanwhile.
    if (!controller)
        co_return;
    const JavaScriptRunResult result = co_await controller->runJavaScript(kFlushDrawingsScript);
    if (!result.ok)
        Log::w(QStringLiteral("ChartWrapper force-save drawings before background failed: ") + result.error);
}

// The reason is a copy because the coroutine may still be waiting after the caller's string has
// changed or gone.
QCoro::Task<> checkPageServer(QString reason)
{
    // The caller does not await this task, so an exception has to end here, in the log.
    try {
        co_await LocalWebServerManager::_instance().checkWebServer(reason);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("ChartWrapper page server check failed, reason=") + reason, e.what());
    }
}

} // namespace

// The hash is this object's address in hex. It tells live wrappers apart in the log and names
// their activity listeners, so the destructor must use the same text.
ChartWidgetWrapper::ChartWidgetWrapper(MultiChartDataModel &model, ChartPaneLocator *panel, QWidget *parent,
                                       mds::Clock &clock, SkinService *skins)
    : QWidget(parent),
      _model(model),
      _panel(panel),
      _clock(clock),
      _skins(skins ? *skins : SkinService::instance()),
      _hash(QString::number(quintptr(this), 16))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback reads _retryReason when it fires, so loadContentFail stores the text before
    // starting the timer.
    _retryTimer = _clock.createTimer([this] { _onUnsafePortRetry(_retryReason); }, true);
    _watchdog = _clock.createTimer([this] { _onWatchdog(); }, true);

    // Must come before _buildHost at the end, which loads _initialUrl.
    _initUrl();
    Log::d(QStringLiteral("ChartWrapper--initState ChartWrapper@") + _hash);
    _events = mds::businessEventBus().subscribe<WSMsgType>(this, [this](const WSMsgType &event) { _onEvent(event); });
    // Without an AppActivity the wrapper works on but hears nothing of foreground and background
    // changes.
    if (AppActivity *activity = AppActivity::filled()) {
        activity->listen(_hash, [this](int minutesAway) { _onActive(minutesAway); }, {});
        activity->listen(kDrawingsListener + _hash, {}, [this] { _onBackground(); });
    }
    // The first frame: the panes had their chance to ask for their history.
    QMetaObject::invokeMethod(this, [this] { onPostFrame(); }, Qt::QueuedConnection);
    // A new skin and a new palette take the same path; _themeChanged merges them when both arrive
    // together.
    _skinChanged = connect(&_skins.activeSkinName, &ObservableBase::changed, this, [this] { _themeChanged(); });
    _paletteChanged = connect(&_skins.paletteRevision, &ObservableBase::changed, this, [this] { _themeChanged(); });
    // The bus carries plain strings for different settings; only the price colour one concerns the
    // page's theme.
    _settings = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &text) {
        if (text == QLatin1String("settingsPriceColorChanged"))
            _themeChanged();
    });

    Log::d(QStringLiteral("ChartWrapper--build ChartWrapper@") + _hash);
    _buildHost();
}

ChartWidgetWrapper::~ChartWidgetWrapper()
{
    // The sources of callbacks are cut off first, so that no theme change or service event arrives
    // during the teardown. The host goes next, while its dispose callback can still reach _model,
    // and the model's state is cleared last.
    disconnect(_skinChanged);
    disconnect(_paletteChanged);
    _events = {};
    _settings = {};
    if (AppActivity *activity = AppActivity::filled()) {
        activity->stopListening(_hash);
        activity->stopListening(kDrawingsListener + _hash);
    }
    // The host tells its owner that it goes: while this is still whole.
    delete _host.data();
    // The model outlives this widget, so it must not keep a controller or flags of a page that is
    // gone.
    _model.chartController(nullptr);
    _model.setWrapperLoaded(false);
    _model.setChartReady(false);
    _retryTimer.reset();
    _watchdog.reset();
    Log::d(QStringLiteral("ChartWrapper--dispose ChartWrapper@") + _hash);
}

WebViewWindowsWrapper *ChartWidgetWrapper::host() const
{
    return _host.data();
}

bool ChartWidgetWrapper::_canUpdate() const
{
    const ChartSession *session = ChartSession::filled();
    // No session counts as not allowed to update.
    return session && session->canUpdate();
}

void ChartWidgetWrapper::_initUrl()
{
    // Not just a read: ChartPageAddress::of also refreshes language, theme, time zones and price
    // mode in the model's configuration.
    const ChartPageAddress address = ChartPageAddress::of(_model);
    _initialUrl = address.text();
    Log::i(QStringLiteral("=====initChartUrl") + QStringLiteral("===== url=") + _initialUrl + QLatin1Char('\n')
           + QStringLiteral("chart_theme(decoded)=") + address.chartTheme);
}

void ChartWidgetWrapper::_buildHost()
{
    WebViewWindowsWrapper *old = _host.data();
    // The key decides, not the address: a changed _initialUrl alone keeps the host. A new one is
    // built when there is none yet or when _checkWrapper has changed viewKey.
    if (old && old->key() == _model.viewKey)
        return;
    // The new host hands its controller to the page model before the old one lets go of its own.
    _host = buildChartWidgetWrapper(QUrl(_initialUrl), _model.viewKey, _panel, this, this);
    layout()->addWidget(_host);
    if (old) {
        layout()->removeWidget(old);
        delete old;
    }
}

// ---- the host's callbacks

void ChartWidgetWrapper::onWebViewStateInit(std::shared_ptr<WrapperController> controller)
{
    _model.chartController(std::move(controller));
}

WebViewJavascriptChannel ChartWidgetWrapper::getJavascriptChannel()
{
    return {[this](const JavaScriptMessage &message) { _model.onMessageReceived(message.message); }};
}

void ChartWidgetWrapper::onWebViewPageFinished()
{
    // Only the first finish counts. Later ones are ignored until the flag is cleared, as
    // loadContentFail does for a refused port.
    if (_model.wrapperLoaded())
        return;
    Log::i(QStringLiteral("ChartWrapper") + _hash + QStringLiteral(": onWebViewPageFinished, wrapperLoaded 100%"));
    _model.setWrapperLoaded(true);
}

void ChartWidgetWrapper::loadContentFail(int code, const QString &description)
{
    // Status 9 (connection aborted) is also what a port the engine refuses to use comes as.
    const bool unsafePort = description.toUpper().contains(QLatin1String("ERR_UNSAFE_PORT")) || code == 9;
    // Overwritten on each failure, so the latest one decides whether the next resetWebServer
    // forces a load.
    _forceReload = unsafePort;
    // While a retry is waiting, further refusals of the same load do not stop the server again.
    if (!unsafePort || _retryTimer->isActive())
        return;
    Log::w(QStringLiteral("ChartWrapper") + _hash + QStringLiteral(": page load refused (") + QString::number(code)
           + QStringLiteral(", ") + description + QStringLiteral("), moving the page server"));
    // Cleared so that the finish of the reloaded page is taken as a new load.
    _model.setWrapperLoaded(false);
    LocalWebServerManager::_instance().stopServer(false, true);
    _retryReason = description;
    _retryTimer->start(kUnsafePortRetryMs);
}

void ChartWidgetWrapper::_onUnsafePortRetry(const QString &reason)
{
    // Checked when the timer fires, because the session may have changed during the delay.
    if (!_canUpdate())
        return;
    // The check restarts the server on a new port and fires resetWebServer, which reloads the
    // page (forced) at its new address.
    checkPageServer(reason);
}

void ChartWidgetWrapper::onWebViewStateDispose(std::shared_ptr<WrapperController> controller)
{
    // On a replacement the new host has handed over its controller before the old one is disposed.
    // Without the comparison the old host's farewell would clear the new controller.
    if (_model.controller == controller)
        _model.chartController(nullptr);
}

// ---- restarts and rebuilds

std::pair<bool, bool> ChartWidgetWrapper::_onRestartWebServer(bool forceReload, bool rebuildUrl)
{
    // forceReload is what the caller asked for; forced also becomes true when the address has
    // changed. The returned pair says whether the bars were reloaded here and whether the page
    // load was forced.
    bool forced = forceReload;
    if (rebuildUrl) {
        const QString previous = _initialUrl;
        _initUrl();
        // Any changed parameter counts, not only a new port: a time zone going from 480 to 540
        // alters the text and forces the load.
        if (_initialUrl != previous)
            forced = true;
    }
    // The host shows only its page server's origin: a forced load at a moved server takes the
    // host along first.
    if (forced && _host)
        _host->followAddress(QUrl(_initialUrl));
    const bool allInOrder = _model.onRestartWebServer(QUrl(_initialUrl), forced);
    // Tests the caller's wish, not forced. A load forced only by a changed address returns {false,
    // true} and leaves the bars to the caller; a requested one reloads them here unless the model
    // reports all in order.
    if (!forceReload || allInOrder)
        return {false, forced};
    _model.reloadChartBars(_hash + QStringLiteral("@onRestartWebServer"), false, true);
    return {true, true};
}

void ChartWidgetWrapper::_checkWrapper()
{
    // Collected first, because the detectors that hold these times are cleared further down.
    QString lines;
    for (const auto &[index, p] : _model.multiChart) {
        const ChartDetector &d = p->detector;
        lines += QStringLiteral("\nchartIndex") + QString::number(index) + QStringLiteral(", putBid:")
                 + timeText(d.lastBarPushAt) + QStringLiteral(", chartDataLoaded:") + timeText(d.chartDataLoadedAt)
                 + QStringLiteral(", quoteToChartLoadedLag:") + QString::number(d.secondsDifferenceBid())
                 + QStringLiteral("s.");
    }
    _model.setChartReady(false);
    _model.changeChartLoadingStates(true);
    // The new key is what makes _buildHost below replace the host instead of returning early.
    _model.viewKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Also refreshes _initialUrl, which the new host then loads.
    _onRestartWebServer(true);
    // The recorded times belong to the page being replaced and must not count as progress of the
    // new one.
    for (auto &[index, p] : _model.multiChart)
        p->detector.clear();
    _model.detector.clear();
    Log::i(QStringLiteral("=====reload chartWrapper=====") + lines);
    _buildHost();
}

// ---- service events

void ChartWidgetWrapper::_onEvent(WSMsgType event)
{
    // An event that arrives while updating is not allowed is dropped, not kept for later.
    if (!_canUpdate())
        return;
    const QString name = eventName(event);
    switch (event) {
    case WSMsgType::resetWebServer:
        _onResetWebServer(name);
        break;
    case WSMsgType::checkChart:
        _onCheckChart(name);
        break;
    case WSMsgType::rebuildChart:
        _checkWrapper();
        break;
    case WSMsgType::exitFullScreen:
        // Takes the same entrance as a message from the page itself, so the model handles both
        // alike.
        _model.onMessageReceived(kExitFullChart);
        break;
    case WSMsgType::reconnectWs:
        // Only marks the detectors, the model's own included; nothing is reloaded from here.
        for (auto &[index, p] : _model.multiChart)
            p->detector.markWsReconnect();
        _model.detector.markWsReconnect();
        break;
    case WSMsgType::crownQuery:
        // Starts the watchdog afresh with its full number of retries, rather than querying at
        // once.
        onPostFrame();
        break;
    case WSMsgType::reFireCheck:
        _model.reFire(_hash + QStringLiteral("@WSMsgType.reFireCheck"));
        break;
    default:
        break;
    }
}

void ChartWidgetWrapper::_logRestart(const QString &event, const QString &perPane) const
{
    Log::i(QStringLiteral("=====_onRestartWebServer chartWrapper===== event:") + event + perPane);
}

namespace {

QString paneLines(const MultiChartDataModel &model)
{
    QString lines;
    for (const auto &[index, p] : model.multiChart) {
        const ChartDetector &d = p->detector;
        lines += QLatin1Char('\n') + p->chartTag() + QStringLiteral(", incomplete rendering:")
                 + boolText(d.renderingIncomplete) + QStringLiteral(", putBid:") + timeText(d.lastBarPushAt)
                 + QStringLiteral(", chartDataLoaded:") + timeText(d.chartDataLoadedAt)
                 + QStringLiteral(", quoteToChartLoadedLag:") + QString::number(d.secondsDifferenceBid())
                 + QStringLiteral("s.");
    }
    return lines;
}

} // namespace

void ChartWidgetWrapper::_onResetWebServer(const QString &event)
{
    const auto [barsReloaded, pageReloaded] = _onRestartWebServer(_forceReload);
    Q_UNUSED(pageReloaded);
    // Used up by the call above, so one refused load forces one reload and later resets are not
    // forced by it.
    _forceReload = false;
    _logRestart(event, paneLines(_model));
    if (barsReloaded)
        return;
    // Reached only when the bars were not already reloaded as a whole. A pane whose detector has
    // reconnectWs set is passed over.
    for (auto &[index, p] : _model.multiChart) {
        if (p->detector.reconnectWs)
            continue;
        // The detection runs first and so also for a pane with a reload already requested; that
        // request only prevents a second one.
        if (!p->detector.localBuildDetection(p->chartConfig, p->chartTag(), true) && !p->reloadRequested)
            p->reloadChartBars(_hash + QLatin1Char('@') + event);
    }
}

void ChartWidgetWrapper::_onCheckChart(const QString &event)
{
    // The panes share one page, so the first pane that needs a new view rebuilds everything and
    // ends the check.
    for (const auto &[index, p] : _model.multiChart) {
        if (p->detector.reloadChartView()) {
            _logRestart(event, paneLines(_model));
            _checkWrapper();
            return;
        }
    }
    const ChartSession *session = ChartSession::filled();
    const bool foreground = session && session->canUpdateAtForeground();
    const bool background = session && session->canUpdateAtBackground();
    // With both arguments false the address stays as it is and no load is forced.
    const auto [barsReloaded, pageReloaded] = _onRestartWebServer(false, false);
    _logRestart(event, paneLines(_model));
    if (barsReloaded || pageReloaded)
        return;
    for (auto &[index, p] : _model.multiChart) {
        ChartDetector &d = p->detector;
        const qint64 lag = d.secondsDifferenceBid();
        // Acts on what an earlier check noted, so it must come before the flag is set anew below.
        // A background check with a lag of 8 seconds sets the flag; the next foreground check
        // reloads the pane, and with background false the flag is cleared. A lag of exactly 5 does
        // not set it.
        if (foreground && d.renderingIncomplete && !p->reloadRequested)
            p->reloadChartBars(_hash + QLatin1Char('@') + event + QStringLiteral("---") + QString::number(lag)
                               + QStringLiteral("s incomplete rendering---"));
        d.renderingIncomplete = background && lag > 5;
    }
}

// ---- foreground, background, theme

void ChartWidgetWrapper::_onActive(int minutesAway)
{
    // An absence of less than a minute changes nothing.
    if (minutesAway < 1 || !_canUpdate())
        return;
    // A pending rebuild replaces the whole host, so resuming the old controller would be
    // pointless.
    if (_model.rebuildPending) {
        _checkWrapper();
    } else if (_model.controller) {
        _model.controller->onResume();
    }
}

void ChartWidgetWrapper::_onBackground()
{
    // Drawings can be saved only by a page that is both loaded and ready.
    if (!_model.chartReady() || !_model.wrapperLoaded())
        return;
    // Started and not awaited, so going to the background is not held up.
    flushDrawings(_model.controller);
}

void ChartWidgetWrapper::_themeChanged()
{
    // A skin change may bump the palette too: the page is told once.
    if (_themePending)
        return;
    _themePending = true;
    // Queued with this as context: the call is dropped if the widget is destroyed first, and
    // changes made before it runs are covered by it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the early return; otherwise a change that arrives while updating is
            // not allowed would block later ones for good.
            _themePending = false;
            if (!_canUpdate())
                return;
            // Dark mode is read now, not when the change was signalled, so the page gets the
            // latest state.
            _model.updateChartTheme(LocalSettings::instance().isDarkMode() ? QStringLiteral("dark")
                                                                            : QStringLiteral("light"),
                                    QStringLiteral("_onActiveSkinChanged"));
        },
        Qt::QueuedConnection);
}

// ---- history watchdog

void ChartWidgetWrapper::onPostFrame()
{
    // A round already under way is abandoned: the count returns to zero and the first delay starts
    // again.
    _watchdog->stop();
    _watchdogRetries = 0;
    _watchdog->start(kWatchdogFirstMs);
}

void ChartWidgetWrapper::_onWatchdog()
{
    // Without permission to update no query is made, yet the run counts as not in order and uses
    // up a retry.
    const bool inOrder = _canUpdate() && crownQueryChartCommand(_hash + QStringLiteral("@queryChartCommandTerminator"));
    _watchdog->stop();
    if (inOrder) {
        _watchdogRetries = 0;
        return;
    }
    // The first run comes on top of the retries: with a limit of n the history is looked at n + 1
    // times before giving up. After that only a new onPostFrame starts the watchdog again.
    if (_watchdogRetries >= kWatchdogMaxRetries) {
        Log::w(QStringLiteral("WARNING!!! queryChartCommandTerminator ") + _hash + QStringLiteral(": gave up after ")
               + QString::number(kWatchdogMaxRetries)
               + QStringLiteral(" retries; no obtainable chart history")
               + QStringLiteral(" (await quote tick / sym switch / rebuild to retry)."));
        return;
    }
    ++_watchdogRetries;
    _watchdog->start(kWatchdogRetryMs);
}

bool ChartWidgetWrapper::crownQueryChartCommand(const QString &reason)
{
    // A model without a chart counts as not in order, so the watchdog looks again later.
    if (_model.isEmpty()) {
        Log::w(QStringLiteral("queryChartCommandTerminator ") + _hash + QStringLiteral(": no chart, panes=")
               + QString::number(_model.multiChart.size()) + QStringLiteral(", titles=")
               + QString::number(_model.titles().size()) + QStringLiteral(", wrapperLoaded=")
               + boolText(_model.wrapperLoaded()) + QStringLiteral(", chartReady=") + boolText(_model.chartReady())
               + QStringLiteral(", removed=") + boolText(!_model.removedChartIndexes.empty())
               + QStringLiteral(", reason=") + reason);
        return false;
    }
    bool inOrder = true;
    // The indexes are copied because a query may change the map of panes while the loop runs; for
    // the same reason each pane is looked up again and skipped if it is gone.
    std::vector<int> indexes;
    for (const auto &[index, p] : _model.multiChart)
        indexes.push_back(index);
    for (const int index : indexes) {
        ChartDataModel *p = _model.pane(index);
        if (!p)
            continue;
        const ChartDetector &d = p->detector;
        // One recorded time is enough to count as progress, whether from a pushed bar or from
        // loaded data.
        const bool noProgress = !d.lastBarPushAt && !d.chartDataLoadedAt && !d.chartBarsLocalTime;
        // Empty bars count against a pane only while _watchdogRetries is 0. A symbol that has no
        // history gets one more query; on the next run a recorded time is enough to put the pane
        // in order.
        const bool emptyOnFirstRun = !p->sym().isEmpty() && p->chartData.bars.empty() && _watchdogRetries == 0;
        if (!noProgress && !emptyOnFirstRun) {
            if (Log::saveLogs())
                Log::d(QStringLiteral("queryChartCommandTerminator ") + p->chartTag() + QStringLiteral(" in order, ")
                       + QString::number(p->chartData.bars.size()) + QStringLiteral(" bars, ") + d.toString());
            continue;
        }
        const bool canRun = _model.canExecuteCommands(index);
        const ChartConfig &config = p->chartConfig;
        QString why;
        // This choice only words the log line; whether a query goes out depends on canRun alone.
        if (ChartCommand::hasInFlightForView(config.days, config.groupSize, p->sym(), config.type))
            why = QStringLiteral("a history request of the same view is in flight");
        else if (emptyOnFirstRun)
            why = QStringLiteral("the history is empty (before or after setting the symbol), one-shot retry");
        else
            why = QStringLiteral("no market data and no history request");
        Log::w(QStringLiteral("queryChartCommandTerminator ") + p->chartTag() + QStringLiteral(" ") + p->sym()
               + QStringLiteral(": ") + why + QStringLiteral(", canExecuteCommands=") + boolText(canRun)
               + QStringLiteral(", retry=") + QString::number(_watchdogRetries) + QStringLiteral(", reason=") + reason);
        // The pane's current symbol and configuration are sent, so the query matches what the pane
        // shows now.
        if (canRun)
            _model.queryChartCommandBy(p->sym(), index, p->chartConfig, reason);
        // Holds even when a query has just been sent: its result is judged on the next run, so the
        // watchdog must go on.
        inOrder = false;
    }
    return inOrder;
}
