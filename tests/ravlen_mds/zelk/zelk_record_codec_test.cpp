#include "zelk_test_support.h"

#include <ravlen_mds/zelk/values.h>

#include <gtest/gtest.h>

using namespace zelk;
using zelktest::Pair;
using zelktest::specWith;

namespace {

// Hand-computed bytes: the receiver decodes them on its own tables, and the sender's
// encoder must produce exactly them.
struct Step {
    Json record;
    const char *hex;
    Json decoded = Json();  // when it differs from the record
};

void runSteps(Pair &pair, const std::string &layout, const std::vector<Step> &steps)
{
    for (const Step &s : steps) {
        const std::string bytes = hexToBytes(s.hex);
        const Json decoded = pair.decode(layout, bytes);
        const Json expected = s.decoded.is_null() ? s.record : s.decoded;
        EXPECT_EQ(decoded, expected) << s.hex;
        EXPECT_EQ(pair.hexOf(layout, s.record), s.hex) << s.record.dump();
    }
}

} // namespace

TEST(ZelkFieldCodingTest, NumbersAsDifferences)
{
    Pair pair(specWith(R"({"T":{"fields":[["v","n",null]]}})"));
    runSteps(pair, "T", {
        {Json::parse(R"({"v":1.25})"), "02a61f"},
        {Json::parse(R"({"v":1.3})"), "02a601"},         // 0.05: head 166
        {Json::parse(R"({"v":100})"), "02e7f601"},
        {Json::parse(R"({"v":101})"), "0228"},           // an integer stays an integer
    });
    EXPECT_TRUE(pair.decode("T", hexToBytes("0228"))["v"].is_number_integer());
}

TEST(ZelkFieldCodingTest, NumberTextsKeepTheirFormat)
{
    Pair pair(specWith(R"({"T":{"fields":[["v","ns",null]]}})"));
    runSteps(pair, "T", {
        {Json::parse(R"({"v":"1.50"})"), "020105e703"},  // format 5, then 1.5
        {Json::parse(R"({"v":"1.60"})"), "0227"},        // only the difference 0.1
        {Json::parse(R"({"v":"abc"})"), "020003616263"},
        {Json::parse(R"({"v":".5"})"), "020104a701"},    // format 4; base 0 since abc is no number
    });
}

TEST(ZelkFieldCodingTest, PricesInTicksAgainstTheirBase)
{
    Pair pair(specWith(R"({"T":{"fields":[["dec","n",null],["p","px",null]]}})"));
    runSteps(pair, "T", {
        {Json::parse(R"({"dec":5,"p":1.1})"), "06a801e1b60d"},      // dec 5; 110000 ticks from 0
        {Json::parse(R"({"dec":5,"p":1.10012})"), "0419"},          // zigzag(12)+1 = 25
        {Json::parse(R"({"dec":5,"p":1.1000123})"), "0400e1ceeca701"},  // off tick: absolute
    });
}

TEST(ZelkFieldCodingTest, TextsThroughTheTextTable)
{
    Pair pair(specWith(R"({"T":{"fields":[["v","str",null]]}})"));
    runSteps(pair, "T", {
        {Json::parse(R"({"v":"EUR"})"), "0207455552"},  // in full; takes position 1 (0 is the login)
        {Json::parse(R"({"v":"trader1"})"), "0202"},    // the login name is entry 0
        {Json::parse(R"({"v":"EUR"})"), "0204"},
        {Json::parse(R"({"v":""})"), "0200"},
    });
}

TEST(ZelkFieldCodingTest, TextTableStopsGrowingAtItsCapacity)
{
    Pair pair(specWith(R"({"T":{"fields":[["v","str",null]]}})", 2));
    runSteps(pair, "T", {
        {Json::parse(R"({"v":"A"})"), "020341"},
        {Json::parse(R"({"v":"B"})"), "020342"},  // table full: B is not added
        {Json::parse(R"({"v":"A"})"), "0204"},
        {Json::parse(R"({"v":"B"})"), "020342"},  // so it keeps travelling in full
    });
    EXPECT_EQ(pair.sender.textCount(), 2u);
    EXPECT_EQ(pair.receiver.textCount(), 2u);
}

