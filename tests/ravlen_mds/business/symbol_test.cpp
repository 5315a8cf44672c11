/*
 * Feeds JSON rows to Symbol and checks the fields, defaults and errors that come out, for the rows
 * of the own server and for those read through fromMT. The symbols then go into SymbolDict, which
 * finds them by code, full name or a caller's number, and into SymbolGroupDict, which gathers them
 * by a key function. Most tests build their rows from JSON text through one helper, and tables of
 * cases carry the expected values. The display-name resolver is state shared by the whole process,
 * so the test that changes it has to restore it. The last test covers the text forms of numbers
 * and quoted strings.
 */
#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/symbol.h"
#include "ravlen_mds/business/symbol_dict.h"
#include "ravlen_mds/business/symbol_group_dict.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Malformed test text throws the parser's own error, not ReadError, so a typo in a row cannot pass
// for an expected ReadError.
Json row(const char *text) { return Json::parse(text); }

} // namespace

TEST(Symbol, EmptyRowKeepsOnlyItsIndex)
{
    const Symbol symbol(4, Json::object());
    EXPECT_EQ(symbol.index, 4);
    EXPECT_EQ(symbol.secType, SecurityType::na);
    EXPECT_EQ(symbol.code, "");
    // The full name is the type, a dot and the code, so an empty code leaves the dot at the end.
    EXPECT_EQ(symbol.fullName(), "na.");
    EXPECT_EQ(symbol.contractSize, 1);
    EXPECT_EQ(symbol.group, "na");
    // -1 stands for no subtype.
    EXPECT_EQ(symbol.secSubType, -1);
}

