/*
 * Builds the running application around the root window and takes it down again. The constructor
 * starts the background initialisation, registers the network, window and lifecycle observers,
 * applies the white-label settings and then puts up the navigator, overlays and first page; the
 * destructor removes what was registered. Later, network changes drive the connection status, the
 * reconnect and a delayed re-check, and a return to the foreground may retry the secret vault. The
 * retry, log masking and ratio parsing sit in RavlenAppLogic, which needs no RavlenApp object.
 */
#include "app/ravlen_app.h"

#include "business/sign/pages/sign_in_page_desktop.h"

#include "state/app_configs.h"
#include "app/global.h"
#include "state/local_settings.h"
#include "app/root_window.h"
#include "state/session.h"
#include "business/announcement_views/announcement_dialog.h"
#include "business/announcements/announcement_runtime.h"
#include "business/diagnostics/j7_diag_page.h"
#include "business/main/chart_page_server.h"
#include "bridge/business_events.h"
#include "bridge/business_manager.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/storage/sp_utils.h"
#include "platform/keep_alive.h"
#include "platform/native_runner.h"
#include "platform/system_utils.h"
#include "platform/timer_can_update.h"
#include "platform/windows_update_checker.h"
#include "ui/desktop_controls.h"
#include "ui/first_frame.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Begins with a line break, so each item of the start-up log texts stands on its own row.
const QString kItem = QStringLiteral("\n│ 🐞 ");

