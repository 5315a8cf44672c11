/*
 * Turns JSON messages into binary frames and reads such frames back, in both directions. The
 * number at the head of a frame selects its form: a batch of length-prefixed frames, plain JSON
 * text, or a typed record whose layout comes from the spec. The encoders flatten a message with
 * strip and use the typed form if it fits the layout, otherwise JSON text; decodeFrame reverses
 * this and rebuilds the nesting with unflatten. Clock and symbol decimals come from the
 * Connection, so frames must be decoded in the order they were encoded. One DecodeLimits is shared
 * by a frame and its batch members.
 */
#include "ravlen_mds/zelk/message_codec.h"
#include "ravlen_mds/util/outside_json.h"

#include "ravlen_mds/zelk/connection.h"
#include "ravlen_mds/zelk/json_text.h"
#include "ravlen_mds/zelk/values.h"
#include "ravlen_mds/zelk/zelk_exception.h"
#include "ravlen_mds/zelk/zelk_io.h"

namespace zelk {

namespace {

// A message without MT yields an empty type, which strip takes to mean that no member can be the
// nested body.
std::string typeOf(const Json &message)
{
    const auto it = message.find("MT");
    if (it == message.end()) return {};
    return it->is_string() ? it->get<std::string>() : Values::textOf(*it);
}

// Absent and null both become empty text, so a SignedReq frame cannot tell them apart.
std::string textOrEmpty(const Json &message, const char *key)
{
    const auto it = message.find(key);
    if (it == message.end() || it->is_null()) return {};
    return Values::textOf(*it);
}

// Drops the two keys at the top level only. Batch members pass through here one at a time when
// they are written as JSON; the typed form relies on the spec's drop list instead.
Json withoutTokens(const Json &message)
{
    // Starting from an object makes a message with nothing left print as {} rather than null.
    Json out = Json::object();
    for (auto it = message.begin(); it != message.end(); ++it)
        if (it.key() != "Tok" && it.key() != "Fingerprint") out[it.key()] = it.value();
    return out;
}

// No copy is made, so the bytes must outlive the view and everything cut from it.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

MessageCodec::MessageCodec(std::shared_ptr<const Spec> spec, std::size_t decodeBudget, bool typedQuotes)
    : _spec(spec), _records(spec), _decodeBudget(decodeBudget)
{
    // Without this type in the spec the id stays -1, and encodeUp treats a SignedReq like any
    // other message.
    if (const auto id = _spec->findTypeId(Direction::up, "SignedReq")) _signedReqId = *id;
    if (const auto id = _spec->findTypeId(Direction::down, "Q"); id && typedQuotes) {
        // The quote id is set only once a codec exists for this layout. Otherwise it stays -1,
        // decodeQuote returns false, and quotes take the general record path in decodeFrame.
        if (const Layout *layout = _spec->messageLayoutById(Direction::down, *id)) {
            _quotes = QuoteCodec::forLayout(*layout);
            if (_quotes) _quoteTypeId = *id;
        }
    }
}

std::optional<int> MessageCodec::quoteEchoDecimals(Connection &down, const Json &echoFields) const
{
    // No value means that the decimals are not preset: there is no echo object, or its sym is
    // missing or not a string.
    if (!echoFields.is_object()) return std::nullopt;
    const auto sym = echoFields.find("sym");
    if (sym == echoFields.end() || !sym->is_string()) return std::nullopt;
    return down.decimalsOf(sym->get_ref<const std::string &>());
}

bool MessageCodec::decodeQuote(Connection &down, const QByteArray &frame, const EchoLookup &echo, QuoteRecord &out) const
{
    if (!_quotes) return false;
    ZelkReader r(view(frame));
    // The empty test must come first, since uv needs a byte to read. Only the leading number is
    // examined, so a quote inside a batch also gives false here and has to go through decode.
    if (frame.isEmpty() || r.uv() != _quoteTypeId) return false;
    DecodeLimits limits{_decodeBudget};
    // Named once: a text made for every quote cost the quote stream about 50 instructions a
    // quote (decoding 1,427 -> 1,374 a quote, callgrind).
    static const std::string kQuoteType = "Q";
    // The lookup comes before decoding because its sym supplies the decimals. It also means that
    // out.echo has already been replaced if decoding throws.
    out.echo = echo ? echo(kQuoteType, std::nullopt) : Json();
    _quotes->decode(r, down, _records, quoteEchoDecimals(down, out.echo), out, &limits);
    // The caller sees either an object or null, whatever the lookup returned.
    if (!out.echo.is_object()) out.echo = Json();
    if (!r.atEnd()) throw ZelkException(std::to_string(r.remaining()) + " trailing bytes after a Q frame");
    return true;
}

// ---------------------------------------------------------------- shared

Json MessageCodec::strip(const Json &message) const
{
    // Lifts the member named after the type to the top level, with the type as prefix. For type
    // Foo, {"y":2,"Foo":{"x":1}} becomes {"y":2,"~":true,"Foo.x":1}, less the keys in the spec's
    // drop list.
    const std::string type = typeOf(message);
    Json flat = Json::object();
    auto &out = flat.get_ref<Json::object_t &>();
    out.reserve(message.size() + 8);
    const Json *own = nullptr;
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (_spec->drop().count(it.key())) continue;
        // A non-object under the type's name stays an ordinary field. The pointer kept here looks
        // into message, which is not changed while flat is built.
        if (!type.empty() && it.key() == type && it->is_object()) {
            own = &it.value();
            continue;
        }
        // emplace_back does not look for an existing key; the keys of one object are already
        // distinct.
        out.emplace_back(it.key(), it.value());
    }
    // The marker records that there was a nested object even when it is empty: {"Foo":{}} becomes
    // {"~":true}, which unflatten turns back into {"Foo":{}}.
    if (own) {
        flat["~"] = true;
        for (auto it = own->begin(); it != own->end(); ++it) flat[type + "." + it.key()] = it.value();
    }
    return flat;
}

// Undoes strip, moving the values out of its own copy of the record. The presence of "~" decides,
// not its value; without it the record comes back as it was.
Json MessageCodec::unflatten(std::string_view type, Json record)
{
    if (!record.is_object() || !record.contains("~")) return record;
    const std::string prefix = std::string(type) + ".";
    Json result = Json::object();
    Json inner = Json::object();
    auto &in = record.get_ref<Json::object_t &>();
    auto &out = result.get_ref<Json::object_t &>();
    auto &nested = inner.get_ref<Json::object_t &>();
    // Room for the keys the message gains later, so no entry is ever copied to grow it.
    out.reserve(in.size() + 8);
    nested.reserve(in.size());
    for (auto &entry : in) {
        const std::string &key = entry.first;
        if (key == "~") continue;
        // With prefix "Foo.", "Foo.x" goes inside as "x" and "Foo.a.b" as "a.b", while "Foo" stays
        // outside. The branch below handles the bare "Foo.", which strip writes for a nested field
        // with an empty name.
        if (key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0)
            nested.emplace_back(key.substr(prefix.size()), std::move(entry.second));
        else if (key == prefix)
            nested.emplace_back(std::string(), std::move(entry.second));
        else
            out.emplace_back(key, std::move(entry.second));
    }
    // The nested object goes in after the outer fields, wherever it stood in the original message.
    // MT is not restored here; decodeFrame adds it.
    result[std::string(type)] = std::move(inner);
    return result;
}

// Accepts a text only if encoding its bytes again gives the same text, because decodeFrame
// rebuilds the signature that way. "QR==" would give the byte 0x41, which encodes as "QQ==", so it
// is refused. Empty text is accepted as zero bytes.
std::optional<std::string> MessageCodec::strictBase64(std::string_view text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    const QByteArray in(text.data(), static_cast<qsizetype>(text.size()));
    const auto decoded = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != in) return std::nullopt;  // only the one canonical form counts
    return std::string(decoded.decoded.constData(), static_cast<std::size_t>(decoded.decoded.size()));
}

