#pragma once

#include "simserver/account_preference_desk.h"
#include "simserver/fixtures.h"
#include "simserver/http_message.h"
#include "simserver/order_desk.h"
#include "simserver/password_reset_desk.h"
#include "ravlen_mds/util/json.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

class QSslServer;
class QSslSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace simserver {

class HttpConnection;
class ZelkPeer;

// The fixtures folder of this checkout.
QString defaultFixturesDir();

struct ServerConfig {
    QString certificateFile;
    QString privateKeyFile;
    QString caFile; // optional: sent after the server certificate as its chain
    QString fixturesDir = defaultFixturesDir();
};

// A websocket frame as the server received it.
struct ReceivedMessage {
    int socketId = 0;
    Json message; // null when the frame is binary or not JSON
    QByteArray raw;
    bool binary = false;
};

// How a client closed its websocket (the code and reason of its close frame; 1006 when it
// vanished without one).
struct CloseRecord {
    int socketId = 0;
    int code = 0;
    QString reason;
};

// An HTTP request as the server received it, body already gunzipped.
struct RestRecord {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // lower-case names
    QByteArray body;
    bool bodyWasGzip = false;
    Json json; // null when the body is not JSON
    // HTTP answers the server had written when this request came in: orders a request after
    // the answers that went before it.
    int answersBefore = 0;

    QByteArray header(const QByteArray &lowerName) const;
};

// Answers one server message; none means the server stays silent on it.
using Responder = std::function<std::optional<Json>(const Json &)>;
// Answers one back-office request with the whole body ({code, message, data}); none: no answer.
using BackOfficeResponder = std::function<std::optional<Json>(const RestRecord &)>;

// The simulated trading server and back office: one TLS port on 127.0.0.1 serving
// POST ".../rest", the websocket at ".../ws" and the back office under "/BOAPI/".
// Lives on the thread that created it; tests drive it through the control calls below.
class SimServer final : public QObject
{
    Q_OBJECT
public:
    explicit SimServer(ServerConfig config, QObject *parent = nullptr);
    ~SimServer() override;

    // Loads the fixtures and the certificate, then listens; port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString errorString() const { return _error; }
    Fixtures &fixtures() { return _fixtures; }
    PasswordResetDesk &passwordDesk() { return _passwordDesk; }
    OrderDesk &orderDesk() { return _orderDesk; }
    // The accounts' preference objects ("/v1/users/accountPreference").
    AccountPreferenceDesk &preferenceDesk() { return _preferenceDesk; }

