/*
 * Runs whole frames through MessageCodec, in both directions and against fixed bytes. A frame's
 * meaning depends on earlier ones, because Connection objects remember mentioned symbols, texts,
 * times and last values; the sending and receiving connection of a direction must therefore see
 * the same frames in the same order. Outgoing messages are stripped, encoded and perhaps
 * compressed by wrap, and incoming bytes pass through unwrap before decode. Further checks feed
 * broken or oversized frames and compare the refusal text, then cover the limits on nesting and
 * decoded size.
 */
#include "zelk_test_support.h"

#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/values.h>

#include <gtest/gtest.h>

#include <random>

using namespace zelk;
using zelktest::errorOf;

namespace {

QByteArray bytes(const std::string &hex) { return QByteArray::fromHex(QByteArray::fromStdString(hex)); }
std::string hexOf(const QByteArray &b) { return b.toHex().toStdString(); }

struct Session {
    // Declared first because members are built in this order, and the codec and connections below
    // all take it.
    std::shared_ptr<const Spec> spec = Spec::ofVersion(1);
    // A smaller cap than the session's, so a bomb is refused before it holds a gigabyte.
    MessageCodec codec{spec, 64u << 20};
    // `up` encodes requests that `serverUp` decodes; `serverDown` encodes replies that `down`
    // decodes. Each end keeps its own state, so a test can notice when the two drift apart.
    Connection up{spec, "trader1"};
    Connection serverUp{spec, "trader1"};
    Connection serverDown{spec, "trader1"};
    Connection down{spec, "trader1"};
    Session()
    {
        // All four need the same list in the same order: a first mention names a symbol by its
        // position here, and "dec" turns prices into ticks, so 1.08512 at 5 decimals is 108512.
        const Json symbols = Json::parse(R"([{"sym":"EURUSD","dec":5},{"sym":"XAUUSD","dec":2}])");
        for (Connection *c : {&up, &serverUp, &serverDown, &down}) c->loadSymbols(symbols);
    }
};

} // namespace

TEST(ZelkFrameTest, QuoteFramesKeepTheirSymbol)
{
    Session s;
    // type 15; symbol by list position 0; H = 1294*2+1 with a present mask (five fields
    // absent); bid 108512 ticks; ask 3 ticks above the bid; time since 2020; lastMsg and
    // "~" flip without body bytes.
    const QByteArray first = bytes("0f019d14018f0ac19f0d07b3edcdd98509");
    const Decoded d = s.codec.decode(s.down, first);
    EXPECT_EQ(d.message.dump(),
              R"({"lastMsg":true,"Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345"},"MT":"Q"})");
    EXPECT_FALSE(d.requestId);
    // The second quote: symbol by mentioned id, three changed fields, two ticks each, 1 ms.
    const QByteArray second = bytes("0f001c050503");
    EXPECT_EQ(s.codec.decode(s.down, second).message.dump(),
              R"({"lastMsg":true,"Q":{"s":"EURUSD","b":1.08514,"a":1.08516,"t":"20241203-10:11:12.346"},"MT":"Q"})");

    // The server's half writes the same bytes.
    const Json q1 = Json::parse(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345"},"lastMsg":true})");
    const Json q2 = Json::parse(R"({"MT":"Q","Q":{"s":"EURUSD","b":1.08514,"a":1.08516,"t":"20241203-10:11:12.346"},"lastMsg":true})");
    // serverDown has seen nothing yet, as `down` had when it read the first frame, so the same two
    // messages in the same order must give the same bytes.
    EXPECT_EQ(hexOf(s.codec.encodeReply(s.serverDown, q1, std::nullopt)), hexOf(first));
    EXPECT_EQ(hexOf(s.codec.encodeReply(s.serverDown, q2, std::nullopt)), hexOf(second));
}

