/*
 * Hosts the chart page in an engine view and links it with its owner and the chart panel. The
 * owner receives the controller before the page's signals are connected and the load starts. Page
 * messages pass an origin check on their way to the owner's callback, while scripts and page
 * actions go through WrapperController, which holds the page weakly. The allowed origin is one
 * string shared with the page's navigation rule, so followAddress() moves both. Wheel events are
 * taken from the engine and turned into a script that scrolls or zooms. Teardown detaches the
 * controller, deletes the page and then tells the owner.
 */
#include "business/wrapper/web_view_windows_wrapper.h"

#include "business/web/web_page_channel.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/json.h>

#include <QChildEvent>
#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QMetaEnum>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <cmath>

namespace {

QString originOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() + QStringLiteral("://") + url.host() + QStringLiteral(":") + QString::number(url.port(defaultPort));
}

// The result is pasted into a script, where "inf" or "nan" would not be a number literal, so those
// become 0. Twelve significant digits are kept, and an exponent form such as 1e+15 is still valid
// there.
QString numberText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return QString::number(value, 'g', 12);
}

// The chart page: only the page server's origin in the main frame (blank or same-origin frames
// beside it); an https link the user follows opens in the system browser instead.
class ChartWebPage final : public OriginLockedPage
{
public:
    // The rule captures the shared string itself, not a copy of its text, so a later change of
    // origin applies to the next navigation without a new page.
    ChartWebPage(std::shared_ptr<const QString> origin, QString logTag, QObject *parent)
        : OriginLockedPage(
              [origin](const QUrl &url, bool mainFrame) {
                  // An address with a user name or password is refused even on the right host.
                  if (originOf(url) == *origin && url.userInfo().isEmpty())
                      return true;
                  // Blank frames have no host and so no origin to compare; they pass by scheme,
                  // but only below the main frame.
                  return !mainFrame && url.scheme() == QLatin1String("about");
              },
              std::move(logTag), parent)
    {
    }

protected:
    void refused(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Only a click on a link leaves for the system browser. Redirects, script navigations,
        // sub-frames and plain http links are just refused.
        if (isMainFrame && type == NavigationTypeLinkClicked && url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    }
};

// One script run's answer, handed from the engine's callback to the awaiting task.
class ScriptWait final : public QObject
{
    Q_OBJECT
public:
    // The first result counts: the engine's callback and the page's destruction can both report.
    // The value is stored before the signal, because the waiting task reads it as soon as it
    // resumes. No value means that the page was destroyed.
    void finish(std::optional<QVariant> value)
    {
        if (_done)
            return;
        _done = true;
        _value = std::move(value);
        emit finished();
    }
    bool done() const { return _done; }
    const std::optional<QVariant> &value() const { return _value; }

signals:
    void finished();

private:
    bool _done = false;
    std::optional<QVariant> _value;
};

} // namespace

WrapperController::WrapperController(QWebEnginePage *page) : _page(page) {}

QWebEnginePage *WrapperController::windowsCtrl() const
{
    // The guarded pointer clears itself when the page is destroyed, so callers get null then, just
    // as after _setController(nullptr).
    return qobject_cast<QWebEnginePage *>(_page.data());
}

void WrapperController::_setController(QWebEnginePage *page)
{
    _page = page;
}

// The line break before the marker keeps a trailing // comment in the script from swallowing it.
// The script runs inside a block, so its let and const names do not outlast the run, while var
// names become globals of the page.
QString WrapperController::guardedScript(const QString &script)
{
    // Completion value of the try statement: the marker object on success, the error otherwise.
    // A script that does not parse gives no value at all.
    return QStringLiteral("try {\n") + script
           + QStringLiteral("\n;({ __ravlenRun: true, ok: true }); } catch (e) { ({ __ravlenRun: true, ok: false, "
                            "error: String(e), stack: String((e && e.stack) || '') }); }");
}

