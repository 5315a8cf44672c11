#include "zelk_test_support.h"

#include <gtest/gtest.h>

using namespace zelk;
using zelktest::errorOf;

TEST(ZelkConnectionTest, TextAndSymbolTables)
{
    Connection c(Spec::ofVersion(1), "trader1");
    EXPECT_EQ(c.textId("trader1"), 0);
    EXPECT_EQ(c.textId("other"), -1);
    c.addText("EUR");
    c.addText("EUR");
    EXPECT_EQ(c.textId("EUR"), 1);
    EXPECT_EQ(c.textAt(1), "EUR");
    EXPECT_EQ(errorOf([&] { c.textAt(2); }), "text table has no entry 2");
    EXPECT_EQ(errorOf([&] { c.textAt(-1); }), "text table has no entry -1");

    c.addSymbol("GBPUSD");
    c.loadSymbols(Json::parse(R"([{"sym":"EURUSD","dec":3,"secTypeName":"FX"},{"sym":"XAUUSD","secTypeName":""}])"));
    EXPECT_EQ(c.symbolListPosition("EURUSD"), 0);
    EXPECT_EQ(c.symbolListPosition("XAUUSD"), 1);
    EXPECT_EQ(c.decimalsOf("EURUSD"), 3);
    EXPECT_EQ(c.decimalsOf("XAUUSD"), 5);
    EXPECT_EQ(c.securityTypeOf("XAUUSD"), nullptr);
    ASSERT_NE(c.securityTypeOf("EURUSD"), nullptr);
    EXPECT_EQ(*c.securityTypeOf("EURUSD"), "FX");
    EXPECT_EQ(c.symbolId("GBPUSD"), 0);  // a symbol mentioned before keeps its id
    EXPECT_EQ(c.symbolListAt(1), "XAUUSD");
    EXPECT_EQ(errorOf([&] { c.symbolListAt(2); }), "symbol list has no position 2");
    EXPECT_EQ(errorOf([&] { c.symbolAt(1); }), "no symbol with id 1 has been mentioned yet");
    EXPECT_EQ(errorOf([&] { c.loadSymbols(Json::parse(R"([{"sym":"A"},{"sym":5}])")); }), "symbol list entry 1 has no text sym");
    EXPECT_EQ(c.symbolListPosition("EURUSD"), -1);  // the list was already emptied
}

TEST(ZelkConnectionTest, ChainsByLayoutKeysParentAndIndex)
{
    const auto spec = Spec::ofVersion(1);
    Connection c(spec, "trader1");
    const Layout &q = spec->layout("D:Q");
    const std::vector<Json> eur{Json("EURUSD")};
    ChainState &a = c.chain(q, &eur, nullptr, std::nullopt);
    EXPECT_EQ(&a, &c.chain(q, &eur, nullptr, std::nullopt));
    EXPECT_NE(&a, &c.chain(q, nullptr, nullptr, std::nullopt));
    const std::vector<Json> five{Json(5)}, fiveDouble{Json(5.0)}, fiveText{Json("5")};
    ChainState &n = c.chain(q, &five, nullptr, std::nullopt);
    EXPECT_EQ(&n, &c.chain(q, &fiveDouble, nullptr, std::nullopt));
    EXPECT_EQ(&n, &c.chain(q, &fiveText, nullptr, std::nullopt));
    const std::string parent = "MD.b";
    EXPECT_NE(&c.chain(spec->layout("MDLevel"), &eur, &parent, 0), &c.chain(spec->layout("MDLevel"), &eur, &parent, 1));
    // initial values: every field present, numbers 0, texts empty, ns/id "0", b false
    EXPECT_EQ(a.presentMask, (1ull << 11) - 1);
    EXPECT_EQ(a.previous[1], 0);
    EXPECT_EQ(a.previous[3], "");
    EXPECT_EQ(a.previous[8], false);
    EXPECT_EQ(a.previous[9], "0");
}