TEST(Symbol, OwnServerRows)
{
    struct Case {
        const char *name;
        const char *json;
        SecurityType type;
        QString base;
        QString term;
        double bid;
        double ask;
        double contractSize;
    };
    // A type number outside the known ones (13, -1) gives na without an error. Forex codes split
    // at the slash; without one the whole code is the base and the term stays empty. A CFD with
    // just baseCCY takes its own code as base and that currency as term, so US30 with USD reads as
    // US30/USD. An eod price wins over the bod price unless it is 0: bodBid 1.1 with eodBid 0
    // gives 1.1, with eodBid 1.2 gives 1.2.
    const Case cases[] = {
        {"secType13", R"({"sym":"X","secType":13})", SecurityType::na, "", "", 0, 0, 1},
        {"secTypeNegative", R"({"sym":"X","secType":-1})", SecurityType::na, "", "", 0, 0, 1},
        {"forexSlash", R"({"sym":"EUR/USD","secType":3})", SecurityType::FOR, "EUR", "USD", 0, 0, 1},
        {"forexNoSlash", R"({"sym":"EURUSD","secType":3})", SecurityType::FOR, "EURUSD", "", 0, 0, 1},
        {"cfdBaseOnly", R"({"sym":"US30","secType":7,"baseCCY":"USD"})", SecurityType::CFD, "US30", "USD", 0, 0, 1},
        {"cfdBoth", R"({"sym":"US30","secType":7,"baseCCY":"USD","termCCY":"EUR"})", SecurityType::CFD, "USD", "EUR",
         0, 0, 1},
        {"eodBidZero", R"({"sym":"X","bodBid":1.1,"eodBid":0,"eodAsk":0})", SecurityType::na, "", "", 1.1, 0, 1},
        {"eodWins", R"({"sym":"X","bodBid":1.1,"eodBid":1.2,"eodAsk":1.3,"bodAsk":1.0})", SecurityType::na, "", "", 1.2,
         1.3, 1},
        {"bodAsk", R"({"sym":"X","bodAsk":1.0})", SecurityType::na, "", "", 0, 1.0, 1},
        {"contractText", R"({"sym":"X","contractSz":"100000"})", SecurityType::na, "", "", 0, 0, 100000},
        {"contractNoNumber", R"({"sym":"X","contractSz":"lots"})", SecurityType::na, "", "", 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Symbol symbol(0, row(c.json));
        EXPECT_EQ(symbol.secType, c.type);
        EXPECT_EQ(symbol.baseCcy, c.base);
        EXPECT_EQ(symbol.termCcy, c.term);
        EXPECT_DOUBLE_EQ(symbol.bid, c.bid);
        EXPECT_DOUBLE_EQ(symbol.ask, c.ask);
        EXPECT_DOUBLE_EQ(symbol.contractSize, c.contractSize);
    }
}

TEST(Symbol, WrongKindsFailTheRow)
{
    // One field of the wrong kind is enough to fail a row. The contract size is the odd one: it
    // must be text, so the plain number 100000 is refused, while secType, dec and bodBid refuse
    // text.
    const char *rows[] = {
        R"({"sym":5})", R"({"secType":"3"})", R"({"secType":3.5})", R"({"bodBid":"1.1"})",
        R"({"contractSz":100000})", R"({"dec":"5"})", R"({"secSubType":[1]})", R"({"symbolGroup":1})",
    };
    for (const char *json : rows) EXPECT_THROW(Symbol(0, row(json)), ReadError) << json;

    // Null is an absent field, never a wrong kind.
    const Symbol nulls(0, row(R"({"sym":"X","secType":null,"bodBid":null,"dec":null,"symbolGroup":null,"prevClose":null,
                                 "secSubType":null,"contractSz":null})"));
    EXPECT_EQ(nulls.code, "X");
    EXPECT_EQ(nulls.secType, SecurityType::na);
    EXPECT_EQ(nulls.secSubType, -1);
    EXPECT_FALSE(nulls.prevClose);
    EXPECT_DOUBLE_EQ(nulls.contractSize, 1);
}

TEST(Symbol, SubtypeAndPrevClose)
{
    // The subtype is more lenient than the other numbers: text is parsed, unreadable text falls
    // back to -1, and a real is cut, not rounded, so 21.7 gives 21.
    EXPECT_EQ(Symbol(0, row(R"({"secSubType":"12"})")).secSubType, 12);
    EXPECT_EQ(Symbol(0, row(R"({"secSubType":"x"})")).secSubType, -1);
    EXPECT_EQ(Symbol(0, row(R"({"secSubType":21.7})")).secSubType, 21);
    EXPECT_EQ(Symbol(0, row(R"({"prevClose":"1.5"})")).prevClose, 1.5);
    // Unreadable text gives no previous close at all, which callers can tell from a close of 0.
    EXPECT_EQ(Symbol(0, row(R"({"prevClose":"abc"})")).prevClose, std::nullopt);
    // An unknown number falls back to Indices instead of failing.
    EXPECT_EQ(secSubtypeCFDFromLoc(99), SecSubtypeCFD::Indices);
    EXPECT_EQ(secSubtypeCFDFromLoc(5), SecSubtypeCFD::FX);
    EXPECT_EQ(toString(SecSubtypeCFD::FX), "SecSubtypeCFD.FX");
    EXPECT_EQ(code(SecSubtypeFutures::Crypto), 24);
}

TEST(Symbol, ToJsonReadsBack)
{
    // The bid here is 1.2, from eodBid, so the written row must carry the price in a field that
    // the reader picks up again with the same result.
    const Symbol symbol(2, row(R"({"sym":"EUR/USD","secType":3,"baseCCY":"EUR","termCCY":"USD","marginedCCY":"EUR",
        "bodBid":1.1,"eodBid":1.2,"eodAsk":1.3,"prevClose":1.15,"contractSz":"100000","lotSize":1000,
        "minimumLot":0.01,"minQty":1000,"maxQty":5000000,"qtyDec":2,"dec":5,"pip":4})"));
    const Json json = symbol.toJson();
    // Written as text because the reader throws on a numeric contractSz; "100000.0" reads back as
    // 100000.
    EXPECT_EQ(json["contractSz"], "100000.0");
    EXPECT_EQ(json["secType"], 3);
    const Symbol back(2, json);
    EXPECT_EQ(back.code, symbol.code);
    EXPECT_EQ(back.baseCcy, symbol.baseCcy);
    EXPECT_EQ(back.termCcy, symbol.termCcy);
    EXPECT_EQ(back.marginCcy, symbol.marginCcy);
    EXPECT_EQ(back.secType, symbol.secType);
    EXPECT_EQ(back.bid, symbol.bid);
    EXPECT_EQ(back.ask, symbol.ask);
    EXPECT_EQ(back.prevClose, symbol.prevClose);
    EXPECT_EQ(back.contractSize, symbol.contractSize);
    EXPECT_EQ(back.lotSize, symbol.lotSize);
    EXPECT_EQ(back.minimumLot, symbol.minimumLot);
    EXPECT_EQ(back.minQty, symbol.minQty);
    EXPECT_EQ(back.maxQty, symbol.maxQty);
    EXPECT_EQ(back.qtyDecimals, 2);
    EXPECT_EQ(back.priceDecimals, 5);
    EXPECT_EQ(back.pip, 4);
}

TEST(Symbol, MetaTraderRows)
{
    const Json quotes = row(R"({"EURUSD":{"bid":1.1,"ask":1.2}})");
    // The raw string still holds JSON escapes, so each double backslash in the path is one
    // separator after parsing. The second session list holds a 5 where an object is expected.
    const Json eurusd = row(R"({"sym":"EURUSD","currency":"USD","contract_size":100000,"lot_min":1,
        "lot_max":10000,"path":"Forex\\Majors\\EURUSD","session_trade":[[{"OpenHours":1,"CloseHours":23}],[5]]})");

    const Symbol mt5 = Symbol::fromMT(1, eurusd, quotes, 5);
    EXPECT_EQ(mt5.priceDecimals, 5);
    EXPECT_EQ(mt5.pip, 5);
    // With version 5 a contract size of 100000 gives a multiplier of 10, which scales the lot
    // limits into quantities: lot_min 1 becomes 10 and lot_max 10000 becomes 100000.
    EXPECT_EQ(mt5.lotMultiplier, 10);
    EXPECT_EQ(mt5.minQty, 10);
    EXPECT_EQ(mt5.maxQty, 100000);
    EXPECT_EQ(mt5.bid, 1.1);
    EXPECT_EQ(mt5.ask, 1.2);
    EXPECT_EQ(mt5.secType, SecurityType::FOR);
    // Of the three path parts the middle one names the group; a path of a single part, as in the
    // Metals row below, is itself the group.
    EXPECT_EQ(mt5.group, "Majors");
    EXPECT_EQ(mt5.termCcy, "USD");
    ASSERT_EQ(mt5.sessionTrades.size(), 2u);
    EXPECT_EQ(mt5.sessionTrades[0][0], (MTSessionTrade{1, 0, 23, 0}));
    // An entry that is no object becomes a default session instead of failing the row, so the list
    // keeps its length and positions.
    EXPECT_EQ(mt5.sessionTrades[1][0], MTSessionTrade{});

    // The same row under version 4 is scaled differently: the multiplier is 1000 instead of 10,
    // and lot_min 1 means 0.01 lot.
    const Symbol mt4 = Symbol::fromMT(1, eurusd, quotes, 4);
    EXPECT_EQ(mt4.lotMultiplier, 1000);
    EXPECT_EQ(mt4.minimumLot, 0.01);
    // MT4 with profit mode 0: "currency" USD does not start the code, so 3+3 letters.
    EXPECT_EQ(mt4.baseCcy, "EUR");
    EXPECT_EQ(mt4.termCcy, "USD");

    // Here the code does start with the currency, so USD is the base and the next three letters
    // the term; the trailing "m" belongs to neither. Without a contract size the multiplier is 1,
    // which leaves quantities unscaled.
    const Symbol mt4Prefix = Symbol::fromMT(0, row(R"({"sym":"USDJPYm","currency":"USD"})"), Json::object(), 4);
    EXPECT_EQ(mt4Prefix.baseCcy, "USD");
    EXPECT_EQ(mt4Prefix.termCcy, "JPY");
    EXPECT_EQ(mt4Prefix.lotMultiplier, 1);

    // Without a quote for the code the bid stays 0, and a type given as text yields na rather than
    // an error.
    const Symbol onePart = Symbol::fromMT(0, row(R"({"sym":"X","path":"Metals","type":"2"})"), Json::object(), 5);
    EXPECT_EQ(onePart.group, "Metals");
    EXPECT_EQ(onePart.secType, SecurityType::na);
    EXPECT_EQ(onePart.bid, 0);

    // Unlike type, digits must be a number: text fails the whole row.
    EXPECT_THROW(Symbol::fromMT(0, row(R"({"sym":"X","digits":"5"})"), Json::object(), 5), ReadError);
}

