/*
 * Checks the lower layers of the encoding piece by piece, from varints and numbers through
 * decimals, JSON text and times to hex and deflate. Tables of inputs with exact expected outputs
 * drive the checks. Where a value is both written and read, the writer's bytes are compared with
 * fixed hex before the reader takes them back, so a mistake made alike on both sides still shows.
 * Refusals are compared by their message, which errorOf turns from an exception into a string.
 */
#include <ravlen_mds/zelk/dec.h>
#include <ravlen_mds/zelk/values.h>
#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_io.h>

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace zelk;

namespace {

std::string hex(const std::string &bytes) { return bytesToHex(bytes); }
std::string fromHex(const char *h) { return hexToBytes(h); }

// Turns a ZelkException alone into text. The std::invalid_argument thrown by Dec::parse and
// hexToBytes would pass straight through, which is why those refusals are checked with
// EXPECT_THROW. The bracketed result makes a missing refusal show up as a text mismatch.
std::string errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ZelkException &e) {
        return e.message();
    }
    return "<no exception>";
}

} // namespace

struct UvCase {
    const char *name;
    const char *hex;
    // When set, the read must succeed and use up the whole input; when empty, it must fail with
    // exactly `error`.
    std::optional<std::int64_t> value;
    const char *error = "";
};
class UvTest : public ::testing::TestWithParam<UvCase> {};
TEST_P(UvTest, ReadsOrRejects)
{
    const std::string bytes = fromHex(GetParam().hex);
    ZelkReader reader(bytes);
    if (GetParam().value) {
        EXPECT_EQ(reader.uv(), *GetParam().value);
        EXPECT_TRUE(reader.atEnd());
    } else {
        EXPECT_EQ(errorOf([&] { reader.uv(); }), GetParam().error);
    }
}
// A byte carries seven bits, lowest group first, and its top bit says that another follows: ac 02
// is 44 + 2 * 128 = 300. Eight bytes give 56 bits, and a set top bit in the eighth is refused
// there, before a ninth is looked for. The lambda supplies the test names, which gtest requires to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Zelk, UvTest, ::testing::Values(
    UvCase{"zero", "00", 0}, UvCase{"twoBytes", "ac02", 300},
    UvCase{"widest", "ffffffffffffff7f", (std::int64_t(1) << 56) - 1},
    UvCase{"tooWide", "ffffffffffffff80", {}, "varint wider than 52 bits read as int at byte 8; use uvBig"},
    UvCase{"truncated", "80", {}, "varint runs past the end of the frame at byte 1"},
    UvCase{"empty", "", {}, "varint runs past the end of the frame at byte 0"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ZelkWriterTest, WritesVarintsAndZigzag)
{
    // Zigzag maps n to 2n and a negative n to -2n - 1, so small numbers of either sign stay short:
    // -64 becomes 127 and fits one byte, while 64 becomes 128 and needs two.
    struct Case { std::int64_t n; bool zigzag; const char *hex; };
    for (const Case &c : {Case{0, false, "00"}, Case{300, false, "ac02"}, Case{-1, true, "01"}, Case{1, true, "02"},
                          Case{-64, true, "7f"}, Case{64, true, "8001"}}) {
        ZelkWriter w;
        c.zigzag ? w.sv(c.n) : w.uv(c.n);
        EXPECT_EQ(hex(w.buffer()), c.hex) << c.n;
        ZelkReader r(w.buffer());
        EXPECT_EQ(c.zigzag ? r.sv() : r.uv(), c.n);
    }
    ZelkWriter w;
    EXPECT_EQ(errorOf([&] { w.uv(-5); }), "uv takes a non-negative value, got -5");
}