QCoro::Task<JavaScriptRunResult> WrapperController::runJavaScript(QString script)
{
    QWebEnginePage *page = windowsCtrl();
    if (!page)
        co_return JavaScriptRunResult{};
    auto wait = std::make_shared<ScriptWait>();
    // Without this a page destroyed in mid-run could leave the task waiting forever. The wait is
    // the connection's context, so the connection ends with it.
    QObject::connect(page, &QObject::destroyed, wait.get(), [w = wait.get()] { w->finish(std::nullopt); });
    // The engine may call back after the task has gone, so the callback holds the wait only weakly
    // and then does nothing.
    page->runJavaScript(guardedScript(script), QWebEngineScript::MainWorld,
                        [w = std::weak_ptr<ScriptWait>(wait)](const QVariant &value) {
                            if (auto alive = w.lock())
                                alive->finish(value);
                        });
    // A signal that has already fired would never resume the task, so it waits only while no
    // answer is in.
    if (!wait->done()) {
        auto finished = qCoro(wait.get(), &ScriptWait::finished);
        co_await finished;
    }
    JavaScriptRunResult result;
    if (!wait->value()) {
        result.ok = false;
        result.error = QStringLiteral("the web view went away before the script ran");
        co_return result;
    }
    // There are three outcomes: no value means the page went away, a value without the marker
    // means the script did not parse, and the marker tells whether it ran or threw. An invalid
    // value converts to an empty map and so falls into the second case.
    const QVariantMap answer = wait->value()->toMap();
    if (!answer.value(QStringLiteral("__ravlenRun")).toBool()) {
        result.ok = false;
        result.error = QStringLiteral("SyntaxError: the script could not be run");
        co_return result;
    }
    result.ok = answer.value(QStringLiteral("ok")).toBool();
    result.error = answer.value(QStringLiteral("error")).toString();
    result.stack = answer.value(QStringLiteral("stack")).toString();
    co_return result;
}

void WrapperController::loadRequest(const QUrl &url)
{
    if (QWebEnginePage *page = windowsCtrl())
        page->load(QUrl(url.toString()));
}

