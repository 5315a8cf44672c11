#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class WebCaBridgeView;
class WebCaWait;

namespace mds {
class Timer;
} // namespace mds

// What the firm's web certificate service answers to a signature request.
struct WebCaSignature {
    QString certSN;
    QString errMsg;
    QString signature;
};

// The client of a securities firm's web certificate authority, whose certificates live in the
// firm's service and are driven by the firm's scripts in a web page. UI thread.
class WebCaClient
{
public:
    virtual ~WebCaClient() = default;
    // The application's one client, made empty on first use.
    static WebCaClient &shared();

    // Makes sure the page exists; true once it has loaded and the scripts were added, false
    // when the user closed it first, it failed to load or it did not load in time.
    virtual QCoro::Task<bool> loadWebView(QString loginHost) = 0;
    // The certificate step before sign-in; true when the account's certificate is selected.
    // showPasswordField(true) asks for the certificate password, (false) says there is none.
    virtual QCoro::Task<bool> caStart(QString account, QString caUrl, QString caEnv, QString password,
                                      std::function<void(bool)> showPasswordField) = 0;
    virtual QCoro::Task<WebCaSignature> sign(QString text) = 0;
    // Forgets the page and everything pending; sign-out calls it.
    virtual void clear() = 0;

    // A certificate was selected with its password since the last caStart or clear.
    bool certSelected = false;
};

// The web certificate-authority client on the desktop: the firm's page at
// "https://<login host>/ru7/mirel/webcaFrm.html" in a browser engine view that normally stays
// hidden in the window's overlay. Messages from the page are acted on only while the page is
// that address's origin over https; the view refuses navigation elsewhere and any certificate
// that the terminal's own TLS trust does not accept. Every wait has a time-out.
class WebCaClientWin final : public QObject, public WebCaClient
{
    Q_OBJECT
public:
    WebCaClientWin();
    ~WebCaClientWin() override;

    static constexpr const char *kPagePath = "/ru7/mirel/webcaFrm.html";
    static const QStringList &scriptFiles();
    // How long the page may take to load with its scripts, and to answer a call.
    static inline qint64 readyTimeoutMs = 30000;
    static inline qint64 answerTimeoutMs = 30000;

    QCoro::Task<bool> loadWebView(QString loginHost) override;
    QCoro::Task<bool> caStart(QString account, QString caUrl, QString caEnv, QString password,
                              std::function<void(bool)> showPasswordField) override;
    QCoro::Task<WebCaSignature> sign(QString text) override;
    void clear() override;

    bool isPageVisible() const { return _isPageVisible; }
    // The page's address for a login host ("host" or "host:port").
    static QUrl pageUrl(const QString &loginHost);
    // Whether an origin ("https://host[:port]") is the page's own for the login host.
    static bool isPageOrigin(const QString &origin, const QString &loginHost);
    // The script that calls one page function with JSON-encoded text arguments and a final
    // false, and evaluates to {"success": true, "data": ...} or {"success": false, "error": ...}.
    static QString callScript(const QString &function, const QStringList &arguments);

    // The view that hosts the page; none before the first load and after clear.
    WebCaBridgeView *view() const;
    bool hasPendingReady() const;
    // A message as the page's channel hands it over: its text (none when it was not text) and
    // the origin of the document that posted it.
    void onPageMessage(const std::optional<QString> &text, const QString &origin);
    // Taps the overlay's close image.
    void hide() { _hide(); }

signals:
    void pageVisibleChanged(bool visible);

private:
    using Handler = std::function<void(const QJsonObject &)>;

    WebCaBridgeView *_getController();
    void _onLoadFinished(bool ok);
    QCoro::Task<> _injectScripts(quint64 navigation);
    void _hide();
    void _completeReady(const std::optional<QString> &error = std::nullopt);
    void _newReady();
    void _setPageVisible(bool visible);
    // Registers a one-shot handler that finishes the answer wait; replaces a pending one.
    std::shared_ptr<WebCaWait> _expect(const QString &type);
    void _runPageFunction(const QString &function, const QStringList &arguments, bool logResult);
    // Waits for w or its time-out (none: no limit); the message, or none (error, time-out,
    // clear). A typed answer wait takes its handler along when it ends.
    QCoro::Task<std::optional<QJsonObject>> _await(std::shared_ptr<WebCaWait> w, QString type, qint64 timeoutMs);

    QPointer<WebCaBridgeView> _controller;
    QString _loginHost;
    bool _isPageVisible = false;
    bool _pageReady = false;
    quint64 _navigation = 0;
    QHash<QString, Handler> _handlers;
    QHash<QString, std::shared_ptr<WebCaWait>> _answerWaits;
    std::shared_ptr<WebCaWait> _readyCompleter;
    std::unique_ptr<mds::Timer> _readyTimer;
};

// A one-shot wait: finished once with a message or an error. UI thread.
class WebCaWait final : public QObject
{
    Q_OBJECT
public:
    void finish(std::optional<QJsonObject> message, QString error = {});
    bool done() const { return _done; }
    const std::optional<QJsonObject> &message() const { return _message; }
    const QString &error() const { return _error; }

signals:
    void finished();

private:
    bool _done = false;
    std::optional<QJsonObject> _message;
    QString _error;
};
