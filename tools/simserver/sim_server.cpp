/*
 * Plays a trading server and its back office on one local TLS port. A connection starts as HTTP,
 * and a path ending in "/ws" hands its socket to the WebSocket server, which makes it a peer.
 * Trading messages of both channels meet in answer, while back-office paths go through backOffice.
 * A session is opened over REST and kept by its token; a socket joins it by signing in with that
 * token, and a timer then pushes the quotes it subscribed to. Traffic is recorded on the way, and
 * control methods can delay, hold, drop or replace what goes out.
 */
#include "simserver/sim_server.h"
#include "simserver/gzip_codec.h"
#include "simserver/http_connection.h"
#include "ravlen_mds/util/outside_json.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace simserver {

QString defaultFixturesDir()
{
    return QStringLiteral(RAVLEN_SIMSERVER_FIXTURES);
}

namespace {

// Gives an empty string for a missing key, a value of another kind or a message that is no object,
// so it never throws on odd input.
QString text(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

QByteArray dump(const Json &message)
{
    // The default handler throws on text that is not valid UTF-8; with replace the bad bytes
    // become replacement characters and the message still goes out.
    return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json parse(const QByteArray &bytes)
{
    Json json = mds::parseOutsideJson(std::string_view(bytes.constData(), size_t(bytes.size())), "a client message");
    // Broken JSON becomes null, so callers can tell it by is_null() or is_object() and need not
    // know of discarded values.
    return json.is_discarded() ? Json() : json;
}

// Back-office paths that the terminal calls before it holds a back-office token.
bool isPublicBackOfficePath(const QString &path)
{
    static const QStringList open = {"/login", "/loginsigned", "/logout", "/v1/demousers/islive",
                                     "/v1/users/validateuser", "/v1/2FA/Enable2FA", "/v1/2FA/SendPinCode2",
                                     "/v1/2FA/ValidatePinCode", "/v1/captchaImage", "/v1/about/getAboutInfo",
                                     "/v1/j7announcements/public/current"};
    // The reset path ends in the user's login, so it can be matched only by its start.
    return open.contains(path) || path.startsWith("/v1/password/selfReset/");
}

// A path that is not listed gets a 404 unless a responder or the password desk takes it, so a new
// branch in backOffice needs its path here too. The last listed path without a branch of its own
// falls through to the currency list.
bool isDefaultBackOfficePath(const QString &path)
{
    static const QStringList known = {"/login",
                                      "/loginsigned",
                                      "/logout",
                                      "/v1/demousers/islive",
                                      "/v1/users/validateuser",
                                      "/v1/2FA/Enable2FA",
                                      "/v1/2FA/SendPinCode2",
                                      "/v1/about/getAboutInfo",
                                      "/v1/systemccyallowed/all",
                                      "/v1/report/account/TradeHisReq",
                                      AccountPreferenceDesk::kPath};
    return known.contains(path);
}

} // namespace

// Names are compared as they stand, without case folding, so the caller passes lower case. Of a
// repeated header the first value counts; a missing one gives an empty array.
QByteArray RestRecord::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

SimServer::SimServer(ServerConfig config, QObject *parent) : QObject(parent), _config(std::move(config))
{
    _quoteTimer = new QTimer(this);
    connect(_quoteTimer, &QTimer::timeout, this, &SimServer::onQuoteTick);
}

SimServer::~SimServer()
{
    // Sockets may report their end while they are torn down; nobody must hear it then.
    _quoteTimer->stop();
    if (_tls)
        _tls->close();
    for (auto &[id, peer] : _peers) {
        if (peer->socket) {
            // abort() can report the end at once. Still connected, onSocketGone would record a
            // close and schedule a deletion for the socket that is deleted right here.
            peer->socket->disconnect(this);
            peer->socket->abort();
            delete peer->socket;
        }
    }
    _peers.clear();
    // The HTTP connections are children of this object, and their callbacks use _ws and other
    // members. Left to the QObject destructor they would go only after those members are
    // destroyed.
    qDeleteAll(findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly));
    _ws.reset();
    _tls.reset();
}

// Returns false with the cause in _error. The port is opened after fixtures, certificate and key
// have been read, so no client meets a half-ready server, and on the loopback address only. With
// port 0 the system picks a free one, which port() then tells.
bool SimServer::listen(quint16 port)
{
    if (!Fixtures::load(_config.fixturesDir, _fixtures, &_error))
        return false;

    const QList<QSslCertificate> certs = QSslCertificate::fromPath(_config.certificateFile);
    QFile keyFile(_config.privateKeyFile);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("cannot read the certificate %1 or key %2")
                     .arg(_config.certificateFile, _config.privateKeyFile);
        return false;
    }
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
        _error = QStringLiteral("the key %1 is not an RSA PEM key").arg(_config.privateKeyFile);
        return false;
    }
    // Only the first certificate of the file is used as the server's own; the rest of the chain
    // comes from caFile, so that clients who trust just the root can build the path.
    QList<QSslCertificate> chain = {certs.front()};
    if (!_config.caFile.isEmpty())
        chain += QSslCertificate::fromPath(_config.caFile);

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    tls.setAllowedNextProtocols({QByteArray(QSslConfiguration::NextProtocolHttp1_1)});

    _tls = std::make_unique<QSslServer>();
    _tls->setSslConfiguration(tls);
    connect(_tls.get(), &QSslServer::pendingConnectionAvailable, this, &SimServer::onPendingConnection);
    // Non-secure because the sockets it gets are already decrypted by _tls. It never listens
    // itself; onPendingConnection feeds it through handleConnection.
    _ws = std::make_unique<QWebSocketServer>(QStringLiteral("simserver"), QWebSocketServer::NonSecureMode);
    connect(_ws.get(), &QWebSocketServer::newConnection, this, &SimServer::onWebSocket);

    if (!_tls->listen(QHostAddress::LocalHost, port)) {
        _error = _tls->errorString();
        return false;
    }
    setQuoteIntervalMs(_fixtures.quoteIntervalMs);
    return true;
}