void WrapperController::onResume()
{
    QWebEnginePage *page = windowsCtrl();
    if (!page)
        return;
    Log::d(QStringLiteral("[WrapperController@%1] Call methodChannel.invokeMethod('resume').")
               .arg(quintptr(this), 0, 16));
    page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

void WrapperController::suspend()
{
    if (QWebEnginePage *page = windowsCtrl()) {
        // Only a hidden page may be frozen.
        page->setVisible(false);
        // A frozen page keeps its document, so onResume() can go on without a new load.
        page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    }
}

void WrapperController::reload()
{
    if (QWebEnginePage *page = windowsCtrl())
        page->triggerAction(QWebEnginePage::Reload);
}

void WrapperController::stop()
{
    if (QWebEnginePage *page = windowsCtrl())
        page->triggerAction(QWebEnginePage::Stop);
}

WebViewWindowsWrapper::WebViewWindowsWrapper(QUrl url, WebViewContract *owner, ChartPaneLocator *panel, QString key,
                                             QWidget *parent)
    : QWidget(parent), _chartUrl(std::move(url)), _owner(owner), _panel(panel), _key(std::move(key))
{
    _checkWebViewRuntime();
    _createController();
    if (_owner)
        _owner->onWebViewStateInit(_controller);
    // The event names no target, so every living wrapper on the bus acts on it. The lambda uses
    // the controller unchecked, which holds because _createController() ran before the
    // subscription.
    _actions = mds::businessEventBus().subscribe<Json>(this, [this](const Json &event) {
        if (!event.is_object())
            return;
        const auto type = event.find("type");
        const auto action = event.find("action");
        // The bus carries other events as well. Both fields must be strings before
        // get<std::string>() is called, as it throws on another type.
        if (type == event.end() || !type->is_string() || type->get<std::string>() != kExecuteAction
            || action == event.end() || !action->is_string())
            return;
        const std::string name = action->get<std::string>();
        if (name == "suspend")
            _controller->suspend();
        else if (name == "reload")
            _controller->reload();
        else if (name == "resume")
            _controller->onResume();
        else if (name == "stop")
            _controller->stop();
    });
    // Comes last because it starts the load, and the owner should know the controller by then.
    _initWindowsWebView();
}

WebViewWindowsWrapper::~WebViewWindowsWrapper()
{
    _clearWindowWebCtrl();
}

QString WebViewWindowsWrapper::_hash() const
{
    // The object's address in hex, used to tell several wrappers apart in the log.
    return QString::number(quintptr(this), 16);
}

QString WebViewWindowsWrapper::pageOrigin() const
{
    return originOf(_chartUrl);
}

void WebViewWindowsWrapper::followAddress(const QUrl &url)
{
    // An address without a host would leave an empty origin, so it is ignored and the old one
    // stays in force.
    if (originOf(url).isEmpty())
        return;
    _chartUrl = url;
    // A change of path alone, or writing out the default port, leaves the origin as it is. This
    // method does not load anything; a load at a new origin has to come after it, or the page's
    // rule refuses it.
    if (_origin && *_origin != pageOrigin()) {
        Log::i(QStringLiteral("[WebViewWindowsWrapper@") + _hash() + QStringLiteral("] page origin moves to ")
               + pageOrigin());
        *_origin = pageOrigin();
    }
}

bool WebViewWindowsWrapper::isPageOrigin(const QString &origin) const
{
    // The empty test matters because an opaque origin such as "null" also reduces to an empty text
    // and would otherwise equal an empty page origin.
    const QString own = pageOrigin();
    return !own.isEmpty() && originOf(QUrl(origin)) == own;
}

void WebViewWindowsWrapper::_createController()
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new QWebEngineView(this);
    // Must be made before the page, whose navigation rule keeps a share of it.
    _origin = std::make_shared<QString>(pageOrigin());
    _page = new ChartWebPage(_origin, QStringLiteral("[WebViewWindowsWrapper@") + _hash() + QStringLiteral("] "),
                             _view);
    _view->setPage(_page);
    _view->installEventFilter(this);
    layout->addWidget(_view);
    // Shared with the owner, who may keep it longer than this widget; _clearWindowWebCtrl()
    // therefore empties it instead of relying on its deletion.
    _controller = std::make_shared<WrapperController>(_page);
}