TEST(ZelkFieldCodingTest, IdentifiersInTheirCompactForm)
{
    Pair pair(specWith(R"({"T":{"fields":[["v","id",null]]}})"));
    runSteps(pair, "T", {
        {Json::parse(R"({"v":"12345"})"), "02f2c001"},
        {Json::parse(R"({"v":"0123"})"), "021130313233"},
        {Json::parse(R"({"v":"4503599627370495"})"), "02feffffffffffff0f"},
        {Json::parse(R"({"v":"4503599627370496"})"), "02234503599627370496"},
        {Json::parse(R"({"v":"00112233445566778899aabbccddeeff"})"), "024300112233445566778899aabbccddeeff"},
        {Json::parse(R"({"v":"AB"})"), "02094142"},
    });
}

TEST(ZelkFieldCodingTest, SymbolsByListPositionThenById)
{
    Pair pair(specWith(R"({"T":{"fields":[["s","sym",null]]}})"));
    pair.loadSymbols(Json::parse(R"([{"sym":"A"},{"sym":"B"},{"sym":"C"},{"sym":"EURUSD"}])"));
    runSteps(pair, "T", {
        {Json::parse(R"({"s":"EURUSD"})"), "020d"},  // list position 3; becomes mentioned id 0
        {Json::parse(R"({"s":"XAU"})"), "020f584155"},  // not listed: in full, mentioned id 1
        {Json::parse(R"({"s":"EURUSD"})"), "0200"},
    });
    EXPECT_EQ(pair.receiver.symbolAt(1), "XAU");
}

TEST(ZelkFieldCodingTest, TimesInWholeUnits)
{
    Pair pair(specWith(R"({"T":{"fields":[["t","ts_ms",null]]}})"));
    pair.sender.setClock(1000);
    pair.receiver.setClock(1000);
    runSteps(pair, "T", {
        {Json::parse(R"({"t":"20200101-00:00:01.000"})"), "0201"},  // equal to the clock
        {Json::parse(R"({"t":"20200101-00:00:01.001"})"), "0203"},  // one millisecond later
    });
    Pair seconds(specWith(R"({"T":{"fields":[["s","ts_s",null]]}})"));
    const std::int64_t base = TimeCodec::parse(FieldType::tsS, "20240101-10:00:00");
    seconds.sender.setClock(base);
    seconds.receiver.setClock(base);
    runSteps(seconds, "T", {
        {Json::parse(R"({"s":"20240101-10:00:00"})"), "0201"},
        {Json::parse(R"({"s":"20240101-10:00:05"})"), "020b"},  // zigzag(5)+1 against the previous value
    });
    Pair bars(specWith(R"({"T":{"fields":[["b","ts_bar",null]]}})"));
    const std::string bytes = bars.encode("T", Json::parse(R"({"b":"2024-01-01 10:00:30"})"));
    EXPECT_EQ(bars.decode("T", bytes)["b"], "2024-01-01 10:00:00");
}

TEST(ZelkFieldCodingTest, TemplatesAndSharedPrefixes)
{
    Pair pair(specWith(R"({"T":{"fields":[["clOrdId","id",null],["ordUser","str",null],["origOrdUser","str",null],)"
                       R"(["q","tpl","{origOrdUser}:{ordUser}:{clOrdId}"]]}})"));
    // four changed fields; the templated value itself costs the one byte 00
    runSteps(pair, "T", {
        {Json::parse(R"({"clOrdId":"77","ordUser":"u1","origOrdUser":"u0","q":"u0:u1:77"})"), "1e9a0105753105753000"},
    });
    Pair missing(specWith(R"({"T":{"fields":[["clOrdId","id",null],["ordUser","str",null],)"
                          R"(["q","tpl","{origOrdUser}:{ordUser}:{clOrdId}"]]}})"));
    runSteps(missing, "T", {
        {Json::parse(R"({"clOrdId":"77","ordUser":"u1","q":"u0:u1:77"})"), "0e9a0105753101" "0875303a75313a3737"},
    });
    Pair prefix(specWith(R"({"T":{"fields":[["a","str",null],["b","pstr",["cur","a"]]]}})"));
    runSteps(prefix, "T", {
        {Json::parse(R"({"a":"A:B:1","b":"A:B:1-2"})"), "060b413a423a3105052d32"},
    });
    EXPECT_EQ(RecordCodec::templateOf("{ExecRp_tktId}/{x}", Json::parse(R"({"ExecRp.tktId":"9","x":null})")), "9/None");
    EXPECT_EQ(RecordCodec::templateOf("{a}", Json::parse(R"({"b":1})")), std::nullopt);
    EXPECT_EQ(RecordCodec::templateOf("{a}{b}{c}", Json::parse(R"({"a":true,"b":1.0,"c":2})")), "True1.02");
}

