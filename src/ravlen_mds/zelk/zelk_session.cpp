/*
 * Runs the message side of one session: it encodes requests, decodes what comes back and fills in
 * the fields that replies leave out. encodeRequest numbers a message, encodes it against the _up
 * tables and remembers it; decodeInboundShared decodes against _down, and _restore then uses the
 * remembered request and the session token. The tables change from frame to frame, so frames must
 * be handled in order. A failed encoding is rolled back, but a failed decoding sets _broken, after
 * which both decoders refuse every frame.
 */
#include "ravlen_mds/zelk/zelk_session.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/zelk/signed_text.h"
#include "ravlen_mds/zelk/zelk_exception.h"
#include "ravlen_mds/zelk/zelk_io.h"
#include "ravlen_mds/zelk/zelk_login.h"

#include <ravlen_mds/util/clock.h>

namespace zelk {

namespace {

// Returns a reference into the message, or to a static empty text when there is no usable MT, so
// it must not be used once the message is moved or edited.
const std::string &typeOf(const Json &message)
{
    static const std::string none;
    if (!message.is_object()) return none;
    const auto it = message.find("MT");
    return it != message.end() && it->is_string() ? it->get_ref<const std::string &>() : none;
}

// Both fields can be left out of the pending store because _restore writes them afresh from the
// session token and the request number.
Json withoutTokens(const Json &message)
{
    Json out = Json::object();
    for (auto it = message.begin(); it != message.end(); ++it)
        if (it.key() != "Tok" && it.key() != "Fingerprint") out[it.key()] = it.value();
    return out;
}

// Objects merge key by key, and anything else in add replaces the target's value, lists included:
// {"a":{"x":1}} with {"a":{"y":2}} gives {"a":{"x":1,"y":2}}. Values are copied, so add stays
// whole.
void mergeDeep(Json &target, const Json &add)
{
    for (auto it = add.begin(); it != add.end(); ++it) {
        const auto existing = target.find(it.key());
        if (existing != target.end() && existing->is_object() && it->is_object())
            mergeDeep(*existing, *it);
        else
            target[it.key()] = *it;
    }
}

bool keepsRequestPending(const std::string &type)
{
    // Chart history arrives in several parts, all answering the one request.
    return type == "ChartHisReq" || type == "ChartCurReq";
}

} // namespace

std::size_t &ZelkSession::frameCap()
{
    static std::size_t cap = DecodeLimits::kMaxDecodedBytes;
    return cap;
}

// The echo callback captures this, so a session must stay at its address. A null clock is allowed;
// encodeRequest then uses mds::Clock::instance().
ZelkSession::ZelkSession(std::string login, std::string token, std::shared_ptr<const Spec> spec, mds::Clock *clock)
    : _login(std::move(login)),
      _token(std::move(token)),
      _spec(std::move(spec)),
      _clock(clock),
      _codec(_spec, frameCap()),
      _up(_spec, _login),
      _down(_spec, _login),
      _echo([this](const std::string &type, std::optional<std::int64_t> requestId) {
          return _echoFor(type, requestId);
      })
{
}

Json ZelkSession::fingerprint(std::int64_t sequence)
{
    Json fp = Json::object();
    fp["rstId"] = sequence;
    return fp;
}

QByteArray ZelkSession::plainAckFrame()
{
    if (_plainAck.isEmpty()) {
        Json ack = Json::object();
        ack["MT"] = "Ack";
        // encodeRequest clears _plainAck for every Ack, this one included, so the cached frame can
        // only be stored after the call returns.
        QByteArray frame = encodeRequest(ack).second;
        _plainAck = frame;
        return frame;
    }
    return _plainAck;
}

std::pair<std::int64_t, QByteArray> ZelkSession::encodeRequest(const Json &message)
{
    const std::string type = typeOf(message);
    if (type == "Ack") _plainAck.clear();
    const bool noRqid = _spec->noRqid().count(type) > 0;
    // Zero marks a message without a number; it is not remembered, and _echoFor and _restore
    // likewise take 0 as no request.
    const std::int64_t sequence = noRqid ? 0 : ++_sequence;  // a failed encoding uses up its number
    std::optional<Rqid> rqid;
    if (!noRqid) {
        const mds::Clock &clock = _clock ? *_clock : mds::Clock::instance();
        rqid = Rqid{clock.nowMs() - _epoch2020};
    }
    // The encoder changes the up tables as it goes; a failure part-way would leave them
    // ahead of the server's copy, which never saw the frame.
    Connection::Checkpoint before = _up.checkpoint();
    QByteArray frame;
    try {
        frame = _codec.encode(_up, message, sequence, rqid);
    } catch (...) {
        _up.rollback(std::move(before));
        throw;
    }
    if (!noRqid) {
        Json request;
        // The fields a reply needs are inside the signed text, so its parsed form is what gets
        // remembered. If that text is missing or is not a JSON object, the outer message is kept
        // instead.
        if (type == "SignedReq") {
            const auto raw = message.find("rawReq");
            if (raw != message.end() && raw->is_string()) {
                Json parsed = mds::parseOutsideJson(raw->get_ref<const std::string &>(), "a signed request's text");
                if (!parsed.is_discarded() && parsed.is_object()) request = std::move(parsed);
            }
        }
        if (!request.is_object()) request = message;
        remember(sequence, withoutTokens(request));
    }
    return {sequence, _codec.wrap(frame)};
}

namespace {

// A decoded message with whatever restoring took out of it, so that lists lent to it by the
// chains outlive the edits. Made mutable and handed out as const: release may move out of a
// message nobody else holds.
struct HeldMessage {
    Json message;
    std::vector<Json> setAside;
};

} // namespace

std::shared_ptr<const Json> ZelkSession::decodeInboundShared(const QByteArray &bytes)
{
    if (_broken) throw ZelkException("the session's tables are out of step since an earlier frame failed");
    auto held = std::make_shared<HeldMessage>();
    try {
        // One budget for what the frame holds: its inflated bytes while it is read, and every
        // record decoded from it.
        DecodeLimits limits{_codec.decodeBudget()};
        const QByteArray frame = _codec.unwrap(bytes, limits.bytesLeft);
        limits.charge(std::size_t(frame.size()), 0);
        _down.setLending(true);
        Decoded decoded = _codec.decode(_down, frame, _echo, limits);
        _down.setLending(false);
        // Refers into decoded.message, so it must not be read after either move below.
        const std::string &type = typeOf(decoded.message);
        // Pushes (quotes, execution reports) need no restoring: the hot path stays one lookup.
        if (!decoded.requestId && type != "MsgAry" && type != "SymListReq" && !_spec->reply().count(type)) {
            held->message = std::move(decoded.message);
        } else {
            // Points at this message's list only while _restore runs; the reset here and in the
            // catch keeps setAside from writing to a message that is gone.
            _setAside = &held->setAside;
            held->message = _restore(std::move(decoded.message), decoded.requestId, decoded.innerRequestIds);
            _setAside = nullptr;
            loadSymbolLists(held->message);
        }
        // The addresses are collected after restoring, because a later push_back to setAside could
        // move its elements.
        std::vector<const Json *> roots{&held->message};
        for (const Json &value : held->setAside) roots.push_back(&value);
        _down.keepLent(held, roots);
    } catch (...) {
        _down.setLending(false);
        _down.dropLent();
        _setAside = nullptr;
        // The server applied the whole frame to its tables; ours hold part of it at best.
        _broken = true;
        throw;
    }
    // Taken before held is moved from. The returned pointer shows only the message but shares
    // ownership of the whole HeldMessage, so the values set aside live as long as it does.
    const Json *message = &held->message;
    return std::shared_ptr<const Json>(std::move(held), message);
}

// A caller must move its pointer in to avoid a copy; if it keeps one, the count is at least 2. A
// null pointer gives a null Json.
Json ZelkSession::release(std::shared_ptr<const Json> message)
{
    if (!message) return Json();
    // Sole owner: no chain shares the message, and the object itself was made mutable.
    if (message.use_count() == 1) return std::move(const_cast<Json &>(*message));
    return *message;
}

Json ZelkSession::decodeInbound(const QByteArray &bytes)
{
    return release(decodeInboundShared(bytes));
}

// Keeps lists and objects only. Outside a restore there is no list to add to, and the value is
// left unmoved.
void ZelkSession::setAside(Json &&value)
{
    if (_setAside && value.is_structured()) _setAside->push_back(std::move(value));
}

// Works on the same _down tables as decodeInboundShared, so an exception here stops both decoders.
// A false result passes to the caller without marking the session broken.
bool ZelkSession::decodeQuote(const QByteArray &bytes, QuoteRecord &out)
{
    if (_broken) throw ZelkException("the session's tables are out of step since an earlier frame failed");
    try {
        // No echo lookup: a quote names no request, and without one the session echoes nothing
        // (quote stream: 13,026 -> 12,994 instructions a quote at 1,000 a second, callgrind).
        static const EchoLookup kNoEcho;
        // Quotes are far below the deflate floor; a deflated frame is unwrapped first all the same.
        if (!bytes.isEmpty() && static_cast<unsigned char>(bytes[0]) == _spec->deflateId())
            return _codec.decodeQuote(_down, _codec.unwrap(bytes), kNoEcho, out);
        return _codec.decodeQuote(_down, bytes, kNoEcho, out);
    } catch (...) {
        _broken = true;
        throw;
    }
}

// Loads the list into _up and lets _down share it, so both directions use the same symbols. A
// MsgAry is searched one level deep, and a SymListReq without a CfgSymAry list changes nothing.
void ZelkSession::loadSymbolLists(const Json &message)
{
    const std::string &type = typeOf(message);
    if (type == "SymListReq") {
        const auto list = message.find("CfgSymAry");
        if (list != message.end() && list->is_array()) {
            _up.loadSymbols(*list);
            _down.shareSymbols(_up);
        }
    } else if (type == "MsgAry") {
        const auto members = message.find("MsgAry");
        if (members != message.end() && members->is_array())
            for (const Json &member : *members)
                if (typeOf(member) == "SymListReq") loadSymbolLists(member);
    }
}

QByteArray ZelkSession::loginFrame() const
{
    // Throws while the token is still empty, before adoptToken has supplied one. The sixteen bytes
    // follow the type number without a length, and no table is touched.
    const QByteArray token = ZelkLogin::tokenBytes(_token);
    ZelkWriter w;
    w.uv(_spec->typeId("Login"));
    w.raw(std::string_view(token.constData(), std::size_t(token.size())));
    return w.toBytes();
}

void ZelkSession::adoptToken(const std::string &token)
{
    // The first non-empty token stays; later ones are ignored.
    if (_token.empty()) _token = token;
}

std::string ZelkSession::signedTextOf(std::string_view jsonText) const
{
    return SignedText::of(*_spec, jsonText, [this](std::string_view symbol) { return _up.securityTypeOf(symbol); });
}

// ---------------------------------------------------------------- pending requests

const Json *ZelkSession::findPending(std::int64_t sequence) const
{
    const auto it = _pendingIndex.find(sequence);
    return it == _pendingIndex.end() ? nullptr : &it->second->second;
}

std::optional<Json> ZelkSession::takePending(std::int64_t sequence)
{
    const auto it = _pendingIndex.find(sequence);
    if (it == _pendingIndex.end()) return std::nullopt;
    // The request is moved out before its entry is erased, and the index entry goes last because
    // it holds the iterator that the first erase needs.
    Json request = std::move(it->second->second);
    _pending.erase(it->second);
    _pendingIndex.erase(it);
    return request;
}

void ZelkSession::remember(std::int64_t sequence, Json request)
{
    _pending.emplace_back(sequence, std::move(request));
    _pendingIndex[sequence] = std::prev(_pending.end());
    // Drops the oldest request once more than kMaxPending wait; a late reply to it is then
    // restored without that request's fields. The index goes first, since its key is read from the
    // front entry.
    while (_pendingIndex.size() > kMaxPending) {
        _pendingIndex.erase(_pending.front().first);
        _pending.pop_front();
    }
}

// ---------------------------------------------------------------- restoring replies

Json ZelkSession::_echoFor(const std::string &type, std::optional<std::int64_t> requestId) const
{
    // Called by the codec during decoding, before _restore takes the request out of the pending
    // store. Null means that there is nothing to echo; a known request of a listed type gives an
    // object, which may be empty.
    if (!requestId || *requestId == 0) return Json();
    const Json *request = findPending(*requestId);
    if (!request) return Json();
    const auto entry = _spec->echo().find(type);
    if (entry == _spec->echo().end()) return Json();
    Json result = Json::object();
    bool wantsSym = false;
    for (const std::string &key : entry->second) {
        wantsSym = wantsSym || key == "sym";
        if (const auto it = request->find(key); it != request->end()) result[key] = *it;
    }
    // The body sits under the reply's own type name: for a ChartHisReq reply,
    // {"ChartHisReq":{"sym":"X"}} in the request yields {"sym":"X"}.
    if (wantsSym && !result.contains("sym")) {
        // A chart reply learns its symbol from the body of the request it answers.
        const auto body = request->find(type);
        if (body != request->end() && body->is_object()) {
            const auto sym = body->find("sym");
            if (sym != body->end() && sym->is_string()) result["sym"] = *sym;
        }
    }
    return result;
}

Json ZelkSession::_restore(Json message, std::optional<std::int64_t> requestId,
                           const std::vector<std::optional<std::int64_t>> &innerCounters)
{
    const auto &reply = _spec->reply();
    const bool isReply = reply.count(typeOf(message)) > 0;
    const bool hasRequest = requestId && *requestId != 0;
    if (!isReply && !hasRequest && typeOf(message) != "MsgAry") return message;
    const std::string type = typeOf(message);

    if (type == "MsgAry") {
        const auto members = message.find("MsgAry");
        if (members == message.end() || !members->is_array()) return message;
        for (std::size_t i = 0; i < members->size(); ++i) {
            // Ids pair with members by position; a member beyond the end of the list is restored
            // as having no request.
            const auto id = i < innerCounters.size() ? innerCounters[i] : std::nullopt;
            (*members)[i] = _restore(std::move((*members)[i]), id, {});
        }
        return message;
    }

    if (type == "Ack" || type == "Reject") {
        Json reference = Json::object();
        if (requestId) {
            if (type == "Reject") {
                if (auto request = takePending(*requestId)) reference = std::move(*request);
            } else if (const Json *request = findPending(*requestId)) {
                // Copied, not moved, because the entry may stay pending, and done before
                // takePending can destroy what request points to.
                reference = *request;
                // An Ack to a request whose reply is still to come keeps it waiting.
                if (!reply.count(typeOf(*request))) takePending(*requestId);
            }
        }
        reference["Tok"] = _token;
        if (requestId) reference["Fingerprint"] = fingerprint(*requestId);
        // Merged last, so its fields win over the remembered request, and even over Tok and
        // Fingerprint.
        if (const auto add = message.find("add"); add != message.end()) {
            Json extra = std::move(*add);
            message.erase("add");
            if (extra.is_object()) mergeDeep(reference, extra);
            setAside(std::move(extra));
        }
        message["ReferenceMsg"] = std::move(reference);
        return message;
    }

    if (!isReply) {
        if (hasRequest) {
            takePending(*requestId);
            message["Tok"] = _token;
            message["Fingerprint"] = fingerprint(*requestId);
        }
        return message;
    }

    if (hasRequest) {
        if (!keepsRequestPending(type)) takePending(*requestId);
        message["Tok"] = _token;
        message["Fingerprint"] = fingerprint(*requestId);
    }
    // Lists the names of fields to delete; absent ones are skipped. It has to be erased before the
    // next step, which would otherwise take "_-" for an override of a field named "-".
    if (const auto removals = message.find("_-"); removals != message.end()) {
        const Json names = std::move(*removals);
        message.erase("_-");
        if (names.is_array())
            for (const Json &name : names)
                if (name.is_string()) {
                    const auto gone = message.find(name.get_ref<const std::string &>());
                    if (gone == message.end()) continue;
                    setAside(std::move(*gone));
                    message.erase(name.get_ref<const std::string &>());
                }
    }
    // The keys are collected first because the loop after this one erases and inserts, which must
    // not happen during iteration.
    std::vector<std::string> overrides;
    for (auto it = message.begin(); it != message.end(); ++it)
        if (!it.key().empty() && it.key()[0] == '_') overrides.push_back(it.key());
    for (const std::string &key : overrides) {
        Json value = std::move(message[key]);
        message.erase(key);
        // An override "_px" replaces "px" and loses its underscore. If "px" is absent, the lookup
        // creates it as null, which setAside ignores; an old list or object is kept there before
        // the new value overwrites it.
        Json &target = message[key.substr(1)];
        setAside(std::move(target));
        target = std::move(value);
    }
    return message;
}

} // namespace zelk