TEST(ZelkReaderTest, BigVarintsRawAndText)
{
    {
        // Nine ff bytes fill 63 bits and the closing 01 sets the 64th, giving 2^64 - 1.
        const std::string ten = fromHex("ffffffffffffffffff01");
        ZelkReader r(ten);
        EXPECT_EQ(r.uvBig(), (static_cast<unsigned __int128>(1) << 64) - 1);
    }
    {
        // The tenth byte still announces another, so the read stops at byte 10 although an
        // eleventh is present.
        const std::string eleven = fromHex("ffffffffffffffffff8001");
        ZelkReader r(eleven);
        EXPECT_EQ(errorOf([&] { r.uvBig(); }), "varint longer than 64 bits at byte 10");
    }
    {
        const std::string bytes = fromHex("0361626364");
        ZelkReader r(bytes);
        EXPECT_EQ(r.txt(), "abc");
        // After the length byte and "abc" the reader stands at byte 4 with one byte left. A
        // refused read does not move it: the next message names the same place. A negative count
        // is refused like one that is too large.
        EXPECT_EQ(errorOf([&] { r.raw(2); }), "need 2 bytes at byte 4, only 1 left");
        EXPECT_EQ(errorOf([&] { r.raw(-1); }), "need -1 bytes at byte 4, only 1 left");
    }
    // A length far beyond the frame fails before anything is allocated.
    const std::string hostile = fromHex("ffffffffffffff7f41");
    ZelkReader r(hostile);
    EXPECT_EQ(errorOf([&] { r.txt(); }), "need 72057594037927935 bytes at byte 8, only 1 left");
}

TEST(ZelkReaderTest, RefusesMalformedUtf8WithItsPosition)
{
    // The refused texts are an overlong form, a surrogate half, a lone continuation byte, a
    // sequence cut short by the stated length, and a code point above U+10FFFF. The reported byte
    // 1 is where the text starts, after its length byte.
    struct Case { const char *hex; bool ok; };
    for (const Case &c : {Case{"03e282ac", true}, Case{"04f09f9880", true}, Case{"02c0af", false},
                          Case{"03eda080", false}, Case{"0180", false}, Case{"02e282", false}, Case{"04f4908080", false}}) {
        const std::string bytes = fromHex(c.hex);
        ZelkReader r(bytes);
        if (c.ok) EXPECT_NO_THROW(r.txt()) << c.hex;
        else EXPECT_EQ(errorOf([&] { r.txt(); }), "malformed UTF-8 at byte 1") << c.hex;
    }
}

TEST(ZelkNumberTest, PutNumGoldenBytes)
{
    // The head is zigzag(mantissa) * 16 + exponent + 8, written as a varint. 0.05 is 5 with
    // exponent -2, so 10 * 16 + 6 = 166, or a6 01; 100 is stored as 1 with exponent 2, so 2 * 16 +
    // 10 = 42. A low part of 15 says that the exponent follows separately.
    struct Case { const char *text; const char *hex; };
    // 0 -> 8; 1 -> zigzag 2 * 16 + 8; -1.5 -> 29*16+7 = 471; 1.5e-9 -> 30*16+15 = 495 then sv(-10)
    for (const Case &c : {Case{"0", "08"}, Case{"1", "28"}, Case{"-1.5", "d703"}, Case{"1.5e-9", "ef0313"},
                          Case{"0.05", "a601"}, Case{"100", "2a"}}) {
        ZelkWriter w;
        Values::putNum(w, Dec::parse(c.text));
        EXPECT_EQ(hex(w.buffer()), c.hex) << c.text;
        ZelkReader r(w.buffer());
        EXPECT_EQ(Values::getNum(r), Dec::parse(c.text)) << c.text;
    }
    const std::string head8 = fromHex("08");
    ZelkReader r(head8);
    EXPECT_TRUE(Values::getNum(r).isZero());
    // Head 1f is mantissa -1 with a separate exponent, and the rest reads as 2^31 - 1. That fits
    // an int but is refused as an exponent.
    const std::string hugeExponent = fromHex("1ffeffffff0f");
    ZelkReader bad(hugeExponent);
    EXPECT_NE(errorOf([&] { Values::getNum(bad); }).find("out of range"), std::string::npos);
}

TEST(ZelkNumberTest, ToJsonNumber)
{
    EXPECT_EQ(Values::toJsonNumber(Dec(5, -1)), Json(0.5));
    // Json compares 100 and 100.0 as equal, so the kind of number needs a check of its own beside
    // the value.
    EXPECT_TRUE(Values::toJsonNumber(Dec(5, -1)).is_number_float());
    const Json hundred = Values::toJsonNumber(Dec(1, 2));
    EXPECT_TRUE(hundred.is_number_integer());
    EXPECT_EQ(hundred.get<std::int64_t>(), 100);
    const Json big = Values::toJsonNumber(Dec(1, 17));
    EXPECT_TRUE(big.is_number_float());
    EXPECT_EQ(big.get<double>(), 1e17);
    // A zero is below 10^17 whatever its exponent: the integer 0, also as read from the wire.
    for (const int exponent : {0, 16, 17, 40}) {
        const Json zero = Values::toJsonNumber(Dec(0, exponent));
        EXPECT_TRUE(zero.is_number_integer()) << exponent;
        EXPECT_EQ(zero, Json(0)) << exponent;
    }
    const std::string zeroE17 = fromHex("0f22");  // head: mantissa 0, long exponent; sv(17)
    ZelkReader r(zeroE17);
    const Json read = Values::toJsonNumber(Values::getNum(r));
    EXPECT_TRUE(read.is_number_integer());
    EXPECT_EQ(read, Json(0));
}

