#pragma once

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWebEnginePage;

// One message the page posted, as text.
struct JavaScriptMessage
{
    QString message;
};

// The callback that receives the page's messages.
struct WebViewJavascriptChannel
{
    std::function<void(const JavaScriptMessage &)> onMessageReceived;
};

// How a page script ran: ok with its value, or the error the page threw with its stack.
struct JavaScriptRunResult
{
    bool ok = true;
    QVariant value;
    QString error;
    QString stack;
};

// The handle over one chart page's web view: the chart code loads addresses, runs scripts and
// resumes the page only through it. Once the host is gone every operation does nothing.
class WrapperController
{
public:
    explicit WrapperController(QWebEnginePage *page = nullptr);
    virtual ~WrapperController() = default;

    bool hasController() const { return windowsCtrl() != nullptr; }
    QWebEnginePage *windowsCtrl() const;
    void _setController(QWebEnginePage *page);

    // Completes once the page ran the script (at once, ok, without a web view).
    // Virtual so that a test can stand a recording page in for the web view.
    virtual QCoro::Task<JavaScriptRunResult> runJavaScript(QString script);
    void loadRequest(const QUrl &url);
    void onResume();
    void suspend();
    void reload();
    void stop();

    // The script as it is run: its own value on success, or the error it threw, always as an
    // object the result is read from.
    static QString guardedScript(const QString &script);

private:
    QPointer<QObject> _page;
};

// The owner of a web view host (the chart page wrapper).
class WebViewContract
{
public:
    virtual ~WebViewContract() = default;
    virtual void onWebViewStateInit(std::shared_ptr<WrapperController> controller) = 0;
    virtual WebViewJavascriptChannel getJavascriptChannel() = 0;
    virtual void onWebViewPageFinished() = 0;
    virtual void loadContentFail(int code, const QString &description) = 0;
    virtual void onWebViewStateDispose(std::shared_ptr<WrapperController> controller) = 0;
};

// The chart panel's answer to where the pointer is: the pane under a point of the host and
// that pane's top-left corner in the host's coordinates.
class ChartPaneLocator
{
public:
    virtual ~ChartPaneLocator() = default;
    struct PaneInfo {
        int chartIndex = 0;
        QPointF topLeft;
    };
    virtual std::optional<PaneInfo> getCurChartInfoBy(const QPointF &hostPosition) = 0;
};
