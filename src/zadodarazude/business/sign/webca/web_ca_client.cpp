/*
 * Drives a certificate web page inside an overlay: it loads the page, adds the signing scripts,
 * calls page functions and turns the JSON messages they post into awaited answers. The order is
 * loadWebView, then caStart to choose a certificate, then sign. Readiness is one shared wait that
 * loading, script injection, closing and the time-out can end, while answers are matched to waits
 * by message type, one per type. A navigation counter makes work begun for an earlier document
 * give up. clear ends every wait and lets go of the view.
 */
#include "business/sign/webca/web_ca_client.h"

#include "business/sign/webca/web_ca_bridge_view.h"

#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "ui/overlay_host.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_assets.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineScript>

#include <utility>

namespace {

// These texts are also compared as reasons: caStart stays silent for a hidden or cleared page and
// shows a toast for other load failures, so they must stay distinct.
const QString kHidden = QStringLiteral("Web CA WebView hidden before ready.");
const QString kLoadFailed = QStringLiteral("Web CA page failed to load.");
const QString kTimedOut = QStringLiteral("Web CA page did not answer in time.");
const QString kCancelled = QStringLiteral("Web CA page was cleared.");

QString textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Anything but a whole number gives -1, so a missing code, a 1.5 or the text "0" cannot pass for
// the success code 0.
int codeOf(const QJsonObject &object)
{
    const QJsonValue value = object.value(QLatin1String("code"));
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    return number == double(int(number)) ? int(number) : -1;
}

bool flagOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

// QJsonDocument takes only an array or an object at the top, so the text is wrapped in an array
// and the brackets are cut off: ab becomes ["ab"], and bytes 1 to 4 leave "ab" with its quotes.
// Quotes and backslashes inside come out escaped, ready to stand in a script.
QString jsonText(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

// The first outcome wins: a late answer after a time-out, or a time-out after an answer, changes
// nothing. The fields are set before the signal because the waiting coroutine reads them when it
// resumes.
void WebCaWait::finish(std::optional<QJsonObject> message, QString error)
{
    if (_done)
        return;
    _done = true;
    _message = std::move(message);
    _error = std::move(error);
    emit finished();
}

WebCaClientWin::WebCaClientWin() = default;

WebCaClientWin::~WebCaClientWin()
{
    clear();
}

// _injectScripts runs these in list order, each one only after the one before has finished.
const QStringList &WebCaClientWin::scriptFiles()
{
    static const QStringList files = {
        QStringLiteral("assets/webca/mirel/crypto-js.min.js"),
        QStringLiteral("assets/webca/mirel/hashes.js"),
        QStringLiteral("assets/webca/mirel/twcaCryptoLib.js"),
        QStringLiteral("assets/webca/mirel/webca.ap.js"),
    };
    return files;
}

QUrl WebCaClientWin::pageUrl(const QString &loginHost)
{
    return QUrl(QStringLiteral("https://") + loginHost + QLatin1String(kPagePath));
}

bool WebCaClientWin::isPageOrigin(const QString &origin, const QString &loginHost)
{
    const QUrl url(origin);
    return !loginHost.isEmpty() && url.isValid() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment()
           && WebCaPage::allows(url, loginHost, true);
}

// With function mr_signAction and the argument a, the call inside the script reads
// mr_signAction("a", false). The arguments are encoded as JSON strings, but the function name goes
// in as it is, so it must be a fixed name and not outside text. An exception in the page becomes a
// JSON result with success false.
QString WebCaClientWin::callScript(const QString &function, const QStringList &arguments)
{
    QStringList encoded;
    for (const QString &argument : arguments)
        encoded << jsonText(argument);
    encoded << QStringLiteral("false");
    return QStringLiteral("(function () { try { return JSON.stringify({success: true, data: ") + function
           + QLatin1Char('(') + encoded.join(QStringLiteral(", "))
           + QStringLiteral(")}); } catch (e) { return JSON.stringify({success: false, error: "
                            "(e && e.message) ? e.message : String(e)}); } })()");
}

WebCaBridgeView *WebCaClientWin::view() const
{
    return _controller.data();
}

bool WebCaClientWin::hasPendingReady() const
{
    return _readyCompleter && !_readyCompleter->done();
}

QCoro::Task<bool> WebCaClientWin::loadWebView(QString loginHost)
{
    // One view serves one host, so another host means starting over; this also ends the waits of
    // the old page.
    if (_controller && _controller->loginHost() != loginHost)
        clear();
    if (_controller && _pageReady)
        co_return true;
    // A caller that comes while the page is loading joins the same wait instead of starting a
    // second load.
    if (!hasPendingReady()) {
        // Must be read before _getController, which creates the view; only a new view has to be
        // put into the overlay.
        const bool fresh = !_controller;
        _newReady();
        _loginHost = loginHost;
        WebCaBridgeView *view = _getController();
        if (fresh) {
            if (OverlayHost *host = OverlayHost::current()) {
                host->insertEntry(view, OverlayHost::Anchor::fill);
                view->setVisible(_isPageVisible);
            }
        }
        view->start();
    }
    // The local copy keeps the wait alive and its error readable, since _completeReady takes it
    // out of the member.
    const auto ready = _readyCompleter;
    QPointer<WebCaClientWin> self(this);
    // No time limit here: the ready timer already ends this wait. The empty type means there is no
    // answer handler to remove.
    const std::optional<QJsonObject> done = co_await _await(ready, {}, 0);
    if (!self)
        co_return false;
    co_return done.has_value() && ready->error().isEmpty();
}

// Creates the view on first use and returns the same one until clear. _loginHost must be set
// before, as the view is built for it.
WebCaBridgeView *WebCaClientWin::_getController()
{
    if (_controller)
        return _controller;
    auto *view = new WebCaBridgeView(_loginHost);
    view->hide();
    _controller = view;
    connect(view, &WebCaBridgeView::loadingChanged, this, [this, view](bool succeeded, bool finished, QString error) {
        // A signal from a view that clear has already let go must not change the state of its
        // successor.
        if (view != _controller)
            return;
        if (!finished) {
            // A new document: its scripts must be added again before it can be called.
            _pageReady = false;
            // An injection waiting for its script compares this number when it resumes and stops,
            // so it does not mark the new document as ready.
            ++_navigation;
            return;
        }
        Q_UNUSED(error);
        _onLoadFinished(succeeded);
    });
    connect(view, &WebCaBridgeView::messageReceived, this,
            [this, view](std::optional<QString> text, QString origin) {
                if (view == _controller)
                    onPageMessage(text, origin);
            });
    connect(view, &WebCaBridgeView::closeTapped, this, [this] { _hide(); });
    return view;
}

void WebCaClientWin::_onLoadFinished(bool ok)
{
    const quint64 navigation = ++_navigation;
    _pageReady = false;
    if (!ok) {
        _completeReady(kLoadFailed);
        return;
    }
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine, while captures would vanish with the temporary lambda at the first suspension.
    [](QPointer<WebCaClientWin> self, quint64 navigation) -> QCoro::Task<> {
        if (self)
            co_await self->_injectScripts(navigation);
    }(this, navigation);
}

// Runs the script files one by one in the page's main world, where callScript later finds their
// functions. A missing file, a script error or a time-out ends the ready wait as failed and leaves
// _pageReady false.
QCoro::Task<> WebCaClientWin::_injectScripts(quint64 navigation)
{
    QPointer<WebCaClientWin> self(this);
    for (const QString &file : scriptFiles()) {
        const std::optional<QByteArray> source = AppAssets::read(file);
        if (!source) {
            Log::e(QStringLiteral("Web CA JS injection failed: ") + file + QStringLiteral(" is missing"));
            _completeReady(kLoadFailed);
            co_return;
        }
        // Indirect eval runs the file at the top level, as a script element would.
        const QString script = QStringLiteral("(function () { try { (0, eval)(") + jsonText(QString::fromUtf8(*source))
                               + QStringLiteral("); return ''; } catch (e) { return String(e && e.message ? e.message : e) "
                                                "|| 'error'; } })()");
        // Shared with the callback because the browser may deliver the result after the time-out,
        // when this coroutine has moved on.
        auto ran = std::make_shared<WebCaWait>();
        _controller->page()->runJavaScript(script, QWebEngineScript::MainWorld, [ran](const QVariant &result) {
            ran->finish(QJsonObject{{QStringLiteral("error"), result.toString()}});
        });
        const std::optional<QJsonObject> outcome = co_await _await(ran, {}, answerTimeoutMs);
        // A changed number means another document has taken over; its own load settles the ready
        // wait, so nothing is reported here.
        if (!self || navigation != _navigation || !_controller)
            co_return;
        // An empty text is success. Without an outcome the wait's own error, the time-out, takes
        // its place.
        const QString error = outcome ? textOf(*outcome, "error") : ran->error();
        if (!error.isEmpty()) {
            Log::e(QStringLiteral("Web CA JS injection failed: ") + error);
            _completeReady(kLoadFailed);
            co_return;
        }
    }
    Log::i(QStringLiteral("Web CA JS injection completed."));
    // Set before the wait ends, because caStart checks it as soon as it resumes.
    _pageReady = true;
    _completeReady();
}

// Closing reloads the page, so what the user had begun in it is dropped. The pending wait ends as
// hidden first and a new one is set up before the reload, so a caStart that follows waits for the
// reloaded page.
void WebCaClientWin::_hide()
{
    if (hasPendingReady())
        _readyCompleter->finish(std::nullopt, kHidden);
    _newReady();
    _pageReady = false;
    if (_controller)
        _controller->reload();
    _setPageVisible(false);
}

// Replaces the ready wait without ending the old one, whose waiters would hang; both callers
// therefore make sure that none is pending.
void WebCaClientWin::_newReady()
{
    _readyCompleter = std::make_shared<WebCaWait>();
    // The ready wait ends by itself when the page does not come in time; the page may still
    // come later, and the next load starts it again.
    _readyTimer = mds::Clock::instance().createTimer(
        [this] {
            // The finished wait stays in the member: hasPendingReady then answers false, and a
            // load that succeeds later finds it done and only sets _pageReady.
            if (hasPendingReady())
                _readyCompleter->finish(std::nullopt, kTimedOut);
        },
        true);
    _readyTimer->start(readyTimeoutMs);
}

void WebCaClientWin::_completeReady(const std::optional<QString> &error)
{
    if (!_readyCompleter)
        return;
    _readyTimer.reset();
    // The member is emptied before the wait is finished, since finishing can resume a coroutine
    // that calls back into this client and sets up a new wait.
    const auto ready = std::move(_readyCompleter);
    _readyCompleter.reset();
    if (ready->done())
        return;
    if (error)
        ready->finish(std::nullopt, *error);
    else
        ready->finish(QJsonObject{});
}

void WebCaClientWin::_setPageVisible(bool visible)
{
    // Without this test repeated messages from the page would emit pageVisibleChanged again with
    // the same value.
    if (_isPageVisible == visible)
        return;
    _isPageVisible = visible;
    if (_controller) {
        _controller->setVisible(visible);
        if (OverlayHost *host = OverlayHost::of(_controller); host && visible)
            host->relayoutEntry(_controller);
    }
    emit pageVisibleChanged(visible);
}

// Registers the one wait and handler for a message type. It must come before the page function is
// called, or a quick answer would find no handler and be dropped.
std::shared_ptr<WebCaWait> WebCaClientWin::_expect(const QString &type)
{
    // Ending the earlier wait comes before the insertions, so that whatever its coroutine removes
    // when it resumes is its own entry and not the new one.
    if (const auto earlier = _answerWaits.value(type))
        earlier->finish(std::nullopt, kCancelled);
    auto wait = std::make_shared<WebCaWait>();
    _answerWaits.insert(type, wait);
    _handlers.insert(type, [wait](const QJsonObject &message) { wait->finish(message); });
    return wait;
}

// The real answer comes as a posted message through onPageMessage, not as the script's value. If
// the function throws and posts nothing, the caller's wait runs into its time-out.
void WebCaClientWin::_runPageFunction(const QString &function, const QStringList &arguments, bool logResult)
{
    if (!_controller)
        return;
    _controller->page()->runJavaScript(callScript(function, arguments), QWebEngineScript::MainWorld,
                                       [logResult](const QVariant &result) {
                                           // The script's value is the page's: its kind only.
                                           if (logResult)
                                               Log::d(QStringLiteral("windows webca checkCertState result: ")
                                                      + QString::fromLatin1(result.typeName()
                                                                                ? result.typeName()
                                                                                : "none"));
                                       });
}

// Waits until w is finished and returns its message, or none on an error, whose reason the caller
// reads from w. A timeoutMs of 0 sets no limit.
QCoro::Task<std::optional<QJsonObject>> WebCaClientWin::_await(std::shared_ptr<WebCaWait> w, QString type,
                                                               qint64 timeoutMs)
{
    std::unique_ptr<mds::Timer> timer;
    if (timeoutMs > 0 && !w->done()) {
        timer = mds::Clock::instance().createTimer([w] { w->finish(std::nullopt, kTimedOut); }, true);
        timer->start(timeoutMs);
    }
    // The signal is sent only once, so waiting for it after the wait is done would not end.
    if (!w->done()) {
        auto finished = qCoro(w.get(), &WebCaWait::finished);
        co_await finished;
    }
    timer.reset();
    // Compared by identity: when _expect has already stored a newer wait for this type, its entry
    // and handler must stay.
    if (!type.isEmpty() && _answerWaits.value(type) == w) {
        // Answered, timed out or replaced: the handler goes with its wait.
        _answerWaits.remove(type);
        _handlers.remove(type);
    }
    co_return w->error().isEmpty() ? w->message() : std::nullopt;
}

// Takes a message only when both the page now shown and the frame that posted it are on the login
// host's origin. Visibility requests act at once; the other known types go to the handler that
// _expect registered, if there is one.
void WebCaClientWin::onPageMessage(const std::optional<QString> &text, const QString &origin)
{
    // The path, query and fragment are cut off because isPageOrigin accepts a bare origin only.
    const bool pageOnOrigin =
        _controller && isPageOrigin(_controller->page()->url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                                                                        | QUrl::RemoveFragment)
                                        .toString(),
                                    _loginHost);
    if (!pageOnOrigin || !isPageOrigin(origin, _loginHost)) {
        Log::w(QStringLiteral("Web CA message ignored: it did not come from the login host's page"));
        return;
    }
    if (!text)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject()) {
        Log::d(QStringLiteral("Received message from webca JS: (not a JSON object)"));
        return;
    }
    const QJsonObject message = document.object();
    const QString type = textOf(message, "mt");
    static const QStringList handled = {QStringLiteral("checkCertState"), QStringLiteral("selectCert"),
                                        QStringLiteral("signWithCertificate"), QStringLiteral("deleteCert"),
                                        QStringLiteral("checkCertExist")};
    // Only the kind and the code: the values (signatures, serial numbers, the page's texts about
    // the certificate and its holder) stay out of the log, and so does a kind we do not know.
    const bool known = handled.contains(type) || type == QLatin1String("isWebCaPageVisible");
    QString summary = QStringLiteral("{\"mt\":\"") + (known ? type : QStringLiteral("?")) + QLatin1Char('"');
    if (message.value(QLatin1String("code")).isDouble())
        summary += QStringLiteral(",\"code\":") + QString::number(codeOf(message));
    Log::d(QStringLiteral("Received message from webca JS: ") + summary + QLatin1Char('}'));
    if (type == QLatin1String("isWebCaPageVisible")) {
        // A missing or non-boolean result reads as false and hides the page.
        _setPageVisible(flagOf(message, "result"));
        return;
    }
    if (!handled.contains(type))
        return;
    // take removes the handler before it runs, so one call gets one answer: a second message of
    // the same type is dropped until _expect registers again.
    const Handler handler = _handlers.take(type);
    if (handler)
        handler(message);
}

