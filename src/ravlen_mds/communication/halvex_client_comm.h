#pragma once

#include "ravlen_mds/business/connection_status.h"
#include "ravlen_mds/communication/chunked_message_assembler.h"
#include "ravlen_mds/communication/http_requester.h"
#include "ravlen_mds/util/json.h"
#include "ravlen_mds/zelk/quote_record.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QWebSocket;

namespace zelk {
class Spec;
class ZelkSession;
}

namespace mds {

class BasicBizHandler;
class Timer;

// The outcome of a send or a dial; text is empty on success.
struct SendResult
{
    bool ok = false;
    QString text;
    // Why a dial got no connection, as the socket layer names it (QAbstractSocket::SocketError
    // keys such as "ConnectionRefusedError", "SocketTimeoutError", "SslHandshakeFailedError");
    // empty when the connection came or the failure was not the network's.
    QString transportFailure;
};

// The one connection of a signed-in service client: the websocket (dial, close, replace,
// switch host, supervision by heartbeat and redial timers), the inbound frame path with
// chunked answers, and the doors for socket sends and REST posts. Owned by RavlenClientBiz;
// UI thread; every timer comes from the Clock.
class HalvexClientComm final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kConnCheckMs = 5000;
    static constexpr qint64 kRetryMs = 2000;
    static constexpr qint64 kHeartbeatMs = 30000;
    static constexpr qint64 kPongTickMs = 1000;
    static constexpr qint64 kCloseWaitMs = 500;
    static constexpr int kMaxFailures = 5;
    // The longest a dial waits for the TLS and websocket handshakes once it has begun: as long
    // as the REST transport waits to connect to the same server.
    static constexpr qint64 kDialTimeoutMs = 30000;

    static const QString kNotSentText;
    static const QString kNoSocketText;
    static const QString kDialCancelledText;

    // Throws std::invalid_argument ("jsonWebSocketUrl: must be an absolute ws(s) URL")
    // for a socket URL without ws/wss scheme or host.
    HalvexClientComm(HttpRequester *http, QString restUrl, bool desktop, QString wsUrl, BasicBizHandler *handler);
    ~HalvexClientComm() override;

    // --- lifecycle ---
    QCoro::Task<SendResult> connect();
    QCoro::Task<SendResult> reconnect();
    QCoro::Task<bool> disconnect(int closeCode, QString closeReason, bool isLogOut = true, bool removeListen = true);
    void clear();
    // host may carry a port and a path; throws like the constructor for an invalid result.
    void switchToServer(const QString &host);
    void onWebsocketDisconnected(const QString &reason);

    bool connected() const;
    std::optional<int> closeCode() const;
    QString webSocketUrl() const { return _activeUrl; }
    const QString &wsUrl() const { return _jsonUrl; }
    // The code and reason of the latest close this connection asked for (none yet: 0, "").
    int lastCloseCode() const { return _lastCloseCode; }
    const QString &lastCloseReason() const { return _lastCloseReason; }
    const QString &restUrl() const { return _restUrl; }
    bool desktop() const { return _desktop; }
    ConnectionStatus status() const { return _status; }
    const QString &dialStamp() const { return _dialStamp; }
    bool atForeground() const { return _atForeground; }
    // The host the server's certificate must name. Set from the socket URL; keep it when
    // the terminal dials the same server by an IP address (access points, retry by IP).
    const QString &verifyHost() const { return _verifyHost; }
    void setVerifyHost(const QString &host) { _verifyHost = host; }

    // --- supervision ---
    SendResult sendHeartPacket(int reconnectCountdownLimit = 10);
    void onAppForegroundChanged(bool atForeground, bool isLogin, int reconnectCountdownLimit);
    bool canReconnectWs() const;
    static bool anyRetryPending(const Timer *a, const Timer *b, const Timer *c);
    // A dispatched message answers the heartbeat and an outstanding probe.
    void onPongReceived();
    void armRecovery() { _recoveryArmed = true; }
    int failureCount() const { return _failures; }

