/*
 * Keeps one WebSocket to the trading server and carries messages over it, as JSON text or, once a
 * ZELK session is bound to the socket, as binary frames. A dial runs from connect() through
 * _runDial() to _connectActiveWebSocket(), which subscribes to the socket's signals; received
 * frames then go through decoding and the journal to the handler. Two shared markers tell late
 * work from current work: _closeGeneration, raised by logging-out closes and server switches, and
 * _dialStamp, renewed by each dial. An unexpected loss goes through onWebsocketDisconnected(), and
 * timers lead back to reconnect(). Many coroutines hold a QPointer to the object because a wait
 * can outlive it.
 */
#include "ravlen_mds/communication/halvex_client_comm.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/communication/client_journal.h"
#include "ravlen_mds/communication/statistics.h"
#include "ravlen_mds/communication/tls_settings.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/microtask.h"
#include "ravlen_mds/util/util.h"

#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_login.h>
#include <ravlen_mds/zelk/zelk_session.h>
#include <ravlen_mds/zelk/zelk_spec.h>

#include <QHostAddress>
#include <QSslSocket>
#include <QNetworkRequest>
#include <QUrl>
#include <QMetaEnum>
#include <QWebSocket>

#include <stdexcept>

namespace mds {

// Given by sendToWebsocket() when _linkAllowed() says no: no handler, the handler stopped, or the
// network down. A link that is allowed but has no open socket gives kNoSocketText instead, so a
// caller can tell the two refusals apart.
const QString HalvexClientComm::kNotSentText =
    QStringLiteral("Warning: This WebSkt has already logged out or the network is not available.");
const QString HalvexClientComm::kNoSocketText = QStringLiteral("no socket is open");
// The result of a dial that a logging-out close, a server switch or the destructor overtook. It
// comes without a transport kind, unlike a handshake that failed by itself.
const QString HalvexClientComm::kDialCancelledText =
    QStringLiteral("the dial was cancelled: the connection was closed meanwhile");

namespace {

void requireSocketUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || parsed.host().isEmpty())
        throw std::invalid_argument("jsonWebSocketUrl: must be an absolute ws(s) URL");
}

// Only parses the text, without a name lookup: QHostAddress is null unless the text is a literal
// address. The certificate checks depend on this, because for a dialled address the name to verify
// has to come from _verifyHost.
bool isIpAddress(const QString &host)
{
    return !QHostAddress(host).isNull();
}

QString closeCodeText(const std::optional<int> &code)
{
    return code ? QString::number(*code) : QStringLiteral("null");
}

} // namespace

// One dial shared by every connect() of the same close generation.
struct HalvexClientComm::Dial
{
    // The _closeGeneration the dial began under. connect() joins a running dial only if this
    // equals the present generation; otherwise the dial belongs to a connection that was closed in
    // the meantime.
    qint64 generation = 0;
    bool done = false;
    SendResult result;
    // Handles of the coroutines suspended on this dial. They are not owned here; each must be
    // resumed once by complete(), or its caller would wait without end.
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<Dial> dial;
        // A dial can finish before connect() gets to wait for it, for example when the status is
        // already connecting and no suspension happens at all. Without this test such a caller
        // would join the list after complete() had emptied it.
        bool await_ready() const noexcept { return dial->done; }
        void await_suspend(std::coroutine_handle<> handle) { dial->waiters.push_back(handle); }
        // Copied, not moved out: several connect() calls may share one dial and each needs the
        // whole result.
        SendResult await_resume() const { return dial->result; }
    };
    static Awaiter wait(std::shared_ptr<Dial> dial) { return Awaiter{std::move(dial)}; }

    void complete(SendResult value)
    {
        result = std::move(value);
        done = true;
        // The list is detached before the first resume, since a resumed caller runs at once and
        // may come back to this object. As done is already set, anyone who awaits the dial from
        // inside the loop gets the result without being queued.
        for (const auto handle : std::exchange(waiters, {}))
            handle.resume();
    }
};

// Waits until a socket's opening handshake completed or failed.
struct HalvexClientComm::OpenAwaiter
{
    // A guarded pointer, because the socket may be deleted while the handshake is awaited;
    // await_ready() and await_resume() both test it.
    QPointer<QWebSocket> socket;
    // The texts and the flag live behind shared pointers: the signal handlers hold references of
    // their own, and the dial reads error and kind from its awaiter after the wait has ended.
    std::shared_ptr<QString> error = std::make_shared<QString>();
    std::shared_ptr<bool> opened = std::make_shared<bool>(false);
    // The socket layer's kind of the first error (see SendResult::transportFailure).
    std::shared_ptr<QString> kind = std::make_shared<QString>();
    std::vector<QMetaObject::Connection> connections;
    // A peer that takes the TCP connection and never finishes the handshake must not hold
    // this dial, and every connect() that joins it, for ever.
    qint64 timeoutMs = kDialTimeoutMs;
    std::shared_ptr<Timer> timeout;  // shared: the awaiter is copied into the waiting frame

    // A missing or already connected socket would send none of the signals waited for, so the wait
    // is skipped and await_resume() judges by the socket's state.
    bool await_ready() const { return !socket || socket->state() == QAbstractSocket::ConnectedState; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Shared by connected, disconnected, destroyed and the time-out, of which the first one
        // wins. Resuming the same coroutine handle a second time is undefined behaviour, so later
        // calls must return here.
        auto resumed = std::make_shared<bool>(false);
        auto finish = [this, handle, resumed](bool ok) {
            if (*resumed)
                return;
            *resumed = true;
            *opened = ok;
            // Connections and timer are released before the resume, not after it: the resumed
            // coroutine may run to its end and destroy the frame that holds this awaiter, so
            // nothing may touch a member once handle.resume() has been called.
            for (const auto &c : connections)
                QObject::disconnect(c);
            if (timeout)
                timeout->stop();
            handle.resume();
        };
        QWebSocket *s = socket.data();
        connections.push_back(QObject::connect(s, &QWebSocket::connected, s, [finish] { finish(true); }));
        // An error only leaves its text and kind; the waiting coroutine is resumed by
        // disconnected, destroyed or the time-out. The first error is kept, as later ones are
        // often just consequences of it.
        connections.push_back(QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), s,
                                               [s, error = error, kind = kind](QAbstractSocket::SocketError code) {
            if (error->isEmpty())
                *error = s->errorString();
            if (kind->isEmpty()) {
                // valueToKey() gives null for a code the enum does not name, and a null key must
                // not become an empty kind.
                const char *key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(code);
                *kind = QString::fromLatin1(key ? key : "UnknownSocketError");
            }
        }));
        connections.push_back(QObject::connect(s, &QWebSocket::disconnected, s, [s, finish, error = error] {
            if (error->isEmpty())
                *error = s->errorString().isEmpty() ? QStringLiteral("the socket closed while opening") : s->errorString();
            finish(false);
        }));
        // By the time destroyed is emitted the QPointer is already null, so await_resume() reports
        // failure without touching the dying socket.
        connections.push_back(QObject::connect(s, &QObject::destroyed, [finish, error = error] {
            if (error->isEmpty())
                *error = QStringLiteral("the socket was discarded while opening");
            finish(false);
        }));
        timeout = Clock::instance().createTimer(
            [finish, error = error, kind = kind, ms = timeoutMs] {
                if (error->isEmpty())
                    *error = QStringLiteral("the opening handshake did not finish in %1s").arg(ms / 1000);
                if (kind->isEmpty())
                    *kind = QStringLiteral("SocketTimeoutError");
                finish(false);
            },
            true);
        timeout->start(timeoutMs);
    }
    bool await_resume() const
    {
        // The opened flag stays false when await_ready() skipped the suspension, hence the second
        // look at the socket's state below.
        if (!socket)
            return false;
        return *opened || socket->state() == QAbstractSocket::ConnectedState;
    }
};

// One answer awaited by one caller over the binary session: completed at most once, by the
// answer, its time-out or the loss of the socket.
struct HalvexClientComm::ZelkWaiter
{
    bool done = false;
    Json result;
    std::coroutine_handle<> handle;
    std::unique_ptr<Timer> timeout;

    void complete(Json value)
    {
        if (done)
            return;
        // Set before the caller is resumed: the time-out, a late answer and the loss of the socket
        // may all try to complete the same waiter, and the one that comes first decides the
        // result.
        done = true;
        result = std::move(value);
        timeout.reset();  // may be the running timer: the clock allows that from its callback
        // The handle is still empty when the answer comes before anybody awaits it. Nothing is
        // resumed then, and the later co_await finds done set and takes the result directly.
        if (const auto waiting = std::exchange(handle, {}))
            waiting.resume();
    }

    struct Awaiter {
        std::shared_ptr<ZelkWaiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> waiting) { waiter->handle = waiting; }
        // Each waiter is awaited once: its answer, which may be a list of 100,000 symbols, is
        // moved out instead of copied. With the request's result taking it over the same way,
        // the terminal's processor time for that list over the binary session went from 1,542 to
        // 1,204 ms (least of seven runs; medians 1,627 and 1,482 ms).
        Json await_resume() const { return std::move(waiter->result); }
    };

    // Completes with `onTimeout` after ms unless answered first; the waiter must outlive nothing.
    void armTimeout(qint64 ms, std::function<void()> onTimeout)
    {
        // The waiter owns the timer and the timer owns the callback, so a callback holding a
        // shared pointer to the waiter would keep both alive in a cycle. Callers capture a weak
        // pointer and lock it when the time is up.
        timeout = Clock::instance().createTimer(std::move(onTimeout), true);
        timeout->start(ms);
    }
};

HalvexClientComm::HalvexClientComm(HttpRequester *http, QString restUrl, bool desktop, QString wsUrl,
                                   BasicBizHandler *handler)
    : _http(http), _restUrl(std::move(restUrl)), _desktop(desktop), _handler(handler),
      _restCancel(std::make_shared<CancelToken>())
{
    requireSocketUrl(wsUrl);
    _jsonUrl = wsUrl;
    _activeUrl = wsUrl;
    // The name the server's certificate must show. It is kept apart from the dialled host because
    // switchToServer() may move the link to a bare address while the expected name stays.
    _verifyHost = QUrl(wsUrl).host();
    const ClientAppType type = _handler ? _handler->clientAppType() : ClientAppType::na;
    // With these two application types a lost link is redialled in the background too, and a
    // return to the foreground probes the link after a delay instead of pinging at once. Without a
    // handler the type is na and the link is not persistent.
    _persistentLink = type == ClientAppType::ravlen7Win || type == ClientAppType::ravlen7Web;
}