quint16 SimServer::port() const
{
    return _tls ? _tls->serverPort() : 0;
}

void SimServer::setQuoteIntervalMs(int ms)
{
    // A QTimer with interval 0 fires whenever the event loop is idle, so anything below 1 ms is
    // raised to 1. Calling start again drops the running interval and begins a new one.
    _quoteTimer->start(std::max(ms, 1));
}

// ---------------------------------------------------------------- connections

void SimServer::onPendingConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (_tls->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(_tls->nextPendingConnection());
        if (!socket)
            continue;
        // The three callbacks take an ordinary request, decide by the path whether a request is
        // for a WebSocket, and hand the socket over.
        new HttpConnection(
            socket, [this](HttpConnection *c, const HttpRequest &r) { onHttpRequest(c, r); },
            [](const HttpRequest &r) { return r.path.endsWith(QLatin1String("/ws")); },
            [this](QSslSocket *s) { _ws->handleConnection(s); }, this);
    }
}

void SimServer::onWebSocket()
{
    while (_ws->hasPendingConnections()) {
        QWebSocket *socket = _ws->nextPendingConnection();
        socket->setParent(this);
        auto peer = std::make_unique<Peer>();
        const int id = _nextPeerId++;
        peer->id = id;
        peer->socket = socket;
        // The handlers carry the id and look the peer up on each signal instead of keeping a
        // pointer: once the entry is erased a late signal finds nothing. Ids only count up, so an
        // old one cannot name a new peer.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, id](const QString &message) {
            if (auto it = _peers.find(id); it != _peers.end())
                onSocketText(it->second.get(), message);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, id](const QByteArray &frame) {
            if (auto it = _peers.find(id); it != _peers.end())
                onSocketBinary(it->second.get(), frame);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, id] { onSocketGone(id); });
        _peers.emplace(id, std::move(peer));
        const QMutexLocker lock(&_countsLock);
        ++_socketsOpened;
    }
}

// Ends a peer in two steps. The first call records the close and clears the socket pointer, so a
// repeated call leaves early; the entry itself lives until the event loop comes round. In between,
// loops over _peers meet entries with a null socket and must test for it.
void SimServer::onSocketGone(int id)
{
    const auto it = _peers.find(id);
    if (it == _peers.end())
        return;
    QWebSocket *socket = it->second->socket;
    if (!socket)
        return;
    _closeRecords.push_back({id, static_cast<int>(socket->closeCode()), socket->closeReason()});
    it->second->socket = nullptr;
    socket->deleteLater();
    // An abort reports the end synchronously, maybe from inside a loop over the peers:
    // the entry goes once that loop is done.
    QTimer::singleShot(0, this, [this, id] { _peers.erase(id); });
}

// ---------------------------------------------------------------- HTTP

void SimServer::onHttpRequest(HttpConnection *connection, const HttpRequest &request)
{
    RestRecord record;
    record.method = request.method;
    record.path = request.path;
    record.query = request.query;
    record.headers = request.headers;
    record.body = request.body;
    {
        // Stamps how many answers had gone out when this request arrived, which shows whether a
        // client waited for an earlier answer before sending this one.
        const QMutexLocker lock(&_countsLock);
        record.answersBefore = _answeredTotal;
    }
    // The terminal marks its bodies "content-encoding: gzip" but may send them plain:
    // only a body that really starts with the gzip magic is inflated.
    if (request.header("content-encoding").toLower().contains("gzip") && isGzip(request.body)) {
        const auto inflated = gzipDecompress(request.body, maxBodyBytes);
        if (!inflated) {
            // The broken body is recorded as received, so the failed request still shows up among
            // the requests.
            _restRequests.push_back(record);
            reply(connection, request, 400, Json{{"error", "broken gzip body"}});
            return;
        }
        record.body = *inflated;
        record.bodyWasGzip = true;
    }
    record.json = parse(record.body);
    _restRequests.push_back(record);
    // The picker sees the finished record, with the body inflated and parsed.
    _holdingThis = _holdWhich && _holdWhich(record);
    // Hold and delay belong to this one request. The guard clears them on every way out, early
    // returns included, so they cannot leak into the next request.
    const auto notHolding = qScopeGuard([this] {
        _holdingThis = false;
        _delayThisMs = 0;
    });
    if (serveFileRoute(connection, record))
        return;

    const QString &path = request.path;
    if (path.contains(QLatin1String("/BOAPI/")) || path.endsWith(QLatin1String("/BOAPI"))) {
        std::pair<int, Json> answered;
        // A field of an unexpected JSON kind makes the reads in backOffice throw. That is answered
        // with HTTP status 200 and code 400 in the body.
        try {
            answered = backOffice(record);
        } catch (const Json::exception &) {
            answered = {200, backOfficeReply(400, QStringLiteral("malformed request"), nullptr)};
        }
        const auto &[status, body] = answered;
        // A null body marks a responder that chose silence; nothing is sent and the client waits
        // for its own time-out.
        if (!body.is_null())
            reply(connection, request, status, body);
        return;
    }
    if (path.endsWith(QLatin1String("/rest"))) {
        if (request.method != "POST") {
            reply(connection, request, 405, Json{{"error", "POST expected"}});
            return;
        }
        if (!record.json.is_object()) {
            reply(connection, request, 200, reject(Json::object(), 6, {}, QStringLiteral("broken message")));
            return;
        }
        const auto type = record.json.find("MT");
        if (const auto drop = _restDrops.find(type != record.json.end() && type->is_string()
                                                  ? QString::fromStdString(type->get<std::string>())
                                                  : QString());
            drop != _restDrops.end()) {
            // The drop comes after the recording but before answer(), so the message is seen in
            // the records yet changes no session and no order.
            connection->dropUnanswered(drop->second == RestDrop::reset);
            return;
        }
        const Answer a = answer(record.json, Channel::rest, nullptr);
        if (!a.body())
            return; // a responder chose silence: the client waits for its own time-out
        reply(connection, request, 200, *a.body());
        // The same body goes to every socket signed in with the token. A hold or delay of the HTTP
        // answer does not touch this push, so it can arrive first.
        if (a.alsoToSession)
            pushToToken(a.token, *a.body());
        return;
    }
    // What arrives here with this path came as an ordinary request and not as an upgrade.
    if (path.endsWith(QLatin1String("/ws"))) {
        reply(connection, request, 400, Json{{"error", "websocket upgrade expected"}});
        return;
    }
    reply(connection, request, 404, Json{{"error", "not found"}});
}

