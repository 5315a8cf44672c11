#pragma once

#include "ravlen_mds/zelk/connection.h"
#include "ravlen_mds/zelk/message_codec.h"
#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <QByteArray>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mds {
class Clock;
}

namespace zelk {

// The state of one binary login on one socket: numbers and stamps the requests it
// sends, remembers each until its answer, and turns every received frame back into the
// message the JSON link would have carried (token, fingerprint, echoed keys, the
// referenced request of "Ack"/"Reject", the server's removals and overrides). Owned by
// the connection, which replaces it per socket; UI thread only. Not movable: the codec's
// echo lookup points back at it.
class ZelkSession final
{
public:
    static constexpr std::int64_t _epoch2020 = 1577836800000;
    static constexpr std::size_t kMaxPending = 512;

    // What one frame may hold once inflated and decoded, for every session made from now on:
    // DecodeLimits::kMaxDecodedBytes; tests lower it to reach it with small frames.
    static std::size_t &frameCap();

    // clock: where request times come from; mds::Clock::instance() when null.
    ZelkSession(std::string login, std::string token, std::shared_ptr<const Spec> spec, mds::Clock *clock = nullptr);
    ZelkSession(const ZelkSession &) = delete;
    ZelkSession &operator=(const ZelkSession &) = delete;

    const std::string &login() const { return _login; }
    const std::string &token() const { return _token; }
    const std::shared_ptr<const Spec> &spec() const { return _spec; }

    // (sequence number, wrapped frame); the number is 0 for a type that expects no answer.
    // Throws ZelkException (or a JSON error) and then leaves the up tables as they were.
    std::pair<std::int64_t, QByteArray> encodeRequest(const Json &message);
    // The wrapped frame of the bare acknowledgement {"MT":"Ack"}. Its record has no fields, so
    // once encoded it leaves the tables as they were and the same bytes serve every later one;
    // any other "Ack" encoded in between makes it encode afresh.
    QByteArray plainAckFrame();
    // The message of one received binary frame. A failure part-way leaves the down tables
    // out of step with the server's, so it breaks the session: every later call throws
    // too, and the connection must start a fresh session on a new socket.
    Json decodeInbound(const QByteArray &bytes);
    // The same message, shared with the session: a list it carries is not copied, the chain that
    // replays it later reads it from this message, which therefore must not change.
    std::shared_ptr<const Json> decodeInboundShared(const QByteArray &bytes);
    // A message of decodeInboundShared as a value of one's own: moved when nothing else holds it,
    // copied otherwise.
    static Json release(std::shared_ptr<const Json> message);
    // A received "Q" frame into a typed record, with no JSON object; false, with nothing read
    // or changed, for any other frame (decodeInbound takes those). Breaks the session on a
    // failure as decodeInbound does.
    bool decodeQuote(const QByteArray &bytes, QuoteRecord &out);
    // Throws ZelkException "not a session token: ..." while the token is unusable.
    QByteArray loginFrame() const;
    void adoptToken(const std::string &token);
    std::string signedTextOf(std::string_view jsonText) const;

    bool isBroken() const { return _broken; }
    std::size_t pendingCount() const { return _pendingIndex.size(); }
    bool isPending(std::int64_t sequence) const { return _pendingIndex.count(sequence) > 0; }
    const Connection &up() const { return _up; }
    const Connection &down() const { return _down; }

    static Json fingerprint(std::int64_t sequence);

    // Echo fields of a reply to the pending request, or null.
    Json _echoFor(const std::string &type, std::optional<std::int64_t> requestId) const;
    Json _restore(Json message, std::optional<std::int64_t> requestId,
                  const std::vector<std::optional<std::int64_t>> &innerCounters);

private:
    using PendingList = std::list<std::pair<std::int64_t, Json>>;

    const Json *findPending(std::int64_t sequence) const;
    std::optional<Json> takePending(std::int64_t sequence);
    void remember(std::int64_t sequence, Json request);
    void loadSymbolLists(const Json &message);
    // Keeps a value restoring takes out of a decoded message while lists lent to it are found.
    void setAside(Json &&value);

    std::string _login;
    std::string _token;
    std::shared_ptr<const Spec> _spec;
    mds::Clock *_clock;
    MessageCodec _codec;
    Connection _up;
    Connection _down;
    EchoLookup _echo;
    std::int64_t _sequence = 0;
    // Insertion order for eviction, and a hash for O(1) lookup by sequence number.
    PendingList _pending;
    std::unordered_map<std::int64_t, PendingList::iterator> _pendingIndex;
    bool _broken = false;
    QByteArray _plainAck;
    std::vector<Json> *_setAside = nullptr;
};

} // namespace zelk
