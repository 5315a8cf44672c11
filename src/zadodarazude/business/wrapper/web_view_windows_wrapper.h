#pragma once

#include "business/wrapper/web_view_contract.h"

#include <ravlen_mds/util/event_bus.h>

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QWebEngineLoadingInfo;
class QWebEngineView;
class OriginLockedPage;
struct PageMessage;

// The host of one chart page: a browser engine view on the page address, its message channel,
// load progress and failures reported to the owner, permission requests, mouse-wheel and
// touch-pad input turned into scrolling or zooming inside the page. The page may show only the
// page server's origin: other navigations are refused (https links open in the system browser),
// messages count only while the top document is of that origin, and only that origin may ask
// for a permission. UI thread.
class WebViewWindowsWrapper final : public QWidget
{
    Q_OBJECT
public:
    WebViewWindowsWrapper(QUrl url, WebViewContract *owner, ChartPaneLocator *panel, QString key,
                          QWidget *parent = nullptr);
    ~WebViewWindowsWrapper() override;

    const QString &key() const { return _key; }
    const QUrl &chartUrl() const { return _chartUrl; }
    std::shared_ptr<WrapperController> controller() const { return _controller; }
    QWebEngineView *webView() const { return _view; }
    OriginLockedPage *page() const { return _page; }
    // "scheme://host:port" of the page address.
    QString pageOrigin() const;
    // The page server moved (a restart on another port): the page's address, and with it the one
    // origin the page may show, post from and ask for, become those of url. Its owner then loads
    // url through the controller. An address without a host changes nothing.
    void followAddress(const QUrl &url);
    // Whether the page may post and ask: its top document is of the page server's origin.
    bool isPageOrigin(const QString &origin) const;

    // The web error status for an engine error code (net error), and its name.
    static int webErrorStatusOf(int engineErrorCode);
    static QString webErrorStatusName(int status);

    // The zoom and scroll script for one wheel or pan at a host position.
    static QString scrollScript(const QPointF &hostPosition, const QPointF &panePosition,
                                std::optional<int> chartIndex, double dx, double dy);

    static constexpr const char *kExecuteAction = "kWebViewWindowsExecuteAction";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _createController();
    void _initWindowsWebView();
    void _checkWebViewRuntime();
    void _onPageMessage(const PageMessage &message);
    void _onLoadingChanged(const QWebEngineLoadingInfo &info);
    void _scrollWebView(const QPointF &position, double dx, double dy, bool fromWheel);
    void _clearWindowWebCtrl();
    QString _hash() const;

    QUrl _chartUrl;
    // The page server's origin, shared with the page's navigation rule.
    std::shared_ptr<QString> _origin;
    WebViewContract *_owner;
    ChartPaneLocator *_panel;
    QString _key;
    QWebEngineView *_view = nullptr;
    OriginLockedPage *_page = nullptr;
    std::shared_ptr<WrapperController> _controller;
    WebViewJavascriptChannel _channel;
    mds::EventBus::Subscription _actions;
};

// The platform entry: the Windows builder is the only one.
WebViewWindowsWrapper *buildChartWidget(const QUrl &url, const QString &key, ChartPaneLocator *panel,
                                        WebViewContract *owner, QWidget *parent = nullptr);
WebViewWindowsWrapper *buildChartWidgetWrapper(const QUrl &url, const QString &key, ChartPaneLocator *panel,
                                               WebViewContract *owner, QWidget *parent = nullptr);