    // --- sends ---
    SendResult sendToWebsocket(const QString &text);
    // nowMs: the clock's time now, for the journal (the caller may have read it already).
    SendResult sendAckPacket(qint64 nowMs);
    SendResult sendPingMsg();
    QCoro::Task<HttpResponse> postRestMsg(QString text, std::optional<HttpHeaders> headers, ResponseDecoder decoder,
                                          QString responseType);
    static QString _journalType(const QString &text);

    // --- protocol ---
    // Adopts the login reply's socket settings (chunked answers, socket path), makes, keeps or
    // ends the binary session ("zelkTok", "zelkVer") and starts the journal's session.
    void configureWebSocketProtocol(const Json &reply);
    bool chunkedAnswers() const { return _chunkedAnswers; }
    void setSupportsGZip(bool gzip) { _gzip = gzip; }
    bool supportsGZip() const { return _gzip; }

    // --- binary session ---
    static constexpr qint64 kZelkLoginTimeoutMs = 30000;
    static constexpr qint64 kZelkRequestTimeoutMs = 30000;
    static constexpr qint64 kZelkEchoTimeoutMs = 6000;
    bool hasBinarySession() const { return _zelk != nullptr; }
    const zelk::ZelkSession *zelkSession() const { return _zelk.get(); }
    // Whether binary requests can go on the current socket (its session login went out on it).
    bool zelkBound() const;
    bool holdingBack() const { return _heldBack.has_value(); }
    // The compact login on the socket: the reply object, or a local failure.
    QCoro::Task<Json> zelkLogin(QString text, QString login);
    // None when the request cannot go through the session (the caller posts it over REST).
    std::optional<QCoro::Task<Json>> postZelkRequest(const QString &text, qint64 timeoutMs = kZelkRequestTimeoutMs);
    std::optional<QCoro::Task<bool>> zelkEcho(const QString &host, qint64 sendTime, qint64 timeoutMs = kZelkEchoTimeoutMs);
    bool isSocketHost(const QString &host) const;
    // The canonical signed text of a request: only a bound binary session gives one.
    std::optional<QString> zelkSignedText(const QString &text) const;
    // Whether a decoded server message answered a pending binary request (and was consumed).
    bool _resolveZelkReply(const Json &message);
    void _failZelkRequests(const QString &reason);
    void _failZelkLogin(const QString &text);
    // {"MT":"Reject","ReferenceMsg":reference,"ErrInfo":{"code":code,"desc":desc}}
    static Json zelkLocalFailure(const Json &reference, int code, const QString &desc);
    // Hosts ("host:port") whose server takes no login on the socket; the sign-in fills it.
    std::set<QString> &socketLoginRefusals() { return _socketLoginRefusals; }
    ChunkedMessageAssembler &chunkAssembler();

    // Text form in log lines.
    QString name() const;

private:
    struct Dial;
    struct OpenAwaiter;
    struct ZelkWaiter;
    struct ZelkPending {
        std::shared_ptr<ZelkWaiter> waiter;
        Json request;
    };

    QCoro::Task<> _runDial(std::shared_ptr<Dial> dial);
    QCoro::Task<SendResult> _connectActiveWebSocket();
    QCoro::Task<bool> _disconnect(int closeCode, QString closeReason, bool isLogOut, bool dialFollows = false,
                                  bool removeListen = true);
    QCoro::Task<> _fireReconnect();
    QCoro::Task<> _foregroundRedial(int limit);
    bool _superseded(qint64 generation, const QString &stamp) const;
    void _closeSupersededDial(QWebSocket *socket, const QString &reason = QStringLiteral("cancelled"));
    QWebSocket *_newSocket();
    void _subscribe(QWebSocket *socket, const QString &stamp);
    void _cancelSubscription();
    void _cancelTimers();
    void _restartDialTimers();
    void _report(ConnectionStatus previous, ConnectionStatus current, const QString &reason);
    void _log(const QString &text, bool abnormal = false) const;
    bool _linkAllowed() const;
    QString _nextStamp();

    void _onTextFrame(const QString &stamp, const QString &text);
    void _onBinaryFrame(const QString &stamp, const QByteArray &bytes);
    // decoded: the message of a binary frame, so the dispatcher need not parse its text again.
    void _deliver(QString text, const Json *decoded = nullptr);
    void _frameFailed(const QString &frameText, const QString &error);
    void _onSocketEnd(const QString &stamp, QWebSocket *socket);
    void _onSocketError(const QString &stamp, QWebSocket *socket, QAbstractSocket::SocketError error);
    void _onSslErrors(QWebSocket *socket, const QList<QSslError> &errors);
    // Whether the opened socket's server showed a certificate for the expected host.
    bool _certificateNamesVerifyHost(QWebSocket *socket) const;

