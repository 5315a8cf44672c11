#include "ravlen_mds/communication/halvex_client_comm.h"

#include "ravlen_mds/business/basic_biz_handler.h"
#include "ravlen_mds/business/biz_msg_handler.h"
#include "ravlen_mds/business/halvex_client_api.h"
#include "ravlen_mds/communication/client_journal.h"
#include "ravlen_mds/communication/statistics.h"
#include "ravlen_mds/communication/tls_settings.h"
#include "ravlen_mds/util/clock.h"
#include "ravlen_mds/util/util.h"

#include <QHostAddress>
#include <QNetworkRequest>
#include <QUrl>
#include <QWebSocket>

#include <stdexcept>

namespace mds {

const QString HalvexClientComm::kNotSentText =
    QStringLiteral("Warning: This WebSkt has already logged out or the network is not available.");
const QString HalvexClientComm::kNoSocketText = QStringLiteral("no socket is open");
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
    qint64 generation = 0;
    bool done = false;
    SendResult result;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        std::shared_ptr<Dial> dial;
        bool await_ready() const noexcept { return dial->done; }
        void await_suspend(std::coroutine_handle<> handle) { dial->waiters.push_back(handle); }
        SendResult await_resume() const { return dial->result; }
    };
    static Awaiter wait(std::shared_ptr<Dial> dial) { return Awaiter{std::move(dial)}; }

    void complete(SendResult value)
    {
        result = std::move(value);
        done = true;
        for (const auto handle : std::exchange(waiters, {}))
            handle.resume();
    }
};

// Waits until a socket's opening handshake completed or failed.
struct HalvexClientComm::OpenAwaiter
{
    QPointer<QWebSocket> socket;
    std::shared_ptr<QString> error = std::make_shared<QString>();
    std::shared_ptr<bool> opened = std::make_shared<bool>(false);
    std::vector<QMetaObject::Connection> connections;

    bool await_ready() const { return !socket || socket->state() == QAbstractSocket::ConnectedState; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumed = std::make_shared<bool>(false);
        auto finish = [this, handle, resumed](bool ok) {
            if (*resumed)
                return;
            *resumed = true;
            *opened = ok;
            for (const auto &c : connections)
                QObject::disconnect(c);
            handle.resume();
        };
        QWebSocket *s = socket.data();
        connections.push_back(QObject::connect(s, &QWebSocket::connected, s, [finish] { finish(true); }));
        connections.push_back(QObject::connect(s, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), s, [s, error = error](auto) {
            if (error->isEmpty())
                *error = s->errorString();
        }));
        connections.push_back(QObject::connect(s, &QWebSocket::disconnected, s, [s, finish, error = error] {
            if (error->isEmpty())
                *error = s->errorString().isEmpty() ? QStringLiteral("the socket closed while opening") : s->errorString();
            finish(false);
        }));
        connections.push_back(QObject::connect(s, &QObject::destroyed, [finish, error = error] {
            if (error->isEmpty())
                *error = QStringLiteral("the socket was discarded while opening");
            finish(false);
        }));
    }
    bool await_resume() const
    {
        if (!socket)
            return false;
        return *opened || socket->state() == QAbstractSocket::ConnectedState;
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
    _verifyHost = QUrl(wsUrl).host();
    const ClientAppType type = _handler ? _handler->clientAppType() : ClientAppType::na;
    _persistentLink = type == ClientAppType::ravlen7Win || type == ClientAppType::ravlen7Web;
}