TEST(ZelkFrameTest, UpFrameGoldenBytes)
{
    Session s;
    struct Case {
        const char *name;
        const char *message;
        std::int64_t sequence;
        std::optional<Rqid> rqid;
        const char *hex;
    };
    // The rows share two connections and depend on their order. The first Echo writes zigzag(1000)
    // = 2000 as d0 0f; the next writes the step of 3 as 06 and a closing 00, since SendTime has
    // not changed. Likewise signerId is spelled out as 05 53 31 in the first signed request and is
    // the one-byte reference 04 afterwards. An MT without a typed form travels as JSON after the
    // 03 head, with Tok and Fingerprint left out.
    const Case cases[] = {
        {"ack", R"({"MT":"Ack","Tok":"t"})", 0, std::nullopt, "1800"},
        {"ping", R"({"MT":"ping"})", 0, std::nullopt, "1900"},
        // first typed frame: the full request time is the delta (clock starts at 0)
        {"echo", R"({"MT":"Echo","SendTime":5,"Tok":"t","Fingerprint":{"rstId":1}})", 1, Rqid{1000}, "0a01d00f02a801"},
        {"echoAgain", R"({"MT":"Echo","SendTime":5})", 2, Rqid{1003}, "0a020600"},
        {"jsonFrame", R"({"MT":"Foo","Tok":"t","a":1,"Fingerprint":{}})", 4, std::nullopt,
         "0304" "7b224d54223a22466f6f222c2261223a317d"},
        {"signed", R"({"MT":"SignedReq","signerId":"S1","rawReq":"{}","signature":"AAEC","Tok":"x"})", 7, std::nullopt,
         "2607055331027b7d0400010200"},
        {"signedUrlSafe", R"({"MT":"SignedReq","signerId":"S1","rawReq":"{}","signature":"AA-_"})", 8, std::nullopt,
         "260804027b7d000441412d5f00"},
        {"signedRest", R"({"MT":"SignedReq","signerId":"S1","signedText":"Ord","rawReq":"{}","signature":"","password":"p"})",
         9, std::nullopt, "26090403" "4f7264" "01" "11" "7b2270617373776f7264223a2270227d"},
        {"batch", R"({"MT":"MsgAry","MsgAry":[{"MT":"Ack"},{"MT":"ping"}]})", 0, std::nullopt, "02020218000219" "00"},
    };
    for (const Case &c : cases) {
        // Encoding and decoding go in step, row by row, so that both connections learn the same
        // texts and times.
        EXPECT_EQ(hexOf(s.codec.encode(s.up, Json::parse(c.message), c.sequence, c.rqid)), c.hex) << c.name;
        const Decoded back = s.codec.decodeRequest(s.serverUp, bytes(c.hex));
        // Just the type is compared, because fields such as Tok are dropped on the way and do not
        // come back.
        EXPECT_EQ(back.message["MT"], Json::parse(c.message)["MT"]) << c.name;
    }
    EXPECT_EQ(errorOf([&] { s.codec.encode(s.up, Json::parse(R"({"MT":"Echo","SendTime":1})"), 3, std::nullopt); }),
              "a Echo request needs an rqid");
    // Reads 04 as "S1" because serverUp learned that text in the loop. The frame carries
    // signedText in place of rawReq, so the latter is missing from the result. Signature length
    // and trailing JSON length are stored plus one: 01 is an empty signature, 11 is 16 bytes of
    // JSON.
    const Decoded signedBack = s.codec.decodeRequest(s.serverUp, bytes("26090403" "4f7264" "01" "11" "7b2270617373776f7264223a2270227d"));
    EXPECT_EQ(signedBack.message.dump(),
              R"({"MT":"SignedReq","signerId":"S1","signedText":"Ord","signature":"","password":"p"})");
}

TEST(ZelkFrameTest, CompressionFloor)
{
    Session s;
    const QByteArray small(255, 'a');
    // Frames under 256 bytes go out as they are; from 256 on, deflate is tried and kept if it
    // helps, marked by a leading 01 that unwrap looks for.
    EXPECT_EQ(s.codec.wrap(small), small);
    const QByteArray floor(256, 'a');
    const QByteArray packed = s.codec.wrap(floor);
    ASSERT_EQ(packed[0], '\x01');
    EXPECT_LE(packed.size(), 255);
    EXPECT_EQ(s.codec.unwrap(packed), floor);
    // Random bytes do not shrink: sent as they are.
    QByteArray noise;
    // A fixed seed gives the same bytes in every run, so the outcome cannot vary.
    std::mt19937 rng(3);
    for (int i = 0; i < 400; ++i) noise.append(static_cast<char>(rng() >> 24));
    EXPECT_EQ(s.codec.wrap(noise), noise);
}

TEST(ZelkFrameTest, EchoPresetsDecimalsAndOverridesFields)
{
    Session s;
    const Json reply = Json::parse(R"({"MT":"ChartHisReq","ChartDataAry":[{"t":"2024-03-01 10:00:00","o":2030.5,"c":2031.25,)"
                                   R"("h":2032,"l":2030,"v":12}],"sym":"decoded"})");
    const Json echo = Json::parse(R"({"ChartHisReq":{"sym":"XAUUSD"},"sym":"XAUUSD"})");
    const QByteArray frame = s.codec.encodeReply(s.serverDown, reply, 41, echo);
    std::optional<std::int64_t> askedId;
    // decode asks this callback for the request that the reply answers, passing the reply's type
    // and the id from the frame. The echo must match the one used for encoding: its XAUUSD
    // supplies the 2 decimals that turn 203125 ticks back into 2031.25.
    const Decoded d = s.codec.decode(s.down, frame, [&](const std::string &type, std::optional<std::int64_t> id) {
        askedId = id;
        return type == "ChartHisReq" ? echo : Json();
    });
    EXPECT_EQ(askedId, 41);
    EXPECT_EQ(d.requestId, 41);
    // The echo's field wins over the "decoded" that the reply was given.
    EXPECT_EQ(d.message["sym"], "XAUUSD");
    EXPECT_EQ(d.message["ChartDataAry"][0]["c"], 2031.25);
    // Without the echo the receiver has no decimals for the ticks and refuses the frame.
    Session other;
    other.codec.encodeReply(other.serverDown, reply, 41, echo);
    EXPECT_NE(errorOf([&] { Session t; t.codec.decode(t.down, t.codec.encodeReply(t.serverDown, reply, 41, echo)); })
                  .find("no decimals are known"),
              std::string::npos);
}