HalvexClientComm::~HalvexClientComm()
{
    // Callers still waiting on the binary session hear a loss, never nothing.
    const Json lost = zelkLocalFailure(Json::object(), -2, QStringLiteral("the connection was discarded"));
    // The map is emptied before the loop: completing a waiter resumes its caller immediately, and
    // that caller must not find or alter the entries being walked.
    for (auto &[sequence, pending] : std::exchange(_zelkPending, {}))
        pending.waiter->complete(lost);
    if (const auto login = std::exchange(_zelkLoginWaiter, nullptr))
        login->complete(zelkLocalFailure(Json{{"MT", "Login"}}, -1, QStringLiteral("the connection was discarded")));
    _cancelTimers();
    _cancelSubscription();
    if (_chunks)
        _chunks->reset();
    // Aborting resumes a dial still waiting for this socket's handshake, inside this destructor:
    // it must find itself superseded and leave the rest alone (the request API and the
    // dispatcher may already be gone).
    ++_closeGeneration;
    // _socket is cleared before abort(), so a dial resumed by the abort sees that the socket is no
    // longer the current one and does not close it again. Its QPointer to this object is still set
    // here, as QObject's own destructor has not run yet; only the raised generation tells it to
    // stop.
    if (QWebSocket *socket = std::exchange(_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
    }
    // Coroutines still waiting for the shared dial learn that nothing will follow.
    if (_dial && !_dial->done)
        _dial->complete({false, kDialCancelledText});
}

QString HalvexClientComm::name() const
{
    return QStringLiteral("HalvexClientComm(%1)").arg(_activeUrl);
}

void HalvexClientComm::_log(const QString &text, bool abnormal) const
{
    if (!_handler || !_handler->appHandler())
        return;
    const LoginInfo *login = _handler->api() ? &_handler->api()->loginInfo() : nullptr;
    _handler->appHandler()->onPrintDbgMsg(QStringLiteral("WebSkt ") + name() + text, abnormal, login);
}

void HalvexClientComm::_report(ConnectionStatus previous, ConnectionStatus current, const QString &reason)
{
    if (_handler)
        _handler->onWebsocketStatus(previous, current, reason);
}

// The common gate for sending and for automatic redials. It is false without a handler, so code
// behind a successful test may use _handler without testing it again, as sendToWebsocket() does.
bool HalvexClientComm::_linkAllowed() const
{
    return _handler && _handler->networkUp() && !_handler->stopped();
}

// The stamps rise strictly even if the clock stands still or is set back: with 1000 read twice,
// the first dial gets 1000 and the second max(1000, 1001) = 1001. Signal handlers compare their
// stamp with the current one, so two dials must not share a value.
QString HalvexClientComm::_nextStamp()
{
    // Milliseconds of the dial's start; two dials in one millisecond still get two stamps.
    _lastStampMs = std::max(Clock::instance().nowMs(), _lastStampMs + 1);
    return QString::number(_lastStampMs);
}

ChunkedMessageAssembler &HalvexClientComm::chunkAssembler()
{
    // Created on first use. Code that only wants to drop partial messages tests _chunks and resets
    // it, and does not build an assembler for that.
    if (!_chunks)
        _chunks = std::make_unique<ChunkedMessageAssembler>(
            [this](const QString &warning) { _log(QLatin1Char(' ') + warning, true); });
    return *_chunks;
}

bool HalvexClientComm::connected() const
{
    // An open socket alone is not enough: the subscription is empty until the dial has finished
    // its certificate check and again after a close has begun, and the status drops to
    // disconnected when a missing pong or a broken session gives the link up while the socket may
    // still be open.
    return !_subscription.empty() && _socket && _socket->state() == QAbstractSocket::ConnectedState
           && _status >= ConnectionStatus::connecting;
}

std::optional<int> HalvexClientComm::closeCode() const
{
    // An open socket, or one still opening, has no close code yet.
    if (!_socket || _socket->state() != QAbstractSocket::UnconnectedState)
        return std::nullopt;
    return int(_socket->closeCode());
}

// ------------------------------------------------------------------ dialling

QCoro::Task<SendResult> HalvexClientComm::connect()
{
    QPointer<HalvexClientComm> self(this);
    // Read before any wait. The comparison after waiting for an older dial tells whether yet
    // another close came in between.
    const qint64 generation = _closeGeneration;
    if (!_dial) {
        auto dial = std::make_shared<Dial>();
        dial->generation = generation;
        // Stored before _runDial() starts, because a QCoro task runs at once up to its first
        // suspension and clears _dial when it ends. The local pointer keeps the dial alive for the
        // wait below even if that has already happened.
        _dial = dial;
        _runDial(dial);
        co_return co_await Dial::wait(dial);
    }
    if (_dial->generation == generation)
        co_return co_await Dial::wait(_dial);

    // A logging-out close or a server switch happened since that dial began: let it end,
    // then dial afresh unless yet another close came meanwhile.
    const std::shared_ptr<Dial> older = _dial;
    co_await Dial::wait(older);
    if (!self)
        co_return SendResult{false, kDialCancelledText};
    // If this call began at generation 4 while a dial of generation 3 was running, it dials afresh
    // only if the generation is still 4. At 5 the connection it was asked for has been closed too.
    // The nested call may also join a dial that another resumed waiter has just started.
    if (_closeGeneration == generation)
        co_return co_await connect();
    co_return SendResult{false, kDialCancelledText};
}

QCoro::Task<> HalvexClientComm::_runDial(std::shared_ptr<Dial> dial)
{
    QPointer<HalvexClientComm> self(this);
    SendResult result;
    try {
        result = co_await _connectActiveWebSocket();
    } catch (const std::exception &e) {
        // Nobody awaits this task, so an exception leaving it would reach no one and the dial's
        // waiters would stay suspended. It becomes an ordinary failed result instead.
        result = {false, QString::fromUtf8(e.what())};
    }
    // Cleared before the waiters are resumed, since one of them may call connect() straight away
    // and must not join a dial that is already over. The comparison leaves a newer dial in place.
    if (self && _dial == dial)
        _dial.reset();
    if (!dial->done)
        dial->complete(result);
}

// The two marks catch different events: the generation changes on a logging-out close, a server
// switch and destruction, the stamp on a later dial and when clear() or switchToServer() empties
// it. Either difference means that the socket and status are no longer this dial's to change.
bool HalvexClientComm::_superseded(qint64 generation, const QString &stamp) const
{
    return generation != _closeGeneration || stamp != _dialStamp;
}

QWebSocket *HalvexClientComm::_newSocket()
{
    // The parent deletes whatever sockets are left at the end; before that, a socket deletes
    // itself on its disconnected signal. That connection has the socket as receiver, so
    // socket->disconnect(this) does not remove it.
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A closed socket goes once its end is through; nothing else deletes sockets.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QWebSocket::sslErrors, this,
                     [this, socket](const QList<QSslError> &errors) { _onSslErrors(socket, errors); });
    return socket;
}

void HalvexClientComm::_onSslErrors(QWebSocket *socket, const QList<QSslError> &errors)
{
    // The socket cannot be told which name to verify: when it dials an IP address it reports
    // a host-name mismatch, which is passed over only when the certificate names the host
    // that was meant. Every other error ends the handshake.
    const QString dialled = socket->requestUrl().host();
    if (isIpAddress(dialled) && TlsSettings::onlyHostMismatchFor(errors, _verifyHost)) {
        socket->ignoreSslErrors(errors);
        return;
    }
    QStringList texts;
    for (const QSslError &error : errors)
        texts << error.errorString();
    // The refusal is parked on the socket because this handler cannot reach the waiting dial.
    // _connectActiveWebSocket() reads the property after the wait and prefers it to the socket's
    // general error text.
    socket->setProperty("tlsRefusal", QStringLiteral("TLS refused the server %1 (expected host %2): %3")
                                          .arg(dialled, _verifyHost, texts.join(QLatin1String("; "))));
}

bool HalvexClientComm::_certificateNamesVerifyHost(QWebSocket *socket) const
{
    const QString dialled = socket->requestUrl().host();
    if (dialled.compare(_verifyHost, Qt::CaseInsensitive) == 0)
        return true;  // the TLS layer verified this very name
    // The certificate is taken from the QSslSocket found beneath the web socket. An unencrypted ws
    // link has none, so there only the comparison of names above can succeed.
    const QSslSocket *tls = socket->findChild<QSslSocket *>();
    return tls && TlsSettings::certificateNamesHost(tls->peerCertificate(), _verifyHost);
}

void HalvexClientComm::_closeSupersededDial(QWebSocket *socket, const QString &reason)
{
    if (!socket)
        return;
    // Cuts this object's slots first, so the end of a socket being thrown away is not taken for a
    // loss of the current link. An open socket gets a proper close frame, one still opening is
    // just aborted.
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
    else
        socket->abort();
    _log(QStringLiteral(" closed a %1 socket").arg(reason));
}