    // --- control ---
    void pushToAll(const Json &message);
    void pushTo(int socketId, const Json &message);
    // Sends to every socket of a session signed in as login (not case-sensitive); with
    // binaryOnly, only to those bound to a binary session.
    void pushToLogin(const QString &login, const Json &message, bool binaryOnly = false);
    void pushBinaryToAll(const QByteArray &frame);
    // Sends text as it stands to every socket, for documents no JSON value could hold (a test
    // of hostile input); hostile_server.cpp.
    void pushTextToAll(const QString &text);
    // Replaces the server's answer to one "MT" type, on REST and on the socket.
    void setResponder(const QString &mt, Responder responder);
    void clearResponder(const QString &mt);
    // Replaces the answer to "TradeHisReq" of a signed-in session (a MetaTrader bridge's form);
    // an empty one brings back the own server's pages. Over REST the answer also travels on the
    // session's socket, as the own server's does.
    void setTradeHistoryResponder(Responder responder) { _tradeHistoryResponder = std::move(responder); }
    // Replaces the answer of one back-office path (the part after "/BOAPI", no query).
    void setBackOfficeResponder(const QString &path, BackOfficeResponder responder);
    void removeBackOfficeResponder(const QString &path) { _boResponders.erase(path); }
    // Serves a plain file (no back-office envelope, no token) at an exact path: the responder
    // gives the status and the body; file_routes.cpp.
    using FileResponder = std::function<std::pair<int, QByteArray>(const RestRecord &)>;
    void setFileRoute(const QString &path, FileResponder responder);
    // What the REST endpoint does with a request of one "MT" type after reading the whole of
    // it: answer (none), close the connection in good order, or reset it; the request is
    // recorded either way. For the tests of a request whose answer is lost on the way.
    enum class RestDrop { none, close, reset };
    void setRestDrop(const QString &mt, RestDrop drop);
    // Silent: websocket messages are recorded but nothing is answered or streamed.
    void setSilent(bool silent) { _silent = silent; }
    // Holds every HTTP answer back for this long (a client may leave meanwhile).
    void setReplyDelayMs(int ms) { _replyDelayMs = ms; }
    // Keeps the answers to the HTTP requests which picks, each made as it would be sent, until
    // releaseHeldAnswers(): a reply still on its way while the client moves on. None stops
    // holding; what is held already stays held.
    void holdAnswers(std::function<bool(const RestRecord &)> which) { _holdWhich = std::move(which); }
    int heldAnswers() const { return int(_heldAnswers.size()); }
    // Sends every held answer, in the order the requests came, to the clients still there; how
    // many went out (a client that gave its request up has closed the connection).
    int releaseHeldAnswers();
    // Keeps the websocket pushes which picks (each as it would go out) until releaseHeldPushes():
    // an execution still on its way while the answer to its request overtakes it. None stops
    // holding; what is held already stays held.
    void holdPushes(std::function<bool(const Json &)> which) { _holdPushWhich = std::move(which); }
    // Sends every held push, in the order they were made, to the sockets still open; how many
    // went out.
    int releaseHeldPushes();
    void setQuoteIntervalMs(int ms);
    // Stops (or starts again) the quotes of one symbol while every other symbol goes on: a quote
    // that goes quiet, for the stale-quote checks.
    void setQuotesStopped(const QString &symbol, bool stopped)
    {
        if (stopped)
            _stoppedQuotes.insert(symbol);
        else
            _stoppedQuotes.erase(symbol);
    }
    // Makes each tick's quote of a subscribed symbol in place of the fixture quotes; none keeps
    // the symbol silent for that tick (demo_market.cpp installs one).
    using QuoteSource = std::function<std::optional<Json>(const QString &symbol)>;
    void setQuoteSource(QuoteSource source) { _quoteSource = std::move(source); }
    const QuoteSource &quoteSource() const { return _quoteSource; }
    // The bid and ask a symbol trades at now (the order desks fill at them); none for a symbol
    // without a price. The demo market installs one; without it the fixture quote last sent (or
    // the symbol list's prices) counts.
    using PriceSource = std::function<std::optional<std::pair<double, double>>(const QString &symbol)>;
    void setPriceSource(PriceSource source) { _priceSource = std::move(source); }
    std::optional<std::pair<double, double>> currentPrices(const QString &symbol) const;
    // Called after every quote tick (a bridge fills its pending orders there).
    void setTickListener(std::function<void()> listener) { _tickListener = std::move(listener); }
    // The answer to a sign-in whose login or password the server does not know; the own
    // server's refusal when none. A bridge sets its own.
    void setLoginRefusal(std::optional<Json> refusal) { _loginRefusal = std::move(refusal); }
    // Makes each tick's level-2 quote of a symbol some session subscribed at level 2; none
    // keeps it silent (market_depth.cpp installs one).
    void setDepthSource(QuoteSource source) { _depthSource = std::move(source); }
    const QuoteSource &depthSource() const { return _depthSource; }
    // The symbols the sessions of login hold at level 2.
    std::set<QString> level2Of(const QString &login) const;
    // Level-2 subscriptions of a symbol for which refused answers true get a "Reject"; none:
    // every one is taken.
    void setLevel2Refusal(std::function<bool(const QString &symbol)> refused) { _level2Refusal = std::move(refused); }
    // Sends websocket pushes as gzipped binary frames to clients that offered gzip.
    void setGzipFrames(bool on) { _gzipFrames = on; }
    // Cuts every websocket without a close frame.
    void dropAllSockets();
    void closeAllSockets(int code, const QString &reason);
    // Forgets every session token; later requests carrying one are refused.
    void revokeTokens();
    // Binary sessions: REST sign-in replies name "zelkTok"/"zelkVer", a compact socket login
    // is answered in compact form, and a socket bound by either speaks binary frames.
    void setBinarySessions(bool on) { _binarySessions = on; }
    // The demo accounts (the own server's demo1001, the bridge's login) start with an open
    // book: a buy limit below and a buy stop above the market and a bought ticket with a stop
    // loss and a take profit, on EUR/USD, around the prices of the moment they are first asked
    // for; the terminal draws them as lines on its chart. Off unless set: the standalone server
    // sets it.
    void setOpenBook(bool on) { _openBook = on; }
    bool openBook() const { return _openBook; }
    // The edition's "SHOWASSETS" setting in the back office's about information, which the
    // sign-in reads (absent: off).
    void setShowAssets(bool on);
    // Holds the binary answers to a socket's requests until this many are due, then sends them
    // together as one "MsgAry" batch; 0 or 1 sends each at once.
    void setBatchAnswers(int count) { _batchAnswers = count; }

