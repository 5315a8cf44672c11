// The binary-session half of SimServer: compact socket login, binary login frames, and
// requests and answers as binary frames on a bound socket.
#include "simserver/sim_server.h"
#include "simserver/zelk_peer.h"

#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_spec.h>

#include <QWebSocket>
#include <QtDebug>

namespace simserver {

namespace {

// Reads a missing, non-text or out-of-range entry as an empty string, so a short or malformed
// login list ends in a refusal instead of an exception.
std::string textAt(const Json &list, std::size_t position)
{
    return list.is_array() && position < list.size() && list[position].is_string() ? list[position].get<std::string>()
                                                                                    : std::string();
}

} // namespace

// Defined here rather than in the header, where ZelkPeer is only forward-declared: the unique_ptr
// member needs the complete type to destroy it.
SimServer::Peer::Peer() = default;
SimServer::Peer::~Peer() = default;

// Returns true once the login has been answered here, refusals included; false means nothing was
// sent and the message is still to be handled.
bool SimServer::onCompactLogin(Peer *peer, const Json &message)
{
    // A responder for "Login" answers every login itself, compact ones included.
    if (!_binarySessions || !message.is_object() || message.value("MT", Json()) != "Login" || !message.contains("txp")
        || _responders.count(QStringLiteral("Login")))
        return false;
    // The spec is settled before the credentials are judged, so a client offering no usable one
    // gets code 5 even if its password is wrong too.
    const auto spec = ZelkPeer::chosenSpec(message);
    // Position 0 holds the login, position 1 the password.
    const Json u = message.value("u", Json::array());
    const std::string login = textAt(u, 0);
    const SimAccount *account = _fixtures.findAccount(QString::fromStdString(login));
    if (!spec) {
        sendJson(peer, reject(Json{{"MT", "Login"}}, 5, {}, QStringLiteral("unsupported message")));
        return true;
    }
    if (!account || account->password.toStdString() != textAt(u, 1)) {
        sendJson(peer, _loginRefusal ? *_loginRefusal : reject(Json{{"MT", "Login"}}, 16, {}, QStringLiteral("invalid password")));
        return true;
    }
    const QString token = newToken();
    // The session keeps the account's own spelling of the login, while the reply and the ZelkPeer
    // below take the text the client sent.
    _sessions[token] = Session{account->login, {}, {}};
    peer->token = token;
    Json info = {{"login", login}, {"svrExecMode", "TICKET"}};
    // Runs after the two defaults, so an account whose userInfo has "login" or "svrExecMode"
    // overrides them.
    for (const auto &[key, value] : account->userInfo.items()) info[key] = value;
    // The reply itself is a text frame; everything after it on this socket is binary.
    sendJson(peer, ZelkPeer::compactReply(*spec, info, _fixtures.loginReply, token, _fixtures.version));
    peer->zelk = std::make_unique<ZelkPeer>(spec, login);
    return true;
}

// Takes a frame in order: an opaque record if no binary session applies, then a token login, then
// a request decoded with the tables of the socket's ZelkPeer. Each path records the frame before
// anything is answered, so silent mode still leaves a trace.
void SimServer::onZelkFrame(Peer *peer, const QByteArray &frame)
{
    if (!_binarySessions && !peer->zelk) {
        _received.push_back({peer->id, Json(), frame, true});
        return;
    }
    // An unbound socket has no spec of its own yet, so its login frame is read with version 1; a
    // bound one is read with the spec in use.
    const auto spec = zelk::Spec::ofVersion(1);
    if (const auto token = ZelkPeer::loginToken(peer->zelk ? peer->zelk->spec() : *spec, frame)) {
        // Recorded in the shape of a JSON login, so that a test looking for "Login" messages can
        // read the token without decoding the frame.
        _received.push_back({peer->id, Json{{"MT", "Login"}, {"Tok", token->toStdString()}}, frame, true});
        if (_silent)
            return;
        const auto session = _sessions.find(*token);
        const std::string login = session == _sessions.end() ? std::string() : session->second.login.toStdString();
        // Every binary login starts both tables afresh, as the terminal's new session does.
        peer->zelk = std::make_unique<ZelkPeer>(spec, login);
        // The ZelkPeer above is made even for an unknown token, because sendZelk drops everything
        // on a peer without one and this refusal would never leave.
        if (session == _sessions.end()) {
            sendZelk(peer, reject(Json{{"MT", "Login"}}, 17, QStringLiteral("Tok"), QStringLiteral("invalid session token")),
                     std::nullopt, Json());
            return;
        }
        peer->token = *token;
        sendZelk(peer,
                 Json{{"MT", "Login"}, {"VER", _fixtures.version.toStdString()}, {"server_transfer_encoding", "json"}},
                 std::nullopt, Json());
        return;
    }
    if (!peer->zelk) {
        _received.push_back({peer->id, Json(), frame, true});
        return;
    }
    zelk::Decoded decoded;
    try {
        decoded = peer->zelk->decodeRequest(frame);
    } catch (const zelk::ZelkException &e) {
        qWarning("simserver: unreadable binary frame: %s", e.what());
        _received.push_back({peer->id, Json(), frame, true});
        return;
    }
    _received.push_back({peer->id, decoded.message, frame, true});
    if (_silent)
        return;
    // The latency probe: its send time comes back as the echo.
    const Answer answered = decoded.message.value("MT", Json()) == "Echo" ? only(Json{{"MT", "Echo"}})
                                                                          : answer(decoded.message, Channel::socket, peer);
    // May point into answered itself, so answered has to live until the reply is encoded.
    const Json *reply = answered.body();
    if (!reply)
        return;
    // Only answers to numbered requests join a batch. With _batchAnswers at 3, the first two are
    // held and the third sends all three.
    if (_batchAnswers > 1 && decoded.requestId) {
        peer->heldAnswers.emplace_back(*reply, decoded.requestId);
        if (int(peer->heldAnswers.size()) < _batchAnswers)
            return;
        try {
            // The exchange empties the held list before encoding, so a batch that cannot be
            // encoded is dropped and the next count starts from zero.
            peer->socket->sendBinaryMessage(peer->zelk->encodeBatch(std::exchange(peer->heldAnswers, {})));
        } catch (const zelk::ZelkException &e) {
            qWarning("simserver: cannot encode a batch: %s", e.what());
        }
        return;
    }
    sendZelk(peer, *reply, decoded.requestId, decoded.message);
}

// Encodes with the peer's own tables and sends at once. A closed socket or an unbound peer is
// skipped silently; a message that cannot be encoded is logged and dropped, leaving the socket
// open.
void SimServer::sendZelk(Peer *peer, const Json &message, std::optional<std::int64_t> requestId, const Json &request)
{
    if (!peer->socket || !peer->zelk)
        return;
    try {
        peer->socket->sendBinaryMessage(peer->zelk->encode(message, requestId, request));
    } catch (const zelk::ZelkException &e) {
        qWarning("simserver: cannot encode %s: %s", message.value("MT", std::string()).c_str(), e.what());
    }
}

} // namespace simserver