QCoro::Task<SendResult> HalvexClientComm::_connectActiveWebSocket()
{
    QPointer<HalvexClientComm> self(this);
    // Counted as success: a link that is up or on its way needs no second dial. Code that wants to
    // replace a link it considers dead must first set the status down, as _foregroundRedial() does
    // through onWebsocketDisconnected().
    if (_status >= ConnectionStatus::connecting)
        co_return SendResult{true, QStringLiteral("already connected or connecting")};
    // This refuses, for instance, a dial that arrives while _disconnect() still waits for its
    // close frame to leave.
    if (_status != ConnectionStatus::disconnected)
        co_return SendResult{false, QStringLiteral("current status is %1 but not disconnected")
                                        .arg(QString::fromLatin1(toString(_status)))};

    // Stamp and status are set before the first wait. Frames from the previous socket carry the
    // older stamp and are dropped from now on, and calls made in the meantime see a dial in
    // progress.
    const QString stamp = _nextStamp();
    _dialStamp = stamp;
    const qint64 generation = _closeGeneration;
    _status = ConnectionStatus::connecting;
    // A copy, since a login reply may change _activeUrl during the waits below; dialling, logging
    // and journal must all speak of the same address.
    const QString url = _activeUrl;

    // The status is put back only if it still looks like this dial's own, without a socket and
    // connecting. In any other state a newer close or dial has set it and it must be left alone.
    auto cancelled = [this, &self]() {
        if (self && !_socket && _status == ConnectionStatus::connecting)
            _status = ConnectionStatus::disconnected;
        return SendResult{false, kDialCancelledText};
    };

    QPointer<QWebSocket> socket;
    try {
        // Clears away a socket left over from before. It is no logout, so the generation stays and
        // this dial does not cancel itself; the argument saying that a dial follows makes the
        // handler hear plain disconnected rather than multipleReconnectFail.
        co_await _disconnect(4002, QStringLiteral("connecting"), false, true);
        if (!self)
            co_return SendResult{false, kDialCancelledText};
        if (_superseded(generation, stamp))
            co_return cancelled();

        socket = _newSocket();
        // The socket takes its TLS settings from itself, not from the request.
        socket->setSslConfiguration(TlsSettings::instance().configuration());
        socket->open(QNetworkRequest{QUrl(url)});
        // The wait above gives other code a chance to install a socket. Only one may be current,
        // so the other is closed without its end being handled as a loss.
        if (_socket && _socket != socket)
            _closeSupersededDial(_socket, QStringLiteral("replaced"));
        _socket = socket;

        // Kept as a named object because its error and kind are read after the wait, when the
        // handshake has failed.
        OpenAwaiter awaiter{socket, std::make_shared<QString>(), std::make_shared<bool>(false),
                            std::make_shared<QString>(), {}};
        const bool opened = co_await awaiter;
        if (!self)
            co_return SendResult{false, kDialCancelledText};
        // Whoever superseded the dial has usually detached and closed the socket already. It is
        // closed here only if it is still the current one.
        if (_superseded(generation, stamp)) {
            if (socket && _socket == socket) {
                _socket = nullptr;
                _closeSupersededDial(socket);
            }
            co_return cancelled();
        }
        bool trusted = opened;
        if (opened && !_certificateNamesVerifyHost(socket)) {
            // Qt checks the name that was dialled: for an address that is the address, which
            // a certificate for that address alone satisfies. The server must show the name.
            socket->setProperty("tlsRefusal", QStringLiteral("TLS refused the server %1: its certificate does not name %2")
                                                  .arg(socket->requestUrl().host(), _verifyHost));
            trusted = false;
        }
        // Both a failed handshake and a certificate without the right name end here. The socket's
        // tlsRefusal text, if set, takes precedence over the awaiter's error because it names both
        // the server and the expected host, and the kind is then given as SslHandshakeFailedError.
        // The socket may have been deleted by now, hence the tests.
        if (!trusted) {
            QString error = socket ? socket->property("tlsRefusal").toString() : QString();
            QString kind = error.isEmpty() ? *awaiter.kind : QStringLiteral("SslHandshakeFailedError");
            if (error.isEmpty())
                error = *awaiter.error;
            if (kind.isEmpty())
                kind = QStringLiteral("UnknownSocketError");
            _log(QStringLiteral(" exception for connect %1, ERROR: %2").arg(url, error), true);
            if (_socket == socket)
                _socket = nullptr;
            if (socket)
                socket->abort();
            _status = ConnectionStatus::disconnected;
            co_return SendResult{false, error, kind};
        }

        _status = ConnectionStatus::connected;
        if (_zelk) {
            // Pending requests are failed before the session is replaced: they are keyed by the
            // old session's numbers, and since the new session counts afresh, an answer to a new
            // request could otherwise reach an old caller.
            _failZelkRequests(QStringLiteral("a new socket starts a new ZELK session"));
            _renewZelkSessionForNewSocket();
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return SendResult{false, QString::fromUtf8(e.what())};
        _log(QStringLiteral(" unexpected exception for connect %1, ERROR: %2").arg(url, QString::fromUtf8(e.what())), true);
        if (socket && _socket == socket) {
            _socket = nullptr;
            socket->abort();
        }
        _status = ConnectionStatus::disconnected;
        co_return SendResult{false, QString::fromUtf8(e.what())};
    }

    // Old connections are removed before the new ones are made, so no frame is delivered twice.
    // There is no wait between the handshake's end and _subscribe(), so the event loop cannot
    // bring in a frame that nobody listens to.
    _cancelSubscription();
    ClientJournal::instance().event(JournalKind::connected, url);
    ClientJournal::instance().host = url;
    _subscribe(socket, stamp);
    _recoveryArmed = true;
    _restartDialTimers();
    co_return SendResult{true, QString()};
}

// Every message is handled as it arrives. Reading a busy stream once per display frame was
// measured side by side (whole-terminal benchmark, 300 symbols at 33 Hz, 4 s windows, builds run
// in turn on a loaded 8-core machine, noise about 1.3 points of a core a run). Eight rounds of
// three: holding the stream in the kernel by the TLS socket's inner low-water mark 16.6 % of a
// core, handling on arrival 17.5 %, holding the received messages for the frame clock's next
// frame (the plain way, which leaves every wake-up in place) 17.9 %. Twelve further pairs: 16.0 %
// with the low-water mark, 16.7 % on arrival. The gain needs the reach into the TLS socket, and
// the plain way gains nothing, so none is kept. The quote stream without a window shows no
// difference (2.9 % with the low-water mark, 2.7 % on arrival, three pairs).
void HalvexClientComm::_subscribe(QWebSocket *socket, const QString &stamp)
{
    // Each handler carries the stamp of the dial it was made for. When another dial begins or the
    // stamp is emptied, anything still arriving from this socket fails the comparison and is
    // ignored.
    _subscription.push_back(QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                             [this, stamp](const QString &text) {
                                                 _onTextFrame(stamp, text);
                                             }));
    _subscription.push_back(QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                                             [this, stamp](const QByteArray &bytes) {
                                                 _onBinaryFrame(stamp, bytes);
                                             }));
    _subscription.push_back(QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                                             [this, stamp, socket](QAbstractSocket::SocketError error) {
                                                 _onSocketError(stamp, socket, error);
                                             }));
    _subscription.push_back(QObject::connect(socket, &QWebSocket::disconnected, this,
                                             [this, stamp, socket] { _onSocketEnd(stamp, socket); }));
}

void HalvexClientComm::_cancelSubscription()
{
    for (const auto &connection : _subscription)
        QObject::disconnect(connection);
    _subscription.clear();
}

void HalvexClientComm::_cancelTimers()
{
    _connCheck.reset();
    _checkRetry.reset();
    _endRetry.reset();
    _heartbeat.reset();
    _pongCountdown.reset();
    _fgProbe.reset();
}

void HalvexClientComm::_restartDialTimers()
{
    // Assigning the new timers destroys those of the previous dial, so only one check and one
    // heartbeat run at a time. The heartbeat repeats and also acts as the last resort when the
    // other retries have run out.
    _connCheck = Clock::instance().createTimer([this] { _connectionCheck(); }, true);
    _connCheck->start(kConnCheckMs);
    _heartbeat = Clock::instance().createTimer([this] { _heartbeatTick(); }, false);
    _heartbeat->start(kHeartbeatMs);
}

// ------------------------------------------------------------------ closing

QCoro::Task<bool> HalvexClientComm::disconnect(int closeCode, QString closeReason, bool isLogOut, bool removeListen)
{
    co_return co_await _disconnect(closeCode, std::move(closeReason), isLogOut, false, removeListen);
}

QCoro::Task<bool> HalvexClientComm::_disconnect(int closeCode, QString closeReason, bool isLogOut, bool dialFollows,
                                                bool removeListen)
{
    QPointer<HalvexClientComm> self(this);
    // Only a logging-out close raises the generation. The close made in the middle of a dial must
    // not, or that dial would find itself superseded.
    if (isLogOut)
        ++_closeGeneration;
    _lastCloseCode = closeCode;
    _lastCloseReason = closeReason;
    if (_chunks)
        _chunks->reset();
    _log(QStringLiteral(" prepare to close ws ----------- isLogOut:%1, removeListen:%2, closeCode:%3, ConnectionStatus:%4")
             .arg(isLogOut ? "true" : "false", removeListen ? "true" : "false", closeCodeText(this->closeCode()),
                  QString::fromLatin1(toString(_status))));
    if (isLogOut) {
        // Without removeListen the recovery stays armed, so a later return to the foreground may
        // redial even after this close.
        if (removeListen)
            _recoveryArmed = false;
        _cancelTimers();
    }
    // Unsubscribed before the socket is closed: otherwise _onSocketEnd() would treat a deliberate
    // close as a loss and schedule a retry.
    _cancelSubscription();
    _failZelkLogin(QStringLiteral("the socket was closed (closeCode %1) before the login was answered").arg(closeCode));
    _failZelkRequests(QStringLiteral("the socket was closed (closeCode %1)").arg(closeCode));

    bool closed = false;
    if (QWebSocket *socket = _socket.data()) {
        _status = ConnectionStatus::disconnecting;
        // Detached before the wait, so that nobody uses a socket that is closing. The local
        // pointer is not used after the wait, when the socket may have deleted itself.
        _socket = nullptr;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode), closeReason);
        else
            socket->abort();
        // Give the close frame time to leave before anything else is dialled.
        co_await Clock::instance().delay(kCloseWaitMs);
        if (!self)
            co_return true;
        _status = ConnectionStatus::disconnected;
        closed = true;
    }
    // The handler is told even if there was no socket to close. Logout and redial report
    // disconnected as the new status; a close with neither reports multipleReconnectFail, so the
    // handler can tell a link that is meant to come back from one that is not.
    _report(ConnectionStatus::disconnected,
            isLogOut || dialFollows ? ConnectionStatus::disconnected : ConnectionStatus::multipleReconnectFail,
            QStringLiteral("connection is closed by disconnect(closeCode,%1)").arg(closeCodeText(this->closeCode())));
    co_return closed;
}

void HalvexClientComm::clear()
{
    if (_restCancel && !_restCancel->isCancelled())
        _restCancel->cancel();
    _restCancel.reset();
    // Stamps are decimal numbers, so no handler's stamp equals the empty text: frames and socket
    // events still on their way are ignored at once.
    _dialStamp.clear();
    if (_chunks)
        _chunks->reset();
    _chunkedAnswers = false;
    // The returned task is not awaited. It runs at once up to its first wait, so the timers, the
    // subscription and the waiting requests are dealt with before clear() returns.
    disconnect(1000, QStringLiteral("Logout(clear)"));
}

void HalvexClientComm::switchToServer(const QString &host)
{
    const QString wsUrl = QStringLiteral("wss://%1/ws").arg(host);
    // Checked before anything is changed: a host that makes no valid URL throws and leaves the
    // present connection as it was.
    requireSocketUrl(wsUrl);
    _dialStamp.clear();
    if (_chunks)
        _chunks->reset();
    _cancelTimers();
    _cancelSubscription();
    // Makes a dial to the old server cancel itself at its next check, and makes a connect() called
    // after the switch dial anew instead of joining it.
    ++_closeGeneration;
    _failZelkRequests(QStringLiteral("the client switched to another server"));
    _lastCloseCode = 4001;
    _lastCloseReason = QStringLiteral("switchToServer");
    if (QWebSocket *socket = _socket.data()) {
        _socket = nullptr;
        socket->disconnect(this);
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->close(static_cast<QWebSocketProtocol::CloseCode>(4001), QStringLiteral("switchToServer"));
        else
            socket->abort();
    }
    // Unlike _disconnect(), this does not wait for the close frame, so connect() may be called as
    // soon as the switch returns; nothing here dials by itself.
    _status = ConnectionStatus::disconnected;
    _zelkCapRefusals = 0;
    _zelkHeldDown = false;
    _restUrl = QStringLiteral("https://%1/rest").arg(host);
    // Both addresses start over with the default path, which also drops a path that the former
    // server's login reply had set through _applyWebSocketPath().
    _jsonUrl = wsUrl;
    _activeUrl = wsUrl;
    // The next server states its own socket settings with its login reply.
    _chunkedAnswers = false;
    // The same server reached by its address must still show the certificate of its name.
    const QString newHost = QUrl(wsUrl).host();
    if (!isIpAddress(newHost))
        _verifyHost = newHost;
}