QByteArray MessageCodec::wrap(const QByteArray &frame) const
{
    // Short frames are left alone, and so are those that would not shrink.
    if (frame.size() < _spec->deflateFloor()) return frame;
    const std::string packed = rawDeflate(view(frame));
    // The extra 1 is the leading id byte. A 100-byte frame that packs to 99 stays as it is; one
    // that packs to 98 goes out as 99 bytes.
    if (static_cast<qsizetype>(packed.size()) + 1 >= frame.size()) return frame;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(packed.size()) + 1);
    out.append(static_cast<char>(_spec->deflateId()));
    out.append(packed.data(), static_cast<qsizetype>(packed.size()));
    return out;
}

QByteArray MessageCodec::unwrap(const QByteArray &bytes, std::size_t maxBytes) const
{
    // A frame that wrap left alone passes through unchanged, so callers can unwrap whatever
    // arrives. This relies on no plain frame starting with the deflate id.
    if (bytes.isEmpty() || static_cast<unsigned char>(bytes[0]) != _spec->deflateId()) return bytes;
    const std::string inflated = rawInflate(view(bytes).substr(1), maxBytes);
    return QByteArray(inflated.data(), static_cast<qsizetype>(inflated.size()));
}

void MessageCodec::writeJsonFrame(ZelkWriter &w, const Json &message, std::int64_t sequence) const
{
    // The text carries no length because the reader takes everything up to the end of the frame,
    // so nothing may be written after it. The number is the sequence going up and the request id
    // going down; 0 is read back as no id.
    w.uv(_spec->jsonId());
    w.uv(sequence);
    w.raw(dumpJsonText(withoutTokens(message)));
}