TEST(Symbol, FullNames)
{
    // An empty middle part is left out together with its dot, so no "CFD..US30" arises.
    EXPECT_EQ(Symbol::makeFullName("CFD", "", "US30"), "CFD.US30");
    EXPECT_EQ(Symbol::makeFullName("FOR", "X", "EUR/USD"), "FOR.X.EUR/USD");
    EXPECT_EQ(Symbol(0, row(R"({"sym":"EUR/USD","secType":3})")).fullName(), "FOR.EUR/USD");
}

TEST(Symbol, DisplayNameComesFromTheResolver)
{
    // The resolver is process-wide and routed once to the display-name tables: put it back after.
    const DisplayNameResolver routed = displayNameResolver();
    // With no resolver functions set, the display name falls back to the code.
    setDisplayNameResolver({});
    Symbol symbol(0, row(R"({"sym":"XAUUSD"})"));
    EXPECT_EQ(symbol.displayName(), "XAUUSD");
    setDisplayNameResolver({[](const QString &code) -> std::optional<QString> {
                                if (code == "XAUUSD") return QStringLiteral("Gold");
                                return std::nullopt;
                            },
                            {}});
    // The same symbol object now answers differently, so the name is looked up at each call and
    // not kept in the symbol.
    EXPECT_EQ(symbol.displayName(), "Gold");
    // Reached even if an expectation above fails, since EXPECT_EQ carries on; an ASSERT_EQ would
    // return early and leave the test's resolver in place for later tests.
    setDisplayNameResolver(routed);
}