QCoro::Task<SendResult> HalvexClientComm::reconnect()
{
    QPointer<HalvexClientComm> self(this);
    ClientJournal::instance().event(JournalKind::reconnecting);
    // May join a dial that is already running. The journal entry above and the counter below
    // therefore stand for requests to reconnect, failed ones included, and not for sockets opened.
    const SendResult result = co_await connect();
    if (!self)
        co_return result;
    Statistics *statistics = _handler ? _handler->statistics() : nullptr;
    if (statistics)
        ++statistics->reconnects;
    _report(ConnectionStatus::disconnected,
            result.ok ? ConnectionStatus::connected : ConnectionStatus::multipleReconnectFail,
            QStringLiteral("----Disconnecting from the client. WebSocket reconnect success? %1. %2")
                .arg(result.ok ? "true" : "false", statistics ? statistics->info() : QStringLiteral("null")));
    // _report() calls into the handler, which may destroy this object, so it is tested again
    // before a member is used. The call is made after a failed attempt as well.
    if (self && _handler && _handler->appHandler())
        _handler->appHandler()->onReconnectingWebsocket();
    co_return result;
}

// Marks the link as down without closing or clearing _socket. The next dial closes the old socket
// through _disconnect(). Waiting logins and requests are failed first, so their callers do not
// have to sit out a time-out for an answer that cannot come.
void HalvexClientComm::onWebsocketDisconnected(const QString &reason)
{
    _log(QStringLiteral(" disconnect for reason ----------- \"%1\"").arg(reason), true);
    _failZelkLogin(QStringLiteral("the socket closed before the login was answered: %1").arg(reason));
    _failZelkRequests(QStringLiteral("the socket closed: %1").arg(reason));
    const ConnectionStatus previous = _status;
    _status = ConnectionStatus::disconnected;
    _report(previous, ConnectionStatus::disconnected, reason);
}

// ------------------------------------------------------------------ inbound

void HalvexClientComm::_onTextFrame(const QString &stamp, const QString &text)
{
    if (stamp != _dialStamp)
        return;
    // Any frame of the current dial shows that the link works, so the count of failures in a row
    // starts again. The limit thus applies to attempts between which nothing was received.
    _failures = 0;
    // While a socket login waits, the next text frame is its answer.
    if (_zelkLoginWaiter) {
        if (Statistics *statistics = _handler ? _handler->statistics() : nullptr)
            statistics->socketBytes += text.size();
        if (_onZelkLoginReply(text))
            return;
    }
    try {
        Statistics *statistics = _handler ? _handler->statistics() : nullptr;
        if (statistics) {
            ++statistics->socketReceived;
            statistics->socketBytes += text.size();
        }
        ClientJournal::Message entry;
        entry.inbound = true;
        entry.type = _journalType(text);
        entry.bytes = text.size();
        entry.json = text;
        entry.raw = _zelk != nullptr;
        // Journalled before delivery, so the message stands before anything its handling adds to
        // the journal, and is on record even if the handling throws.
        ClientJournal::instance().message(entry);
        _deliver(text);
    } catch (const std::exception &e) {
        // The exception stops here because Qt does not support exceptions leaving a slot, and
        // because one bad message should not end the connection.
        _frameFailed(QLatin1Char('"') + Util::logExcerpt(text) + QLatin1Char('"'), QString::fromUtf8(e.what()));
    }
}

void HalvexClientComm::_onBinaryFrame(const QString &stamp, const QByteArray &bytes)
{
    if (stamp != _dialStamp)
        return;
    _failures = 0;
    // Binary frames belong to the session only while this socket is bound to it. Otherwise they
    // are taken as JSON in UTF-8, possibly gzipped.
    if (zelkBound()) {
        _onZelkFrame(bytes);
        return;
    }
    try {
        Statistics *statistics = _handler ? _handler->statistics() : nullptr;
        if (statistics)
            statistics->socketBytes += bytes.size();
        QString text;
        const bool raw = false;
        QByteArray plain = bytes;
        if (_gzip && Util::isGzipped(bytes)) {
            bool tooLarge = false;
            // The limit bounds the memory one small frame can claim. Going past it is reported
            // through tooLarge, separately from data that is not valid gzip, so the journal shows
            // which of the two happened.
            const std::optional<QByteArray> inflated = Util::gunzip(bytes, Util::kMaxInflatedBytes, &tooLarge);
            if (tooLarge)
                throw std::runtime_error("the gzipped frame inflates past " + std::to_string(Util::kMaxInflatedBytes)
                                         + " bytes and was refused");
            if (!inflated)
                throw std::runtime_error("the gzipped frame cannot be inflated");
            plain = *inflated;
        }
        text = QString::fromUtf8(plain);
        if (statistics)
            ++statistics->socketReceived;
        ClientJournal::Message entry;
        entry.inbound = true;
        entry.type = _journalType(text);
        // The size on the wire, which for a gzipped frame is smaller than the text stored with the
        // entry.
        entry.bytes = bytes.size();
        entry.wire = bytes;
        entry.json = text;
        entry.raw = raw;
        ClientJournal::instance().message(entry);
        _deliver(text);
    } catch (const std::exception &e) {
        _frameFailed(QStringLiteral("\"%1 binary bytes\"").arg(bytes.size()), QString::fromUtf8(e.what()));
    }
}

void HalvexClientComm::_deliver(QString text, const Json *decoded)
{
    // The shortcut for a message already parsed: it is taken only if neither the chunk assembler
    // nor the held-back list needs the text, and it spares the handler a second parse.
    if (decoded && !_chunkedAnswers && !_heldBack) {
        if (_handler)
            _handler->onWebsocketData(text, *decoded);
        return;
    }
    if (_chunkedAnswers) {
        // The assembler returns nothing while parts are missing. Merging comes before holding
        // back, so the held-back list contains whole messages and can be replayed without the
        // assembler.
        std::optional<QString> merged = chunkAssembler().process(text);
        if (!merged)
            return;
        text = std::move(*merged);
    }
    // After a compact socket login the server's messages wait for the application's own login.
    if (_heldBack) {
        _heldBack->push_back(std::move(text));
        return;
    }
    if (_handler)
        _handler->onWebsocketData(text);
}

void HalvexClientComm::_frameFailed(const QString &frameText, const QString &error)
{
    ClientJournal::instance().event(JournalKind::failed,
                                    QStringLiteral("could not handle a received frame: %1").arg(Util::logExcerpt(error)));
    // Logging calls into the application, which may itself throw. The fallback uses a fixed text
    // without the frame or the error, so a problem with those contents cannot occur again.
    try {
        _log(QStringLiteral(" exception for processing %1 \r\n%2").arg(frameText, Util::logExcerpt(error)), true);
    } catch (...) {
        if (_handler && _handler->appHandler())
            _handler->appHandler()->onPrintDbgMsg(
                QStringLiteral("WARNING! ") + name() + QStringLiteral(" exception for processing wsData.toString()"), true);
    }
}

// ------------------------------------------------------------------ supervision

void HalvexClientComm::_onSocketEnd(const QString &stamp, QWebSocket *socket)
{
    // The end of a socket that was replaced or belongs to an earlier dial says nothing about the
    // current link and must not start a retry.
    if (stamp != _dialStamp || socket != _socket)
        return;
    // Read before onWebsocketDisconnected(), whose handlers may change the link and the socket
    // with it.
    const std::optional<int> code = socket ? std::optional<int>(int(socket->closeCode())) : std::nullopt;
    const QString reason = socket ? socket->closeReason() : QString();
    ClientJournal::instance().event(JournalKind::closed, QStringLiteral("code=%1 reason=%2").arg(closeCodeText(code), reason));
    onWebsocketDisconnected(QStringLiteral("connection is closed in onDone(%1, %2)------reason:%3")
                                .arg(_failures)
                                .arg(closeCodeText(code), reason));
    _recoveryArmed = true;
    // In the background only a persistent link is retried. For the others the armed recovery lets
    // onAppForegroundChanged() redial later.
    if (!_linkAllowed() || (!_atForeground && !_persistentLink))
        return;
    ++_failures;
    // With a limit of n, the first n ends in a row each schedule a redial; the next one reports
    // multipleReconnectFail, sets the count back to 0 and schedules nothing.
    if (_failures > kMaxFailures) {
        _report(ConnectionStatus::disconnected, ConnectionStatus::multipleReconnectFail,
                QStringLiteral("connect.onDone multiple reconnect fail(%1, %2)").arg(_failures).arg(closeCodeText(code)));
        _failures = 0;
        return;
    }
    _endRetry = Clock::instance().createTimer(
        [this] {
            // Asked again when the timer fires, since the user may have logged out or the network
            // may have gone during the wait.
            const bool allowed = _linkAllowed();
            _log(QStringLiteral(" reconnect.onDone %1 %2").arg(_failures).arg(allowed ? "true" : "false"));
            if (allowed)
                _fireReconnect();
        },
        true);
    _endRetry->start(kRetryMs);
    // The count is 1 at the first loss of a row, so the application is asked to check the server
    // once and not at every retry.
    if (_failures <= 1 && _handler && _handler->appHandler())
        _handler->appHandler()->onCheckWebServer(
            true, QStringLiteral("Companion detection when WebSocket is closed(%1, %2).").arg(_failures).arg(closeCodeText(code)));
}

void HalvexClientComm::_onSocketError(const QString &stamp, QWebSocket *socket, QAbstractSocket::SocketError error)
{
    Q_UNUSED(error);
    if (stamp != _dialStamp || socket != _socket)
        return;
    // Only reports the loss and starts no retry. That is left to _onSocketEnd(), which runs on the
    // socket's disconnected signal, so an error followed by the close does not schedule two
    // redials.
    onWebsocketDisconnected(QStringLiteral("an error occurred in onError(%1, %2) ---------%3")
                                .arg(_failures)
                                .arg(closeCodeText(closeCode()), socket->errorString()));
}

QCoro::Task<> HalvexClientComm::_fireReconnect()
{
    if (_zelkHeldDown)
        co_return;
    // Started from timers and signal handlers that do not await it, so an exception has to be
    // logged here or it would be lost.
    try {
        co_await reconnect();
    } catch (const std::exception &e) {
        _log(QStringLiteral(" reconnect failed: %1").arg(QString::fromUtf8(e.what())), true);
    }
}

bool HalvexClientComm::canReconnectWs() const
{
    return isDown(_status) && _linkAllowed() && !_zelkHeldDown;
}

