/*
 * Runs records through one codec between two connections, so a test can check the bytes written
 * and the values read back. Pair encodes against the sender and decodes against the receiver. Each
 * side carries state from record to record, so decode in the order of encoding and skip none.
 */
#pragma once

#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/record_codec.h>
#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_io.h>
#include <ravlen_mds/zelk/zelk_spec.h>

#include <functional>
#include <memory>
#include <string>

namespace zelktest {

// A small description around the given layouts, for coding one field type at a time.
inline std::shared_ptr<const zelk::Spec> specWith(const std::string &layouts, int textTableCap = 4096)
{
    // The layouts text is spliced in unescaped, so it must itself be a JSON object, such as
    // {"T":{"fields":[...]}}.
    return zelk::Spec::parse(R"({"version":9,"layouts":)" + layouts
                             + R"(,"typeIds":{"U":{},"D":{}},"wrappers":{"deflate":1,"batch":2},"reply":[],"echo":{},)"
                               R"("drop":["MT","Tok"],"noRqid":[],"textTableCap":)"
                             + std::to_string(textTableCap) + "}");
}

// Catches ZelkException alone; another exception type escapes to the test.
inline std::string errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const zelk::ZelkException &e) {
        return e.message();
    }
    return "<no exception>";
}

// One direction of a session: what the sender's tables do and what the receiver's do.
struct Pair {
    std::shared_ptr<const zelk::Spec> spec;
    zelk::RecordCodec codec;
    zelk::Connection sender;
    zelk::Connection receiver;
    explicit Pair(std::shared_ptr<const zelk::Spec> s)
        : spec(s), codec(s), sender(s, "trader1"), receiver(s, "trader1")
    {
    }
    void loadSymbols(const Json &list)
    {
        sender.loadSymbols(list);
        receiver.loadSymbols(list);
    }
    std::string encode(const std::string &layout, const Json &record)
    {
        zelk::ZelkWriter w;
        codec.encodeRecord(w, sender, spec->layout(layout), record, zelk::Ctx());
        return w.buffer();
    }
    Json decode(const std::string &layout, const std::string &bytes)
    {
        zelk::ZelkReader r(bytes);
        zelk::DecodeLimits limits;
        zelk::Ctx ctx;
        // ctx keeps a pointer to the local limits, which must outlive the decodeRecord call.
        ctx.limits = &limits;
        Json out = codec.decodeRecord(r, receiver, spec->layout(layout), ctx);
        // Unread bytes throw only after the receiver has already taken in the record.
        if (!r.atEnd()) throw zelk::ZelkException("record left bytes");
        return out;
    }
    // A full encode: it moves the sender on just as encode does.
    std::string hexOf(const std::string &layout, const Json &record) { return zelk::bytesToHex(encode(layout, record)); }
};

} // namespace zelktest
