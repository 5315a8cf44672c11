#include "zelk_test_support.h"

#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/quote_record.h>
#include <ravlen_mds/zelk/values.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <gtest/gtest.h>

#include <random>

using namespace zelk;

namespace {

// "5" and "5.0" are one chain to the general decoder; "NODEC" has no decimals, so its prices
// travel as plain numbers; "BIG" has decimals high enough for ticks past 2^31.
const Json kSymbols = Json::parse(R"([{"sym":"EURUSD","dec":5},{"sym":"XAUUSD","dec":2},{"sym":"USDJPY","dec":0},)"
                                  R"({"sym":"5","dec":3},{"sym":"5.0","dec":1},{"sym":"NODEC","dec":-1},)"
                                  R"({"sym":"BIG","dec":9}])");

// Quotes as a server sends them, with what makes the reading go off the common path: fields
// absent or null, prices off the tick grid or for symbols without decimals, ticks past 2^31,
// empty and far times, source types of other formats, unknown keys and misfit values.
class QuoteGen
{
public:
    explicit QuoteGen(unsigned seed) : _rng(seed) {}

    Json next()
    {
        Json body = Json::object();
        body["s"] = pickOf<const char *>({"EURUSD", "EURUSD", "XAUUSD", "USDJPY", "5", "5.0", "NODEC", "BIG", "NEW1"});
        maybe(body, "b", price());
        maybe(body, "a", price());
        maybe(body, "t", time());
        maybe(body, "sTp", pickOf<Json>({"1", "1", "2", "1.50", "x", ""}));
        Json message = Json::object();
        message["MT"] = "Q";
        if (pick(12) > 0) message["Q"] = body;
        else
            for (auto it = body.begin(); it != body.end(); ++it) message["Q." + it.key()] = it.value();
        for (const char *day : {"close", "high", "low", "open"}) maybe(message, day, price());
        maybe(message, "lastMsg", Json(pick(2) == 0));
        if (pick(15) == 0) message["extra"] = pick(3);
        if (pick(20) == 0 && message.contains("Q")) message["Q"]["b"] = "1.2";  // a misfit travels beside the layout
        return message;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

private:
    template <class T>
    T pickOf(std::initializer_list<T> pool)
    {
        return *(pool.begin() + pick(int(pool.size())));
    }

    void maybe(Json &object, const std::string &key, Json value)
    {
        const int roll = pick(10);
        if (roll == 0) return;
        object[key] = roll == 1 ? Json() : std::move(value);
    }

    Json price()
    {
        switch (pick(8)) {
        case 0: return 0;
        case 1: return 2;                        // an integer
        case 2: return 1.1000123;                // off the grid of most symbols
        case 3: return 4.5e12;                   // ticks past 2^31 at 9 decimals
        case 4: return -1.5;
        default: return Dec(108000 + pick(40), -5).toDouble();
        }
    }

    Json time()
    {
        if (pick(8) == 0) return "";
        const std::int64_t base = TimeCodec::parse(FieldType::d8, "20241203");
        if (pick(30) == 0) return TimeCodec::format(FieldType::tsMs, -62000000000000);  // year 0 side of the range
        return TimeCodec::format(FieldType::tsMs, base + pick(86400000));
    }

    std::mt19937 _rng;
};

struct Stream {
    std::shared_ptr<const Spec> spec = Spec::ofVersion(1);
    MessageCodec codec{spec};
    MessageCodec reference{spec, DecodeLimits::kMaxDecodedBytes, false};
    Connection server{spec, "trader1"};
    Connection typed{spec, "trader1"};
    Connection general{spec, "trader1"};
    Stream()
    {
        for (Connection *c : {&server, &typed, &general}) c->loadSymbols(kSymbols);
    }
};

} // namespace

// The typed reading against the general record decoder on the same frames: the same message,
// the same tables afterwards, and typed fields that say what the message says.
TEST(QuoteRecordTest, TypedReadingGivesTheGeneralDecodersMessages)
{
    Stream s;
    QuoteGen gen(5);
    int typedSeen = 0, offGrid = 0;
    for (int i = 0; i < 3000; ++i) {
        const Json message = gen.next();
        SCOPED_TRACE(std::to_string(i) + " " + message.dump());
        const QByteArray frame = s.codec.encodeReply(s.server, message, std::nullopt);
        const Json expected = s.reference.decode(s.general, frame).message;
        ASSERT_TRUE(Values::deepEquals(expected, message)) << expected.dump();
        QuoteRecord record;
        if (i % 2 == 0) {
            ASSERT_TRUE(s.codec.decodeQuote(s.typed, frame, {}, record));
            ASSERT_EQ(record.toJson(), expected);
        } else {
            ASSERT_EQ(s.codec.decode(s.typed, frame).message, expected);  // the same chains inside
            continue;
        }
        ++typedSeen;
        ASSERT_EQ(record.plain(), !expected.contains("extra") && !(expected.contains("Q") && expected["Q"].contains("b") && expected["Q"]["b"].is_string()));
        const Json *body = expected.contains("Q") ? &expected["Q"] : nullptr;
        if (!body) continue;
        if (record.plain() && body->contains("b") && (*body)["b"].is_number()) {
            ASSERT_EQ(record.price(QuoteRecord::bid), (*body)["b"].get<double>());
            offGrid += record.values.prices[QuoteRecord::bid].ticksDecimals < 0;
        }
        if (record.plain() && body->contains("t") && (*body)["t"].is_string() && !(*body)["t"].get<std::string>().empty())
            ASSERT_EQ(record.timeMsSinceEpoch(),
                      TimeCodec::parse(FieldType::tsMs, (*body)["t"].get<std::string>()) + TimeCodec::epoch2020Ms);
    }
    EXPECT_GT(typedSeen, 1000);
    EXPECT_GT(offGrid, 10);
    EXPECT_EQ(s.typed.clock(), s.general.clock());
    EXPECT_EQ(s.typed.symbolCount(), s.general.symbolCount());
    EXPECT_EQ(s.typed.chainCount(), s.general.chainCount());
}

// Batches carry quotes through the same chains as single frames, so the two can alternate.
TEST(QuoteRecordTest, QuotesInBatchesShareTheChainsOfSingleFrames)
{
    Stream s;
    QuoteGen gen(9);
    for (int i = 0; i < 200; ++i) {
        Json batch = Json::object();
        batch["MT"] = "MsgAry";
        batch["MsgAry"] = Json::array({gen.next(), gen.next()});
        const Json single = gen.next();
        for (const Json &message : {batch, single}) {
            const QByteArray frame = s.codec.encodeReply(s.server, message, std::nullopt, Json(), {std::nullopt, std::nullopt});
            const Json expected = s.reference.decode(s.general, frame).message;
            ASSERT_EQ(s.codec.decode(s.typed, frame).message, expected) << message.dump();
        }
    }
}

TEST(QuoteRecordTest, SessionReadsQuotesTypedAndLeavesOtherFramesUntouched)
{
    const auto spec = Spec::ofVersion(1);
    MessageCodec codec(spec);
    Connection server(spec, "trader1");
    ZelkSession session("trader1", "00112233445566778899aabbccddeeff", spec);
    Json list = Json::object();
    list["MT"] = "SymListReq";
    list["CfgSymAry"] = kSymbols;
    session.decodeInbound(codec.wrap(codec.encodeReply(server, list, std::nullopt)));
    server.loadSymbols(kSymbols);

    QuoteRecord record;
    Json status = Json::object();
    status["MT"] = "ServerStatus";
    status["ServerStatus"] = {{"Quote", "open"}};
    const QByteArray statusFrame = codec.wrap(codec.encodeReply(server, status, std::nullopt));
    EXPECT_FALSE(session.decodeQuote(statusFrame, record));
    EXPECT_TRUE(Values::deepEquals(session.decodeInbound(statusFrame), status));  // nothing of it was read before

    QuoteGen gen(3);
    for (int i = 0; i < 100; ++i) {
        const Json message = gen.next();
        const QByteArray frame = codec.wrap(codec.encodeReply(server, message, std::nullopt));
        if (i % 3 == 0) {
            ASSERT_TRUE(session.decodeQuote(frame, record));
            ASSERT_TRUE(Values::deepEquals(record.toJson(), message)) << message.dump();
        } else {
            ASSERT_TRUE(Values::deepEquals(session.decodeInbound(frame), message)) << message.dump();
        }
    }

    // A quote naming a symbol the tables never saw breaks the session as any frame does.
    ZelkWriter w;
    w.uv(*spec->findTypeId(Direction::down, "Q"));
    w.uv(2 * 5000);  // symbol number 5000
    w.uv(0);
    const QByteArray byNumber = w.toBytes();
    EXPECT_THROW(session.decodeQuote(byNumber, record), ZelkException);
    EXPECT_TRUE(session.isBroken());
}

TEST(QuoteRecordTest, FlaggedLayoutOtherThanTheKnownOneKeepsTheGeneralReading)
{
    auto text = std::string(Spec::builtinText(1));
    const std::string from = R"(["Q.a","px",["cur","Q.b"]])";
    text.replace(text.find(from), from.size(), R"(["Q.a","px",null])");
    const auto spec = Spec::parse(text);
    MessageCodec codec(spec);
    Connection server(spec, "trader1"), terminal(spec, "trader1");
    server.loadSymbols(kSymbols);
    terminal.loadSymbols(kSymbols);
    Json quote = Json::object();
    quote["MT"] = "Q";
    quote["Q"] = {{"s", "EURUSD"}, {"b", 1.08512}, {"a", 1.08515}};
    const QByteArray frame = codec.encodeReply(server, quote, std::nullopt);
    QuoteRecord record;
    EXPECT_FALSE(codec.decodeQuote(terminal, frame, {}, record));
    EXPECT_TRUE(Values::deepEquals(codec.decode(terminal, frame).message, quote));
}
