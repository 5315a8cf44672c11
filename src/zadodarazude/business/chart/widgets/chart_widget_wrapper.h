#pragma once

#include "business/wrapper/web_view_contract.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/event_bus.h>

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>

class ChartModel;
class MultiChartDataModel;
class SkinService;
class WebViewWindowsWrapper;
enum class WSMsgType;

// The chart page of one page model on the screen: builds the page address, hosts the page in a
// web view host, hands the page's messages to the page model and keeps the page alive through
// what the terminal goes through: restarts of the page server (a new address reloads the page),
// a load refused on an unsafe port (the server is moved and the page follows), reconnects,
// background and foreground, skin and price-colour changes, and panes that never get their
// history (the watchdog asks again at 20 s, then every 12 s, 51 times at most). The page model
// outlives the wrapper. UI thread.
class ChartWidgetWrapper final : public QWidget, public WebViewContract
{
public:
    // The watchdog's first wait, its later waits, and the retries before it gives up.
    static constexpr qint64 kWatchdogFirstMs = 20000;
    static constexpr qint64 kWatchdogRetryMs = 12000;
    static constexpr int kWatchdogMaxRetries = 50;
    // The wait between stopping the page server after an unsafe port and checking it again.
    static constexpr qint64 kUnsafePortRetryMs = 500;

    ChartWidgetWrapper(MultiChartDataModel &model, ChartPaneLocator *panel = nullptr, QWidget *parent = nullptr,
                       mds::Clock &clock = mds::Clock::instance(), SkinService *skins = nullptr);
    ~ChartWidgetWrapper() override;

    // WebViewContract
    void onWebViewStateInit(std::shared_ptr<WrapperController> controller) override;
    WebViewJavascriptChannel getJavascriptChannel() override;
    void onWebViewPageFinished() override;
    void loadContentFail(int code, const QString &description) override;
    void onWebViewStateDispose(std::shared_ptr<WrapperController> controller) override;

    // The page server restarted (or was checked): reloads the page when forced or when its
    // address changed, and the page's bars when forced and a pane is not in order.
    // (bars reloaded, page reloaded)
    std::pair<bool, bool> _onRestartWebServer(bool forceReload = false, bool rebuildUrl = true);
    // A fresh web view on a fresh address, the panes' watch started over.
    void _checkWrapper();
    // Whether every pane has its history; a pane without asks for it again.
    bool crownQueryChartCommand(const QString &reason);
    // The watchdog starts over from its first wait.
    void onPostFrame();

    const QString &initialUrl() const { return _initialUrl; }
    WebViewWindowsWrapper *host() const;
    bool forceReloadPending() const { return _forceReload; }
    bool retryPending() const { return _retryTimer->isActive(); }
    bool watchdogActive() const { return _watchdog->isActive(); }
    qint64 watchdogIntervalMs() const { return _watchdog->intervalMs(); }
    int watchdogRetries() const { return _watchdogRetries; }
    const QString &hash() const { return _hash; }

private:
    void _initUrl();
    void _buildHost();
    bool _canUpdate() const;
    void _onEvent(WSMsgType event);
    void _onResetWebServer(const QString &event);
    void _onCheckChart(const QString &event);
    void _logRestart(const QString &event, const QString &perPane) const;
    void _onActive(int minutesAway);
    void _onBackground();
    void _themeChanged();
    void _onWatchdog();
    void _onUnsafePortRetry(const QString &reason);

    MultiChartDataModel &_model;
    ChartPaneLocator *_panel;
    mds::Clock &_clock;
    SkinService &_skins;
    QString _hash;
    QString _initialUrl;
    bool _forceReload = false;
    bool _themePending = false;
    QString _retryReason;
    QPointer<WebViewWindowsWrapper> _host;
    std::unique_ptr<mds::Timer> _retryTimer;
    std::unique_ptr<mds::Timer> _watchdog;
    int _watchdogRetries = 0;
    mds::EventBus::Subscription _events;
    mds::EventBus::Subscription _settings;
    QMetaObject::Connection _skinChanged;
    QMetaObject::Connection _paletteChanged;
};