void SimServer::setRestDrop(const QString &mt, RestDrop drop)
{
    if (drop == RestDrop::none)
        _restDrops.erase(mt);
    else
        _restDrops[mt] = drop;
}

void SimServer::reply(HttpConnection *connection, const HttpRequest &request, int status, const Json &body)
{
    HttpResponse response;
    response.status = status;
    response.body = dump(body);
    // Compressed only when the client names gzip in accept-encoding; others get the plain JSON.
    if (request.header("accept-encoding").toLower().contains("gzip")) {
        response.body = gzipCompress(response.body);
        response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    }
    send(connection, request.path, response);
}

// Answers built by reply() leave through here in one of three ways: held until
// releaseHeldAnswers(), delayed by a timer, or at once. Holding wins over a delay. An answer is
// counted when respond() reports success, so one whose client has gone does not count.
void SimServer::send(HttpConnection *connection, const QString &path, const HttpResponse &response)
{
    const auto written = [this, path](HttpConnection *target, const HttpResponse &answer) {
        if (!target || !target->respond(answer))
            return;
        const QMutexLocker lock(&_countsLock);
        ++_answered[path];
        ++_answeredTotal;
    };
    if (_holdingThis) {
        _heldAnswers.emplace_back(connection, path, response);
        return;
    }
    // The longer delay applies, not the sum: 200 ms for the server and 50 ms for this request give
    // 200 ms.
    const int delayMs = std::max(_replyDelayMs, _delayThisMs);
    if (delayMs <= 0) {
        written(connection, response);
        return;
    }
    // The client may go away during the wait. QPointer then turns null and written leaves without
    // touching the deleted connection.
    QTimer::singleShot(delayMs, this, [written, target = QPointer<HttpConnection>(connection), response] {
        written(target, response);
    });
}

// Sends the held pushes in the order they were held and returns how many were handed on. Those for
// a peer that has gone meanwhile are dropped, not kept for a later call.
int SimServer::releaseHeldPushes()
{
    int sent = 0;
    // exchange empties the list before the loop starts, so a push that is held during the loop
    // lands in the fresh list and does not disturb the iteration.
    for (auto &[id, message] : std::exchange(_heldPushes, {})) {
        const auto it = _peers.find(id);
        if (it == _peers.end() || !it->second->socket)
            continue;
        // What was held goes out now, past the picker that held it.
        const auto which = std::exchange(_holdPushWhich, {});
        sendJson(it->second.get(), message);
        _holdPushWhich = which;
        ++sent;
    }
    return sent;
}

// Writes the held answers at once, without the configured delay. Only those that respond() accepts
// enter the result and the counts; the others are discarded.
int SimServer::releaseHeldAnswers()
{
    int sent = 0;
    for (auto &[connection, path, response] : std::exchange(_heldAnswers, {})) {
        if (!connection || !connection->respond(response))
            continue;
        ++sent;
        const QMutexLocker lock(&_countsLock);
        ++_answered[path];
        ++_answeredTotal;
    }
    return sent;
}