// Returns true only once the page has confirmed the chosen certificate. The steps build on each
// other: the page is ready, the certificate state is fine, a password is given, the certificate is
// selected. showPasswordField gets false when there is no certificate and true when only the
// password is missing.
QCoro::Task<bool> WebCaClientWin::caStart(QString account, QString caUrl, QString caEnv, QString password,
                                          std::function<void(bool)> showPasswordField)
{
    QPointer<WebCaClientWin> self(this);
    if (hasPendingReady()) {
        // Held locally because the reason for a failure is read after the member has been emptied
        // or replaced.
        const auto ready = _readyCompleter;
        const std::optional<QJsonObject> loaded = co_await _await(ready, {}, 0);
        if (!self)
            co_return false;
        if (!loaded) {
            if (ready->error() != kHidden && ready->error() != kCancelled)
                UIUtils::showToast(translate(QStringLiteral("webca_page_load_failed")));
            co_return false;
        }
    }
    // Reset before any further step, so a failed restart does not leave an earlier selection
    // standing.
    certSelected = false;
    // Reached without a wait when loading was not started or had already failed, and checked again
    // after one.
    if (!_controller || !_pageReady) {
        UIUtils::showToast(translate(QStringLiteral("webca_page_load_failed")));
        co_return false;
    }

    const auto state = _expect(QStringLiteral("checkCertState"));
    _runPageFunction(QStringLiteral("mr_checkCertState"),
                     {account, caUrl, QString(), QStringLiteral("*"), caEnv}, true);
    const std::optional<QJsonObject> stateMessage = co_await _await(state, QStringLiteral("checkCertState"),
                                                                    answerTimeoutMs);
    if (!self)
        co_return false;
    if (!stateMessage) {
        // Only a time-out is told to the user; a wait replaced by a newer call or ended by clear
        // returns quietly.
        if (state->error() == kTimedOut)
            UIUtils::showToast(translate(QStringLiteral("webca_page_no_answer")));
        co_return false;
    }
    if (codeOf(*stateMessage) != 0) {
        UIUtils::showToast(textOf(*stateMessage, "result"));
        co_return false;
    }
    if (!flagOf(*stateMessage, "certExist")) {
        if (showPasswordField)
            showPasswordField(false);
        co_return false;
    }
    if (flagOf(*stateMessage, "renew")) {
        Log::d(QStringLiteral("The current certificate needs to Renew."));
        co_return false;
    }
    // Asked only after the state check, so a user without a certificate is not told to enter a
    // password.
    if (password.trimmed().isEmpty()) {
        UIUtils::showToast(InputTipUtils::errorTipText(QStringLiteral("certificate_password_tips")));
        if (showPasswordField)
            showPasswordField(true);
        co_return false;
    }

    const auto selection = _expect(QStringLiteral("selectCert"));
    _runPageFunction(QStringLiteral("mr_selectCert"), {account, password, caEnv}, false);
    const std::optional<QJsonObject> selected = co_await _await(selection, QStringLiteral("selectCert"),
                                                                answerTimeoutMs);
    if (!self)
        co_return false;
    if (!selected) {
        if (selection->error() == kTimedOut)
            UIUtils::showToast(translate(QStringLiteral("webca_page_no_answer")));
        co_return false;
    }
    const int code = codeOf(*selected);
    if (code == 0) {
        certSelected = true;
        co_return true;
    }
    // This code gets the app's own password message; for other codes the page's text is shown.
    if (code == 5071)
        UIUtils::showToast(translate(QStringLiteral("certificate_password_error")));
    else
        UIUtils::showToast(textOf(*selected, "result"));
    co_return false;
}