TEST(ZelkDecTest, ParseAcceptsAndRefuses)
{
    struct Case { const char *text; const char *plain; };
    for (const Case &c : {Case{"1.", "1"}, Case{".5", "0.5"}, Case{"+3", "3"}, Case{"-0.0", "0"}, Case{"1E-3", "0.001"},
                          Case{" 12 ", "12"}, Case{"-0.005", "-0.005"}, Case{"1.50", "1.5"}, Case{"12e2", "1200"}}) {
        EXPECT_EQ(Dec::parse(c.text).toPlainString(), c.plain) << c.text;
    }
    // parse and tryParse must agree on what is malformed: the first throws, the second returns an
    // empty optional.
    for (const char *bad : {"", "-", "1.2.3", "abc", "0x10", "1e", "1e1.5"}) {
        EXPECT_THROW(Dec::parse(bad), std::invalid_argument) << bad;
        EXPECT_FALSE(Dec::tryParse(bad)) << bad;
    }
    EXPECT_EQ(Dec::fromDouble(0.1), Dec(1, -1));
    // Equality ignores how a value is written, as 150e-2 == 15e-1 below shows, so the exponent is
    // checked separately.
    EXPECT_EQ(Dec::fromDouble(0.1).exponent(), -1);
    // Whole doubles past 2^53: the shortest digits that read back, not the binary value's digits.
    struct Shortest { double x; const char *digits; };
    // Literals are rounded to a double before fromDouble sees them. Doubles near 5e21 lie 2^20
    // apart, so 4.9999999999999996e+21 becomes exactly 5e21 and its shortest text is "5e+21".
    for (const Shortest &c : {Shortest{1.7290672582518152e+21, "1.7290672582518152e+21"},
                              Shortest{1.8014398509481985e+16, "1.8014398509481984e+16"},
                              Shortest{4.9999999999999996e+21, "5e+21"}, Shortest{1e22, "1e+22"},
                              Shortest{123456789012345680.0, "1.2345678901234568e+17"},
                              Shortest{-2.305843009213694e+18, "-2.305843009213694e+18"}}) {
        EXPECT_EQ(Dec::fromDouble(c.x).normalize(), Dec::parse(c.digits).normalize()) << c.digits;
        EXPECT_EQ(Dec::fromDouble(c.x).toDouble(), c.x) << c.digits;
    }
    EXPECT_THROW(Dec::fromDouble(std::numeric_limits<double>::infinity()), std::invalid_argument);
    EXPECT_EQ(Dec(150, -2), Dec(15, -1));
    // Equal values must hash alike, or a hashed container would miss a number written with another
    // exponent.
    EXPECT_EQ(Dec(150, -2).hash(), Dec(15, -1).hash());
}

TEST(ZelkDecTest, FixedTextAndRounding)
{
    // No rounding takes place here: a value that needs more decimals than asked for gives no text.
    EXPECT_EQ(Dec::toFixedString(Dec::parse("1.25"), 1), std::nullopt);
    EXPECT_EQ(Dec::toFixedString(Dec::parse("-0.5"), 2), "-0.50");
    EXPECT_EQ(Dec::toFixedString(Dec::parse("1.5"), 2), "1.50");
    EXPECT_EQ(Dec::toFixedString(Dec::parse("7"), 0), "7");
    struct Case { const char *text; long long rounded; };
    for (const Case &c : {Case{"2.5", 2}, Case{"3.5", 4}, Case{"-2.5", -2}, Case{"-2.51", -3}, Case{"0.4999", 0}}) {
        EXPECT_EQ(static_cast<long long>(*Dec::roundHalfEven(Dec::parse(c.text)).toInt()), c.rounded) << c.text;
    }
    EXPECT_EQ(Dec::parse("1.1").compareTo(Dec::parse("1.10")), 0);
    EXPECT_LT(Dec(1, -900).compareTo(Dec(1, 900)), 0);
    // With negative numbers the larger exponent means the smaller value, so the order turns round.
    EXPECT_GT(Dec(-1, -900).compareTo(Dec(-1, 900)), 0);
    // Far apart: aligned exactly, neither refused nor wrapped.
    EXPECT_EQ(Dec::sub(Dec(1, 900), Dec(1, -900)).toPlainString(), std::string(900, '9') + "." + std::string(900, '9'));
}

