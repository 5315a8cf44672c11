#include "business/sign/webca/web_ca_bridge_view.h"

#include "business/sign/webca/web_ca_client.h"

#include "foundation/languages/message_tables.h"
#include "ui/alert_dialog.h"
#include "ui/desktop_controls.h"
#include "ui/overlay_host.h"
#include "foundation/utils/log.h"
#include "state/app_images.h"

#include <ravlen_mds/communication/tls_settings.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSslCertificate>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

namespace {

constexpr int kBoxWidth = 400;
constexpr int kBoxHeight = 700;

QString hostOnly(const QString &loginHost)
{
    return QUrl(QStringLiteral("https://") + loginHost).host();
}

int portOf(const QString &loginHost)
{
    return QUrl(QStringLiteral("https://") + loginHost).port(443);
}

} // namespace

WebCaPage::WebCaPage(QString loginHost, QObject *parent)
    : OriginLockedPage([loginHost](const QUrl &url, bool mainFrame) { return allows(url, loginHost, mainFrame); },
                       QStringLiteral("--------------windows webca webView--------------------"), parent),
      _loginHost(std::move(loginHost))
{
    connect(this, &QWebEnginePage::certificateError, this, &WebCaPage::onCertificateError);
}

bool WebCaPage::allows(const QUrl &url, const QString &loginHost, bool mainFrame)
{
    const bool ownOrigin = url.scheme() == QLatin1String("https") && !url.host().isEmpty()
                           && url.host().compare(hostOnly(loginHost), Qt::CaseInsensitive) == 0
                           && url.port(443) == portOf(loginHost) && url.userInfo().isEmpty();
    if (ownOrigin || mainFrame)
        return ownOrigin;
    // A sub-frame may be blank or the page's own text; it cannot reach the channel either way.
    return url.scheme() == QLatin1String("about");
}

void WebCaPage::onCertificateError(const QWebEngineCertificateError &error)
{
    // The browser engine knows only the system's authorities; the terminal also trusts the
    // authorities of its own setting. Nothing else is passed over.
    QWebEngineCertificateError copy = error;
    const QList<QSslCertificate> chain = error.certificateChain();
    const QString host = error.url().host();
    bool trusted = false;
    if (!chain.isEmpty() && allows(error.url(), _loginHost, true)) {
        // QSslCertificate::verify reads the default configuration's authorities: ours for the
        // one call, on the UI thread, then the previous ones again.
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration ours = previous;
        ours.setCaCertificates(mds::TlsSettings::instance().configuration().caCertificates());
        QSslConfiguration::setDefaultConfiguration(ours);
        trusted = QSslCertificate::verify(chain, host).isEmpty();
        QSslConfiguration::setDefaultConfiguration(previous);
    }
    if (trusted) {
        copy.acceptCertificate();
        return;
    }
    Log::e(QStringLiteral("--------------windows webca webView--------------------certificate refused: ")
           + error.description());
    copy.rejectCertificate();
}

WebCaBridgeView::WebCaBridgeView(QString loginHost, QWidget *parent)
    : QWidget(parent), _loginHost(std::move(loginHost))
{
    setObjectName(QStringLiteral("webCaLayer"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("webCaBox"));
    _box->setFixedSize(kBoxWidth, kBoxHeight);
    _box->setAutoFillBackground(true);
    QPalette palette = _box->palette();
    palette.setColor(QPalette::Window, Qt::white);
    _box->setPalette(palette);
    outer->addWidget(_box, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(_box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(9, 15, 9, 15);
    auto *title = new QLabel(translate(QStringLiteral("webca_page_title")), _box);
    title->setObjectName(QStringLiteral("webCaTitle"));
    QFont font = title->font();
    font.setPixelSize(18);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: #000000;"));
    header->addWidget(title, 1);
    _close = new HoverIconWidget(DesktopImages::commonClose(), DesktopImages::commonClose(), QSize(20, 20), {},
                                 [this] { emit closeTapped(); }, std::nullopt, _box);
    _close->setObjectName(QStringLiteral("webCaClose"));
    header->addWidget(_close);
    column->addLayout(header);

    _view = new QWebEngineView(_box);
    _page = new WebCaPage(_loginHost, _view);
    _page->setBackgroundColor(Qt::white);
    // The firm's scripts post through the web view's message channel; only texts are theirs.
    PageMessageChannel::install(_page, QStringLiteral("ravlenWebCa"), [this](const PageMessage &message) {
        emit messageReceived(message.kind == PageMessage::Kind::text ? std::optional<QString>(message.text)
                                                                     : std::nullopt,
                             message.origin);
    });

    _view->setPage(_page);
    column->addWidget(_view, 1);

    connect(_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            // A stopped load gives way to the one that stopped it (a reload after the close
            // image); the ready wait's own time-out covers a page that never comes.
            emit loadingChanged(false, false, {});
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // A server's error page is no certificate page.
            if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain || info.errorCode() < 400) {
                emit loadingChanged(true, true, {});
                break;
            }
            [[fallthrough]];
        case QWebEngineLoadingInfo::LoadFailedStatus:
            Log::e(QStringLiteral("--------------windows webca webView--------------------onLoadError: %1")
                       .arg(info.errorCode()));
            emit loadingChanged(false, true, info.errorString());
            break;
        }
    });
    connect(_page, &QWebEnginePage::urlChanged, this, [](const QUrl &url) {
        Log::d(QStringLiteral("--------------windows webca webView--------------------urlChange to ")
               + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
    });
    connect(_page, &QWebEnginePage::featurePermissionRequested, this, &WebCaBridgeView::onPermissionRequested);
}

WebCaBridgeView::~WebCaBridgeView()
{
    // The page (with its channel) goes before the view that shows it.
    delete _page;
}

void WebCaBridgeView::start()
{
    _page->load(WebCaClientWin::pageUrl(_loginHost));
}

void WebCaBridgeView::reload()
{
    _page->triggerAction(QWebEnginePage::Reload);
}

void WebCaBridgeView::mousePressEvent(QMouseEvent *event)
{
    // The layer covers the window while it shows: taps beside the box go nowhere.
    event->accept();
}

void WebCaBridgeView::onPermissionRequested(const QUrl &origin, QWebEnginePage::Feature feature)
{
    askPagePermission(this, _page, origin, feature);
}

#include "moc_web_ca_bridge_view.cpp"