TEST(ZelkConnectionTest, DecimalsFollowDecByValueNotByKind)
{
    // A "dec" sent as 5.0 is read back as the integer 5; both ends must switch the
    // decimals alike, or the later price ticks are read at the wrong scale.
    zelktest::Pair pair(zelktest::specWith(R"({"T":{"fields":[["dec","n",null],["p","px",null]]}})"));
    const Json record = Json::parse(R"({"dec":5.0,"p":1.23456})");
    const std::string bytes = pair.encode("T", record);
    EXPECT_EQ(bytesToHex(bytes), "06a80181890f");  // p in ticks: 123456
    EXPECT_EQ(pair.decode("T", bytes)["p"], 1.23456);
    // A price off the tick of negative decimals goes as a plain number.
    EXPECT_EQ(bytesToHex(pair.encode("T", Json::parse(R"({"dec":-3,"p":1.5})"))), "06f80100e703");
    // Decimals beyond 18 either way are no decimals: the price goes as a plain number.
    EXPECT_EQ(bytesToHex(pair.encode("T", Json::parse(R"({"dec":-19,"p":2000})"))), "06f803004b");
}

// A name listed twice keeps its first place, and takes the decimals and security type of its
// last entry that gives them; a direction sharing the list reads it the same, and a list
// loaded later into one direction is not seen by the other.
TEST(ZelkConnectionTest, RepeatedNamesAndASharedList)
{
    const auto spec = Spec::ofVersion(1);
    Connection up(spec, "trader1"), down(spec, "trader1");
    up.loadSymbols(Json::parse(R"([{"sym":"EURUSD","dec":3,"secTypeName":"FX"},{"sym":"XAUUSD","dec":2},
                                   {"sym":"EURUSD","dec":4,"secTypeName":""},{"sym":"XAUUSD","dec":25,"secTypeName":"CFD"},
                                   {"sym":"BTCUSD","dec":-1},{"sym":"BTCUSD"}])"));
    down.shareSymbols(up);
    for (const Connection *c : {&up, &down}) {
        EXPECT_EQ(c->symbolListPosition("EURUSD"), 0);
        EXPECT_EQ(c->symbolListPosition("XAUUSD"), 1);
        EXPECT_EQ(c->symbolListPosition("BTCUSD"), 4);
        EXPECT_EQ(c->symbolListAt(2), "EURUSD");
        EXPECT_EQ(c->decimalsOf("EURUSD"), 4);
        EXPECT_EQ(c->decimalsOf("XAUUSD"), std::nullopt);  // past 18: no decimals
        EXPECT_EQ(c->decimalsOf("BTCUSD"), 5);              // the last entry gives none: the default
        EXPECT_EQ(c->decimalsOf("GBPUSD"), std::nullopt);
        ASSERT_NE(c->securityTypeOf("EURUSD"), nullptr);
        EXPECT_EQ(*c->securityTypeOf("EURUSD"), "FX");
        ASSERT_NE(c->securityTypeOf("XAUUSD"), nullptr);
        EXPECT_EQ(*c->securityTypeOf("XAUUSD"), "CFD");
        EXPECT_EQ(c->securityTypeOf("BTCUSD"), nullptr);
    }
    up.loadSymbols(Json::parse(R"([{"sym":"GBPUSD","dec":5}])"));
    EXPECT_EQ(up.symbolListPosition("GBPUSD"), 0);
    EXPECT_EQ(down.symbolListPosition("GBPUSD"), -1);
    EXPECT_EQ(down.decimalsOf("EURUSD"), 4);
}

// Symbols mentioned by a message that fails part-way are forgotten with it; those mentioned
// before keep their ids, also past the sizes at which the name index grows.
TEST(ZelkConnectionTest, RollbackForgetsOnlyTheSymbolsOfTheFailedMessage)
{
    Connection c(Spec::ofVersion(1), "trader1");
    for (int i = 0; i < 1000; ++i) c.addSymbol("S" + std::to_string(i));
    Connection::Checkpoint before = c.checkpoint();
    for (int i = 1000; i < 1100; ++i) c.addSymbol("S" + std::to_string(i));
    c.addSymbol("S5");  // already known: keeps its id
    EXPECT_EQ(c.symbolCount(), 1100u);
    c.rollback(std::move(before));
    EXPECT_EQ(c.symbolCount(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(c.symbolId("S" + std::to_string(i)), i);
    EXPECT_EQ(c.symbolId("S1000"), -1);
    c.addSymbol("S1050");
    EXPECT_EQ(c.symbolId("S1050"), 1000);
    EXPECT_EQ(c.symbolAt(1000), "S1050");
}