TEST(ZelkValuesTest, FloatText)
{
    struct Case { double x; const char *text; };
    // Plain notation holds from 0.0001 up to, but not including, 1e16; outside that range an
    // exponent of at least two digits is used. Whole values keep ".0" and negative zero keeps its
    // sign.
    for (const Case &c : {Case{100.0, "100.0"}, Case{0.0001, "0.0001"}, Case{0.00001, "1e-05"}, Case{1e16, "1e+16"},
                          Case{123456789012345.6, "123456789012345.6"}, Case{-2.5e-7, "-2.5e-07"}, Case{0.0, "0.0"},
                          Case{-0.0, "-0.0"}, Case{1.5e300, "1.5e+300"},
                          Case{1.7290672582518152e+21, "1.7290672582518152e+21"}, Case{2e16, "2e+16"},
                          Case{123456789012345680.0, "1.2345678901234568e+17"}}) {
        EXPECT_EQ(Values::floatText(c.x), c.text);
    }
    EXPECT_EQ(errorOf([] { Values::floatText(std::nan("")); }), "not a finite number: nan");
}

TEST(ZelkValuesTest, CanonicalJson)
{
    Json map = Json::object();
    map["b"] = 1;
    map["a"] = Json::array({true, nullptr, 1.0});
    // Keys come out sorted and without spaces, and the double 1.0 keeps its point, so it stays
    // distinct from the integer 1.
    EXPECT_EQ(Values::canonicalJson(map), R"({"a":[true,null,1.0],"b":1})");
    EXPECT_EQ(Values::canonicalJson(Json(std::string("x\ty\x01z\"\\"))), "\"x\\ty\\u0001z\\\"\\\\\"");
    // UTF-16 order: U+FF5E sorts after U+1F600 (a surrogate pair starting D83D).
    Json keys = Json::object();
    keys["\xef\xbd\x9e"] = 1;
    keys["\xf0\x9f\x98\x80"] = 2;
    // Sorting by UTF-8 bytes would give the reverse, since ef comes before f0; by 16-bit units
    // D83D comes before FF5E.
    EXPECT_EQ(Values::canonicalJson(keys), "{\"\xf0\x9f\x98\x80\":2,\"\xef\xbd\x9e\":1}");
}

