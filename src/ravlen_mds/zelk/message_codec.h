#pragma once

#include "ravlen_mds/zelk/quote_record.h"
#include "ravlen_mds/zelk/record_codec.h"
#include "ravlen_mds/zelk/zelk_spec.h"

#include <ravlen_mds/util/json.h>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

class Connection;

// The request stamp of one up frame: milliseconds since 2020-01-01T00:00:00Z.
struct Rqid {
    std::int64_t time = 0;
};

// One decoded frame. requestTime is known only for typed up frames (the server's half).
struct Decoded {
    Json message;
    std::optional<std::int64_t> requestId;
    std::vector<std::optional<std::int64_t>> innerRequestIds;  // batch members, in order
    std::optional<std::int64_t> requestTime;
};

// Echo fields of a reply (a JSON object), or null for none.
using EchoLookup = std::function<Json(const std::string &type, std::optional<std::int64_t> requestId)>;

// Turns server messages into Zelk frames and back, both directions: the terminal sends
// up frames and reads down frames; the simulated server uses the other two calls.
// Stateless: all coding state lives in the Connection passed with each call.
class MessageCodec final
{
public:
    // A compressed frame may not inflate past this.
    static constexpr std::size_t kMaxFrameBytes = 16u << 20;
    static constexpr int kMaxBatchDepth = 8;

    // decodeBudget bounds what one frame, batch members included, may decode to.
    // typedQuotes false: quotes too go through the general record decoder (a reference to
    // check the typed reading against).
    explicit MessageCodec(std::shared_ptr<const Spec> spec,
                          std::size_t decodeBudget = DecodeLimits::kMaxDecodedBytes, bool typedQuotes = true);

    const Spec &spec() const { return *_spec; }
    const RecordCodec &records() const { return _records; }

    // The up frame of a message, not yet wrapped. Throws ZelkException.
    QByteArray encode(Connection &up, const Json &message, std::int64_t sequence, std::optional<Rqid> rqid) const;
    QByteArray wrap(const QByteArray &frame) const;
    // Throws ZelkException for a corrupt stream, ZelkTooLarge for one that inflates past maxBytes.
    QByteArray unwrap(const QByteArray &bytes, std::size_t maxBytes = kMaxFrameBytes) const;
    // A down frame (already unwrapped). Throws ZelkException for any bad byte.
    Decoded decode(Connection &down, const QByteArray &frame, const EchoLookup &echo = {}) const;
    // The same within limits the caller already charged (with the inflated bytes, say).
    Decoded decode(Connection &down, const QByteArray &frame, const EchoLookup &echo, DecodeLimits &limits) const;
    std::size_t decodeBudget() const { return _decodeBudget; }
    // A down "Q" frame (already unwrapped) into a typed record, with no JSON object; false,
    // having read nothing, for any other frame. Throws ZelkException as decode does.
    bool decodeQuote(Connection &down, const QByteArray &frame, const EchoLookup &echo, QuoteRecord &out) const;

    // The server's half: a down frame of a message answering requestId (for reply
    // types), with the request's echo fields presetting the decimals; and an up frame
    // read back into the message and request stamp.
    QByteArray encodeReply(Connection &down, const Json &message, std::optional<std::int64_t> requestId,
                           const Json &echo = Json(), const std::vector<std::optional<std::int64_t>> &innerRequestIds = {}) const;
    Decoded decodeRequest(Connection &up, const QByteArray &frame) const;

    Json strip(const Json &message) const;
    static Json unflatten(std::string_view type, Json record);
    static std::optional<std::string> strictBase64(std::string_view text);

private:
    void encodeUp(ZelkWriter &w, Connection &up, const Json &message, std::int64_t sequence, std::optional<Rqid> rqid) const;
    void encodeDown(ZelkWriter &w, Connection &down, const Json &message, std::optional<std::int64_t> requestId,
                    const Json &echo, const std::vector<std::optional<std::int64_t>> &innerRequestIds) const;
    void writeJsonFrame(ZelkWriter &w, const Json &message, std::int64_t sequence) const;
    Decoded decodeFrame(Direction direction, Connection &connection, std::string_view frame, const EchoLookup &echo,
                        int depth, DecodeLimits &limits) const;

    std::shared_ptr<const Spec> _spec;
    RecordCodec _records;
    int _signedReqId = -1;
    std::size_t _decodeBudget;
    // Quotes keep their chains as integers wherever the layout is the one the typed decoder knows.
    std::optional<QuoteCodec> _quotes;
    std::int64_t _quoteTypeId = -1;
    std::optional<int> quoteEchoDecimals(Connection &down, const Json &echoFields) const;
};

} // namespace zelk