TEST(Symbol, BidAskChangeDirections)
{
    Symbol symbol;
    // The first price of a fresh symbol counts as a rise.
    symbol.updateBidAsk(1.1, 1.2);
    EXPECT_EQ(symbol.bidChange, SymbolQuoteChangeType::up);
    symbol.updateBidAsk(1.0, 0.0);
    EXPECT_EQ(symbol.bid, 1.0);
    EXPECT_EQ(symbol.bidChange, SymbolQuoteChangeType::down);
    EXPECT_EQ(symbol.ask, 1.2);  // a zero ask is no price
    // The ignored ask leaves its direction alone too: up is still the result of the first update.
    EXPECT_EQ(symbol.askChange, SymbolQuoteChangeType::up);
}

TEST(SymbolDict, LaterRowReplacesInPlace)
{
    SymbolDict dict;
    auto first = std::make_shared<Symbol>(0, row(R"({"sym":"EUR/USD","secType":3})"));
    auto other = std::make_shared<Symbol>(1, row(R"({"sym":"US30","secType":7})"));
    // Same code as the first row but another object, so the pointer comparisons below show which
    // of the two is held.
    auto second = std::make_shared<Symbol>(2, row(R"({"sym":"EUR/USD","secType":3})"));
    dict._add(first);
    dict._add(other);
    dict._add(second);
    ASSERT_EQ(dict.length(), 2);
    // The replacement takes over position 0 rather than moving to the end, so the order of the
    // list is stable across updates.
    EXPECT_EQ(dict.allSymbols()[0], second);
    EXPECT_EQ(dict.allSymbols()[1], other);
    EXPECT_EQ(dict.findSymByName(QStringLiteral("EUR/USD")), second);
    EXPECT_EQ(dict.findSymByName(std::string_view("US30")), other);
    EXPECT_EQ(dict.findSymByFullName("FOR.EUR/USD"), second);
    // The type is part of the full name: a known code under the wrong type is not found.
    EXPECT_EQ(dict.findSymByFullName("CFD.EUR/USD"), nullptr);
    EXPECT_EQ(dict.findSymByName(QStringLiteral("GBP/USD")), nullptr);
    dict.clear();
    EXPECT_TRUE(dict.isEmpty());
    EXPECT_EQ(dict.findSymByFullName("FOR.EUR/USD"), nullptr);
}