// ---------------------------------------------------------------- up: terminal encodes, server decodes

QByteArray MessageCodec::encode(Connection &up, const Json &message, std::int64_t sequence, std::optional<Rqid> rqid) const
{
    ZelkWriter w;
    encodeUp(w, up, message, sequence, rqid);
    return w.toBytes();
}

void MessageCodec::encodeUp(ZelkWriter &w, Connection &up, const Json &message, std::int64_t sequence,
                            std::optional<Rqid> rqid) const
{
    // Tries the forms in order: batch, SignedReq, typed record, JSON text. Batch members come back
    // through here, so each picks its own form.
    if (!message.is_object()) throw ZelkException("a message must be a JSON object");
    const std::string type = typeOf(message);
    if (type == "MsgAry") {
        const auto list = message.find("MsgAry");
        if (list == message.end() || !list->is_array()) throw ZelkException("a MsgAry message needs a MsgAry list");
        w.uv(_spec->batchId());
        w.uv(static_cast<std::int64_t>(list->size()));
        for (std::size_t i = 0; i < list->size(); ++i) {
            // Checked before the recursive call so that the error can name the member's index.
            if (!(*list)[i].is_object()) throw ZelkException("batch member " + std::to_string(i) + " is not a JSON object");
            // The length goes before the bytes, so a member needs a writer of its own. Members are
            // coded one after another on the same Connection, and a typed member's time delta is
            // taken from the clock as the one before left it.
            ZelkWriter member;
            encodeUp(member, up, (*list)[i], sequence, rqid);
            w.uv(static_cast<std::int64_t>(member.size()));
            w.raw(member.buffer());
        }
        return;
    }
    if (type == "SignedReq" && _signedReqId >= 0) {
        w.uv(_signedReqId);
        w.uv(sequence);
        Ctx fresh;
        // decodeFrame reads this back with the same field type and an equally fresh Ctx; the two
        // calls must stay alike.
        _records.encodeScalar(w, up, FieldType::str, Json(textOrEmpty(message, "signerId")), nullptr, fresh, nullptr);
        // One text is sent, and signedText wins if both are present. No tag says which it was;
        // decodeFrame judges by the content.
        w.txt(message.contains("signedText") ? textOrEmpty(message, "signedText") : textOrEmpty(message, "rawReq"));
        const std::string signature = textOrEmpty(message, "signature");
        // The mark is the byte count plus 1, leaving 0 to announce a signature sent as text. A
        // 64-byte signature takes mark 65 and 64 bytes instead of 88 characters.
        if (const auto bytes = strictBase64(signature)) {
            w.uv(static_cast<std::int64_t>(bytes->size()) + 1);
            w.raw(*bytes);
        } else {
            w.uv(0);
            w.txt(signature);
        }
        // Keys without a place of their own in the frame travel as a JSON object. The two token
        // keys are left out, as in withoutTokens.
        Json rest = Json::object();
        for (auto it = message.begin(); it != message.end(); ++it) {
            const std::string &k = it.key();
            if (k == "MT" || k == "signerId" || k == "rawReq" || k == "signedText" || k == "signature" || k == "Tok"
                || k == "Fingerprint")
                continue;
            rest[k] = it.value();
        }
        // Same scheme as the signature mark: 0 for no further keys, otherwise the text length plus
        // 1.
        if (rest.empty()) {
            w.uv(0);
        } else {
            const std::string text = dumpJsonText(rest);
            w.uv(static_cast<std::int64_t>(text.size()) + 1);
            w.raw(text);
        }
        return;
    }
    const bool noRqid = _spec->noRqid().count(type) > 0;
    if (const auto id = _spec->findTypeId(Direction::up, type)) {
        const Layout &layout = _spec->messageLayout(Direction::up, type);
        const Json stripped = strip(message);
        // Must be settled before anything is written, because the JSON fallback below uses the
        // same writer.
        if (_records.fits(layout, stripped)) {
            w.uv(*id);
            if (!noRqid) {
                // A missing stamp is an error here, not a reason to fall back to JSON; the JSON
                // form carries no request time.
                if (!rqid) throw ZelkException("a " + type + " request needs an rqid");
                std::int64_t delta;
                // Signed overflow is undefined in C++, so the builtin reports it instead. The
                // throw comes before setClock, which leaves the clock where it was.
                if (__builtin_sub_overflow(rqid->time, up.clock(), &delta))
                    throw ZelkException("request time out of range: " + std::to_string(rqid->time));
                w.uv(sequence);
                w.sv(delta);
                up.setClock(rqid->time);  // before the record, so its times code against it
            }
            _records.encodeRecord(w, up, layout, stripped, Ctx());
            return;
        }
    }
    // Reached when the type is unknown to the spec or the message does not fit its layout.
    writeJsonFrame(w, message, noRqid ? 0 : sequence);
}