bool HalvexClientComm::anyRetryPending(const Timer *a, const Timer *b, const Timer *c)
{
    // A null timer counts as idle: the retry timers are null before their first use and after
    // _cancelTimers().
    return (a && a->isActive()) || (b && b->isActive()) || (c && c->isActive());
}

void HalvexClientComm::_connectionCheck()
{
    // Nothing to do while the link is up, not allowed or held down. Otherwise this counts a
    // failure in the same counter as _onSocketEnd(), so both retry paths share one limit.
    if (!canReconnectWs())
        return;
    ++_failures;
    if (_failures > kMaxFailures) {
        _report(ConnectionStatus::disconnected, ConnectionStatus::multipleReconnectFail,
                QStringLiteral("connect.connCheck multiple reconnect fail(%1)").arg(_failures));
        // Resets the timer whose callback is running, which the clock permits. Only members of
        // this object are used afterwards, nothing of the timer.
        _connCheck.reset();
        _failures = 0;
        return;
    }
    _checkRetry = Clock::instance().createTimer(
        [this] {
            const bool allowed = _linkAllowed();
            _log(QStringLiteral(" reconnect._connChkTimer %1 %2").arg(_failures).arg(allowed ? "true" : "false"));
            if (allowed)
                _fireReconnect();
        },
        true);
    _checkRetry->start(kRetryMs);
}

void HalvexClientComm::_heartbeatTick()
{
    if (isDown(_status)) {
        // Redials only if the other three timers are idle; otherwise the heartbeat would compete
        // with a retry that is already due.
        if (!anyRetryPending(_endRetry.get(), _connCheck.get(), _checkRetry.get()) && canReconnectWs()) {
            _log(QStringLiteral(" heartbeat last-resort reconnect (all retry chains idle)"));
            _fireReconnect();
        }
        return;
    }
    sendHeartPacket();
}

SendResult HalvexClientComm::sendHeartPacket(int reconnectCountdownLimit)
{
    const SendResult sent = sendToWebsocket(QStringLiteral("{\"MT\":\"ping\"}"));
    // Each ping starts a new countdown and drops the previous one, so a pong is measured against
    // the latest ping. The send's result is not looked at: if sending failed, no pong comes and
    // the countdown leads to a redial.
    _pongCountdown.reset();
    _pongReceived = false;
    _pongTicks = 0;
    _pongCountdown = Clock::instance().createTimer(
        [this, reconnectCountdownLimit] {
            ++_pongTicks;
            // With a limit of 3, ticks 1 and 2 only wait, and tick 3 without a pong declares the
            // link lost and redials if allowed. A pong makes the next tick end the countdown.
            // Testing for equality makes the loss fire once.
            if (!_pongReceived && _pongTicks == reconnectCountdownLimit) {
                const bool allowed = _linkAllowed();
                onWebsocketDisconnected(QStringLiteral("connection set status disconnected to reconnect no pong msg back %1")
                                            .arg(allowed ? "true" : "false"));
                if (allowed)
                    _fireReconnect();
            }
            if (_pongTicks >= reconnectCountdownLimit || _pongReceived)
                _pongCountdown.reset();  // destroys this timer: nothing below may touch it
        },
        false);
    _pongCountdown->start(kPongTickMs);
    return sent;
}

void HalvexClientComm::onPongReceived()
{
    // Answers two waits: the running countdown, which ends at its next tick, and a foreground
    // probe, which then need not send a ping of its own.
    _pongReceived = true;
    _probePending = false;
}

void HalvexClientComm::onAppForegroundChanged(bool atForeground, bool isLogin, int reconnectCountdownLimit)
{
    // Before the login the state is only remembered; there is no link to test or redial yet.
    if (!isLogin) {
        _atForeground = atForeground;
        return;
    }
    if (atForeground == _atForeground) {
        _log(QStringLiteral("The state of QY7 didn't changed, old=%1, new=%2.")
                 .arg(_atForeground ? "true" : "false", atForeground ? "true" : "false"));
        return;
    }
    _atForeground = atForeground;
    // A persistent link is checked on going to the background as well as on coming back.
    // _recoveryArmed keeps a link closed by a logout from being reopened just because the window
    // was shown.
    if ((atForeground || _persistentLink) && _linkAllowed() && _recoveryArmed) {
        if (connected())
            _responseHitTest(reconnectCountdownLimit);
        else if (!_fgRedialInProgress)
            _foregroundRedial(reconnectCountdownLimit);
    }
    if (_handler && _handler->appHandler())
        _handler->appHandler()->onCheckWebServer(
            false, QStringLiteral("QY7 is entering a state where it is visible, active, and accepting user input. "
                                  "(atForeground:%1, isLogin:%2, reconnectCountdownLimit:%3)")
                       .arg(atForeground ? "true" : "false", isLogin ? "true" : "false")
                       .arg(reconnectCountdownLimit));
}

QCoro::Task<> HalvexClientComm::_foregroundRedial(int limit)
{
    QPointer<HalvexClientComm> self(this);
    _fgRedialInProgress = true;
    // Sets the status to disconnected first. With the status still at connecting or above, the
    // dial would return "already connected or connecting" without opening anything.
    onWebsocketDisconnected(QStringLiteral("connection set status disconnected to reconnect switch to %1")
                                .arg(_atForeground ? "foreground" : "background"));
    SendResult result;
    try {
        result = co_await reconnect();
    } catch (const std::exception &e) {
        result = {false, QString::fromUtf8(e.what())};
    }
    if (!self)
        co_return;
    _fgRedialInProgress = false;
    // After a failed redial a link that is not persistent gets a ping, whose unanswered countdown
    // triggers the next attempt. For a persistent link appOnly makes this call do nothing.
    if (!result.ok)
        _responseHitTest(limit, true);
}

void HalvexClientComm::_responseHitTest(int limit, bool appOnly)
{
    if (!_persistentLink) {
        sendHeartPacket(limit);
        return;
    }
    // One probe at a time: the flag stays set until a pong arrives, so switching quickly between
    // windows does not restart the wait.
    if (_probePending || appOnly)
        return;
    _probePending = true;
    _fgProbe = Clock::instance().createTimer(
        [this, limit] {
            // If a pong came during the delay, for instance to a regular heartbeat, the link has
            // proved itself and no ping is sent.
            if (_probePending)
                sendHeartPacket(limit);
            _fgProbe.reset();
        },
        true);
    // The limit is in seconds here: 5 gives 5000 ms. It is widened before the multiplication, so a
    // large limit does not overflow an int.
    _fgProbe->start(qint64(limit) * 1000);
}

// ------------------------------------------------------------------ outbound

SendResult HalvexClientComm::sendToWebsocket(const QString &text)
{
    if (!_linkAllowed()) {
        _log(QStringLiteral(" warning for sink.add \"%1\" \r\nThe user has already logged out or the network is not available.")
                 .arg(Util::logExcerpt(text)),
             true);
        return {false, kNotSentText};
    }
    // Nothing open to write to is a failure the caller must see, not a silent success.
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState)
        return {false, kNoSocketText};
    // Counted before sending, so the figure includes messages that then fail to be encoded.
    if (Statistics *statistics = _handler->statistics())
        ++statistics->socketSent;
    try {
        if (_zelk) {
            const SendResult sent = _sendInSession(text);
            // A refusal inside the session is turned into an exception so that both kinds of
            // failure share the logging below and come back to the caller as a failed result.
            if (!sent.ok)
                throw std::runtime_error(sent.text.toStdString());
        } else {
            _socket->sendTextMessage(text);
            ClientJournal::Message entry;
            entry.type = _journalType(text);
            entry.bytes = text.size();
            entry.json = text;
            ClientJournal::instance().message(entry);
        }
    } catch (const std::exception &e) {
        _log(QStringLiteral(" exception for sink.add \"%1\" \r\n %2").arg(Util::logExcerpt(text), QString::fromUtf8(e.what())),
             true);
        return {false, QString::fromUtf8(e.what())};
    }
    return {true, QString()};
}

SendResult HalvexClientComm::sendAckPacket(qint64 nowMs)
{
    static const QString kAck = QStringLiteral("{\"MT\":\"Ack\"}");
    // In a binary session every quote run is acknowledged: the frame is built once, not parsed
    // and encoded each time. Everything else goes the general way.
    // Looked up once: the guarded pointer checks its target on every use, and nothing up to the
    // sending can delete the socket.
    QWebSocket *const socket = _socket.data();
    // Whatever does not meet the conditions of the short way goes to sendToWebsocket(), which also
    // words the refusal if nothing can be sent.
    if (!_zelk || !_linkAllowed() || !socket || socket->state() != QAbstractSocket::ConnectedState)
        return sendToWebsocket(kAck);
    if (Statistics *statistics = _handler->statistics())
        ++statistics->socketSent;
    QByteArray frame;
    try {
        frame = _zelk->plainAckFrame();
    } catch (const std::exception &e) {
        _log(QStringLiteral(" exception for sink.add \"%1\" \r\n %2").arg(kAck, QString::fromUtf8(e.what())), true);
        return {false, QString::fromUtf8(e.what())};
    }
    socket->sendBinaryMessage(frame);
    static const QString kAckType = QStringLiteral("Ack");
    ClientJournal::instance().frameSent(kAckType, frame, kAck, nowMs);
    return {true, QString()};
}

SendResult HalvexClientComm::sendPingMsg()
{
    return sendToWebsocket(QStringLiteral("{\"MT\":\"ping\"}"));
}

QCoro::Task<HttpResponse> HalvexClientComm::postRestMsg(QString text, std::optional<HttpHeaders> headers,
                                                        ResponseDecoder decoder, QString responseType)
{
    QPointer<HalvexClientComm> self(this);
    if (_desktop) {
        if (!headers)
            headers = HttpHeaders{};
        // try_emplace() leaves an Origin or Referer given by the caller as it is and only fills in
        // a missing one.
        headers->try_emplace(QStringLiteral("Origin"), _restUrl);
        headers->try_emplace(QStringLiteral("Referer"), _restUrl);
    }
    // Fixed before the wait so that request and reply are marked alike, even if the session starts
    // or ends in between.
    const bool raw = _zelk != nullptr;
    ClientJournal::Message request;
    request.type = _journalType(text);
    request.bytes = text.size();
    request.json = text;
    request.raw = raw;
    ClientJournal::instance().message(request);

    const QString restHost = QUrl(_restUrl).host();
    // A certificate seldom names a bare address, so for an address the expected name is passed
    // along. For a named host the text stays empty.
    const QString verifyName = isIpAddress(restHost) ? _verifyHost : QString();
    HttpRequester *http = _http;
    HttpResponse response = co_await http->post(_restUrl, _restCancel, std::move(headers), text, std::move(decoder),
                                                 responseType, verifyName);

    // From here on no data member is used, as the object may be gone after the wait. The replace
    // handler turns invalid UTF-8 into a substitute character where dump() would otherwise throw.
    const QString replyText = response.data.is_string()
                                  ? QString::fromStdString(response.data.get<std::string>())
                                  : QString::fromStdString(response.data.dump(-1, ' ', false, Json::error_handler_t::replace));
    ClientJournal::Message reply;
    reply.inbound = true;
    reply.type = _journalType(replyText);
    reply.bytes = replyText.size();
    reply.json = replyText;
    reply.raw = raw;
    ClientJournal::instance().message(reply);
    co_return response;
}