// Stands for the sign-in page until it lands: the first page the start-up order needs.
class SignInPlaceholderPage final : public QWidget
{
public:
    explicit SignInPlaceholderPage(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("signInPage"));
        auto *layout = new QVBoxLayout(this);
        auto *label = new QLabel(QObject::tr("Sign in"), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
};

// Gives nullopt for text that is not a number, so the caller can keep its present value; " 16 " is
// trimmed and gives 16.
std::optional<double> parseRatio(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

} // namespace

// Tries the vault again, and returns true only if it opened and no login had finished before or
// during the attempt.
QCoro::Task<bool> RavlenAppLogic::retrySecretVault()
{
    if (!SecretVault::instance().retryable() || Session::instance().loginDone)
        co_return false;
    bool ok = false;
    try {
        ok = co_await SpUtils::instance().retrySecretVault();
    } catch (...) {
        ok = false;
    }
    // The outcomes are logged before the result is judged, so a failed attempt leaves a trace as
    // well.
    const QStringList outcomes = SecretVault::instance().outcomes();
    if (!outcomes.isEmpty())
        Log::d(QStringLiteral("SecretVault (resume): ") + outcomes.join(QStringLiteral(", ")));
    // The login state is tested a second time because a sign-in can finish while the retry is
    // suspended; the user info must not be reloaded under that session.
    if (!ok || Session::instance().loginDone)
        co_return false;
    // The sign-in page set up last refills its untouched form; without one only the user info reloads.
    if (!SignInPageDesktop::refillLatestSavedSignIn())
        Session::instance().reloadUserInfo();
    co_return true;
}

QString RavlenAppLogic::accountForLog(const QString &account, const QString &password)
{
    return account + QStringLiteral("/") + (password.isEmpty() ? QString() : QStringLiteral("***"));
}

// Reads "height:width" and hands each half to its setter. "16:9" sets height 16 and width 9, "x:9"
// keeps the current height and sets width 9, and "16" alone calls neither setter. Parts after the
// second are ignored.
void RavlenAppLogic::applyRatioConfig(const std::optional<Json> &value, const std::function<void(double)> &setHeight,
                                      const std::function<void(double)> &setWidth, double currentHeight,
                                      double currentWidth)
{
    // Only a text option is read; a number or anything else is ignored.
    if (!value || !value->is_string())
        return;
    const QStringList parts = QString::fromStdString(value->get<std::string>()).split(QLatin1Char(':'));
    if (parts.size() < 2)
        return;
    setHeight(parseRatio(parts.at(0)).value_or(currentHeight));
    setWidth(parseRatio(parts.at(1)).value_or(currentWidth));
}

RavlenApp::RavlenApp(RootWindow *window, QObject *parent) : QObject(parent), _window(window)
{
    // Remembers the instance that was running until now, so the destructor can hand the role back.
    // The initialisation coroutine started next runs inside this constructor up to its first
    // suspension, before the members below are set, so its opening steps must not rely on them.
    _before = std::exchange(_running, this);
    // Skin, palette and brightness changes re-theme the open windows through QtTheme, which the
    // start-up skin step installs.
    _initDataTask = _initData();

    // The update check waits for the first frame so it never delays the window.
    afterFirstFrame(window, [] { WindowsUpdateChecker::checkOnce(); });

    // The callback captures this, so the destructor has to remove it under the same key.
    NetWorkUtils::instance().addObserver([this](NetWorkStatus status) { onNetworkStatus(status); },
                                         QStringLiteral("_RavlenAppState"));
    WindowsEventManager::instance().attach(window);
    WindowsEventManager::instance().addListener([this](WindowsEvent event) { onWindowsEvent(event); },
                                                windowsListenerId());
    AppStateUtils::instance().addObserver(this);
    AppStateUtils::instance().followApplicationState(true);
    // The Escape key and the window's focus reach the native runner's handler from here.
    _nativeEvents = new NativeRunnerEvents(this);

    // Joins language and country with an underscore: "en" and "US" give "en_US".
    const MultiLanguage language = LocalSettings::instance().languageUsed();
    _locale = language.languageCode() + QStringLiteral("_") + language.countryCode();
    _title = AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_app_name"));

    AppConfigs &configs = AppConfigs::instance();
    // The present ratios go in as fallbacks for a half that does not parse. Both ratio pairs are
    // applied before the first page is created below, so a page that reads them while being built
    // gets the configured values.
    _applyRatioConfig(QStringLiteral("logoSizeHeightToWidthBigScreen"),
                      [&configs](double v) { configs.logoHeightRatio = v; },
                      [&configs](double v) { configs.logoWidthRatio = v; }, configs.logoHeightRatio,
                      configs.logoWidthRatio);
    _applyRatioConfig(QStringLiteral("indexLogoSizeHeightToWidthBigScreen"),
                      [&configs](double v) { configs.indexLogoHeightRatio = v; },
                      [&configs](double v) { configs.indexLogoWidthRatio = v; }, configs.indexLogoHeightRatio,
                      configs.indexLogoWidthRatio);

    // The frame: pages in the navigator, the overlays above them.
    Navigator *navigator = window->pages();
    // Observer and root navigator are in place before setHome(), so code that runs while the first
    // page is built can already reach the navigator.
    navigator->addObserver(&_routeObserver);
    Global::setNavigator(navigator);
    auto *host = new OverlayHost(window);
    // Overlapping back-office requests keep the loading mask up until the last one ends.
    LoadingCounter &loading = HttpUtils::instance().loading();
    // countChanged reports later changes only, so the count is copied once by hand; requests
    // already under way would otherwise show no mask.
    host->setLoadingCount(loading.count());
    connect(&loading, &LoadingCounter::countChanged, host, &OverlayHost::setLoadingCount);
    navigator->setHome(_getFirstRoutePage(), QStringLiteral("SignInPageDesktop"));
    AppUtils::appContext = window;
    XHSizeFit::initialize(window);
    // Announcements float above every page once the main window calls onHomeReady().
    new AnnouncementPresenter(&AnnouncementRuntime::instance().coordinator(), this);

    // Has to come after _locale and _title are set, since the text is built from both.
    Log::d(originalInformationText());
    const QStringList outcomes = SecretVault::instance().outcomes();
    if (!outcomes.isEmpty())
        Log::d(QStringLiteral("SecretVault: ") + outcomes.join(QStringLiteral(", ")));

    KeepAliveFromBackgroundFetch::initPlatformState();
    DetectTouchOverlayUtils::instance();
}

RavlenApp::~RavlenApp()
{
    // The timer's callback captures this, so a pending check is dropped before anything else goes.
    _cancelReFireCheck();
    // An application that ends while another one is still up hands "running" back to it, so a
    // named route opened later still finds a window.
    if (_running == this)
        _running = _before.data();
    WindowsEventManager::instance().removeListener(windowsListenerId());
    NetWorkUtils::instance().removeObserver(QStringLiteral("_RavlenAppState"));
    DetectTouchOverlayUtils::instance().clear();
    // The navigator belongs to the window, which may have gone first; then there is nothing to
    // unregister from.
    if (Navigator *navigator = this->navigator())
        navigator->removeObserver(&_routeObserver);
    _routeObserver.clear();
    AppStateUtils::instance().removeObserver(this);
    AppStateUtils::instance().followApplicationState(false);
}

Navigator *RavlenApp::navigator() const
{
    return _window ? _window->pages() : nullptr;
}

OverlayHost *RavlenApp::overlayHost() const
{
    return OverlayHost::of(_window);
}

// The object's address makes the id differ between two applications that are up at once, so
// removing one listener leaves the other in place. An object at 0x1f40 gets
// "_RavlenAppState#1f40", and the same id comes out at registration and removal.
QString RavlenApp::windowsListenerId() const
{
    return QStringLiteral("_RavlenAppState#") + QString::number(quintptr(this), 16);
}

// Gathers title, theme, locale, host and account into one log text. The password passes through
// accountForLog(), so it is not written out.
QString RavlenApp::originalInformationText() const
{
    const UserInfo &user = Session::instance().userInfo();
    return QStringLiteral("================== J7 Original Information =======================") + kItem
        + QStringLiteral("Title:     ") + _title + kItem + QStringLiteral("ThemeMode: ")
        + (LocalSettings::instance().isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light")) + kItem
        + QStringLiteral("Locale:    ") + _locale + kItem + QStringLiteral("Host:      ") + user.hostUrl
        + QStringLiteral("(") + user.displayHost + QStringLiteral(")") + kItem + QStringLiteral("Account:   ")
        + RavlenAppLogic::accountForLog(user.defaultAccount, user.password) + kItem
        + QStringLiteral("Platform:  Ravlen7Win/9(RavlenTypeRunas.desktopApp)");
}

// AppContext::composePages() fills Pages; it has to run before this object is constructed, or the
// placeholder becomes the first page.
QWidget *RavlenApp::_getFirstRoutePage()
{
    if (Pages *pages = Pages::filled())
        return pages->signInPage();
    return new SignInPlaceholderPage;
}

// Knows a single route; any other name returns false and opens nothing, which leaves the caller to
// deal with it.
bool RavlenApp::openNamedRoute(const QString &name)
{
    if (name != QLatin1String("/j7diag"))
        return false;
    pushNewPage(navigator(), new J7DiagPage);
    return true;
}

// Starts the chart server, then waits for the package details and the platform state in turn,
// logging each as it arrives. A std::exception from these steps is logged and ends the sequence,
// while the application carries on.
QCoro::Task<> RavlenApp::_initData()
{
    // The coroutine can outlive the application object, so this guarded pointer is tested after
    // each wait before going on.
    QPointer<RavlenApp> self(this);
    try {
        // Not awaited by the rest: the address lands in AppUtils when the server is up.
        startChartServer();
        co_await AppUtils::instance().ensurePackageInfoInitialized();
        if (!self)
            co_return;
        const RavlenAppInfo &info = AppUtils::instance().appInfo;
        Log::d(QStringLiteral("================== J7 Package Information =======================") + kItem
               + QStringLiteral("Package:   {appName: ") + info.appName + QStringLiteral(", version: ") + info.version
               + QStringLiteral(", buildNumber: ") + info.buildNumber + QStringLiteral("}"));
        co_await AppUtils::instance().initPlatformState();
        if (!self)
            co_return;
        Log::d(QStringLiteral("================== J7 Device Information =======================") + kItem
               + QStringLiteral("Device:    {") + AppUtils::instance().getOSName() + QStringLiteral("}"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("RavlenApp._initData failed"), e.what());
    }
}

void RavlenApp::onWindowsEvent(WindowsEvent event)
{
    // Focus is merely logged; the size events keep the window's full-screen flag up to date.
    switch (event) {
    case WindowsEvent::focus:
        Log::d(QStringLiteral("RavlenApp onWindowsFocusListenerCallback: ") + windowsEventText(event)
               + QStringLiteral(", mounted: ") + (_window ? QStringLiteral("true") : QStringLiteral("false")));
        break;
    // Maximize sets the flag and unmaximize clears it. A resize says nothing about the state by
    // itself, so the window is asked: resizing a maximized window keeps the flag true.
    case WindowsEvent::maximize:
    case WindowsEvent::unmaximize:
    case WindowsEvent::resize:
        if (_window)
            _window->setFullScreenFlag(event == WindowsEvent::resize ? _window->isMaximized()
                                                                     : event == WindowsEvent::maximize);
        break;
    }
}

// On loss, marks the link broken and stops redialling. On return, a connection that still counts
// as open is probed with a heartbeat, while a closed one is reported as disconnected and dialled
// again.
void RavlenApp::onNetworkStatus(NetWorkStatus status)
{
    // There may be no client yet, so each use below tests for null.
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    if (status == NetWorkStatus::disconnected) {
        Log::d(QStringLiteral("The network is disconnected."));
        // Only a linked status turns to broken, and below only a broken one turns back to linked,
        // so a network change leaves the other statuses as they are.
        if (connectedStatusCode().value() == ConnectedStatusCode::linked)
            connectedStatusCode().setValue(ConnectedStatusCode::broken);
        _cancelReFireCheck();
        // Redialling into a dead network only burns the reconnect budget.
        if (biz)
            biz->basicBiz()->setNetworkUp(false);
        return;
    }
    Log::d(QStringLiteral("The network is connected."));
    if (!Session::instance().canUpdate())
        return;
    if (biz)
        biz->basicBiz()->setNetworkUp(true);
    mds::HalvexClientComm *comm = biz ? biz->comm() : nullptr;
    if (comm && comm->connected()) {
        // The socket can still report connected after an outage, so a packet is sent to test it
        // before the status is restored.
        const mds::SendResult sent = comm->sendHeartPacket(3);
        Log::d(QStringLiteral("[NetWorkUtils().addObserver] triggered sendHeartPacket(): judge and send ack if no wss response.")
               + (sent.ok ? QStringLiteral(" -- Sent.") : QStringLiteral(" -- Sending failed.\n") + sent.text));
        // After a failed send the status stays as it was and no re-check is scheduled.
        if (!sent.ok)
            return;
        if (connectedStatusCode().value() == ConnectedStatusCode::broken)
            connectedStatusCode().setValue(ConnectedStatusCode::linked);
        // Dropping the earlier timer leaves at most one check pending: two reconnects in quick
        // succession lead to one reFireCheck event, counted from the second.
        _cancelReFireCheck();
        _reFireCheckTimer = std::make_unique<TimerCanUpdate>(2000, [this] {
            // The timer is being fired: drop it later, not from inside its own callback.
            if (auto *timer = _reFireCheckTimer.release())
                QMetaObject::invokeMethod(this, [timer] { delete timer; }, Qt::QueuedConnection);
            // Fired after the timer was released, so a handler that calls reFireCheckPending()
            // gets false, and one that schedules a new check does not touch the timer now firing.
            mds::businessEventBus().fire(WSMsgType::reFireCheck);
        });
        return;
    }
    if (comm) {
        // The loss is reported first, so the connection is treated as closed by the time the new
        // dial starts.
        comm->onWebsocketDisconnected(QStringLiteral("connection set status disconnected to reconnect network rescue"));
        comm->reconnect();
    }
    // Reached only when no open connection was found; the heartbeat path above returns earlier.
    checkChartServer(QStringLiteral("Companion detection when network is reconnected."));
}

void RavlenApp::startChartServer()
{
    ChartPageServer *server = ChartPageServer::filled();
    if (!server)
        return;
    // The server is passed as a parameter because parameters are copied into the coroutine's
    // frame. A capture would belong to the temporary lambda, which is gone once the coroutine
    // suspends and this statement ends.
    [](ChartPageServer *server) -> QCoro::Task<> {
        try {
            QCoro::Task<QString> starting = server->start();
            const QString address = co_await std::move(starting);
            // An empty address leaves the base URL that AppUtils already holds.
            if (!address.isEmpty())
                AppUtils::instance().chartServerBaseUrl = address;
        } catch (const std::exception &e) {
            Log::e(QStringLiteral("Local web server start failed in _initData."), e.what());
        }
    }(server);
}

void RavlenApp::checkChartServer(const QString &reason)
{
    ChartPageServer *server = ChartPageServer::filled();
    if (!server)
        return;
    // The reason is taken by value here, since the caller's string may be gone by the time the
    // coroutine resumes.
    [](ChartPageServer *server, QString reason) -> QCoro::Task<> {
        try {
            QCoro::Task<> checking = server->check(reason);
            co_await std::move(checking);
        } catch (const std::exception &e) {
            Log::e(QStringLiteral("checkWebServer failed after network reconnect."), e.what());
        }
    }(server, reason);
}

// Also false while the timer's callback runs its event, because the callback has given the timer
// up by then.
bool RavlenApp::reFireCheckPending() const
{
    return _reFireCheckTimer && _reFireCheckTimer->isActive();
}

// Can be called with no timer set, and repeatedly; afterwards the pointer is null.
void RavlenApp::_cancelReFireCheck()
{
    if (_reFireCheckTimer)
        _reFireCheckTimer->cancel();
    _reFireCheckTimer.reset();
}

void RavlenApp::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // The returned task is not kept, so the retry runs on by itself. It tests retryable() again
    // together with the login state, so coming to the foreground after a login changes nothing.
    if (state == Qt::ApplicationActive && SecretVault::instance().retryable())
        RavlenAppLogic::retrySecretVault();
}

void RavlenApp::_applyRatioConfig(const QString &key, const std::function<void(double)> &setHeight,
                                  const std::function<void(double)> &setWidth, double currentHeight,
                                  double currentWidth)
{
    // Only the lookup happens here; the parsing rules are those of
    // RavlenAppLogic::applyRatioConfig, the same for both logos.
    RavlenAppLogic::applyRatioConfig(AppConfigs::instance().whiteLabelConfigs.getOptionValueBy(key), setHeight,
                                     setWidth, currentHeight, currentWidth);
}