void WebViewWindowsWrapper::_initWindowsWebView()
{
    const QString tag = QStringLiteral("[WebViewWindowsWrapper@") + _hash() + QStringLiteral("] ");
    try {
        // Fetched once, before the page can post. If the owner throws here, the catch below only
        // logs it and the page is not loaded.
        if (_owner)
            _channel = _owner->getJavascriptChannel();
        PageMessageChannel::install(_page, QStringLiteral("ravlenChart"),
                                    [this](const PageMessage &message) { _onPageMessage(message); });
        connect(_page, &QWebEnginePage::urlChanged, this,
                [tag](const QUrl &url) { Log::d(tag + QStringLiteral("urlChanged: ") + url.toString()); });
        connect(_page, &QWebEnginePage::loadingChanged, this, &WebViewWindowsWrapper::_onLoadingChanged);
        connect(_page, &QWebEnginePage::featurePermissionRequested, this,
                [this, tag](const QUrl &origin, QWebEnginePage::Feature feature) {
                    // Two checks: who asks, and which page is shown now. A foreign frame fails the
                    // first, and a page that has moved elsewhere fails the second.
                    if (isPageOrigin(origin.toString()) && isPageOrigin(_page->url().toString())) {
                        askPagePermission(this, _page, origin, feature);
                        return;
                    }
                    Log::w(tag + QStringLiteral("permission '")
                           + QString::fromLatin1(QMetaEnum::fromType<QWebEnginePage::Feature>().valueToKey(feature))
                           + QStringLiteral("' denied to ") + origin.toString());
                    // An explicit denial answers the page's request instead of leaving it open.
                    _page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        _page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        _page->setBackgroundColor(Qt::transparent);
        // Follows the channel and the signal connections, so the first document gets its scripts
        // and its loading states are seen.
        _page->load(_chartUrl);
    } catch (const std::exception &e) {
        Log::e(tag + QStringLiteral("_controller.windowsCtrl error: ") + QString::fromUtf8(e.what()));
    }
}

void WebViewWindowsWrapper::_checkWebViewRuntime()
{
    // The engine is part of this build: it is present whenever the process runs.
    const QString version = QString::fromLatin1(qWebEngineChromiumVersion());
    Log::d(QStringLiteral("[WebViewWindowsWrapper@") + _hash() + QStringLiteral("] web view runtime: ") + version);
}

void WebViewWindowsWrapper::_onPageMessage(const PageMessage &message)
{
    const QString tag = QStringLiteral("[WebViewWindowsWrapper@") + _hash() + QStringLiteral("] ");
    // A message reaches this point after the page posted it, and the page may have navigated in
    // between, so both the sender's origin and the current address must match.
    if (!isPageOrigin(message.origin) || !isPageOrigin(_page->url().toString())) {
        Log::w(tag + QStringLiteral("message refused from ") + message.origin);
        return;
    }
    QString text;
    if (message.kind == PageMessage::Kind::text) {
        text = message.text;
    } else if (message.kind == PageMessage::Kind::object) {
        if (!message.encodeError.isEmpty())
            Log::d(tag + QStringLiteral("json.encode error: ") + message.encodeError);
        else
            text = message.text;
    }
    // The callback also runs for messages without usable text: a posted number or an object that
    // could not be encoded arrives as an empty text.
    if (_channel.onMessageReceived)
        _channel.onMessageReceived(JavaScriptMessage{text});
}

// The engine reports these network errors as negative numbers, so the sign is dropped: -105 gives
// 13, which webErrorStatusName() turns into "hostNameNotResolved". Codes not listed give 0,
// "unknown".
int WebViewWindowsWrapper::webErrorStatusOf(int engineErrorCode)
{
    switch (std::abs(engineErrorCode)) {
    case 3: return 14;    // aborted: operation cancelled
    case 100: return 11;  // connection closed
    case 101: return 10;  // connection reset
    case 102: return 12;  // connection refused
    case 103: return 9;   // connection aborted
    case 312: return 9;   // unsafe port: refused before connecting
    case 105: return 13;  // name not resolved
    case 109: return 6;   // address unreachable
    case 118: return 7;   // timed out
    case 200: return 1;   // certificate common name
    case 201: return 2;   // certificate date
    case 206: return 4;   // certificate revoked
    case 207: return 5;   // certificate invalid
    case 324: return 8;   // empty response
    case 310: return 15;  // too many redirects
    default: return 0;
    }
}

QString WebViewWindowsWrapper::webErrorStatusName(int status)
{
    // The position in this table is the status number that webErrorStatusOf() returns, so entries
    // must not be reordered or removed.
    static const char *const names[] = {"unknown",
                                        "certificateCommonNameIsIncorrect",
                                        "certificateExpired",
                                        "clientCertificateContainsErrors",
                                        "certificateRevoked",
                                        "certificateIsInvalid",
                                        "serverUnreachable",
                                        "timeout",
                                        "errorHttpInvalidServerResponse",
                                        "connectionAborted",
                                        "connectionReset",
                                        "disconnected",
                                        "cannotConnect",
                                        "hostNameNotResolved",
                                        "operationCanceled",
                                        "redirectFailed",
                                        "unexpectedError",
                                        "validAuthenticationCredentialsRequired",
                                        "validProxyAuthenticationRequired"};
    if (status < 0 || status >= int(std::size(names)))
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[status]);
}

void WebViewWindowsWrapper::_onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    const QString tag = QStringLiteral("[WebViewWindowsWrapper@") + _hash() + QStringLiteral("] ");
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        Log::d(tag + QStringLiteral("loadingState: loading"));
        break;
    // A stopped load is only logged; the owner hears neither success nor failure.
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        Log::d(tag + QStringLiteral("loadingState: none"));
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        Log::d(tag + QStringLiteral("loadingState: navigationCompleted"));
        // Runs after each successful load, so a reload calls the owner again.
        if (_owner)
            _owner->onWebViewPageFinished();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus: {
        const int status = webErrorStatusOf(info.errorCode());
        const QString name = webErrorStatusName(status);
        Log::e(tag + QStringLiteral("onLoadError: ") + name + QStringLiteral(" (") + info.errorString()
               + QStringLiteral(", ") + QString::number(info.errorCode()) + QStringLiteral(")"));
        // The owner gets the mapped status, not the engine's code; for a time-out that is 7 with a
        // text starting "timeout (".
        if (_owner)
            _owner->loadContentFail(status, name + QStringLiteral(" (") + info.errorString() + QStringLiteral(")"));
        break;
    }
    }
}