struct BadFrame {
    const char *name;
    std::string hex;
    const char *error;  // the start of the ZelkException text
};
class ZelkBadFrameTest : public ::testing::TestWithParam<BadFrame> {};
TEST_P(ZelkBadFrameTest, RefusedWithAClearText)
{
    Session s;
    // unwrap comes first, as on arrival, so a hex text starting with 01 is inflated before it is
    // decoded.
    const std::string error = errorOf([&] { s.codec.decode(s.down, s.codec.unwrap(bytes(GetParam().hex))); });
    // Compares just the start, so a case may leave out a changing tail such as a byte position. An
    // error shorter than expected is compared whole and fails.
    EXPECT_EQ(error.substr(0, std::string(GetParam().error).size()), GetParam().error) << error;
}

namespace {

std::string hexText(const std::string &text) { return QByteArray::fromStdString(text).toHex().toStdString(); }

// Wraps a three-byte reply in `depth` batches of one member. A layer adds three bytes: type 02,
// count 01 and the member's length. The length is written as a single byte, which is a valid
// varint up to 127, so depth must stay at 42 or below.
std::string nestedBatches(int depth)
{
    std::string frame = "170000";  // an Ack reply
    for (int i = 0; i < depth; ++i) {
        const std::size_t n = frame.size() / 2;
        frame = "0201" + QByteArray(1, char(n)).toHex().toStdString() + frame;
    }
    return frame;
}

std::string bomb()
{
    // 40 MiB of zeros shrink to a tiny fraction of that, yet exceed the 16 MiB that unwrap allows,
    // so the refusal comes before decode runs.
    const std::string packed = rawDeflate(std::string(40u << 20, '\0'));
    return "01" + bytesToHex(packed);
}

} // namespace