// Failures come back in the second value, the error text, with the other two empty. An answer from
// the page is passed on as it is, so the caller has to look at the error text before using the
// signature.
QCoro::Task<WebCaSignature> WebCaClientWin::sign(QString text)
{
    if (!_controller || !_pageReady)
        co_return WebCaSignature{{}, translate(QStringLiteral("webca_page_load_failed")), {}};
    QPointer<WebCaClientWin> self(this);
    const auto wait = _expect(QStringLiteral("signWithCertificate"));
    _runPageFunction(QStringLiteral("mr_signAction"), {text}, false);
    const std::optional<QJsonObject> answer =
        co_await _await(wait, QStringLiteral("signWithCertificate"), answerTimeoutMs);
    if (!answer) {
        co_return WebCaSignature{{}, translate(QStringLiteral("webca_page_no_answer")), {}};
    }
    co_return WebCaSignature{textOf(*answer, "certSN"), textOf(*answer, "errMsg"), textOf(*answer, "signature")};
}

// Puts the client back to its state before loading; it may be called again or without a view. The
// members are emptied before waits are finished, so that resumed coroutines find no page and no
// old entries.
void WebCaClientWin::clear()
{
    certSelected = false;
    _setPageVisible(false);
    ++_navigation;
    _pageReady = false;
    if (WebCaBridgeView *view = _controller.data()) {
        _controller = nullptr;
        // Cut off first, so that removing the view cannot send signals back into this client.
        view->disconnect(this);
        // A view in an overlay is removed through that overlay; one that was not inserted has to
        // be deleted here.
        if (OverlayHost *host = OverlayHost::of(view); host && host->hasEntry(view))
            host->removeEntry(view);
        else
            view->deleteLater();
    }
    // A wait for the page that is gone ends as closed: nobody calls into a disposed page.
    _completeReady(kCancelled);
    _handlers.clear();
    // The map is moved out first, because finishing a wait can resume code that changes
    // _answerWaits during the loop.
    const auto waits = std::exchange(_answerWaits, {});
    for (const auto &wait : waits)
        wait->finish(std::nullopt, kCancelled);
}

// Created on the first call and kept until the program ends, so all callers share one page and one
// certificate selection.
WebCaClient &WebCaClient::shared()
{
    static std::shared_ptr<WebCaClient> client;
    if (!client)
        client = std::make_shared<WebCaClientWin>();
    return *client;
}

#include "moc_web_ca_client.cpp"
