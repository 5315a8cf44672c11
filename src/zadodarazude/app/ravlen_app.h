#pragma once

#include "app/app_state_utils.h"
#include "ui/route_utils.h"
#include "ui/windows_event_manager.h"

#include <ravlen_mds/util/json.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NativeRunnerEvents;
class Navigator;
class OverlayHost;
class RootWindow;
class TimerCanUpdate;
enum class NetWorkStatus;

// The root application's helpers that need no state.
class RavlenAppLogic final
{
public:
    RavlenAppLogic() = delete;

    // Retries loading the secret vault after a resume; false when nothing was to retry, a
    // sign-in completed meanwhile, or the retry failed.
    static QCoro::Task<bool> retrySecretVault();
    // "account/***" when a password is saved: the password itself never reaches the log.
    static QString accountForLog(const QString &account, const QString &password);
    // Parses "height:width" (a logo ratio option); a part that does not parse keeps its
    // current value, a value without ":" changes nothing.
    static void applyRatioConfig(const std::optional<Json> &value, const std::function<void(double)> &setHeight,
                                 const std::function<void(double)> &setWidth, double currentHeight,
                                 double currentWidth);
};

// The root of the user interface inside the root window: the navigator with the first page, the
// overlay host, the route observer, and for the window's whole life the application-wide watches
// (window events, network, lifecycle), the keep-alive and the update check after the first
// frame. Owned by the start-up; UI thread.
class RavlenApp final : public QObject, public AppLifecycleObserver
{
    Q_OBJECT
public:
    explicit RavlenApp(RootWindow *window, QObject *parent = nullptr);
    ~RavlenApp() override;

    Navigator *navigator() const;
    OverlayHost *overlayHost() const;
    RavlenRouteObserver &routeObserver() { return _routeObserver; }
    const QString &title() const { return _title; }
    const std::optional<QString> &signTag() const { return _signTag; }
    // The sign-in page hands over the tag of its view model.
    void _signTagValueFunction(const QString &tag) { _signTag = tag; }

    // The one named route: "/j7diag" opens the diagnostics page; false for any other name.
    bool openNamedRoute(const QString &name);
    // The application whose window is up (the newest), or null.
    static RavlenApp *running() { return _running; }

    // The watches' callbacks.
    void onWindowsEvent(WindowsEvent event);
    void onNetworkStatus(NetWorkStatus status);
    void didChangeAppLifecycleState(Qt::ApplicationState state) override;

    // The chart page's loopback server: started once with the application (its address lands in
    // AppUtils), checked again when the network comes back. Neither waits nor throws.
    static void startChartServer();
    static void checkChartServer(const QString &reason);

    bool reFireCheckPending() const;
    // The start-up information block written to the log.
    QString originalInformationText() const;
    QString windowsListenerId() const;

private:
    QCoro::Task<> _initData();
    QWidget *_getFirstRoutePage();
    void _cancelReFireCheck();
    void _applyRatioConfig(const QString &key, const std::function<void(double)> &setHeight,
                           const std::function<void(double)> &setWidth, double currentHeight, double currentWidth);

    QPointer<RootWindow> _window;
    QString _title;
    QString _locale;
    std::optional<QString> _signTag;
    RavlenRouteObserver _routeObserver;
    std::unique_ptr<TimerCanUpdate> _reFireCheckTimer;
    QCoro::Task<> _initDataTask;
    NativeRunnerEvents *_nativeEvents = nullptr;
    static inline RavlenApp *_running = nullptr;
    // The one that was up before this one, up again when this one ends first.
    QPointer<RavlenApp> _before;
};