    // Requests of login must come wrapped in "SignedReq" with an RSA PKCS#1 v1.5 SHA-256
    // signature that the certificate's public key (PEM) verifies; its sign-in token goes back
    // encrypted to that key (RSA-OAEP, SHA-256) and marked "encryption": "certificate".
    // signature_check.cpp.
    void requireSignature(const QString &login, const QByteArray &publicKeyPem);
    // The same for a login whose certificate lives in a web certificate authority: the refusal
    // of an unsigned request carries caInfo as "ca_info", and the token goes back in the clear
    // (the authority signs but decrypts nothing). web_ca_page.cpp.
    void requireWebCaSignature(const QString &login, const QByteArray &publicKeyPem, const Json &caInfo);
    int signaturesVerified() const { return _signaturesVerified; }

    // --- observation ---
    const std::vector<ReceivedMessage> &received() const { return _received; }
    std::vector<Json> receivedOfType(const QString &mt, int socketId = -1) const;
    const std::vector<CloseRecord> &closeRecords() const { return _closeRecords; }
    const std::vector<RestRecord> &restRequests() const { return _restRequests; }
    std::vector<int> openSocketIds() const;
    int quotesSent() const { return _quotesSent; }
    void clearRecords();

    // --- counters, readable from any thread, cleared with the records ---
    // What has happened at the server, for a test to wait on before a check that something did
    // not happen on the client: e.g. spinUntil([&] { return server.answered("/BOAPI/v1/x") >= 2; }).
    // HTTP answers written to a client still there, by the request's path (no query).
    int answered(const QString &path) const;
    // Websockets taken (whether still open or not).
    int socketsOpened() const;

    // The server's refusal: {"MT":"Reject","ReferenceMsg","ErrInfo":{"code","hint","desc"}}.
    static Json reject(const Json &reference, int code, const QString &hint, const QString &desc);
    static Json backOfficeReply(int code, const QString &message, const Json &data);

private:
    struct Session {
        QString login;
        std::set<QString> level1;
        std::set<QString> level2;
    };
    struct Peer {
        int id = 0;
        QPointer<QWebSocket> socket;
        QString token;
        bool gzipFrames = false; // pushes to this client go as gzipped binary frames
        std::unique_ptr<ZelkPeer> zelk; // set once the socket is bound to a binary session
        std::vector<std::pair<Json, std::optional<std::int64_t>>> heldAnswers; // for a batch
        Peer();
        ~Peer();
    };
    enum class Channel { rest, socket };
    struct Answer {
        std::optional<Json> reply;
        bool alsoToSession = false; // REST answers that the socket also carries
        QString token;
        // A reply the server keeps, sent as it stands instead of reply: a copy of a 100,000-row
        // symbol list, made and dropped for every request, kept its load over the binary session
        // at 2,408 to 2,598 ms; 2,008 to 2,321 ms without (its end-to-end benchmark, the two
        // servers run in turn).
        const Json *kept = nullptr;
        const Json *body() const { return kept ? kept : reply ? &*reply : nullptr; }
    };