// The order of the checks decides who answers. A responder set for the path beats the password
// desk and the built-in branches; an unknown path gets 404 before any token is asked for; and the
// token check stands before the responder, so replacing the answer of a protected path does not
// open it. The password desk needs no token.
std::pair<int, Json> SimServer::backOffice(const RestRecord &record)
{
    // Cuts off the six characters of "/BOAPI" and all before them: "/x/BOAPI/login" becomes
    // "/login".
    QString sub = record.path.mid(record.path.indexOf(QLatin1String("/BOAPI")) + 6);
    if (sub.isEmpty())
        sub = QStringLiteral("/");
    const auto custom = _boResponders.find(sub);
    if (custom == _boResponders.end())
        if (auto desk = _passwordDesk.answer(sub, record, _fixtures))
            return *desk;
    if (custom == _boResponders.end() && !isDefaultBackOfficePath(sub))
        return {404, backOfficeReply(404, QStringLiteral("no such back-office path"), nullptr)};
    if (!isPublicBackOfficePath(sub)) {
        // The header carries the bare token, with no scheme word in front; with one the lookup
        // would fail.
        const QString token = QString::fromUtf8(record.header("authorization"));
        if (!_boTokens.contains(token))
            return {200, backOfficeReply(401, QStringLiteral("the token is invalid or expired"), nullptr)};
    }
    if (custom != _boResponders.end()) {
        const std::optional<Json> body = custom->second(record);
        // An empty result becomes a null body, which onHttpRequest takes as silence.
        return {200, body ? *body : Json()};
    }

    if (sub == QLatin1String("/login")) {
        const SimAccount *account = _fixtures.findAccount(text(record.json, "login"));
        if (!account || account->password != text(record.json, "password"))
            return {200, backOfficeReply(1, QStringLiteral("invalid login or password"), nullptr)};
        const QString token = newToken();
        _boTokens.insert(token);
        return {200, backOfficeReply(0, {}, Json{{"token", utf8(token)}, {"login", utf8(account->login)}})};
    }
    if (sub == QLatin1String("/loginsigned")) {
        // The signed text is {"uid","pwd"}; the simulated back office checks that a signature
        // came with it, not the signature itself.
        const Json login = mds::parseOutsideJson(text(record.json, "login").toStdString(), "a signed login");
        const SimAccount *account = login.is_object() ? _fixtures.findAccount(text(login, "uid")) : nullptr;
        if (!account || account->password != text(login, "pwd") || text(record.json, "Signature").isEmpty())
            return {200, backOfficeReply(1, QStringLiteral("invalid signed login"), nullptr)};
        const QString token = newToken();
        _boTokens.insert(token);
        return {200, backOfficeReply(0, {}, Json{{"token", utf8(token)}, {"login", utf8(account->login)}})};
    }
    if (sub == QLatin1String(AccountPreferenceDesk::kPath)) {
        const AccountPreferenceDesk::Answer answer = _preferenceDesk.answer(record);
        // Kept aside for send(), which runs after this method has returned.
        _delayThisMs = answer.delayMs;
        return {answer.status, answer.body};
    }
    if (sub == QLatin1String("/v1/report/account/TradeHisReq"))
        return {200, tradeHistoryPage(record.json.is_object() ? record.json.value("TradeHisReq", Json::object())
                                                              : Json::object())};
    if (sub == QLatin1String("/v1/2FA/SendPinCode2"))
        return {200, backOfficeReply(0, {}, Json{{"Result", "true"}, {"EmailError", ""}, {"SmsError", ""}})};
    if (sub == QLatin1String("/v1/about/getAboutInfo"))
        return {200, backOfficeReply(0, {}, _fixtures.backOffice.value("about", Json::object()))};
    if (sub == QLatin1String("/logout")) {
        // Only the back-office token ends here; trading sessions are kept in _sessions and go on.
        // A token that is not known is ignored, and the answer is the same.
        _boTokens.erase(QString::fromUtf8(record.header("authorization")));
        return {200, backOfficeReply(0, {}, nullptr)};
    }
    if (sub == QLatin1String("/v1/demousers/islive"))
        return {200, backOfficeReply(0, {}, _fixtures.backOffice.value("isLive", false))};
    if (sub == QLatin1String("/v1/users/validateuser")) {
        const SimAccount *account = _fixtures.findAccount(record.query.queryItemValue("login", QUrl::FullyDecoded));
        const bool valid =
            account && account->password == record.query.queryItemValue("password", QUrl::FullyDecoded);
        return {200, backOfficeReply(0, {}, valid)};
    }
    if (sub == QLatin1String("/v1/2FA/Enable2FA"))
        return {200, backOfficeReply(0, {}, Json{{"Enabled", _fixtures.backOffice.value("enable2FA", false) ? "true" : "false"}})};
    // "/v1/systemccyallowed/all"
    return {200, backOfficeReply(0, {}, Json{{"list", _fixtures.backOffice.value("currencies", Json::array())}})};
}

// ---------------------------------------------------------------- server messages

Json SimServer::tradeHistoryPage(const Json &request) const
{
    // "fetchOffset" counts from 1; the fixture is newest first, as the client asks ("desc").
    const auto number = [&request](const char *key, qint64 fallback) {
        // A missing or non-integer field gives the fallback, so a request without paging gets the
        // first 50 reports.
        const auto found = request.find(key);
        return found != request.end() && found->is_number_integer() ? found->get<qint64>() : fallback;
    };
    // Turns the offset into an index: offset 51 with count 50 gives reports 50 to 99. Offsets
    // below 1 count as 1, and one past the end gives an empty array, not an error.
    const qint64 from = std::max<qint64>(number("fetchOffset", 1), 1) - 1;
    const qint64 count = std::max<qint64>(number("fetchCnt", 50), 0);
    const auto &all = _fixtures.tradeHistory;
    Json reports = Json::array();
    for (qint64 i = from; i < qint64(all.size()) && i < from + count; ++i)
        reports.push_back(all[std::size_t(i)]);
    return Json{{"MT", "TradeHisReq"}, {"TradeHisReq", request}, {"ExecRpAry", std::move(reports)}};
}

// Builds an answer for the asker alone, with no copy to the session's sockets. An empty reply
// stays empty, and the callers then send nothing.
SimServer::Answer SimServer::only(std::optional<Json> reply)
{
    Answer a;
    a.reply = std::move(reply);
    return a;
}

// The entry for both channels. Over REST there is no peer and the pointer is null, so the code
// behind this tests it before use.
SimServer::Answer SimServer::answer(const Json &message, Channel channel, Peer *peer)
{
    // A value of an unexpected kind must not escape into the event loop.
    try {
        return answerUnchecked(message, channel, peer);
    } catch (const Json::exception &) {
        return only(reject(message, 7, {}, QStringLiteral("wrong value in the message")));
    }
}

