#pragma once

#include "business/web/web_page_channel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineCertificateError;
class QWebEngineLoadingInfo;
class QWebEngineView;

// The page of the web certificate authority: it stays on the login host's https origin (every
// other navigation of the main frame is refused, sub-frames may only be blank or of that
// origin) and accepts a certificate error only when the terminal's own TLS trust verifies the
// chain for the host, as its other connections do.
class WebCaPage final : public OriginLockedPage
{
    Q_OBJECT
public:
    WebCaPage(QString loginHost, QObject *parent = nullptr);

    // Whether url may be shown in the main frame (true) or in a sub-frame (false).
    static bool allows(const QUrl &url, const QString &loginHost, bool mainFrame);

private:
    void onCertificateError(const QWebEngineCertificateError &error);

    QString _loginHost;
};

// The control that hosts the page: a transparent layer over the window holding a centred
// white box of 400 x 700 with the title and a close image above the page. The layer is hidden
// while the page does not ask to be seen; the page keeps running meanwhile.
class WebCaBridgeView final : public QWidget
{
    Q_OBJECT
public:
    WebCaBridgeView(QString loginHost, QWidget *parent = nullptr);
    ~WebCaBridgeView() override;

    void start();
    void reload();
    WebCaPage *page() const { return _page; }
    QWebEngineView *webView() const { return _view; }
    QWidget *box() const { return _box; }
    QWidget *closeButton() const { return _close; }
    const QString &loginHost() const { return _loginHost; }

signals:
    void messageReceived(std::optional<QString> text, QString origin);
    void loadingChanged(bool succeeded, bool finished, QString error);
    void closeTapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void onPermissionRequested(const QUrl &origin, QWebEnginePage::Feature feature);

    QString _loginHost;
    QWidget *_box;
    QWidget *_close;
    QWebEngineView *_view;
    WebCaPage *_page;
};
