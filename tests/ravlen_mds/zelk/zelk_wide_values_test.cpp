// Values at the edges of what the codings allow: decimals below zero, and numbers whose sum
// with their base needs more than 128 bits once the exponents are aligned.
#include "zelk_test_support.h"

#include <ravlen_mds/zelk/dec.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/values.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <gtest/gtest.h>

#include <limits>

using namespace zelk;
using zelktest::Pair;
using zelktest::specWith;

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

// A price at a "dec" of -1 counts in tens: on the tick it travels as ticks, as the rules say,
// and reads back the same; off the tick it travels whole.
TEST(ZelkWideValuesTest, NegativeDecimalsCountInTens)
{
    Pair pair(specWith(R"({"T":{"fields":[["dec","n",null],["p","px",null]]}})"));
    struct Case {
        const char *record;
        const char *hex;
        double price;
    };
    const Case cases[] = {
        {R"({"dec":-1,"p":1230})", "06" "01" "f701", 1230},  // 123 ticks of ten: uv(zigzag(123) + 1)
        {R"({"dec":-1,"p":1240})", "04" "15", 1240},         // one tick on from the last: zigzag(1) + 1 = 3
        {R"({"dec":-1,"p":1231.5})", "04" "00" "b7c001", 1231.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record);
        const std::string bytes = pair.encode("T", Json::parse(c.record));
        const Json decoded = pair.decode("T", bytes);
        EXPECT_EQ(decoded["p"].get<double>(), c.price);
        EXPECT_EQ(decoded["dec"], -1);
    }
}

// What an encoder that follows the rules writes for the largest double in a number field with
// no previous value: its own mantissa and exponent, which aligned to the base's exponent 0 is a
// 309-digit integer. It reads back as the largest double; a number beyond it has no JSON form,
// so that field is left out and the next record still decodes against the chain.
TEST(ZelkWideValuesTest, NumbersBeyondOneHundredTwentyEightBits)
{
    Pair pair(specWith(R"({"T":{"fields":[["v","n",null],["s","ns",null]]}})"));
    const auto record = [&](const Dec &v, std::optional<Dec> s) {
        ZelkWriter w;
        w.uvBig(s ? 0b110 : 0b010);  // change bits of v (and s)
        Values::putNum(w, v);
        if (s) Values::putNum(w, *s);
        return w.buffer();
    };
    const Dec largest = Dec::fromDouble(kMax);
    Json first = pair.decode("T", record(largest, largest));
    EXPECT_EQ(first["v"].get<double>(), kMax);
    EXPECT_EQ(first["s"], "17976931348623157" + std::string(292, '0'));

    // From the largest double down to minus the largest: a difference of twice it.
    Json second = pair.decode("T", record(Dec::add(-largest, -largest), std::nullopt));
    EXPECT_EQ(second["v"].get<double>(), -kMax);

    // Ten times the largest: left out of the record, and the chain keeps minus the largest.
    const Dec tooLarge(Dec::Int(1), 309);
    Json third = pair.decode("T", record(Dec::add(tooLarge, largest), std::nullopt));
    EXPECT_FALSE(third.contains("v"));
    Json fourth = pair.decode("T", record(largest, std::nullopt));
    EXPECT_EQ(fourth["v"], 0);  // -max + max
}

// The same through a whole session: a symbol list with a "dec" of -1 and the largest double,
// then quotes of its symbols; the session keeps going.
TEST(ZelkWideValuesTest, SymbolListWithEdgeValuesKeepsTheSessionGoing)
{
    const auto spec = Spec::ofVersion(1);
    const MessageCodec codec(spec);
    Connection server(spec, "trader1");
    ZelkSession client("trader1", "00112233445566778899aabbccddeeff", spec);
    Json rows = Json::parse(R"([{"sym":"TENS","dec":-1,"eodBid":1230,"eodAsk":1240,"bodBid":1220,"bodAsk":1250},
                                {"sym":"EUR/USD","dec":5,"eodBid":1.1,"eodAsk":1.1002}])");
    rows[1]["maxQty"] = kMax;
    rows[1]["prevClose"] = -kMax;
    const Json list{{"MT", "SymListReq"}, {"CfgSymAry", rows}};
    const Json got = client.decodeInbound(codec.wrap(codec.encodeReply(server, list, std::nullopt)));
    EXPECT_EQ(got["CfgSymAry"][0]["eodBid"].get<double>(), 1230);
    EXPECT_EQ(got["CfgSymAry"][1]["maxQty"].get<double>(), kMax);
    EXPECT_EQ(got["CfgSymAry"][1]["prevClose"].get<double>(), -kMax);
    const Json quote = Json::parse(R"({"MT":"Q","Q":{"s":"TENS","b":1260,"a":1270,"t":"20240101-10:00:00.000"}})");
    const Json back = client.decodeInbound(codec.wrap(codec.encodeReply(server, quote, std::nullopt)));
    EXPECT_EQ(back["Q"]["b"].get<double>(), 1260);
    EXPECT_FALSE(client.isBroken());
}

} // namespace
