// libFuzzer target: any bytes as a received frame, in both directions, through tables
// that have already seen a symbol list. Bad frames must end in ZelkException; anything
// else escaping, a sanitizer report or a hang is a finding.
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/zelk/connection.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/zelk_exception.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const Json &symbols()
{
    static const Json list = Json::parse(R"([{"sym":"EURUSD","dec":5},{"sym":"XAUUSD","dec":2},{"sym":"USDJPY","dec":3}])");
    return list;
}

// Decoded messages must be writable as JSON (valid UTF-8 throughout) and must code
// again without anything but ZelkException.
void reencode(const zelk::MessageCodec &codec, const std::shared_ptr<const zelk::Spec> &spec, const Json &message,
              bool down)
{
    (void)message.dump();
    zelk::Connection sender(spec, "trader1");
    sender.loadSymbols(symbols());
    try {
        if (down) (void)codec.wrap(codec.encodeReply(sender, message, 1, Json::parse(R"({"sym":"EURUSD"})")));
        else (void)codec.wrap(codec.encode(sender, message, 1, zelk::Rqid{1}));
    } catch (const zelk::ZelkException &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const auto spec = zelk::Spec::ofVersion(1);
    // A smaller decode budget than the terminal's, so inputs that reach it stay fast
    // under the sanitizers and the limit path itself is exercised often.
    static const zelk::MessageCodec codec(spec, 4u << 20);
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    zelk::Connection down(spec, "trader1");
    down.loadSymbols(symbols());
    const zelk::EchoLookup echo = [](const std::string &, std::optional<std::int64_t> id) {
        return id ? Json::parse(R"({"sym":"EURUSD","ReferenceMsg":{"MT":"OrdReq"}})") : Json();
    };
    // Twice through the same tables, so the second pass codes against the first one's chains.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            const zelk::Decoded d = codec.decode(down, codec.unwrap(bytes), echo);
            if (pass == 0) reencode(codec, spec, d.message, true);
        } catch (const zelk::ZelkException &) {
        }
    }
    zelk::Connection up(spec, "trader1");
    up.loadSymbols(symbols());
    try {
        const zelk::Decoded d = codec.decodeRequest(up, codec.unwrap(bytes));
        reencode(codec, spec, d.message, false);
    } catch (const zelk::ZelkException &) {
    }
    return 0;
}