QString HalvexClientComm::_journalType(const QString &text)
{
    // A plain text search instead of a parse, since the result only labels journal entries. In
    // {"MT":"ping"} the key is found at 1, the colon at 5 and the quotes at 6 and 11, which gives
    // the 4 characters from 7. The first "MT" in the text wins, even a nested one, and a text
    // without one gives an empty type.
    const qsizetype mt = text.indexOf(QLatin1String("\"MT\""));
    if (mt < 0)
        return {};
    const qsizetype colon = text.indexOf(QLatin1Char(':'), mt + 4);
    if (colon < 0)
        return {};
    const qsizetype open = text.indexOf(QLatin1Char('"'), colon + 1);
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return {};
    return text.mid(open + 1, close - open - 1);
}

// ------------------------------------------------------------------ protocol

// ------------------------------------------------------------------ binary session

namespace {

QString jsonText(const Json &message)
{
    // The replace handler keeps dump() from throwing on strings that are not valid UTF-8, which
    // decoded binary messages could contain.
    return QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string textValue(const Json &object, const char *key)
{
    // A value that is missing, is not a string or sits in something other than an object gives an
    // empty string. Callers can thus read optional fields directly but cannot tell a missing one
    // from an empty one.
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The object of a text that is strict JSON; the parser's complaint otherwise.
std::optional<Json> strictObject(const QString &text, QString *error = nullptr)
{
    try {
        Json parsed = parseOutsideJsonOrThrow(text.toStdString(), "a socket text");
        if (parsed.is_object())
            return parsed;
        if (error)
            *error = QStringLiteral("not a JSON object");
    } catch (const Json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

} // namespace

// Builds a failure in the shape of a server's Reject, so an awaiting caller handles both in one
// way. Code -1 is used for time-outs and failed logins, -2 for requests that lost their connection
// and may or may not have been carried out.
Json HalvexClientComm::zelkLocalFailure(const Json &reference, int code, const QString &desc)
{
    Json failure = Json::object();
    failure["MT"] = "Reject";
    failure["ReferenceMsg"] = reference;
    failure["ErrInfo"] = {{"code", code}, {"desc", desc.toStdString()}};
    return failure;
}

void HalvexClientComm::_zelkLog(const QString &text, bool abnormal) const
{
    if (!_handler || !_handler->appHandler())
        return;
    const LoginInfo *login = _handler->api() ? &_handler->api()->loginInfo() : nullptr;
    _handler->appHandler()->onPrintDbgMsg(QStringLiteral("ZELK: ") + text, abnormal, login);
}

bool HalvexClientComm::zelkBound() const
{
    // A session can exist without being bound: after a redial it is renewed at once but belongs to
    // the socket only when a login went through there. The comparison with _socket also ends the
    // binding when the socket is replaced.
    return _zelk && _zelkBoundSocket && _socket == _zelkBoundSocket;
}

// The arguments are taken by value because _renewZelkSessionForNewSocket() passes data of the very
// session that is replaced here. Messages held back for the old session are handed on first,
// without their login reply, and the unbound state forces a new login on the socket.
void HalvexClientComm::_newZelkSession(std::string login, std::string token, std::shared_ptr<const zelk::Spec> spec)
{
    _releaseHeldBack(false);
    _zelk = std::make_unique<zelk::ZelkSession>(std::move(login), std::move(token), std::move(spec));
    ++_zelkGeneration;
    _zelkBoundSocket = nullptr;
}

void HalvexClientComm::_endZelkSession()
{
    _releaseHeldBack(false);
    _zelk.reset();
    ++_zelkGeneration;
    _zelkBoundSocket = nullptr;
}

void HalvexClientComm::_renewZelkSessionForNewSocket()
{
    // Fresh numbers and empty tables; nothing is bound until the login frame goes out here.
    _newZelkSession(_zelk->login(), _zelk->token(), _zelk->spec());
}

// Empties the held-back list and hands its texts to the handler in a microtask, in the order they
// came. As the list is gone at once, new messages are no longer queued. With onlyThisSession the
// delivery is dropped if the session changes before the microtask runs; _sendInSession() uses it
// that way and is also the one to ask for the login reply.
void HalvexClientComm::_releaseHeldBack(bool onlyThisSession, bool withLoginReply)
{
    QString loginReply = std::exchange(_heldBackLoginReply, QString());
    if (!_heldBack)
        return;
    QStringList texts = std::exchange(_heldBack, std::nullopt).value();
    if (!withLoginReply)
        loginReply.clear();  // the socket that answered it was never logged in by the application
    if (texts.isEmpty() && loginReply.isEmpty())
        return;
    // Runs before any later frame is handled, and only for the session that held them.
    QPointer<HalvexClientComm> self(this);
    const quint64 generation = _zelkGeneration;
    Microtasks::post([self, generation, onlyThisSession, loginReply = std::move(loginReply),
                      texts = std::move(texts)] {
        if (!self || (onlyThisSession && self->_zelkGeneration != generation) || !self->_handler)
            return;
        if (!loginReply.isEmpty()) {
            // The login sequence goes on from this reply as from any socket login reply. The
            // server took it as the answer to its login, so it gets no acknowledgement.
            try {
                self->_handler->onWebsocketData(loginReply, false);
            } catch (const std::exception &e) {
                self->_frameFailed(QStringLiteral("\"the compact login reply\""), QString::fromUtf8(e.what()));
            }
        }
        for (const QString &text : texts) {
            // Each delivery may destroy this object, so it is tested before every text. A text
            // whose handling throws is reported and the remaining ones still go out.
            if (!self)
                return;
            try {
                self->_handler->onWebsocketData(text);
            } catch (const std::exception &e) {
                self->_frameFailed(QLatin1Char('"') + Util::logExcerpt(text) + QLatin1Char('"'),
                                   QString::fromUtf8(e.what()));
            }
        }
    });
}

void HalvexClientComm::configureWebSocketProtocol(const Json &reply)
{
    // A new sign-in: a list refused before may fit now, or the link may stay plain JSON.
    _zelkCapRefusals = 0;
    _zelkHeldDown = false;
    const bool hadSession = _zelk != nullptr;
    bool changed = false;
    const auto field = [&reply](const char *key) {
        return reply.is_object() && reply.contains(key) ? reply[key] : Json();
    };
    const Json token = field("zelkTok");
    const Json version = field("zelkVer");
    // The range is tested on the 64-bit value before it is narrowed to int, so a huge number
    // cannot wrap into a known version.
    const bool usable = token.is_string() && version.is_number_integer() && version.get<std::int64_t>() > 0
                        && version.get<std::int64_t>() < 1000000 && zelk::Spec::has(version.get<int>());
    if (usable) {
        const std::string tok = token.get<std::string>();
        // Decides between keeping and replacing the session. The same token keeps it, along with
        // its tables and its binding; a different token or no session starts a new one. A session
        // with an empty token came from a certificate login and only takes over the token it
        // lacked.
        if (!_zelk || !_zelk->token().empty()) {
            if (!_zelk || _zelk->token() != tok) {
                _newZelkSession(textValue(field("UserInfo"), "login"), tok, zelk::Spec::ofVersion(version.get<int>()));
                changed = true;
            }
        } else {
            _zelk->adoptToken(tok);  // a certificate login's session learns its token
        }
    } else if (_zelk) {
        _endZelkSession();
        changed = true;
    }
    // Requests can only be pending if there was a session before; those of a session that was kept
    // are left waiting.
    if (changed && hadSession)
        _failZelkRequests(QStringLiteral("the login replaced the ZELK session"));

    if (_chunks)
        _chunks->reset();
    const auto chunked = reply.is_object() ? reply.find("ChunkedLargeMessages") : reply.end();
    _chunkedAnswers = reply.is_object() && chunked != reply.end() && chunked->is_boolean() && chunked->get<bool>();
    // Reset to the JSON address first; a valid path in the reply then changes both. The open
    // socket is not touched, so a new path takes effect with the next dial.
    _activeUrl = _jsonUrl;
    _applyWebSocketPath(reply);

    ClientJournal &journal = ClientJournal::instance();
    const std::string login = textValue(field("UserInfo"), "login");
    journal.login = !login.empty() ? QString::fromStdString(login) : _handler ? _handler->account() : QString();
    journal.protocol = _zelk ? QStringLiteral("zelk.%1").arg(version.get<std::int64_t>()) : QStringLiteral("json");
    if (reply.is_object() && reply.contains("server") && reply["server"].is_object())
        journal.server = reply["server"];
    journal.event(JournalKind::loggedIn, QStringLiteral("protocol ") + journal.protocol);
}

bool HalvexClientComm::_applyWebSocketPath(const Json &reply)
{
    const std::string protocol = textValue(reply, "WebSocketProtocol");
    const std::string path = textValue(reply, "WebSocketPath");
    if (QString::fromStdString(protocol).toLower() != QLatin1String("json") || path.empty() || path[0] != '/')
        return false;
    const QUrl reference(QString::fromStdString(path), QUrl::StrictMode);
    // Only a path may come from the reply. A text such as "//other/ws" does start with a slash but
    // parses as an authority, and would point the link to another host; it is refused, as are
    // queries and fragments.
    if (!reference.isValid() || !reference.scheme().isEmpty() || !reference.authority().isEmpty()
        || reference.hasQuery() || reference.hasFragment())
        return false;
    QUrl url(_jsonUrl);
    url.setPath(reference.path());
    if (!url.isValid())
        return false;
    _jsonUrl = url.toString();
    _activeUrl = _jsonUrl;
    return true;
}

QCoro::Task<Json> HalvexClientComm::zelkLogin(QString text, QString login)
{
    if (!_socket || isDown(_status))
        co_return zelkLocalFailure(Json{{"MT", "Login"}}, -1, QStringLiteral("the socket is not connected"));
    // Only one login can wait, because its answer is recognised merely as the next text frame. An
    // earlier one is failed before it is replaced.
    _failZelkLogin(QStringLiteral("a newer login was sent"));
    auto waiter = std::make_shared<ZelkWaiter>();
    _zelkLoginWaiter = waiter;
    _zelkLoginName = login;
    _heldBack.reset();
    _heldBackLoginReply.clear();
    if (Statistics *statistics = _handler ? _handler->statistics() : nullptr) {
        ++statistics->socketSent;
        statistics->socketBytes += text.size();
    }
    ClientJournal::instance().sessionStarted();
    _socket->sendTextMessage(text);
    ClientJournal::Message entry;
    entry.type = QStringLiteral("Login");
    entry.bytes = text.size();
    entry.json = text;
    entry.raw = true;
    ClientJournal::instance().message(entry);

    QPointer<HalvexClientComm> self(this);
    std::weak_ptr<ZelkWaiter> weak = waiter;
    waiter->armTimeout(kZelkLoginTimeoutMs, [self, weak] {
        const auto w = weak.lock();
        if (!w)
            return;
        // Cleared only if it is still this login's waiter; a newer login may have taken the place,
        // and its answer must still find it.
        if (self && self->_zelkLoginWaiter == w)
            self->_zelkLoginWaiter.reset();
        w->complete(zelkLocalFailure(Json{{"MT", "Login"}}, -1,
                                     QStringLiteral("no answer from the server in %1s").arg(kZelkLoginTimeoutMs / 1000)));
    });
    // A named awaiter: GCC 12 destroys a temporary one twice when the wait ends later.
    ZelkWaiter::Awaiter awaiter{waiter};
    Json answer = co_await awaiter;
    co_return answer;
}

bool HalvexClientComm::_onZelkLoginReply(const QString &text)
{
    ClientJournal::Message entry;
    entry.inbound = true;
    entry.type = QStringLiteral("Login");
    entry.bytes = text.size();
    entry.json = text;
    entry.raw = true;
    ClientJournal::instance().message(entry);
    // Taken out before it is completed, so a second text frame is handled as an ordinary message
    // and not as another login answer.
    const auto waiter = std::exchange(_zelkLoginWaiter, nullptr);
    if (!waiter)
        return true;
    QString error;
    const std::optional<Json> reply = strictObject(text, &error);
    if (!reply) {
        waiter->complete(zelkLocalFailure(Json{{"MT", "Login"}}, -1, QStringLiteral("the login reply is not JSON: %1").arg(error)));
        return true;
    }
    if (zelk::ZelkLogin::isCompactReply(*reply)) {
        _failZelkRequests(QStringLiteral("the login on the socket started a new ZELK session"));
        try {
            // A certificate login brings no usable token at this point, so the session starts with
            // an empty one. configureWebSocketProtocol() recognises that and supplies the token
            // later.
            const std::string token = textValue(*reply, "encryption") == "certificate"
                                          ? std::string()
                                          : zelk::ZelkLogin::hexToken(textValue(*reply, "Tok"));
            _newZelkSession(_zelkLoginName.toStdString(), token, zelk::ZelkLogin::specOf(*reply));
        } catch (const zelk::ZelkException &e) {
            // A reply that cannot start a session is a failed login, not a crash.
            _zelkLog(QStringLiteral("the compact login reply cannot start a session: %1").arg(QString::fromUtf8(e.what())),
                     true);
            waiter->complete(zelkLocalFailure(Json{{"MT", "Login"}}, -1,
                                              QStringLiteral("the login reply cannot start a ZELK session: %1")
                                                  .arg(QString::fromStdString(e.message()))));
            return true;
        }
        // An empty list, as opposed to none, switches on the holding back: _deliver() now queues
        // messages until the application's own Login passes through _sendInSession().
        _heldBack = QStringList();
        Json forDispatcher = *reply;
        forDispatcher.erase("Tok");  // the dispatcher logs what it gets; the token stays out of the log
        _heldBackLoginReply = jsonText(forDispatcher);
        // Must come after _newZelkSession(), which clears the binding. From here on, binary frames
        // of this socket are decoded by the session.
        _zelkBoundSocket = _socket;
    }
    // Last, because it resumes the waiting caller at once, and that caller may send a request that
    // needs the session and its binding in place. A reply that is not compact is passed on without
    // starting a session.
    waiter->complete(*reply);
    return true;
}

SendResult HalvexClientComm::_sendInSession(const QString &text)
{
    QString error;
    const std::optional<Json> message = strictObject(text, &error);
    if (!message)
        return {false, QStringLiteral("the message is not a JSON object: %1").arg(error)};
    const std::string type = textValue(*message, "MT");
    if (type == "Login") {
        // In this case nothing goes out: the server already knows the login, so the application's
        // Login is answered with the stored reply.
        if (_heldBack) {
            // The socket logged in with the compact login already: its reply and then the
            // messages it held back reach the dispatcher, in order, before anything received later.
            _releaseHeldBack(true, true);
            return {true, QString()};
        }
        QByteArray frame;
        try {
            frame = _zelk->loginFrame();
        } catch (const zelk::ZelkException &e) {
            return {false, QString::fromUtf8(e.what())};
        }
        _socket->sendBinaryMessage(frame);
        // Bound as soon as the login frame is out, so the server's answer to it is already decoded
        // by the session.
        _zelkBoundSocket = _socket;
        ClientJournal::Message entry;
        entry.type = QStringLiteral("Login");
        entry.bytes = frame.size();
        entry.wire = frame;
        entry.json = text;
        entry.raw = true;
        ClientJournal::instance().message(entry);
        return {true, QString()};
    }
    std::pair<std::int64_t, QByteArray> encoded;
    try {
        encoded = _zelk->encodeRequest(*message);
    } catch (const std::exception &e) {
        return {false, QString::fromUtf8(e.what())};
    }
    _socket->sendBinaryMessage(encoded.second);
    ClientJournal::Message entry;
    entry.type = QString::fromStdString(type);
    entry.bytes = encoded.second.size();
    entry.counter = encoded.first;
    entry.wire = encoded.second;
    entry.json = text;
    entry.raw = true;
    ClientJournal::instance().message(entry);
    return {true, QString()};
}

QCoro::Task<Json> HalvexClientComm::_awaitZelk(std::shared_ptr<ZelkWaiter> waiter)
{
    // The waiter is a parameter held by value, so this coroutine's frame keeps it alive after its
    // entry has been erased from _zelkPending.
    ZelkWaiter::Awaiter awaiter{std::move(waiter)};
    Json answer = co_await awaiter;
    co_return answer;
}

std::optional<QCoro::Task<Json>> HalvexClientComm::postZelkRequest(const QString &text, qint64 timeoutMs)
{
    // An empty optional means that nothing was sent and the caller may use REST instead. Once a
    // task is returned, the request has gone out, and repeating it elsewhere could carry it out
    // twice.
    if (!zelkBound())
        return std::nullopt;
    QString error;
    const std::optional<Json> message = strictObject(text, &error);
    if (!message) {
        _zelkLog(QStringLiteral("request is not strict JSON and goes over REST instead: %1 | %2").arg(error, text), true);
        return std::nullopt;
    }
    std::pair<std::int64_t, QByteArray> encoded;
    try {
        encoded = _zelk->encodeRequest(*message);
    } catch (const std::exception &e) {
        _zelkLog(QStringLiteral("request cannot be encoded and goes over REST instead: %1").arg(QString::fromUtf8(e.what())),
                 true);
        return std::nullopt;
    }
    const auto [sequence, frame] = encoded;
    // Number 0 leaves nothing by which an answer could be matched, so the caller gets a local Ack
    // immediately.
    if (sequence == 0) {
        _zelkBoundSocket->sendBinaryMessage(frame);
        Json ack = Json::object();
        ack["MT"] = "Ack";
        ack["ReferenceMsg"] = *message;
        // The lambda takes the answer as a parameter and captures nothing: parameters are stored
        // in the coroutine's frame, while captures would end with the temporary lambda.
        return [](Json answer) -> QCoro::Task<Json> { co_return answer; }(std::move(ack));
    }
    auto waiter = std::make_shared<ZelkWaiter>();
    // The request is stored with its waiter so that a failure after a lost socket can quote it as
    // ReferenceMsg. It is registered before the frame is sent, so an answer finds it.
    _zelkPending[sequence] = ZelkPending{waiter, *message};
    if (Statistics *statistics = _handler ? _handler->statistics() : nullptr)
        ++statistics->socketSent;
    ClientJournal::Message entry;
    entry.type = QString::fromStdString(textValue(*message, "MT"));
    entry.bytes = frame.size();
    entry.counter = sequence;
    entry.wire = frame;
    entry.json = text;
    entry.raw = true;
    ClientJournal::instance().message(entry);
    _zelkBoundSocket->sendBinaryMessage(frame);

    QPointer<HalvexClientComm> self(this);
    std::weak_ptr<ZelkWaiter> weak = waiter;
    const Json request = *message;
    waiter->armTimeout(timeoutMs, [self, weak, sequence = sequence, request, timeoutMs] {
        const auto w = weak.lock();
        if (!w)
            return;
        if (self) {
            const auto it = self->_zelkPending.find(sequence);
            // The number alone is not enough, since a renewed session counts afresh and may have
            // given the same number to another request. Only the entry with this very waiter is
            // removed.
            if (it != self->_zelkPending.end() && it->second.waiter == w)
                self->_zelkPending.erase(it);
        }
        w->complete(zelkLocalFailure(request, -1, QStringLiteral("no answer from the server in %1s").arg(timeoutMs / 1000)));
    });
    return _awaitZelk(waiter);
}

bool HalvexClientComm::_resolveZelkReply(const Json &message)
{
    if (!message.is_object())
        return false;
    const auto refIt = message.find("ReferenceMsg");
    // An answer usually quotes the request in ReferenceMsg; without one, the message's own
    // Fingerprint is used. For {"MT":"Ack","ReferenceMsg":{"Fingerprint":{"rstId":7}}} the waiter
    // of request 7 is completed.
    const Json &reference = refIt != message.end() && refIt->is_object() ? *refIt : message;
    const auto fingerprint = reference.find("Fingerprint");
    if (fingerprint == reference.end() || !fingerprint->is_object())
        return false;
    const auto rstId = fingerprint->find("rstId");
    if (rstId == fingerprint->end() || !rstId->is_number_integer())
        return false;
    const auto it = _zelkPending.find(rstId->get<qint64>());
    if (it == _zelkPending.end())
        return false;
    const std::shared_ptr<ZelkWaiter> waiter = it->second.waiter;
    // Removed before the waiter is completed, because the resumed caller may post another request
    // or close the link, and both change this map.
    _zelkPending.erase(it);
    const std::string type = textValue(message, "MT");
    // Ack, Reject and messages without a type concern only the caller who waited. Anything else,
    // such as a reply carrying data, completes the waiter and still goes on to the handler.
    const bool consumed = !message.contains("MT") || type == "Ack" || type == "Reject";
    waiter->complete(message);
    return consumed;
}

void HalvexClientComm::_failZelkRequests(const QString &reason)
{
    // Several closing paths may call this one after another; with nothing pending it neither logs
    // nor writes to the journal.
    if (_zelkPending.empty())
        return;
    // Moved out first, so requests posted by resumed callers land in a fresh map and are not
    // failed along with the old ones. The loop uses only the local copy, as a caller may also
    // destroy this object.
    const auto pending = std::exchange(_zelkPending, {});
    const qsizetype n = qsizetype(pending.size());
    _zelkLog(QStringLiteral("%1 request(s) lost their answer with the socket, outcome unknown: %2").arg(n).arg(reason), true);
    ClientJournal::instance().event(JournalKind::note, QStringLiteral("%1 request(s) lost with the socket: %2").arg(n).arg(reason));
    for (const auto &[sequence, entry] : pending)
        entry.waiter->complete(zelkLocalFailure(
            entry.request, -2,
            QStringLiteral("the connection was lost before the server answered: whether the request was carried out is not known")));
}

void HalvexClientComm::_failZelkLogin(const QString &text)
{
    if (const auto waiter = std::exchange(_zelkLoginWaiter, nullptr))
        waiter->complete(zelkLocalFailure(Json{{"MT", "Login"}}, -1, text));
}

void HalvexClientComm::_onZelkFrame(const QByteArray &bytes)
{
    if (_zelk->isBroken())
        return;  // the socket is on its way out; a fresh session comes with the next one
    Statistics *statistics = _handler ? _handler->statistics() : nullptr;
    if (statistics)
        statistics->socketBytes += bytes.size();
    std::shared_ptr<const Json> message;
    bool typedQuote = false;
    try {
        // Quotes are read into a typed record; whatever it cannot tell goes on as the message.
        if (_zelk->decodeQuote(bytes, _zelkQuote)) {
            typedQuote = _zelkQuote.plain();
            if (!typedQuote)
                message = std::make_shared<const Json>(_zelkQuote.toJson());
        } else {
            // Shared with the session, so a long list is neither copied into its chain nor back.
            message = _zelk->decodeInboundShared(bytes);
        }
    } catch (const zelk::ZelkTooLarge &e) {
        // Caught ahead of the general case because redialling does not help if the server sends
        // the same oversized frame again; _zelkFrameTooLarge() counts these.
        _zelkFrameTooLarge(bytes.size(), QString::fromStdString(e.message()));
        return;
    } catch (const std::exception &e) {
        _zelkSessionBroken(QString::fromUtf8(e.what()));
        return;
    }
    // Dispatching stands outside the try block on purpose: an exception from the application's
    // handling must not be mistaken for a decoding failure, which would throw away the session.
    if (typedQuote)
        _onZelkQuote(bytes);
    else
        _onZelkMessage(bytes, std::move(message));
}

void HalvexClientComm::_onZelkQuote(const QByteArray &bytes)
{
    if (Statistics *statistics = _handler ? _handler->statistics() : nullptr)
        ++statistics->socketReceived;
    // Read once for the quote's journal entry, its receive time and its acknowledgement's entry
    // (quote stream: 12,402 -> 12,259 instructions a quote at 1,000 a second, callgrind, medians of
    // three runs, the builds taking turns).
    const qint64 nowMs = Clock::instance().nowMs();
    ClientJournal::instance().quoteReceived(bytes, _zelkQuote, nowMs);
    try {
        // The record goes to the handler as it is. Chunked answers and held-back messages work on
        // text, so only for them is the JSON built.
        if (!_chunkedAnswers && !_heldBack) {
            if (_handler)
                _handler->onQuote(_zelkQuote, nowMs);
        } else {
            const Json message = _zelkQuote.toJson();
            _deliver(jsonText(message), &message);
        }
    } catch (const std::exception &e) {
        _frameFailed(QStringLiteral("\"%1 binary bytes\"").arg(bytes.size()), QString::fromUtf8(e.what()));
    }
}

void HalvexClientComm::_onZelkMessage(const QByteArray &bytes, std::shared_ptr<const Json> decoded)
{
    Statistics *statistics = _handler ? _handler->statistics() : nullptr;
    QPointer<HalvexClientComm> self(this);
    const bool isBatch = decoded->is_object() && textValue(*decoded, "MT") == "MsgAry" && decoded->contains("MsgAry")
                         && decoded->at("MsgAry").is_array();
    if (isBatch) {
        // A batch may carry answers to the session's own requests among the pushes: each
        // member is matched on its own, and only what nobody consumed goes on.
        Json message = zelk::ZelkSession::release(std::move(decoded));
        const auto batch = message.find("MsgAry");
        Json kept = Json::array();
        for (Json &member : *batch) {
            const bool consumed = _resolveZelkReply(member);
            // Completing a waiter resumes its caller, who may destroy this object; the remaining
            // members are then not to be handled.
            if (!self)
                return;
            if (!consumed)
                kept.push_back(std::move(member));
        }
        // A batch made up only of consumed answers is treated like a single one: not counted, not
        // journalled and not dispatched.
        if (kept.empty())
            return;
        *batch = std::move(kept);
        decoded = std::make_shared<const Json>(std::move(message));
    } else if (_resolveZelkReply(*decoded)) {
        return;  // an answer to the session's own request: neither counted nor dispatched
    }
    if (!self)
        return;
    if (statistics)
        ++statistics->socketReceived;
    const std::string type = textValue(*decoded, "MT");
    // The journal holds the decoded message and writes its text only when the journal is read.
    ClientJournal::Message entry;
    entry.inbound = true;
    entry.type = QString::fromStdString(type);
    entry.bytes = bytes.size();
    entry.wire = bytes;
    entry.decoded = decoded;
    entry.raw = true;
    ClientJournal::instance().message(entry);
    try {
        // Quotes and depth go straight to the dispatcher, which neither logs them nor needs
        // their text; everything else comes with what its log line shows. Only the chunk
        // assembler and the held-back texts need the whole text.
        if ((type == "Q" || type == "MD") && !_chunkedAnswers && !_heldBack) {
            if (_handler)
                _handler->onWebsocketData(QString(), *decoded);
        } else if (!_chunkedAnswers && !_heldBack) {
            if (_handler)
                _handler->onWebsocketData(MessageLogText::of(*decoded), *decoded);
        } else {
            _deliver(jsonText(*decoded), decoded.get());
        }
    } catch (const std::exception &e) {
        _frameFailed(QStringLiteral("\"%1 binary bytes\"").arg(bytes.size()), QString::fromUtf8(e.what()));
    }
}

void HalvexClientComm::_zelkSessionBroken(const QString &error)
{
    // The server applied the whole frame to its tables and ours hold part of it: every later
    // difference would decode into wrong values. Only a new socket with a fresh session helps.
    _zelkLog(QStringLiteral("a frame could not be decoded, the session is out of step and the socket is redialled: %1")
                 .arg(error),
             true);
    ++ClientJournal::instance().decodeFailures;
    ClientJournal::instance().event(JournalKind::failed, QStringLiteral("ZELK frame undecodable: %1").arg(error));
    _failZelkRequests(QStringLiteral("the session's tables are out of step with the server's"));
    // Asked before the loss is reported, since the handlers called by that report may change the
    // answer. The redial starts at once here, without the delay or the failure count of the
    // ordinary retries.
    const bool allowed = _linkAllowed();
    onWebsocketDisconnected(QStringLiteral("ZELK session out of step: %1").arg(error));
    if (allowed)
        _fireReconnect();
}

void HalvexClientComm::_zelkFrameTooLarge(qsizetype bytes, const QString &error)
{
    ++_zelkCapRefusals;
    _zelkLog(QStringLiteral("a frame of %1 bytes was refused, it is larger than the binary session takes: %2")
                 .arg(bytes)
                 .arg(error),
             true);
    // The first refusal raises the count to 1 and redials; the second makes it 2 and holds the
    // link down. Ordinary frames in between do not reset the count; a new sign-in or a server
    // switch does.
    if (_zelkCapRefusals < 2) {
        _zelkSessionBroken(error);
        return;
    }
    // The same refusal after a redial: the server sends that frame on every new socket.
    _zelkHeldDown = true;
    _zelkLog(QStringLiteral("the server sent a frame past the cap again after a redial: the socket is left down "
                            "until the next sign-in instead of redialling into the same refusal"),
             true);
    ++ClientJournal::instance().decodeFailures;
    ClientJournal::instance().event(JournalKind::failed, QStringLiteral("ZELK frame past the cap: %1").arg(error));
    _failZelkRequests(QStringLiteral("the session's tables are out of step with the server's"));
    // Reports the loss but starts no redial. The held-down flag also stops _fireReconnect() and
    // canReconnectWs(), so neither the heartbeat nor the connection check reopens the link.
    onWebsocketDisconnected(QStringLiteral("ZELK frame past the cap, not redialled: %1").arg(error));
}

bool HalvexClientComm::isSocketHost(const QString &host) const
{
    const QUrl active(_activeUrl);
    // Both sides are wrapped into an https URL so that QUrl separates host and port. With 443 as
    // the default, a host given with and without ":443" counts as the same, and upper and lower
    // case do not matter.
    const QUrl mine(QStringLiteral("https://%1/").arg(active.authority()), QUrl::StrictMode);
    const QUrl theirs(QStringLiteral("https://%1/").arg(host), QUrl::StrictMode);
    if (!mine.isValid() || !theirs.isValid() || theirs.host().isEmpty())
        return false;
    return mine.host().compare(theirs.host(), Qt::CaseInsensitive) == 0 && mine.port(443) == theirs.port(443);
}

QCoro::Task<bool> HalvexClientComm::_awaitEcho(QCoro::Task<Json> answer, qint64 startedMs)
{
    const Json reply = co_await std::move(answer);
    // Covers the server's own Reject as well as the local failures for time-out and lost socket,
    // which have the same form. None of them counts as a round trip.
    if (textValue(reply, "MT") == "Reject")
        co_return false;
    ClientJournal::instance().pinged(Clock::instance().nowMs() - startedMs);
    co_return true;
}

std::optional<QCoro::Task<bool>> HalvexClientComm::zelkEcho(const QString &host, qint64 sendTime, qint64 timeoutMs)
{
    if (!_zelk || !connected() || !isSocketHost(host))
        return std::nullopt;
    // The round trip is measured from this reading of the clock and not from sendTime, which is
    // only passed on to the server.
    const qint64 started = Clock::instance().nowMs();
    std::optional<QCoro::Task<Json>> answer =
        postZelkRequest(QStringLiteral("{\"MT\":\"Echo\",\"SendTime\":%1}").arg(sendTime), timeoutMs);
    if (!answer)
        return std::nullopt;
    return _awaitEcho(std::move(*answer), started);
}

std::optional<QString> HalvexClientComm::zelkSignedText(const QString &text) const
{
    // The parse serves only as a test that the text is a JSON object. The session is given the
    // original text and not a rewritten one, which could differ in spacing or key order.
    if (!zelkBound() || !strictObject(text))
        return std::nullopt;
    return QString::fromStdString(_zelk->signedTextOf(text.toStdString()));
}

} // namespace mds