// The first match wins, so the order matters. Responders come first and can replace even a Login
// or answer without a session. The signature check comes before the sign-in it guards. Login, ping
// and Ack need no session; all that follows needs a known token, or the answer is error 17.
SimServer::Answer SimServer::answerUnchecked(const Json &message, Channel channel, Peer *peer)
{
    if (!message.is_object())
        return only(reject(Json::object(), 6, {}, QStringLiteral("broken message")));
    const QString mt = text(message, "MT");
    if (const auto it = _responders.find(mt); it != _responders.end())
        return only(it->second(message));
    if (auto signature = answerSignature(message, channel, peer))
        return std::move(*signature);
    if (mt == QLatin1String("Login"))
        return only(channel == Channel::rest ? restLogin(message) : socketLogin(message, peer));
    if (mt == QLatin1String("ping"))
        return only(Json{{"MT", "pong"}});
    if (mt == QLatin1String("Ack"))
        return {};

    QString token = text(message, "Tok");
    // A signed-in socket need not repeat its token in each message; the one from its sign-in
    // stands in.
    if (token.isEmpty() && peer)
        token = peer->token;
    const auto session = _sessions.find(token);
    if (token.isEmpty() || session == _sessions.end())
        return only(reject(message, 17, QStringLiteral("Tok"), QStringLiteral("invalid session token")));
    if (mt == QLatin1String("QReq"))
        return only(subscribe(message, session->second));

    // Order messages leave here, ahead of the data answers below, so the acknowledgement goes to
    // the asker alone and is not repeated on the session's sockets.
    if (mt == QLatin1String("OrdReq") || mt == QLatin1String("OrdCxlReq") || mt == QLatin1String("OrdCxlRepReq"))
        return only(_orderDesk.answer(mt, message, session->second.login));

    if (mt == QLatin1String("EnclosedMsg"))
        return only(enclosedMessage(message, session->second.login));

    std::optional<Json> data;
    // The desk is asked before the fixtures, so an account that has traded sees its own tickets
    // and positions. When the desk has nothing, the canned reply for the type is the last resort.
    if (auto desk = _orderDesk.answer(mt, message, session->second.login)) {
        data = std::move(desk);
    } else if (mt == QLatin1String("GetAcctInfo")) {
        data = Json{{"MT", "GetAcctInfo"}};
        if (const SimAccount *account = _fixtures.findAccount(session->second.login)) {
            for (const auto &[key, value] : account->accountInfo.items())
                (*data)[key] = value;
            // Logins are not case-sensitive: the account is named as the session signed in, which
            // is how the terminal names it in its orders (it upper-cases what the user types).
            for (const char *part : {"AcctSetting", "AcctVal"}) {
                Json &record = (*data)[part];
                if (record.is_object() && record.contains("login") && record["login"].is_string()
                    && QString::fromStdString(record["login"].get<std::string>())
                               .compare(session->second.login, Qt::CaseInsensitive) == 0)
                    record["login"] = utf8(session->second.login);
            }
        }
    } else if (mt == QLatin1String("SymListReq")) {
        // The list is not copied: the answer points into _fixtures, which must stay in place until
        // the answer is sent.
        Answer kept{std::nullopt, channel == Channel::rest, token};
        kept.kept = &_fixtures.symbolList;
        return kept;
    } else if (mt == QLatin1String("TradeHisReq")) {
        data = _tradeHistoryResponder ? _tradeHistoryResponder(message)
                                      : tradeHistoryPage(message.value("TradeHisReq", Json::object()));
    } else if (const auto canned = _fixtures.replies.find(mt); canned != _fixtures.replies.end()) {
        data = canned->second;
    }
    if (!data)
        return only(reject(message, 5, {}, QStringLiteral("unsupported message")));
    // Over REST the answer that matters travels on the account's websocket.
    return {data, channel == Channel::rest, token};
}