bool WebViewWindowsWrapper::eventFilter(QObject *watched, QEvent *event)
{
    // The engine draws into a child of the view made once the page renders: it gets the filter
    // as soon as it is added.
    if (watched == _view && event->type() == QEvent::ChildAdded) {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        // Wheel events go to this child and not to the view, so without the filter on it they
        // would bypass the code below.
        if (child && child->isWidgetType())
            child->installEventFilter(this);
    }
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        // The locator and the script expect coordinates of this widget, not of the child that got
        // the event.
        const QPointF position = static_cast<QWidget *>(watched)->mapTo(this, wheel->position().toPoint());
        // A touch-pad gesture comes in phases with pixel deltas; a mouse wheel turns in notches.
        const bool touchPad = wheel->phase() != Qt::NoScrollPhase || !wheel->pixelDelta().isNull();
        // Angle deltas are usually 120 for one notch. A gesture's phase event may carry no pixels;
        // it then gives zero deltas and moves nothing.
        const QPointF delta = touchPad ? QPointF(wheel->pixelDelta()) : QPointF(wheel->angleDelta());
        // Signs are turned because Qt counts a turn away from the user as positive while
        // scrollBy() counts downwards. One notch up, 120, becomes dy = -120.
        _scrollWebView(position, -delta.x(), -delta.y(), !touchPad);
        wheel->accept();
        // The event ends here, so the engine does not scroll the page a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString WebViewWindowsWrapper::scrollScript(const QPointF &hostPosition, const QPointF &panePosition,
                                            std::optional<int> chartIndex, double dx, double dy)
{
    // Finds the element under the point, looking into a frame if its document is reachable, and
    // climbs to the nearest ancestor that can scroll. If there is none and a chart index is given,
    // vertical deltas add up to a zoom: one notch of -120 does not exceed 120, a second makes -240
    // and calls handleZoom with "in". The sum then restarts, and calls are more than 200 ms apart.
    // A change of direction clears the sum. It is kept on the window because each run is a new
    // function call.
    static const QString body = QStringLiteral(R"JS((function (hx, hy, px, py, chartIndex, dx, dy) {
  var zoomWindow = window;
  var el = document.elementFromPoint(hx, hy);
  if (el && el.tagName === 'IFRAME') {
    try {
      var fw = el.contentWindow;
      if (chartIndex !== null && fw && typeof fw.handleZoom === 'function') { zoomWindow = fw; }
    } catch (e) {}
    try {
      var fd = el.contentDocument;
      if (fd) { var inner = fd.elementFromPoint(px, py); if (inner) { el = inner; } }
    } catch (e) {}
  }
  var target = null;
  for (var n = el; n; n = n.parentElement) {
    var doc = n.ownerDocument;
    if (n === doc.body || n === doc.documentElement) { break; }
    var style = doc.defaultView.getComputedStyle(n);
    if (dy !== 0 && n.scrollHeight > n.clientHeight && (style.overflowY === 'auto' || style.overflowY === 'scroll')) { target = n; break; }
    if (dx !== 0 && n.scrollWidth > n.clientWidth && (style.overflowX === 'auto' || style.overflowX === 'scroll')) { target = n; break; }
  }
  if (target) { target.scrollBy(dx, dy); return 'scroll'; }
  if (dy !== 0 && chartIndex !== null && typeof zoomWindow.handleZoom === 'function') {
    var state = zoomWindow.__ravlenChartWheelZoomState || { dy: 0, lastAt: 0 };
    if (state.dy !== 0 && Math.sign(state.dy) !== Math.sign(dy)) { state.dy = 0; }
    state.dy += dy;
    var now = Date.now();
    if (Math.abs(state.dy) > 120 && now - state.lastAt > 200) {
      zoomWindow.handleZoom(JSON.stringify({ chartIndex: chartIndex, data: state.dy < 0 ? 'in' : 'out' }));
      state.dy = 0;
      state.lastAt = now;
    }
    zoomWindow.__ravlenChartWheelZoomState = state;
    return 'zoom';
  }
  return 'none';
}))JS");
    // Only the argument list passes through arg(), so the script body is never searched for place
    // markers. A notch up over pane 1 could end in "(500, 300, 100, 300, 1, 0, -120);".
    return body + QStringLiteral("(%1, %2, %3, %4, %5, %6, %7);")
                      .arg(numberText(hostPosition.x()), numberText(hostPosition.y()), numberText(panePosition.x()),
                           numberText(panePosition.y()),
                           chartIndex ? QString::number(*chartIndex) : QStringLiteral("null"), numberText(dx),
                           numberText(dy));
}