    void _connectionCheck();
    void _heartbeatTick();
    void _responseHitTest(int limit, bool appOnly = false);

    HttpRequester *_http;
    QString _restUrl;
    bool _desktop;
    BasicBizHandler *_handler;
    std::shared_ptr<CancelToken> _restCancel;

    QString _jsonUrl;    // the socket URL of the JSON link
    QString _activeUrl;  // the URL a dial opens
    QString _verifyHost;
    bool _chunkedAnswers = false;
    bool _gzip = false;

    QPointer<QWebSocket> _socket;
    std::vector<QMetaObject::Connection> _subscription;
    ConnectionStatus _status = ConnectionStatus::disconnected;
    QString _dialStamp;
    qint64 _lastStampMs = 0;
    qint64 _closeGeneration = 0;
    std::shared_ptr<Dial> _dial;
    int _lastCloseCode = 0;
    QString _lastCloseReason;

    std::unique_ptr<Timer> _connCheck;
    std::unique_ptr<Timer> _checkRetry;
    std::unique_ptr<Timer> _endRetry;
    std::unique_ptr<Timer> _heartbeat;
    std::unique_ptr<Timer> _pongCountdown;
    std::unique_ptr<Timer> _fgProbe;
    int _failures = 0;
    bool _pongReceived = true;
    bool _probePending = false;
    int _pongTicks = 0;
    bool _atForeground = true;
    bool _persistentLink = false;
    bool _recoveryArmed = false;
    bool _fgRedialInProgress = false;

    // Binary session (halvex_client_comm_zelk.cpp).
    void _newZelkSession(std::string login, std::string token, std::shared_ptr<const zelk::Spec> spec);
    void _endZelkSession();
    void _releaseHeldBack(bool onlyThisSession, bool withLoginReply = false);
    void _zelkLog(const QString &text, bool abnormal) const;
    void _renewZelkSessionForNewSocket();
    bool _onZelkLoginReply(const QString &text);
    void _onZelkFrame(const QByteArray &bytes);
    void _onZelkMessage(const QByteArray &bytes, std::shared_ptr<const Json> decoded);
    void _onZelkQuote(const QByteArray &bytes);
    SendResult _sendInSession(const QString &text);
    void _zelkSessionBroken(const QString &error);
    // A frame past the session's cap: refused whole; redialled once, then held down.
    void _zelkFrameTooLarge(qsizetype bytes, const QString &error);
    bool _applyWebSocketPath(const Json &reply);
    static QCoro::Task<Json> _awaitZelk(std::shared_ptr<ZelkWaiter> waiter);
    static QCoro::Task<bool> _awaitEcho(QCoro::Task<Json> answer, qint64 startedMs);

    std::unique_ptr<zelk::ZelkSession> _zelk;
    zelk::QuoteRecord _zelkQuote;  // reused by every quote frame
    QPointer<QWebSocket> _zelkBoundSocket;
    // Frames refused past the cap since the last login reply. The server sends the same list
    // again on every new socket, so after the second the socket is not redialled until the
    // next sign-in (or server switch) instead of redialling into the same refusal for ever.
    int _zelkCapRefusals = 0;
    bool _zelkHeldDown = false;
    std::map<qint64, ZelkPending> _zelkPending;
    std::shared_ptr<ZelkWaiter> _zelkLoginWaiter;
    QString _zelkLoginName;
    std::optional<QStringList> _heldBack;
    // The compact login reply of the held-back socket, without its token: once the application
    // logs in there, the dispatcher gets it as that socket's login reply, since no other comes.
    QString _heldBackLoginReply;
    quint64 _zelkGeneration = 0;  // bumps with every new session, so a stale release is skipped
    std::set<QString> _socketLoginRefusals;
    std::unique_ptr<ChunkedMessageAssembler> _chunks;
};

} // namespace mds