Json SimServer::enclosedMessage(const Json &message, const QString &login)
{
    const Json inner = message.value("EnclosedMsg", Json());
    if (!inner.is_object())
        return reject(message, 7, QStringLiteral("EnclosedMsg"), QStringLiteral("wrong value in the message"));
    Json stamped = inner;
    // The server's UTC time replaces whatever txTime the sender wrote.
    stamped["txTime"] = utf8(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HH:mm:ss.zzz")));
    Json echo = {{"MT", "EnclosedMsg"}, {"EnclosedMsg", stamped}};
    // Every socket of the account hears it, as the own server relays an account's messages.
    pushToLogin(login, echo);
    return echo;
}

// Opens a new session for each successful sign-in; earlier tokens of the login stay valid until
// revokeTokens(). An unknown login and a wrong password get the same refusal, which a preset
// _loginRefusal can replace.
Json SimServer::restLogin(const Json &message)
{
    const Json userInfo = message.value("UserInfo", Json::object());
    const QString login = text(userInfo, "login");
    const SimAccount *account = _fixtures.findAccount(login);
    // The refusal names the request without its credentials.
    if (!account || account->password != text(userInfo, "password"))
        return _loginRefusal ? *_loginRefusal : reject(Json{{"MT", "Login"}}, 16, {}, QStringLiteral("invalid password"));

    const QString token = newToken();
    // The login is kept as the client spelled it, not as the fixture does; socketLogin later
    // compares with exactly this spelling.
    _sessions[token] = Session{login, {}, {}};
    Json info = {{"login", utf8(login)}, {"svrExecMode", "TICKET"}};
    for (const auto &[key, value] : account->userInfo.items())
        info[key] = value;
    // The reply is laid down in layers, and a later one overwrites equal keys: first these fields,
    // then the reply fields common to all accounts, then the account's own.
    Json reply = {{"MT", "Login"}, {"Tok", utf8(token)}, {"VER", utf8(_fixtures.version)}, {"UserInfo", info}};
    for (const auto &[key, value] : _fixtures.loginReply.items())
        reply[key] = value;
    for (const auto &[key, value] : account->loginReply.items())
        reply[key] = value;
    if (_binarySessions) {
        reply["zelkTok"] = utf8(token);
        reply["zelkVer"] = 1;
    }
    return reply;
}

// Ties a socket to a session that restLogin has opened before; from then on pushes by token or by
// login reach it. A login named in the message must equal the session's, letter case included, but
// it may be left out.
Json SimServer::socketLogin(const Json &message, Peer *peer)
{
    // A login without a session token is the compact sign-in on the socket, which this
    // server does not read: the terminal then signs in over REST.
    const QString token = text(message, "Tok");
    if (token.isEmpty())
        return reject(Json{{"MT", "Login"}}, 5, {}, QStringLiteral("unsupported message"));
    const auto session = _sessions.find(token);
    const QString login = text(message.value("UserInfo", Json::object()), "login");
    if (session == _sessions.end() || (!login.isEmpty() && login != session->second.login))
        return reject(Json{{"MT", "Login"}}, 17, QStringLiteral("Tok"), QStringLiteral("invalid session token"));

    peer->token = token;
    bool offered = false;
    if (const auto it = message.find("client_transfer_encoding"); it != message.end() && it->is_array()) {
        for (const Json &encoding : *it)
            offered = offered || encoding == "gzip";
    }
    // Both sides must agree: the server has gzip frames switched on and the client listed "gzip"
    // among its encodings.
    const bool gzip = _gzipFrames && offered;
    Json reply = {{"MT", "Login"}, {"VER", utf8(_fixtures.version)}, {"server_transfer_encoding", gzip ? "gzip" : "json"}};
    // Frames after this reply may be gzipped; the reply itself goes plain.
    QTimer::singleShot(0, this, [this, id = peer->id, gzip] {
        if (auto it = _peers.find(id); it != _peers.end())
            it->second->gzipFrames = gzip;
    });
    return reply;
}

// sub_type 1 adds symbols and 2 removes them; quote_type 1 means the level-1 set and 2 the level-2
// set, and both default to 1. The sets make a repeated subscription or the removal of an unknown
// symbol harmless. Entries that are not text are skipped without an error.
Json SimServer::subscribe(const Json &message, Session &session)
{
    const Json request = message.value("QReq", Json());
    if (!request.is_object() || !request.contains("sym") || !request["sym"].is_array())
        return reject(message, 7, {}, QStringLiteral("wrong value in the message"));
    const int subType = request.value("sub_type", 1);
    const int quoteType = request.value("quote_type", 1);
    if ((subType != 1 && subType != 2) || (quoteType != 1 && quoteType != 2))
        return reject(message, 7, {}, QStringLiteral("wrong value in the message"));
    // The whole list is tested before any symbol is added, so one refused symbol leaves the
    // session as it was. Removing depth is not tested.
    if (quoteType == 2 && subType == 1 && _level2Refusal) {
        for (const Json &symbol : request["sym"])
            if (symbol.is_string() && _level2Refusal(QString::fromStdString(symbol.get<std::string>())))
                return reject(message, 30, {}, QStringLiteral("depth unavailable"));
    }
    std::set<QString> &symbols = quoteType == 2 ? session.level2 : session.level1;
    for (const Json &symbol : request["sym"]) {
        if (!symbol.is_string())
            continue;
        const QString code = QString::fromStdString(symbol.get<std::string>());
        if (subType == 1)
            symbols.insert(code);
        else
            symbols.erase(code);
    }
    return Json{{"MT", "QReq"}};
}

void SimServer::onSocketText(Peer *peer, const QString &text)
{
    const QByteArray raw = text.toUtf8();
    // Recorded before anything else, so messages that are unreadable or arrive in silent mode can
    // still be looked up; an unreadable one is stored as null with its raw bytes.
    _received.push_back({peer->id, parse(raw), raw, false});
    // A copy, not a reference, because the entry could move or vanish if _received changes while
    // the answer is being made.
    const Json message = _received.back().message;
    if (_silent || message.is_null())
        return;
    if (onCompactLogin(peer, message))
        return;
    const Answer a = answer(message, Channel::socket, peer);
    if (a.body())
        sendJson(peer, *a.body());
}

void SimServer::onSocketBinary(Peer *peer, const QByteArray &frame)
{
    onZelkFrame(peer, frame);
}

// JSON for a socket goes out here, so the hold and the peer's wire form apply to answers and
// pushes alike. A peer whose socket has gone is passed over silently.
void SimServer::sendJson(Peer *peer, const Json &message)
{
    if (!peer->socket)
        return;
    // Held with the peer's id instead of its pointer, since the peer may be erased before the
    // release.
    if (_holdPushWhich && _holdPushWhich(message)) {
        _heldPushes.emplace_back(peer->id, message);
        return;
    }
    if (peer->zelk) {
        sendZelk(peer, message, std::nullopt, Json());
        return;
    }
    const QByteArray bytes = dump(message);
    // Text frames must be UTF-8, which gzip output is not, so compressed messages travel as binary
    // frames.
    if (peer->gzipFrames)
        peer->socket->sendBinaryMessage(gzipCompress(bytes));
    else
        peer->socket->sendTextMessage(QString::fromUtf8(bytes));
}

void SimServer::pushToToken(const QString &token, const Json &message)
{
    if (_silent)
        return;
    // One token may have several sockets, and each gets the message. A socket that ends during the
    // loop does no harm, as onSocketGone erases its entry only later.
    for (auto &[id, peer] : _peers) {
        if (peer->token == token)
            sendJson(peer.get(), message);
    }
}

// Walks the sessions, not the sockets, so a symbol that no session has subscribed to costs
// nothing. Silent mode stops the whole tick, and with it the filling of working orders.
void SimServer::onQuoteTick()
{
    if (_silent)
        return;
    const QString now = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HH:mm:ss.zzz"));
    std::map<QString, Json> tick; // one quote per symbol per tick, the same for every session
    for (const auto &[token, session] : _sessions) {
        for (const QString &symbol : session.level1) {
            if (_stoppedQuotes.contains(symbol))
                continue;
            auto made = tick.find(symbol);
            // A quote source, once set, decides alone: when it gives nothing, the symbol is
            // skipped for now and the fixtures are not used in its place.
            if (made == tick.end() && _quoteSource) {
                std::optional<Json> quote = _quoteSource(symbol);
                if (!quote)
                    continue;
                made = tick.emplace(symbol, std::move(*quote)).first;
            }
            const auto quotes = _fixtures.quotes.find(symbol);
            if (made == tick.end() && (quotes == _fixtures.quotes.end() || quotes->second.empty()))
                continue;
            if (made == tick.end()) {
                // Recorded quotes repeat endlessly: with three of them the cursor values 0, 1, 2,
                // 3 pick quotes 0, 1, 2, 0. After the step the cursor stands one past the quote
                // just sent, on which currentPrices relies.
                std::size_t &cursor = _quoteCursor[symbol];
                Json quote = quotes->second[cursor % quotes->second.size()];
                ++cursor;
                quote["Q"]["t"] = utf8(now);
                quote["lastMsg"] = true;
                made = tick.emplace(symbol, std::move(quote)).first;
            }
            for (auto &[id, peer] : _peers) {
                if (peer->token == token) {
                    sendJson(peer.get(), made->second);
                    // Counts deliveries, not quotes: one quote to two sockets of a session adds 2.
                    ++_quotesSent;
                }
            }
        }
        // Depth comes only from a source; without one the loop runs over an empty set. It is not
        // shared between sessions as quotes are, but asked for anew in each.
        for (const QString &symbol : _depthSource ? session.level2 : std::set<QString>()) {
            if (const std::optional<Json> depth = _depthSource(symbol))
                pushToToken(token, *depth);
        }
    }
    // Orders are checked after the quotes have been sent, so a client that watches the symbol gets
    // the price before the fill it causes.
    _orderDesk.onTick();
    if (_tickListener)
        _tickListener();
}

// Bid and ask, in that order. A price source, once set, is the only one asked. Otherwise the
// places are tried in turn: the quote last sent, the rows of the symbol lists, then
// "SymbolsQuote". A pair counts only if both prices are above zero; if not, the next place is
// tried, and in the end there may be none.
std::optional<std::pair<double, double>> SimServer::currentPrices(const QString &symbol) const
{
    if (_priceSource)
        return _priceSource(symbol);
    const std::string code = utf8(symbol);
    if (const auto quotes = _fixtures.quotes.find(symbol); quotes != _fixtures.quotes.end() && !quotes->second.empty()) {
        const auto cursor = _quoteCursor.find(symbol);
        const std::size_t sent = cursor == _quoteCursor.end() ? 0 : cursor->second;
        // The cursor is one past the last quote sent: with three quotes and a cursor of 4, (4 - 1)
        // % 3 = 0 names the first one. The test for 0 keeps the unsigned value from wrapping
        // before the first tick, when the first quote is used.
        const Json q = quotes->second[(sent == 0 ? 0 : sent - 1) % quotes->second.size()].value("Q", Json::object());
        if (q.value("b", 0.0) > 0 && q.value("a", 0.0) > 0)
            return std::make_pair(q.value("b", 0.0), q.value("a", 0.0));
    }
    for (const char *list : {"CfgSymAry", "ConSymbolAry"}) {
        const Json rows = _fixtures.symbolList.value(list, Json::array());
        for (const Json &row : rows.is_array() ? rows : Json::array()) {
            if (!row.is_object() || row.value("sym", std::string()) != code)
                continue;
            if (row.value("bodBid", 0.0) > 0 && row.value("bodAsk", 0.0) > 0)
                return std::make_pair(row.value("bodBid", 0.0), row.value("bodAsk", 0.0));
        }
    }
    const Json quote = _fixtures.symbolList.value("SymbolsQuote", Json::object()).value(code, Json::object());
    if (quote.is_object() && quote.value("bid", 0.0) > 0 && quote.value("ask", 0.0) > 0)
        return std::make_pair(quote.value("bid", 0.0), quote.value("ask", 0.0));
    return std::nullopt;
}

// An account may be signed in several times with separate subscriptions, so the sets of its
// sessions are joined.
std::set<QString> SimServer::level2Of(const QString &login) const
{
    std::set<QString> symbols;
    for (const auto &[token, session] : _sessions)
        if (session.login == login)
            symbols.insert(session.level2.begin(), session.level2.end());
    return symbols;
}

// ---------------------------------------------------------------- control

void SimServer::pushToAll(const Json &message)
{
    // Goes out even in silent mode and to sockets that have not signed in, unlike the pushes by
    // token or login.
    for (auto &[id, peer] : _peers)
        sendJson(peer.get(), message);
}

// The login is compared without regard to case, so it may be given in the fixture's spelling.
// Sockets without a live session are passed over, and binaryOnly narrows the rest to peers with
// the zelk flag.
void SimServer::pushToLogin(const QString &login, const Json &message, bool binaryOnly)
{
    if (_silent)
        return;
    for (auto &[id, peer] : _peers) {
        const auto session = _sessions.find(peer->token);
        if (binaryOnly && !peer->zelk)
            continue;
        if (session != _sessions.end() && session->second.login.compare(login, Qt::CaseInsensitive) == 0)
            sendJson(peer.get(), message);
    }
}

// An id that is unknown or already erased is ignored. Silent mode does not stop this push.
void SimServer::pushTo(int socketId, const Json &message)
{
    if (const auto it = _peers.find(socketId); it != _peers.end())
        sendJson(it->second.get(), message);
}

// The frame goes out as it is: neither the push hold nor the peer's own wire form applies.
void SimServer::pushBinaryToAll(const QByteArray &frame)
{
    for (auto &[id, peer] : _peers) {
        if (peer->socket)
            peer->socket->sendBinaryMessage(frame);
    }
}

// Replaces an earlier responder of the type. One that returns nothing makes the server stay
// silent; clearResponder() brings the built-in answer back.
void SimServer::setResponder(const QString &mt, Responder responder)
{
    _responders[mt] = std::move(responder);
}

void SimServer::clearResponder(const QString &mt)
{
    _responders.erase(mt);
}

// The path is the part after "/BOAPI", such as "/login". Setting one also makes an otherwise
// unknown path valid, though a non-public path still asks for a token.
void SimServer::setBackOfficeResponder(const QString &path, BackOfficeResponder responder)
{
    _boResponders[path] = std::move(responder);
}

// abort() cuts the connection without a closing handshake, so the client sees a lost line. The end
// may be reported inside this loop, which is why onSocketGone leaves the map entry in place at
// first.
void SimServer::dropAllSockets()
{
    for (auto &[id, peer] : _peers) {
        if (peer->socket)
            peer->socket->abort();
    }
}

// In contrast to dropAllSockets() the client gets a close frame with this code and reason.
void SimServer::closeAllSockets(int code, const QString &reason)
{
    for (auto &[id, peer] : _peers) {
        if (peer->socket)
            peer->socket->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
    }
}

// The sockets stay open and keep their token, but it finds no session any more: quotes stop, and
// the next request that needs a session gets error 17. A new sign-in is needed on both the trading
// side and the back office.
void SimServer::revokeTokens()
{
    _sessions.clear();
    _boTokens.clear();
}

// Gives copies in order of arrival; a negative socketId stands for all sockets. Messages from
// sockets that have since closed are included.
std::vector<Json> SimServer::receivedOfType(const QString &mt, int socketId) const
{
    std::vector<Json> out;
    for (const ReceivedMessage &m : _received) {
        if ((socketId < 0 || m.socketId == socketId) && text(m.message, "MT") == mt)
            out.push_back(m.message);
    }
    return out;
}

std::vector<int> SimServer::openSocketIds() const
{
    std::vector<int> ids;
    for (const auto &[id, peer] : _peers) {
        // Sockets that are still closing are left out, though they have an entry.
        if (peer->socket && peer->socket->state() == QAbstractSocket::ConnectedState)
            ids.push_back(id);
    }
    return ids;
}

// Clears what was observed, not what is in force: sessions, subscriptions, open sockets and held
// messages stay. The answer total restarts as well, so answersBefore of later requests counts from
// here.
void SimServer::clearRecords()
{
    _received.clear();
    _closeRecords.clear();
    _restRequests.clear();
    _quotesSent = 0;
    const QMutexLocker lock(&_countsLock);
    _answered.clear();
    _answeredTotal = 0;
    _socketsOpened = 0;
}

int SimServer::answered(const QString &path) const
{
    // The lock lets the counts be read from another thread while the server answers. A path that
    // was never answered gives 0.
    const QMutexLocker lock(&_countsLock);
    const auto it = _answered.find(path);
    return it == _answered.end() ? 0 : it->second;
}

int SimServer::socketsOpened() const
{
    const QMutexLocker lock(&_countsLock);
    return _socketsOpened;
}

// The request is sent back inside the refusal so the client can match the two. Sign-in refusals in
// this file pass a bare {"MT":"Login"} for that reason, to keep the password out of the reply.
Json SimServer::reject(const Json &reference, int code, const QString &hint, const QString &desc)
{
    return Json{{"MT", "Reject"},
                {"ReferenceMsg", reference},
                {"ErrInfo", {{"code", code}, {"hint", utf8(hint)}, {"desc", utf8(desc)}}}};
}

Json SimServer::backOfficeReply(int code, const QString &message, const Json &data)
{
    return Json{{"code", code}, {"message", utf8(message)}, {"data", data}};
}

QString SimServer::newToken() const
{
    // Sixteen bytes are four 32-bit words, the unit that generate() fills, and become 32 hex
    // characters. Another length must stay a multiple of 4.
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace simserver

namespace simserver {

// Changes the loaded fixture itself, so the next request for the about information shows it.
void SimServer::setShowAssets(bool on)
{
    Json &about = _fixtures.backOffice["about"];
    // Indexing a JSON text or array by a name throws, so anything that is not an object is
    // replaced by an empty one first; the same goes for "Settings".
    if (!about.is_object())
        about = Json::object();
    Json &settings = about["Settings"];
    if (!settings.is_object())
        settings = Json::object();
    settings["SHOWASSETS"] = on;
}

} // namespace simserver