void WebViewWindowsWrapper::_scrollWebView(const QPointF &position, double dx, double dy, bool fromWheel)
{
    std::optional<ChartPaneLocator::PaneInfo> pane;
    // Only a mouse wheel may zoom. For a touch pad the pane stays empty, the script gets null as
    // index, and it can only scroll.
    if (fromWheel && _panel)
        pane = _panel->getCurChartInfoBy(position);
    // With the pointer at (500, 300) and the pane's corner at (400, 0), the point inside the pane
    // is (100, 300).
    const QPointF inside = pane ? position - pane->topLeft : position;
    const double zoom = _page ? _page->zoomFactor() : 1.0;
    // The page counts in its own pixels: at zoom factor 2 the widget point (500, 300) is (250,
    // 150) there. The deltas are not scaled.
    const double scale = zoom > 0 ? zoom : 1.0;
    const QString script = scrollScript(position / scale, inside / scale,
                                        pane ? std::optional<int>(pane->chartIndex) : std::nullopt, dx, dy);
    if (_page)
        _page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void WebViewWindowsWrapper::_clearWindowWebCtrl()
{
    // Ends the subscription first, so no bus action can arrive while the page is being taken down.
    _actions = {};
    // Copies of the controller held by the owner stay valid objects, but their calls do nothing
    // from here on.
    if (_controller)
        _controller->_setController(nullptr);
    // The page (with its channel) goes before the view that shows it.
    delete _page;
    // The deletion also finishes any runJavaScript() still waiting, with its error. The view
    // remains until the widget's children are deleted, so the pointer must not dangle.
    _page = nullptr;
    // The owner is called after the page has gone, so it can release the controller but no longer
    // run scripts through it. It must still be alive when the wrapper is destroyed.
    if (_owner && _controller)
        _owner->onWebViewStateDispose(_controller);
}

// Owner and panel may be null: without an owner nothing is reported, and without a panel the wheel
// only scrolls. The constructor takes these arguments in another order.
WebViewWindowsWrapper *buildChartWidget(const QUrl &url, const QString &key, ChartPaneLocator *panel,
                                        WebViewContract *owner, QWidget *parent)
{
    return new WebViewWindowsWrapper(url, owner, panel, key, parent);
}

WebViewWindowsWrapper *buildChartWidgetWrapper(const QUrl &url, const QString &key, ChartPaneLocator *panel,
                                               WebViewContract *owner, QWidget *parent)
{
    return buildChartWidget(url, key, panel, owner, parent);
}

#include "web_view_windows_wrapper.moc"
#include "moc_web_view_windows_wrapper.cpp"
