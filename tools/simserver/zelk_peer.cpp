/*
 * Turns JSON messages into wrapped binary down frames and reads up frames back, keeping one
 * connection state per direction for a single login. The static functions serve the sign-in: one
 * picks the protocol version, one builds the compact JSON reply, and one recognises the binary
 * login frame and extracts its token. After that, requests are decoded against the up state and
 * replies encoded against the down state. A reply that carries a symbol list also changes both
 * states, but only after its own frame is built.
 */
#include "simserver/zelk_peer.h"

#include <ravlen_mds/zelk/zelk_io.h>

namespace simserver {

namespace {

// The result refers into the message or to a static empty string, so it must not outlive the
// message.
const std::string &typeOf(const Json &message)
{
    static const std::string none;
    const auto it = message.is_object() ? message.find("MT") : message.end();
    return message.is_object() && it != message.end() && it->is_string() ? it->get_ref<const std::string &>() : none;
}

bool flag(const Json &object, const char *key)
{
    const auto it = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && it != object.end() && it->is_boolean() && it->get<bool>();
}

// A missing key, a fraction or a numeric string all give 0.
std::int64_t number(const Json &object, const char *key)
{
    const auto it = object.is_object() ? object.find(key) : object.end();
    return object.is_object() && it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

} // namespace

// The parameter is moved from first, so the other members are built from _spec, which must stay
// declared before them.
ZelkPeer::ZelkPeer(std::shared_ptr<const zelk::Spec> spec, const std::string &login)
    : _spec(std::move(spec)), _codec(_spec), _up(_spec, login), _down(_spec, login)
{
}

zelk::Decoded ZelkPeer::decodeRequest(const QByteArray &bytes)
{
    return _codec.decodeRequest(_up, _codec.unwrap(bytes));
}

QByteArray ZelkPeer::encode(const Json &message, std::optional<std::int64_t> requestId, const Json &request)
{
    // The request's echo fields, as the terminal will add them back to the reply.
    Json echo;
    const std::string &type = typeOf(message);
    const auto entry = _spec->echo().find(type);
    // The echo stays null for a push or for a reply type without echo fields.
    if (request.is_object() && entry != _spec->echo().end()) {
        echo = Json::object();
        for (const std::string &key : entry->second)
            if (const auto it = request.find(key); it != request.end()) echo[key] = *it;
        // Without a top-level "sym", the one inside the request's member named after the reply
        // type is used: {"Foo": {"sym": "ABC"}} answered by type "Foo" echoes "ABC".
        if (!echo.contains("sym"))
            if (const auto body = request.find(type); body != request.end() && body->is_object())
                if (const auto sym = body->find("sym"); sym != body->end() && sym->is_string()) echo["sym"] = *sym;
    }
    // Encoding comes first, because the frame carrying a symbol list must still be written with
    // the tables as they stood before it.
    const QByteArray frame = _codec.wrap(_codec.encodeReply(_down, message, requestId, echo));
    loadSymbolLists(message);
    return frame;
}

QByteArray ZelkPeer::encodeBatch(const std::vector<std::pair<Json, std::optional<std::int64_t>>> &answers)
{
    Json batch = {{"MT", "MsgAry"}, {"MsgAry", Json::array()}};
    // Runs parallel to the array: an answer without a request number still takes an empty slot, so
    // positions keep matching.
    std::vector<std::optional<std::int64_t>> ids;
    for (const auto &[message, id] : answers) {
        batch["MsgAry"].push_back(message);
        ids.push_back(id);
    }
    const QByteArray frame = _codec.wrap(_codec.encodeReply(_down, batch, std::nullopt, Json(), ids));
    loadSymbolLists(batch);
    return frame;
}

void ZelkPeer::loadSymbolLists(const Json &message)
{
    // Both ends load a symbol list into both directions once the frame that carries it is done.
    const std::string &type = typeOf(message);
    if (type == "SymListReq") {
        const auto list = message.find("CfgSymAry");
        if (list != message.end() && list->is_array()) {
            _up.loadSymbols(*list);
            // The down side takes its symbols from the up side, so the up side has to be loaded
            // first.
            _down.shareSymbols(_up);
        }
    } else if (type == "MsgAry") {
        if (const auto members = message.find("MsgAry"); members != message.end() && members->is_array())
            for (const Json &member : *members) loadSymbolLists(member);
    }
}

std::optional<QString> ZelkPeer::loginToken(const zelk::Spec &spec, const QByteArray &frame)
{
    const auto id = spec.findTypeId(zelk::Direction::up, "Login");
    // A login frame is one type byte plus 16 token bytes, which become 32 hex digits. The cast
    // keeps type ids above 127 from comparing as negative where char is signed.
    if (!id || frame.size() != 17 || static_cast<unsigned char>(frame[0]) != *id) return std::nullopt;
    return QString::fromLatin1(frame.mid(1).toHex());
}

std::shared_ptr<const zelk::Spec> ZelkPeer::chosenSpec(const Json &compactRequest)
{
    const auto txp = compactRequest.find("txp");
    if (txp == compactRequest.end() || !txp->is_array()) return nullptr;
    // The terminal's order decides, not the highest version; unknown names are passed over, and
    // null means no match.
    for (const Json &name : *txp) {
        const int version = zelk::Spec::versionOf(name);
        if (version > 0 && zelk::Spec::has(version)) return zelk::Spec::ofVersion(version);
    }
    return nullptr;
}

Json ZelkPeer::compactReply(const zelk::Spec &spec, const Json &userInfo, const Json &loginReply,
                            const QString &hexToken, const QString &version)
{
    // A name's position is its bit number, so reordering changes the reply: "Enable2FA" and "demo"
    // give 1 + 4 = 5, and "LessAck" adds 256 for 261.
    static const char *const kFlags[] = {"Enable2FA",   "EnableKYC",        "demo",
                                         "viewonly",    "TicketMergeEnabled", "viewonlypwd",
                                         "RetailMarginMode", "GuardMarketableOrder"};
    std::int64_t flags = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (flag(userInfo, kFlags[bit])) flags |= std::int64_t(1) << bit;
    if (flag(loginReply, "LessAck")) flags |= 1 << 8;
    if (flag(loginReply, "support_bar_update")) flags |= 1 << 9;
    const auto mode = userInfo.is_object() ? userInfo.value("svrExecMode", std::string("TICKET")) : "TICKET";
    // A missing mode counts as "TICKET" and gives 1, while an unrecognised one gives 0.
    const int execMode = mode == "POSITION" ? 2 : mode == "TICKET" ? 1 : 0;
    Json reply = Json::object();
    reply["MT"] = "Login";
    reply["txp"] = spec.name();
    reply["ui"] = Json::array({flags, execMode, number(userInfo, "domain"), number(userInfo, "custom_timezone"),
                               number(userInfo, "loginCate"), number(userInfo, "qSvsLvl")});
    // 32 hex digits become 16 bytes, then 22 base64url characters once the padding is dropped.
    reply["Tok"] = QByteArray::fromHex(hexToken.toLatin1())
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                       .toStdString();
    reply["VER"] = version.toStdString();
    // Copied last, so an entry here replaces a field of the same name set above; the two skipped
    // keys already travel as bits 8 and 9.
    for (auto it = loginReply.begin(); it != loginReply.end(); ++it)
        if (it.key() != "LessAck" && it.key() != "support_bar_update") reply[it.key()] = it.value();
    return reply;
}

} // namespace simserver
