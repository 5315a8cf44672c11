/*
 * Keeps an engine page on the addresses its rule permits and carries what the page posts to a C++
 * sink. A post starts in the page's own script world, where the shim wraps it under the key and
 * sends it as a window message. The listener in the application world unwraps it, sorts it by kind
 * and calls post() on the web channel's pageHost object, which hands a PageMessage to the sink.
 * Both scripts run at document creation, so install() has to come before the load that needs the
 * channel. Permission questions take a separate path through an overlay dialog.
 */
#include "business/web/web_page_channel.h"

#include "foundation/utils/log.h"
#include "ui/alert_dialog.h"
#include "ui/dialog_util.h"
#include "ui/overlay_host.h"

#include <QFile>
#include <QMetaEnum>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

OriginLockedPage::OriginLockedPage(Rule rule, QString logTag, QObject *parent)
    : QWebEnginePage(parent), _rule(std::move(rule)), _logTag(std::move(logTag))
{
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
}

bool OriginLockedPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // With an empty rule permits() is false, so such a page refuses every navigation.
    if (permits(url, isMainFrame))
        return true;
    ++_refused;
    // Query, fragment and user info are cut off because they can carry tokens or passwords that
    // must not reach the log.
    Log::w(_logTag + QStringLiteral("navigation refused to ")
           + url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
    // Runs after counting and logging; an override can react, but the navigation stays refused.
    refused(url, type, isMainFrame);
    return false;
}

QWebEnginePage *OriginLockedPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    Log::w(_logTag + QStringLiteral("pop-up window refused"));
    // Null tells the engine that no page takes the new window, so the request ends here.
    return nullptr;
}

void OriginLockedPage::refused(const QUrl &, NavigationType, bool) {}

void PageMessageObject::post(const QString &kind, const QString &text, const QString &encodeError, const QString &origin)
{
    if (!_sink)
        return;
    PageMessage message;
    message.kind = kind == QLatin1String("text")     ? PageMessage::Kind::text
                   : kind == QLatin1String("object") ? PageMessage::Kind::object
                                                     : PageMessage::Kind::other;
    // An unknown kind string has become other above, and its text is dropped even if one was
    // given.
    if (message.kind != PageMessage::Kind::other)
        message.text = text;
    message.encodeError = encodeError;
    message.origin = origin;
    _sink(message);
}

// With key "k", postMessage('hi') becomes the window message {k: 'hi'}. The key lands between
// single quotes without escaping, so it must hold no quote or backslash.
QString PageMessageChannel::channelScript(const QString &key)
{
    // The page's scripts post through the web view's message channel; what they post travels to
    // the listener as a window message of the top document to itself.
    return QStringLiteral(R"JS((function () {
  if (!window.chrome) { window.chrome = {}; }
  if (window.chrome.webview) { return; }
  var origin = window.location.origin;
  window.chrome.webview = Object.freeze({
    postMessage: function (message) { var m = {}; m['%1'] = message; window.postMessage(m, origin); }
  });
})();)JS")
        .arg(key);
}

// Messages that arrive before the web channel's handshake wait in a queue and go out in order once
// it is up. Posts from frames or other windows fail the event.source test. An object {a: 1} goes
// on as kind object with the text {"a":1}, a cyclic one as empty text with the error, and a number
// as other.
QString PageMessageChannel::listenerScript(const QString &key)
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (file.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(file.readAll());
    script += QStringLiteral(R"JS(
(function () {
  var key = '%1';
  var queue = [];
  var host = null;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.pageHost;
    queue.forEach(function (m) { host.post(m[0], m[1], m[2], m[3]); });
    queue = [];
  });
  window.addEventListener('message', function (event) {
    if (event.source !== window || !event.data || typeof event.data !== 'object' || !(key in event.data)) {
      return;
    }
    var message = event.data[key];
    var item;
    if (typeof message === 'string') {
      item = ['text', message, '', event.origin];
    } else if (message !== null && typeof message === 'object') {
      try {
        var encoded = JSON.stringify(message);
        item = typeof encoded === 'string' ? ['object', encoded, '', event.origin] : ['object', '', 'not encodable', event.origin];
      } catch (e) {
        item = ['object', '', String(e), event.origin];
      }
    } else {
      item = ['other', '', '', event.origin];
    }
    if (host) { host.post(item[0], item[1], item[2], item[3]); } else { queue.push(item); }
  });
})();)JS")
                  .arg(key);
    return script;
}

void PageMessageChannel::install(QWebEnginePage *page, const QString &key, PageMessageObject::Sink sink)
{
    auto *channel = new QWebChannel(page);
    // The object belongs to the channel and the channel to the page, so whatever the sink captures
    // must stay valid as long as the page lives.
    channel->registerObject(QStringLiteral("pageHost"), new PageMessageObject(std::move(sink), channel));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    QWebEngineScript shim;
    shim.setName(key + QStringLiteral("-channel"));
    shim.setSourceCode(channelScript(key));
    // The shim must exist before the page's own scripts run, or they would find no channel to post
    // to.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    page->scripts().insert(shim);
    QWebEngineScript listener;
    listener.setName(key + QStringLiteral("-listener"));
    listener.setSourceCode(listenerScript(key));
    listener.setInjectionPoint(QWebEngineScript::DocumentCreation);
    listener.setWorldId(QWebEngineScript::ApplicationWorld);
    listener.setRunsOnSubFrames(false);
    page->scripts().insert(listener);
}

void askPagePermission(QWidget *context, QWebEnginePage *page, const QUrl &origin, QWebEnginePage::Feature feature)
{
    const QString kind = QString::fromLatin1(QMetaEnum::fromType<QWebEnginePage::Feature>().valueToKey(feature));
    OverlayHost *host = context ? OverlayHost::of(context) : nullptr;
    if (!host) {
        // Nobody can be asked without a host, so the request is neither granted nor denied.
        page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionUnknown);
        return;
    }
    auto *body = new CustomAlertDialogDesktop(QStringLiteral("WebView permission requested"),
                                              QStringLiteral("WebView has requested permission '%1'").arg(kind),
                                              QStringLiteral("Allow"), QStringLiteral("Deny"), false, {},
                                              host->window()->width());
    OverlayDialog *dialog = host->openDialog(body, true);
    QPointer<QWebEnginePage> guarded(page);
    // The body only reports which button was pressed; done() closes the dialog and leads to
    // finished, where the answer is given.
    QObject::connect(body, &CustomAlertDialogDesktop::closeRequested, dialog, [dialog](int result) { dialog->done(result); });
    QObject::connect(dialog, &OverlayDialog::finished, page, [guarded, origin, feature](int result) {
        if (!guarded)
            return;
        const auto policy = result == DialogUtilDesktop::confirmed ? QWebEnginePage::PermissionGrantedByUser
                            : result == DialogUtilDesktop::cancelled ? QWebEnginePage::PermissionDeniedByUser
                                                                     : QWebEnginePage::PermissionUnknown;
        guarded->setFeaturePermission(origin, feature, policy);
    });
}

#include "moc_web_page_channel.cpp"