TEST(ZelkRecordTest, MasksForAbsentNullAndFlags)
{
    Pair pair(specWith(R"({"T":{"fields":[["a","n",null],["b","b",null],["c","str",null]]}})"));
    runSteps(pair, "T", {
        // first record, every field present: no flags, H even
        {Json::parse(R"({"a":1,"b":false,"c":"x"})"), "0a280378"},
        {Json::parse(R"({"a":1,"b":false,"c":"x"})"), "00"},  // unchanged: H = 0, no body
        {Json::parse(R"({"a":1,"c":"x"})"), "010105"},        // b dropped: present mask sent
        {Json::parse(R"({"a":1,"c":"x"})"), "00"},            // same fields again: no mask
        {Json::parse(R"({"a":null,"c":"x"})"), "010201"},     // null: null mask, no change bit, no body
        {Json::parse(R"({"a":1,"c":"x"})"), "010200"},        // back to the last non-null value: no change
        {Json::parse(R"({"a":1,"b":true,"c":"x"})"), "050107"},  // a b field flips; nothing in the body
        // a number field holding a text is a misfit: clear present bit, trailing JSON
        {Json::parse(R"({"a":"12","b":true,"c":"x"})"), "0105060a7b2261223a223132227d",
         Json::parse(R"({"b":true,"c":"x","a":"12"})")},
        // unknown keys travel in the trailing JSON too; the misfit left a's chain value at 1
        {Json::parse(R"({"z":1,"c":"x","a":1,"b":true,"y":2})"), "0105070d7b2279223a322c227a223a317d",
         Json::parse(R"({"a":1,"b":true,"c":"x","y":2,"z":1})")},
    });
}

TEST(ZelkRecordTest, ListsGroupEqualHeadersAndByIndexChains)
{
    Pair plain(specWith(R"({"L":{"fields":[["xs","arr","E"]]},"E":{"fields":[["v","n",null]]}})"));
    Json ten = Json::object();
    ten["xs"] = Json::array();
    for (int i = 0; i < 10; ++i) ten["xs"].push_back(Json::parse(R"({"v":1})"));
    // first element: its header, run length 0, body; then header 00 once with run length 8
    runSteps(plain, "L", {{ten, "02150200280008"}});

    Pair indexed(specWith(R"({"L":{"fields":[["xs","arr","E"]]},"E":{"fields":[["v","n",null]],"byIndex":true}})"));
    runSteps(indexed, "L", {
        {Json::parse(R"({"xs":[{"v":1},{"v":2}]})"), "0204022802" "48"},
        {Json::parse(R"({"xs":[{"v":1},{"v":3}]})"), "0204000228"},  // each position against its own previous
    });
}

TEST(ZelkRecordTest, FitsLooksAtKeysAndNestedRecords)
{
    const auto spec = Spec::ofVersion(1);
    RecordCodec codec(spec);
    const Layout &q = spec->layout("D:Q");
    EXPECT_FALSE(codec.fits(q, Json::parse(R"({"Q.s":5,"Q.b":1.1})")));
    EXPECT_TRUE(codec.fits(q, Json::parse(R"({"Q.s":"EURUSD","Q.b":"1.1"})")));
    EXPECT_FALSE(codec.fits(spec->layout("D:NetPosReq"), Json::parse(R"({"PositionAry":[{"sym":"A","type":"x"}]})")));
    const auto broken = specWith(R"({"T":{"fields":[["r","rec","Nope"]]}})");
    RecordCodec brokenCodec(broken);
    EXPECT_EQ(zelktest::errorOf([&] { brokenCodec.fits(broken->layout("T"), Json::parse(R"({"r":{}})")); }),
              "no layout named Nope");
}