Decoded MessageCodec::decodeRequest(Connection &up, const QByteArray &frame) const
{
    DecodeLimits limits{_decodeBudget};
    // Up frames have no echo fields, hence the empty lookup.
    return decodeFrame(Direction::up, up, view(frame), EchoLookup(), 0, limits);
}

// ---------------------------------------------------------------- down: server encodes, terminal decodes

QByteArray MessageCodec::encodeReply(Connection &down, const Json &message, std::optional<std::int64_t> requestId,
                                     const Json &echo, const std::vector<std::optional<std::int64_t>> &innerRequestIds) const
{
    ZelkWriter w;
    encodeDown(w, down, message, requestId, echo, innerRequestIds);
    return w.toBytes();
}

void MessageCodec::encodeDown(ZelkWriter &w, Connection &down, const Json &message, std::optional<std::int64_t> requestId,
                              const Json &echo, const std::vector<std::optional<std::int64_t>> &innerRequestIds) const
{
    // Follows encodeUp, but writes no request time and has no special form for SignedReq. The
    // request id goes out only with reply types and JSON frames.
    if (!message.is_object()) throw ZelkException("a message must be a JSON object");
    const std::string type = typeOf(message);
    if (type == "MsgAry") {
        const auto list = message.find("MsgAry");
        if (list == message.end() || !list->is_array()) throw ZelkException("a MsgAry message needs a MsgAry list");
        w.uv(_spec->batchId());
        w.uv(static_cast<std::int64_t>(list->size()));
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (!(*list)[i].is_object()) throw ZelkException("batch member " + std::to_string(i) + " is not a JSON object");
            ZelkWriter member;
            // Members beyond the end of innerRequestIds get no id, so a short list is allowed. The
            // members of a nested batch get none either.
            encodeDown(member, down, (*list)[i], i < innerRequestIds.size() ? innerRequestIds[i] : std::nullopt, Json(), {});
            w.uv(static_cast<std::int64_t>(member.size()));
            w.raw(member.buffer());
        }
        return;
    }
    if (const auto id = _spec->findTypeId(Direction::down, type)) {
        const Layout &layout = _spec->messageLayout(Direction::down, type);
        const Json stripped = strip(message);
        if (_records.fits(layout, stripped)) {
            w.uv(*id);
            // decodeFrame makes the same test on the type to know whether an id follows, so both
            // ends need the same reply set.
            if (_spec->reply().count(type)) w.uv(requestId.value_or(0));
            Ctx ctx;
            // decodeFrame presets the decimals from its own echo lookup in the same way. Both ends
            // must reach the same value before the record is coded.
            if (echo.is_object()) {
                const auto sym = echo.find("sym");
                if (sym != echo.end() && sym->is_string()) ctx.decimals = down.decimalsOf(sym->get_ref<const std::string &>());
            }
            _records.encodeRecord(w, down, layout, stripped, ctx);
            return;
        }
    }
    writeJsonFrame(w, message, requestId.value_or(0));
}