HalvexClientComm::~HalvexClientComm()
{
    _cancelTimers();
    _cancelSubscription();
    if (_chunks)
        _chunks->reset();
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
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

bool HalvexClientComm::_linkAllowed() const
{
    return _handler && _handler->networkUp() && !_handler->stopped();
}

QString HalvexClientComm::_nextStamp()
{
    // Milliseconds of the dial's start; two dials in one millisecond still get two stamps.
    _lastStampMs = std::max(Clock::instance().nowMs(), _lastStampMs + 1);
    return QString::number(_lastStampMs);
}

ChunkedMessageAssembler &HalvexClientComm::chunkAssembler()
{
    if (!_chunks)
        _chunks = std::make_unique<ChunkedMessageAssembler>(
            [this](const QString &warning) { _log(QLatin1Char(' ') + warning, true); });
    return *_chunks;
}

bool HalvexClientComm::connected() const
{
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
    const qint64 generation = _closeGeneration;
    if (!_dial) {
        auto dial = std::make_shared<Dial>();
        dial->generation = generation;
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
        result = {false, QString::fromUtf8(e.what())};
    }
    if (self && _dial == dial)
        _dial.reset();
    if (!dial->done)
        dial->complete(result);
}

bool HalvexClientComm::_superseded(qint64 generation, const QString &stamp) const
{
    return generation != _closeGeneration || stamp != _dialStamp;
}

QWebSocket *HalvexClientComm::_newSocket()
{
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
    socket->setProperty("tlsRefusal", QStringLiteral("TLS refused the server %1 (expected host %2): %3")
                                          .arg(dialled, _verifyHost, texts.join(QLatin1String("; "))));
}

void HalvexClientComm::_closeSupersededDial(QWebSocket *socket, const QString &reason)
{
    if (!socket)
        return;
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
    if (_status >= ConnectionStatus::connecting)
        co_return SendResult{true, QStringLiteral("already connected or connecting")};
    if (_status != ConnectionStatus::disconnected)
        co_return SendResult{false, QStringLiteral("current status is %1 but not disconnected")
                                        .arg(QString::fromLatin1(toString(_status)))};

    const QString stamp = _nextStamp();
    _dialStamp = stamp;
    const qint64 generation = _closeGeneration;
    _status = ConnectionStatus::connecting;
    const QString url = _activeUrl;

    auto cancelled = [this, &self]() {
        if (self && !_socket && _status == ConnectionStatus::connecting)
            _status = ConnectionStatus::disconnected;
        return SendResult{false, kDialCancelledText};
    };

    QPointer<QWebSocket> socket;
    try {
        co_await _disconnect(4002, QStringLiteral("connecting"), false, true);
        if (!self)
            co_return SendResult{false, kDialCancelledText};
        if (_superseded(generation, stamp))
            co_return cancelled();

        socket = _newSocket();
        // The socket takes its TLS settings from itself, not from the request.
        socket->setSslConfiguration(TlsSettings::instance().configuration());
        socket->open(QNetworkRequest{QUrl(url)});
        if (_socket && _socket != socket)
            _closeSupersededDial(_socket, QStringLiteral("replaced"));
        _socket = socket;

        OpenAwaiter awaiter{socket, std::make_shared<QString>(), std::make_shared<bool>(false), {}};
        const bool opened = co_await awaiter;
        if (!self)
            co_return SendResult{false, kDialCancelledText};
        if (_superseded(generation, stamp)) {
            if (socket && _socket == socket) {
                _socket = nullptr;
                _closeSupersededDial(socket);
            }
            co_return cancelled();
        }
        if (!opened) {
            QString error = socket ? socket->property("tlsRefusal").toString() : QString();
            if (error.isEmpty())
                error = *awaiter.error;
            _log(QStringLiteral(" exception for connect %1, ERROR: %2").arg(url, error), true);
            if (_socket == socket)
                _socket = nullptr;
            if (socket)
                socket->abort();
            _status = ConnectionStatus::disconnected;
            co_return SendResult{false, error};
        }

        _status = ConnectionStatus::connected;
        if (_binarySession) {
            _binarySession->failPending(QStringLiteral("a new socket starts a new ZELK session"));
            _binarySession->renewForNewSocket();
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

    _cancelSubscription();
    ClientJournal::instance().event(JournalKind::connected, url);
    ClientJournal::instance().host = url;
    _subscribe(socket, stamp);
    _recoveryArmed = true;
    _restartDialTimers();
    co_return SendResult{true, QString()};
}

void HalvexClientComm::_subscribe(QWebSocket *socket, const QString &stamp)
{
    _subscription.push_back(QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                                             [this, stamp](const QString &text) { _onTextFrame(stamp, text); }));
    _subscription.push_back(QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                                             [this, stamp](const QByteArray &bytes) { _onBinaryFrame(stamp, bytes); }));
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
        if (removeListen)
            _recoveryArmed = false;
        _cancelTimers();
    }
    _cancelSubscription();
    if (_binarySession)
        _binarySession->failPending(QStringLiteral("the socket was closed (closeCode %1)").arg(closeCode));

    bool closed = false;
    if (QWebSocket *socket = _socket.data()) {
        _status = ConnectionStatus::disconnecting;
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
    _dialStamp.clear();
    if (_chunks)
        _chunks->reset();
    _chunkedAnswers = false;
    disconnect(1000, QStringLiteral("Logout(clear)"));
}

void HalvexClientComm::switchToServer(const QString &host)
{
    const QString wsUrl = QStringLiteral("wss://%1/ws").arg(host);
    requireSocketUrl(wsUrl);
    _dialStamp.clear();
    if (_chunks)
        _chunks->reset();
    _cancelTimers();
    _cancelSubscription();
    ++_closeGeneration;
    if (_binarySession)
        _binarySession->failPending(QStringLiteral("the client switched to another server"));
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
    _status = ConnectionStatus::disconnected;
    _restUrl = QStringLiteral("https://%1/rest").arg(host);
    _jsonUrl = wsUrl;
    _activeUrl = wsUrl;
    // The same server reached by its address must still show the certificate of its name.
    const QString newHost = QUrl(wsUrl).host();
    if (!isIpAddress(newHost))
        _verifyHost = newHost;
}

QCoro::Task<SendResult> HalvexClientComm::reconnect()
{
    QPointer<HalvexClientComm> self(this);
    ClientJournal::instance().event(JournalKind::reconnecting);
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
    if (self && _handler && _handler->appHandler())
        _handler->appHandler()->onReconnectingWebsocket();
    co_return result;
}

void HalvexClientComm::onWebsocketDisconnected(const QString &reason)
{
    _log(QStringLiteral(" disconnect for reason ----------- \"%1\"").arg(reason), true);
    if (_binarySession)
        _binarySession->failPending(QStringLiteral("the socket closed: %1").arg(reason));
    const ConnectionStatus previous = _status;
    _status = ConnectionStatus::disconnected;
    _report(previous, ConnectionStatus::disconnected, reason);
}

// ------------------------------------------------------------------ inbound

void HalvexClientComm::_onTextFrame(const QString &stamp, const QString &text)
{
    if (stamp != _dialStamp)
        return;
    _failures = 0;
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
        entry.raw = _binarySession != nullptr;
        ClientJournal::instance().message(entry);
        _deliver(text);
    } catch (const std::exception &e) {
        _frameFailed(QLatin1Char('"') + text + QLatin1Char('"'), QString::fromUtf8(e.what()));
    }
}