// Lookups by a caller's own number for the code must answer exactly as the table does, however
// the numbers are reused and whatever changed in the dictionary since the last lookup.
TEST(SymbolDict, NumberedLookupsFollowTheTable)
{
    SymbolDict dict;
    auto eur = std::make_shared<Symbol>(0, row(R"({"sym":"EUR/USD","secType":3})"));
    auto us30 = std::make_shared<Symbol>(1, row(R"({"sym":"US30","secType":7})"));
    dict._add(eur);
    dict._add(us30);

    struct Case {
        const char *code;
        std::int64_t slot;
        const SymbolPtr *expected;  // nullptr: not found
    };
    // The order of the rows matters: each lookup under number 0 meets what the ones before it left
    // there. The third asks for US30 while 0 last served EUR/USD, and must still answer US30.
    const Case cases[] = {
        {"EUR/USD", 0, &eur},
        {"EUR/USD", 0, &eur},    // kept
        {"US30", 0, &us30},      // the same number for another code (a new session)
        {"EUR/USD", 0, &eur},
        {"GBP/USD", 0, nullptr},  // unknown: not kept, and the kept code is not taken for it
        {"EUR/USD", 0, &eur},
        {"US30", 7, &us30},      // past the kept numbers
        {"US30", -1, &us30},     // no number
        {"US30", std::int64_t(1) << 40, &us30},
        {"", 3, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " @ " + std::to_string(c.slot));
        EXPECT_EQ(dict.findSymByName(std::string_view(c.code), c.slot), c.expected ? *c.expected : nullptr);
    }

    // A later row under the same code replaces what a number had found.
    auto eur2 = std::make_shared<Symbol>(2, row(R"({"sym":"EUR/USD","secType":3})"));
    dict._add(eur2);
    // Number 0 last found the old object; handing that out would give callers a symbol that is no
    // longer in the dictionary.
    EXPECT_EQ(dict.findSymByName(std::string_view("EUR/USD"), 0), eur2);
    dict.clear();
    EXPECT_EQ(dict.findSymByName(std::string_view("EUR/USD"), 0), nullptr);
    EXPECT_EQ(dict.findSymByName(std::string_view("US30"), 7), nullptr);
}

TEST(SymbolGroupDict, GroupsInOrderOfFirstSymbol)
{
    std::vector<SymbolPtr> symbols;
    const char *groups[] = {"B", "A", "", "B"};
    for (int i = 0; i < 4; ++i) {
        auto symbol = std::make_shared<Symbol>();
        symbol->index = i;
        // An empty name leaves the optional unset, so symbol 2 has no group.
        if (*groups[i]) symbol->symbolGroup = QString::fromLatin1(groups[i]);
        symbols.push_back(symbol);
    }
    SymbolGroupDict dict;
    // A symbol for which the key function returns nothing is left out of the groups.
    dict.rebuild(symbols, [](const Symbol &s) -> std::optional<QString> {
        if (s.symbolGroup && !s.symbolGroup->isEmpty()) return s.symbolGroup;
        return std::nullopt;
    });
    ASSERT_EQ(dict.groups().size(), 2u);
    // B comes first because symbol 0 is in it, not by alphabet; A follows from symbol 1.
    EXPECT_EQ(dict.groups()[0].key, "B");
    ASSERT_NE(dict.groupOf("B"), nullptr);
    EXPECT_EQ(dict.groupOf("B")->symbols, (std::vector<SymbolPtr>{symbols[0], symbols[3]}));
    EXPECT_EQ(dict.groupOf("C"), nullptr);

    // A rebuild starts from nothing: groups of the previous one do not linger when no symbol has a
    // key.
    dict.rebuild(symbols, [](const Symbol &) { return std::optional<QString>(); });
    EXPECT_TRUE(dict.isEmpty());
}

TEST(JsonText, ShortestRealText)
{
    struct Case { double value; const char *text; };
    // Whole numbers keep a ".0", so a real stays recognisable as one. Small values switch to the
    // exponent form between 0.000001 and 1.5e-7, and 0.1 + 0.2 needs all 17 digits to read back as
    // the same double.
    const Case cases[] = {{0, "0.0"}, {2, "2.0"}, {0.5, "0.5"}, {100000, "100000.0"}, {1.5e-7, "1.5e-7"},
                          {0.000001, "0.000001"}, {1e21, "1e+21"}, {-12.25, "-12.25"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (const Case &c : cases) EXPECT_EQ(shortestRealText(c.value), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(jsonQuoted("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(jsonQuoted("EUR/USD"), "\"EUR/USD\"");
}