    void onPendingConnection();
    void onWebSocket();
    void onHttpRequest(HttpConnection *connection, const HttpRequest &request);
    bool serveFileRoute(HttpConnection *connection, const RestRecord &record);
    void onSocketText(Peer *peer, const QString &text);
    void onSocketBinary(Peer *peer, const QByteArray &frame);
    void onSocketGone(int id);
    // Writes an answer, after the reply delay if one is set, and counts it once it went out.
    void send(HttpConnection *connection, const QString &path, const HttpResponse &response);
    static Answer only(std::optional<Json> reply);
    Answer answer(const Json &message, Channel channel, Peer *peer);
    Answer answerUnchecked(const Json &message, Channel channel, Peer *peer);
    Json restLogin(const Json &message);
    // Answers an enclosed message (a bulk marker) with itself, stamped with the time, and
    // echoes it to every socket of the account.
    Json enclosedMessage(const Json &message, const QString &login);
    Json socketLogin(const Json &message, Peer *peer);
    Json subscribe(const Json &message, Session &session);
    std::pair<int, Json> backOffice(const RestRecord &record);
    // One page of the fixture's history reports, echoing the request.
    Json tradeHistoryPage(const Json &request) const;
    void reply(HttpConnection *connection, const HttpRequest &request, int status, const Json &body);
    void sendJson(Peer *peer, const Json &message);
    // Signed requests (signature_check.cpp): an answer when the message is signed or must be.
    std::optional<Answer> answerSignature(const Json &message, Channel channel, Peer *peer);
    // Binary sessions (sim_server_zelk.cpp).
    bool onCompactLogin(Peer *peer, const Json &message);
    void onZelkFrame(Peer *peer, const QByteArray &frame);
    void sendZelk(Peer *peer, const Json &message, std::optional<std::int64_t> requestId, const Json &request);
    void pushToToken(const QString &token, const Json &message);
    void onQuoteTick();
    QString newToken() const;

    ServerConfig _config;
    Fixtures _fixtures;
    PasswordResetDesk _passwordDesk;
    AccountPreferenceDesk _preferenceDesk;
    QString _error;
    std::unique_ptr<QSslServer> _tls;
    std::unique_ptr<QWebSocketServer> _ws;
    QTimer *_quoteTimer = nullptr;
    std::map<QString, Responder> _responders;
    Responder _tradeHistoryResponder;
    std::map<QString, BackOfficeResponder> _boResponders;
    std::map<QString, RestDrop> _restDrops;
    std::map<QString, FileResponder> _fileRoutes;
    std::map<QString, QByteArray> _signerKeys; // login -> public key PEM
    std::map<QString, Json> _webCaSigners;     // login -> "ca_info" of its refusal
    int _signaturesVerified = 0;
    QuoteSource _quoteSource;
    QuoteSource _depthSource;
    PriceSource _priceSource;
    std::function<void()> _tickListener;
    std::optional<Json> _loginRefusal;
    OrderDesk _orderDesk{*this};
    std::function<bool(const QString &)> _level2Refusal;
    std::map<QString, Session> _sessions; // by session token
    std::set<QString> _boTokens;
    std::map<int, std::unique_ptr<Peer>> _peers;
    std::map<QString, std::size_t> _quoteCursor;
    std::set<QString> _stoppedQuotes;
    std::vector<ReceivedMessage> _received;
    std::vector<CloseRecord> _closeRecords;
    std::vector<RestRecord> _restRequests;
    int _nextPeerId = 1;
    int _quotesSent = 0;
    mutable QMutex _countsLock;
    std::map<QString, int> _answered; // guarded by _countsLock
    int _answeredTotal = 0;           // guarded by _countsLock
    int _socketsOpened = 0;           // guarded by _countsLock
    int _replyDelayMs = 0;
    std::function<bool(const RestRecord &)> _holdWhich;
    bool _holdingThis = false; // the request being answered now is one to hold
    int _delayThisMs = 0;      // the request being answered now waits this long (a scripted delay)
    std::vector<std::tuple<QPointer<HttpConnection>, QString, HttpResponse>> _heldAnswers;
    std::function<bool(const Json &)> _holdPushWhich;
    std::vector<std::pair<int, Json>> _heldPushes; // by socket id
    bool _silent = false;
    bool _gzipFrames = false;
    bool _binarySessions = false;
    bool _openBook = false;
    int _batchAnswers = 0;
};

} // namespace simserver