Decoded MessageCodec::decode(Connection &down, const QByteArray &frame, const EchoLookup &echo) const
{
    // A fresh budget for each call; the overload below continues with what the caller has already
    // used.
    DecodeLimits limits{_decodeBudget};
    return decodeFrame(Direction::down, down, view(frame), echo, 0, limits);
}

Decoded MessageCodec::decode(Connection &down, const QByteArray &frame, const EchoLookup &echo,
                             DecodeLimits &limits) const
{
    return decodeFrame(Direction::down, down, view(frame), echo, 0, limits);
}

// ---------------------------------------------------------------- frame reader, both directions

Decoded MessageCodec::decodeFrame(Direction direction, Connection &connection, std::string_view frame,
                                  const EchoLookup &echo, int depth, DecodeLimits &limits) const
{
    // Reads back what encodeUp and encodeDown write, field by field in the same order, so a change
    // there needs its counterpart here. The Connection moves on while reading, and an exception
    // does not undo that.
    ZelkReader r(frame);
    Decoded d;
    const std::int64_t k = r.uv();
    if (k == _spec->batchId()) {
        // The outermost frame has depth 0, so eight batches may nest and the ninth throws. This
        // bounds the recursion.
        if (depth >= kMaxBatchDepth)
            throw ZelkException("batches nested deeper than " + std::to_string(kMaxBatchDepth) + " at byte 0");
        const std::size_t countAt = r.pos();
        const std::int64_t count = r.uv();
        // A member takes at least one byte for its length, so a count of 1,000 with 20 bytes left
        // fails before the loop. The cast turns a negative count into a huge one, which fails too.
        if (static_cast<std::uint64_t>(count) > r.remaining())
            throw ZelkException("batch of " + std::to_string(count) + " members cannot fit in the "
                                + std::to_string(r.remaining()) + " bytes left at byte " + std::to_string(countAt));
        Json members = Json::array();
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t length = r.uv();
            const std::size_t start = r.pos();
            // The member's reader sees only these bytes and cannot run into the next member.
            const std::string_view bytes = r.raw(length);
            Decoded member;
            try {
                member = decodeFrame(direction, connection, bytes, echo, depth + 1, limits);
            } catch (const ZelkException &e) {
                // Nested batches add one prefix per level, outermost first. The byte counts from
                // the start of the enclosing batch frame, not of the whole input.
                throw ZelkException("batch member " + std::to_string(i) + " (frame byte " + std::to_string(start)
                                    + "): " + e.message());
            }
            members.push_back(std::move(member.message));
            // Members without an id are entered as well, so positions match those in the MsgAry
            // list.
            d.innerRequestIds.push_back(member.requestId);
        }
        d.message = Json::object();
        d.message["MT"] = "MsgAry";
        d.message["MsgAry"] = std::move(members);
    } else if (k == _spec->jsonId()) {
        const std::int64_t id = r.uv();
        if (id != 0) d.requestId = id;
        const std::size_t start = r.pos();
        const std::string_view text = r.raw(static_cast<std::int64_t>(r.remaining()));
        // Checked ahead of parsing, with the text's offset passed along for the error.
        checkUtf8(text, start);
        d.message = parseJsonText(text, start, "a JSON frame");
        if (!d.message.is_object()) throw ZelkException("a JSON frame does not hold a JSON object");
    } else if (direction == Direction::down) {
        const std::string &type = _spec->typeName(k);
        const Layout *layout = _spec->messageLayoutById(Direction::down, k);
        if (!layout) layout = &_spec->messageLayout(Direction::down, type);
        // Has to be read before the echo lookup, which takes it as an argument. Unlike in a JSON
        // frame, 0 is kept here as a value.
        if (_spec->reply().count(type)) d.requestId = r.uv();
        const Json echoFields = echo ? echo(type, d.requestId) : Json();
        if (k == _quoteTypeId && _quotes) {
            QuoteRecord quote;
            _quotes->decode(r, connection, _records, quoteEchoDecimals(connection, echoFields), quote, &limits);
            Json flat = quote.flatJson();
            // The JSON built from the typed quote is charged to the same limits that the other
            // members of a batch use.
            limits.charge(RecordCodec::decodedSize(flat), r.pos());
            d.message = unflatten(type, std::move(flat));
            d.message["MT"] = type;
            // Echo fields go in last, so they replace decoded fields of the same name.
            if (echoFields.is_object())
                for (auto it = echoFields.begin(); it != echoFields.end(); ++it) d.message[it.key()] = it.value();
            // This branch returns early and therefore needs its own check for leftover bytes.
            if (!r.atEnd())
                throw ZelkException(std::to_string(r.remaining()) + " trailing bytes after a " + typeOf(d.message) + " frame");
            return d;
        }
        Ctx ctx;
        // Points at the shared limits, so many small batch members cannot together exceed the
        // budget.
        ctx.limits = &limits;
        if (echoFields.is_object()) {
            const auto sym = echoFields.find("sym");
            if (sym != echoFields.end() && sym->is_string())
                ctx.decimals = connection.decimalsOf(sym->get_ref<const std::string &>());
        }
        d.message = unflatten(type, _records.decodeRecord(r, connection, *layout, ctx));
        d.message["MT"] = type;
        if (echoFields.is_object())
            for (auto it = echoFields.begin(); it != echoFields.end(); ++it) d.message[it.key()] = it.value();
    } else {
        const std::string *typeName = _spec->findTypeName(Direction::up, k);
        if (!typeName)
            throw ZelkException("unknown message type number " + std::to_string(k) + " for direction "
                                + directionName(Direction::up));
        const std::string &type = *typeName;
        if (k == _signedReqId) {
            d.requestId = r.uv();
            Ctx fresh;
            Json signerId = _records.decodeScalar(r, connection, FieldType::str, nullptr, fresh, nullptr);
            std::string text = r.txt();
            const std::int64_t sigMark = r.uv();
            std::string signature;
            if (sigMark == 0) {
                signature = r.txt();
            } else {
                const std::string_view bytes = r.raw(sigMark - 1);
                // Gives back the sender's exact text, since strictBase64 let only canonical base64
                // be sent as bytes.
                const QByteArray b64 = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
                signature.assign(b64.constData(), static_cast<std::size_t>(b64.size()));
            }
            const std::int64_t restMark = r.uv();
            Json rest;
            if (restMark != 0) {
                const std::size_t start = r.pos();
                const std::string_view bytes = r.raw(restMark - 1);
                checkUtf8(bytes, start);
                rest = parseJsonText(bytes, start, "the further keys of a SignedReq");
                if (!rest.is_object()) throw ZelkException("the further keys of a SignedReq are not an object at byte " + std::to_string(start));
            }
            d.message = Json::object();
            d.message["MT"] = type;
            d.message["signerId"] = std::move(signerId);
            // The frame carries one text: the request itself, or the canonical text signed in its place.
            const bool isRequest = [&] {
                // Text that parses to a JSON object is the request. Other JSON, or text that does
                // not parse, is the signed text.
                try {
                    return mds::readJson(text).value.is_object();
                } catch (const Json::exception &) {
                    return false;
                }
            }();
            d.message[isRequest ? "rawReq" : "signedText"] = std::move(text);
            d.message["signature"] = std::move(signature);
            if (rest.is_object())
                for (auto it = rest.begin(); it != rest.end(); ++it) d.message[it.key()] = it.value();
        } else {
            const Layout *layout = _spec->messageLayoutById(Direction::up, k);
            if (!layout) layout = &_spec->messageLayout(Direction::up, type);
            if (!_spec->noRqid().count(type)) {
                d.requestId = r.uv();
                const std::int64_t delta = r.sv();
                std::int64_t time;
                // The delta comes from the frame, so the sum is checked before the clock moves.
                // With the clock at 5,000, a delta of -200 gives 4,800.
                if (__builtin_add_overflow(connection.clock(), delta, &time))
                    throw ZelkException("request time out of range at byte " + std::to_string(r.pos()));
                // Set before the record is read, at the same point as in encodeUp; otherwise times
                // coded against the clock would come out wrong.
                connection.setClock(time);
                d.requestTime = time;
            }
            Ctx ctx;
            ctx.limits = &limits;
            d.message = unflatten(type, _records.decodeRecord(r, connection, *layout, ctx));
            // The frame carries the type as a number, so MT is put back by name, after unflatten
            // so that it lands outside the nested object.
            d.message["MT"] = type;
        }
    }
    // Leftover bytes mean that the two ends disagree about the layout or the length, so the frame
    // is refused even though its fields could be read.
    if (!r.atEnd())
        throw ZelkException(std::to_string(r.remaining()) + " trailing bytes after a " + typeOf(d.message) + " frame");
    return d;
}

} // namespace zelk