// List heads are 2 * count, plus 1 when records come in runs, and a run is stored as its length
// minus one. An ungrouped list of 1000 can be refused by the bytes left, but a run takes few bytes
// for many records: groupedListBomb claims 9502719 in a twelve-byte frame, so the decoded size
// needs its own cap. In batchMemberDeflateMarker, 01 is an unknown type because compression is
// recognised at the front of a whole frame, not inside a batch.
INSTANTIATE_TEST_SUITE_P(Zelk, ZelkBadFrameTest, ::testing::Values(
    BadFrame{"empty", "", "varint runs past the end of the frame at byte 0"},
    BadFrame{"truncatedVarint", "80", "varint runs past the end of the frame at byte 1"},
    BadFrame{"overlongVarint", "ffffffffffffffff01", "varint wider than 52 bits read as int at byte 8"},
    BadFrame{"truncatedRecord", "0f", "varint runs past the end of the frame at byte 1"},
    BadFrame{"unknownType", "05", "unknown message type number 5 for direction Direction.down"},
    BadFrame{"upTypeDown", "2800", "unknown message type number 40 for direction Direction.down"},
    BadFrame{"jsonArray", "0300" + hexText("[1,2]"), "a JSON frame does not hold a JSON object"},
    BadFrame{"jsonBadUtf8", "0300" + hexText("{\"a\":\"\xff\"}"), "malformed UTF-8 at byte 8"},
    BadFrame{"jsonBroken", "0300" + hexText("{\"a\":"), "a JSON frame is not valid JSON at byte"},
    BadFrame{"jsonTooDeep", "0300" + hexText(std::string(300, '[') + std::string(300, ']')), "a JSON frame nests deeper than 256"},
    BadFrame{"jsonNumberOverflow", "0300" + hexText("{\"a\":778e778}"), "a JSON frame is not valid JSON at byte 2: [json.exception.out_of_range.406]"},
    BadFrame{"strBadUtf8", "1a000405fffe", "malformed UTF-8 at byte 4"},
    BadFrame{"textTableMiss", "1a000408", "text table has no entry 3"},
    BadFrame{"symbolMiss", "0f0800", "no symbol with id 4 has been mentioned yet"},
    BadFrame{"ticksWithoutDecimals", "0f0f4e45570403", "price Q.b in ticks but no decimals are known at byte 7"},
    BadFrame{"listLongerThanFrame", "090002d00f00", "list of 1000 records cannot fit in the 1 bytes left at byte 3"},
    BadFrame{"groupedListBomb", "090002ffd9c40900feffc304", "frame holds more than the cap of 67108864 bytes once decoded, at byte"},
    BadFrame{"runOverrunsList", "09000205000a", "run of 11 records overruns the list of 2 at byte 6"},
    BadFrame{"textLongerThanFrame", "1a0004ffff034142", "need 32767 bytes at byte 6, only 2 left"},
    BadFrame{"trailingBytes", "17000000", "1 trailing bytes after a Ack frame"},
    BadFrame{"batchMemberDeflateMarker", "020101" "01", "batch member 0 (frame byte 3): unknown message type number 1"},
    BadFrame{"batchCountTooLarge", "02ff01", "batch of 255 members cannot fit in the 0 bytes left at byte 1"},
    BadFrame{"batchesTooDeep", nestedBatches(10), "batch member 0 (frame byte 3): batch member 0"},
    BadFrame{"corruptDeflate", "01ffffff", "compressed frame is corrupt or cut short at byte"},
    BadFrame{"deflateBomb", bomb(), "compressed frame inflates past 16777216 bytes"},
    BadFrame{"badTrailingJson", "1700" "01" "04" "03" "5b315d", "the trailing JSON of D:Ack is not an object at byte 4"},
    BadFrame{"timeOutOfRange", "0f01" "10" "feffffffffffff7f", "time "}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ZelkFrameTest, NestedBatchesAreCapped)
{
    Session s;
    EXPECT_NO_THROW(s.codec.decode(s.down, bytes(nestedBatches(8))));
    // Searched for rather than compared from the start, because the outer batches put their own
    // "batch member" text in front.
    EXPECT_NE(errorOf([&] { s.codec.decode(s.down, bytes(nestedBatches(9))); }).find("batches nested deeper than 8"),
              std::string::npos);
}

// The decode budget covers a whole frame: batch members share it rather than each
// getting a fresh one, or a batch of bombs would multiply it.
TEST(ZelkFrameTest, BatchMembersShareOneDecodeBudget)
{
    Session s;
    const MessageCodec small(s.spec, 4u << 20);
    // d1 0f is 2 * 1000 + 1, a grouped list, and e7 07 is 999, one run of all 1000. The list is
    // eight bytes long, hence the 08 before each member below.
    const std::string list = "090002" "d10f" "00" "e707";  // 1000 records in one grouped run
    std::string batch = "0208";
    for (int i = 0; i < 8; ++i) batch += "08" + list;
    EXPECT_NO_THROW(small.decode(s.down, bytes(list)));
    // A batch of one still fits, so the refusal that follows comes from the sum of eight lists and
    // not from batching as such.
    EXPECT_NO_THROW(small.decode(s.down, bytes("0201" "08" + list)));
    EXPECT_NE(errorOf([&] { small.decode(s.down, bytes(batch)); }).find("frame holds more than the cap of 4194304 bytes once decoded"),
              std::string::npos);
}

TEST(ZelkFrameTest, StripAndUnflatten)
{
    Session s;
    const Json stripped = s.codec.strip(Json::parse(R"({"MT":"OrdReq","Tok":"t","OrdReq":{"px":"1.2","sym":"A"},"x":1})"));
    // The object under the message's own type name is flattened into dotted keys, and "~" records
    // that it was there.
    EXPECT_EQ(stripped.dump(), R"({"x":1,"~":true,"OrdReq.px":"1.2","OrdReq.sym":"A"})");
    // With "~" the object is rebuilt even when no dotted key is left, so an empty one survives.
    // Without it, a key such as "Q.b" is taken as an ordinary name and stays.
    EXPECT_EQ(MessageCodec::unflatten("Q", Json::parse(R"({"~":true,"a":1})")).dump(), R"({"a":1,"Q":{}})");
    EXPECT_EQ(MessageCodec::unflatten("Q", Json::parse(R"({"Q.b":1})")).dump(), R"({"Q.b":1})");
    EXPECT_EQ(MessageCodec::strictBase64("AAEC"), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(MessageCodec::strictBase64(""), std::string());
    // A signature sent as raw bytes must come back as the same text, so forms that would be
    // re-encoded differently are refused: the URL alphabet, missing padding, blanks, a line end,
    // and "AAF=", whose unused low bits are not zero. In UpFrameGoldenBytes "AA-_" therefore
    // travels as text.
    for (const char *notStrict : {"AA-_", "AAE", "AA EC", "AAF=", "AAEC\n"}) EXPECT_FALSE(MessageCodec::strictBase64(notStrict)) << notStrict;
}