TEST(ZelkValuesTest, NsFormatsTicksAndSameness)
{
    EXPECT_EQ(Values::nsFormatOf("1.50"), 5);
    EXPECT_EQ(Values::nsFormatOf(".5"), 4);
    EXPECT_EQ(Values::nsFormatOf("12"), 0);
    // The number found by nsFormatOf tells nsRender how to write a value: 4, taken from ".5",
    // drops the zero before the point. With 5, taken from "1.50", the third decimal of 1.555 has
    // no place, so there is no text.
    EXPECT_EQ(Values::nsRender(Dec::parse("0.5"), 4), ".5");
    EXPECT_EQ(Values::nsRender(Dec::parse("-0.5"), 4), "-.5");
    EXPECT_EQ(Values::nsRender(Dec::parse("1.555"), 5), std::nullopt);
    // Ticks are the value times 10^decimals, rounded to a whole number. 1.000015 at 5 decimals is
    // 100001.5 and goes to the even 100002; 1e300 gives no result because the count passes 64
    // bits.
    EXPECT_EQ(Values::ticks(Json(1.10012), 5), 110012);
    EXPECT_EQ(Values::ticks(Json(1.000005), 5), 100000);  // exact half: to even
    EXPECT_EQ(Values::ticks(Json(1.000015), 5), 100002);
    EXPECT_EQ(Values::ticks(Json(1e300), 5), std::nullopt);
    // Integers go through a double like every number: past 2^53 the nearest double counts.
    struct Tick { Json value; int decimals; std::int64_t ticks; };
    // 2^53 + 1 lies midway between two doubles and goes to the even one, 2^53. In the fourth case
    // that happens before the scaling by 100, so the result ends in 99200, not 99300.
    for (const Tick &c : {Tick{Json(std::int64_t(9007199254740992)), 0, 9007199254740992},
                          Tick{Json(std::int64_t(9007199254740993)), 0, 9007199254740992},
                          Tick{Json(std::int64_t(-9007199254740995)), 0, -9007199254740996},
                          Tick{Json(std::uint64_t(9007199254740993)), 2, 900719925474099200},
                          Tick{Json(std::int64_t(123)), 2, 12300}}) {
        EXPECT_EQ(Values::ticks(c.value, c.decimals), c.ticks) << c.value.dump();
    }
    EXPECT_TRUE(Values::onTick(Json(1.10012), 5));
    EXPECT_FALSE(Values::onTick(Json(1.1000123), 5));
    EXPECT_TRUE(Values::same(FieldType::n, Json(1), Json(1.0)));
    EXPECT_FALSE(Values::same(FieldType::str, Json("1"), Json(1)));
    EXPECT_TRUE(Values::deepEquals(Json::parse(R"({"a":[1,2.0]})"), Json::parse(R"({"a":[1.0,2]})")));
    EXPECT_TRUE(Values::numval(Json("-.5")));
    // Stricter than Dec::parse, which takes exponent forms such as "12e2".
    EXPECT_FALSE(Values::numval(Json("1e5")));
    EXPECT_FALSE(Values::numval(Json(true)));
    EXPECT_FALSE(Values::truthy(Json("")));
    EXPECT_TRUE(Values::truthy(Json("0")));
    EXPECT_FALSE(Values::truthy(Json(0.0)));
}

TEST(ZelkTimeTest, ParseFormatFits)
{
    // Times count milliseconds from the start of 2020, so earlier dates are negative: -86400000 is
    // one day before.
    EXPECT_EQ(TimeCodec::parse(FieldType::tsMs, "20200101-00:00:00.000"), 0);
    EXPECT_EQ(TimeCodec::format(FieldType::date, -86400000), "2019/12/31");
    EXPECT_EQ(TimeCodec::format(FieldType::tsBar, 60000), "2020-01-01 00:01:00");
    EXPECT_EQ(TimeCodec::parse(FieldType::d8, "20201301"), TimeCodec::parse(FieldType::d8, "20210101"));  // month 13 rolls over
    EXPECT_TRUE(TimeCodec::fits(FieldType::d8, ""));
    // fits is stricter than parse: parse rolls month 13 into the next year, while fits refuses a
    // day that the month does not have.
    EXPECT_FALSE(TimeCodec::fits(FieldType::d8, "20240230"));
    EXPECT_TRUE(TimeCodec::fits(FieldType::tsSl, "2024/02/29-23:59:59.999"));
    EXPECT_EQ(errorOf([] { TimeCodec::parse(FieldType::tsMs, "2020-01-01"); }),
              "time '2020-01-01' is not in the FieldType.tsMs format");
    EXPECT_EQ(errorOf([] { TimeCodec::unit(FieldType::str); }), "not a time type: FieldType.str");
    // rfind with position 0 matches at the start alone, so this checks a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(errorOf([] { TimeCodec::format(FieldType::d8, std::numeric_limits<std::int64_t>::max()); }).rfind("time ", 0), 0u);
}

TEST(ZelkHelpersTest, HexAndDeflate)
{
    EXPECT_EQ(bytesToHex(std::string("\x01\xab", 2)), "01ab");
    EXPECT_EQ(hexToBytes("01AbF"), std::string("\x01\xab", 2));
    EXPECT_THROW(hexToBytes("zz"), std::invalid_argument);
    const std::string text(5000, 'q');
    EXPECT_EQ(rawInflate(rawDeflate(text), 1 << 20), text);
    // A small stream that inflates past the cap is refused, not expanded.
    const std::string bomb = rawDeflate(std::string(4 << 20, '\0'));
    EXPECT_EQ(errorOf([&] { rawInflate(bomb, 1 << 20); }), "compressed frame inflates past 1048576 bytes");
    // The low three bits of ff announce a final block of deflate's reserved type, so decoding
    // fails at the first byte.
    EXPECT_NE(errorOf([] { rawInflate("\xff\xff\xff", 100); }).find("corrupt"), std::string::npos);
}