void HalvexClientComm::_onBinaryFrame(const QString &stamp, const QByteArray &bytes)
{
    if (stamp != _dialStamp)
        return;
    _failures = 0;
    try {
        Statistics *statistics = _handler ? _handler->statistics() : nullptr;
        if (statistics)
            statistics->socketBytes += bytes.size();
        QString text;
        bool raw = false;
        if (_binarySession) {
            const std::optional<QString> decoded = _binarySession->decodeInbound(bytes, raw);
            if (!decoded)
                return;  // an answer to the session's own request: neither counted nor journalled
            text = *decoded;
        } else {
            QByteArray plain = bytes;
            if (_gzip && Util::isGzipped(bytes)) {
                const std::optional<QByteArray> inflated = Util::gunzip(bytes);
                if (!inflated)
                    throw std::runtime_error("the gzipped frame cannot be inflated");
                plain = *inflated;
            }
            text = QString::fromUtf8(plain);
        }
        if (statistics)
            ++statistics->socketReceived;
        ClientJournal::Message entry;
        entry.inbound = true;
        entry.type = _journalType(text);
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

void HalvexClientComm::_deliver(QString text)
{
    if (_chunkedAnswers) {
        std::optional<QString> merged = chunkAssembler().process(text);
        if (!merged)
            return;
        text = std::move(*merged);
    }
    if (_handler)
        _handler->onWebsocketData(text);
}

void HalvexClientComm::_frameFailed(const QString &frameText, const QString &error)
{
    ClientJournal::instance().event(JournalKind::failed, QStringLiteral("could not handle a received frame: %1").arg(error));
    try {
        _log(QStringLiteral(" exception for processing %1 \r\n%2").arg(frameText, error), true);
    } catch (...) {
        if (_handler && _handler->appHandler())
            _handler->appHandler()->onPrintDbgMsg(
                QStringLiteral("WARNING! ") + name() + QStringLiteral(" exception for processing wsData.toString()"), true);
    }
}

// ------------------------------------------------------------------ supervision

void HalvexClientComm::_onSocketEnd(const QString &stamp, QWebSocket *socket)
{
    if (stamp != _dialStamp || socket != _socket)
        return;
    const std::optional<int> code = socket ? std::optional<int>(int(socket->closeCode())) : std::nullopt;
    const QString reason = socket ? socket->closeReason() : QString();
    ClientJournal::instance().event(JournalKind::closed, QStringLiteral("code=%1 reason=%2").arg(closeCodeText(code), reason));
    onWebsocketDisconnected(QStringLiteral("connection is closed in onDone(%1, %2)------reason:%3")
                                .arg(_failures)
                                .arg(closeCodeText(code), reason));
    _recoveryArmed = true;
    if (!_linkAllowed() || (!_atForeground && !_persistentLink))
        return;
    ++_failures;
    if (_failures > kMaxFailures) {
        _report(ConnectionStatus::disconnected, ConnectionStatus::multipleReconnectFail,
                QStringLiteral("connect.onDone multiple reconnect fail(%1, %2)").arg(_failures).arg(closeCodeText(code)));
        _failures = 0;
        return;
    }
    _endRetry = Clock::instance().createTimer(
        [this] {
            const bool allowed = _linkAllowed();
            _log(QStringLiteral(" reconnect.onDone %1 %2").arg(_failures).arg(allowed ? "true" : "false"));
            if (allowed)
                _fireReconnect();
        },
        true);
    _endRetry->start(kRetryMs);
    if (_failures <= 1 && _handler && _handler->appHandler())
        _handler->appHandler()->onCheckWebServer(
            true, QStringLiteral("Companion detection when WebSocket is closed(%1, %2).").arg(_failures).arg(closeCodeText(code)));
}

void HalvexClientComm::_onSocketError(const QString &stamp, QWebSocket *socket, QAbstractSocket::SocketError error)
{
    Q_UNUSED(error);
    if (stamp != _dialStamp || socket != _socket)
        return;
    onWebsocketDisconnected(QStringLiteral("an error occurred in onError(%1, %2) ---------%3")
                                .arg(_failures)
                                .arg(closeCodeText(closeCode()), socket->errorString()));
}

QCoro::Task<> HalvexClientComm::_fireReconnect()
{
    try {
        co_await reconnect();
    } catch (const std::exception &e) {
        _log(QStringLiteral(" reconnect failed: %1").arg(QString::fromUtf8(e.what())), true);
    }
}

bool HalvexClientComm::canReconnectWs() const
{
    return isDown(_status) && _linkAllowed();
}

bool HalvexClientComm::anyRetryPending(const Timer *a, const Timer *b, const Timer *c)
{
    return (a && a->isActive()) || (b && b->isActive()) || (c && c->isActive());
}

void HalvexClientComm::_connectionCheck()
{
    if (!canReconnectWs())
        return;
    ++_failures;
    if (_failures > kMaxFailures) {
        _report(ConnectionStatus::disconnected, ConnectionStatus::multipleReconnectFail,
                QStringLiteral("connect.connCheck multiple reconnect fail(%1)").arg(_failures));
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
    _pongCountdown.reset();
    _pongReceived = false;
    _pongTicks = 0;
    _pongCountdown = Clock::instance().createTimer(
        [this, reconnectCountdownLimit] {
            ++_pongTicks;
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
    _pongReceived = true;
    _probePending = false;
}

void HalvexClientComm::onAppForegroundChanged(bool atForeground, bool isLogin, int reconnectCountdownLimit)
{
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
    if (!result.ok)
        _responseHitTest(limit, true);
}

void HalvexClientComm::_responseHitTest(int limit, bool appOnly)
{
    if (!_persistentLink) {
        sendHeartPacket(limit);
        return;
    }
    if (_probePending || appOnly)
        return;
    _probePending = true;
    _fgProbe = Clock::instance().createTimer(
        [this, limit] {
            if (_probePending)
                sendHeartPacket(limit);
            _fgProbe.reset();
        },
        true);
    _fgProbe->start(qint64(limit) * 1000);
}

// ------------------------------------------------------------------ outbound

SendResult HalvexClientComm::sendToWebsocket(const QString &text)
{
    if (!_linkAllowed()) {
        _log(QStringLiteral(" warning for sink.add \"%1\" \r\nThe user has already logged out or the network is not available.")
                 .arg(text),
             true);
        return {false, kNotSentText};
    }
    // Nothing open to write to is a failure the caller must see, not a silent success.
    if (!_socket || _socket->state() != QAbstractSocket::ConnectedState)
        return {false, kNoSocketText};
    if (Statistics *statistics = _handler->statistics())
        ++statistics->socketSent;
    try {
        if (_binarySession) {
            const SendResult sent = _binarySession->send(_socket, text);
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
        _log(QStringLiteral(" exception for sink.add \"%1\" \r\n %2").arg(text, QString::fromUtf8(e.what())), true);
        return {false, QString::fromUtf8(e.what())};
    }
    return {true, QString()};
}

SendResult HalvexClientComm::sendAckPacket()
{
    return sendToWebsocket(QStringLiteral("{\"MT\":\"Ack\"}"));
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
        headers->try_emplace(QStringLiteral("Origin"), _restUrl);
        headers->try_emplace(QStringLiteral("Referer"), _restUrl);
    }
    const bool raw = _binarySession != nullptr;
    ClientJournal::Message request;
    request.type = _journalType(text);
    request.bytes = text.size();
    request.json = text;
    request.raw = raw;
    ClientJournal::instance().message(request);

    const QString restHost = QUrl(_restUrl).host();
    const QString verifyName = isIpAddress(restHost) ? _verifyHost : QString();
    HttpRequester *http = _http;
    HttpResponse response = co_await http->post(_restUrl, _restCancel, std::move(headers), text, std::move(decoder),
                                                 responseType, verifyName);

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

void HalvexClientComm::configureWebSocketProtocol(const Json &reply)
{
    if (_chunks)
        _chunks->reset();
    const auto chunked = reply.is_object() ? reply.find("ChunkedLargeMessages") : reply.end();
    _chunkedAnswers = reply.is_object() && chunked != reply.end() && chunked->is_boolean() && chunked->get<bool>();
    _activeUrl = _jsonUrl;
    ClientJournal &journal = ClientJournal::instance();
    journal.login = _handler ? _handler->account() : QString();
    journal.protocol = QStringLiteral("json");
    if (reply.is_object() && reply.contains("server"))
        journal.server = reply["server"];
    journal.event(JournalKind::loggedIn, QStringLiteral("protocol json"));
    if (reply.is_object() && reply.contains("zelkVer") && !_binarySession && _handler && _handler->appHandler())
        _handler->appHandler()->onPrintDbgMsg(QStringLiteral("ZELK: no binary session is bound, the link stays on JSON"));
}

std::optional<QString> HalvexClientComm::zelkSignedText(const QString &text) const
{
    Q_UNUSED(text);
    return std::nullopt;
}

} // namespace mds
