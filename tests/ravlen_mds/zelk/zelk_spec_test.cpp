/*
 * Holds the protocol description that Spec::ofVersion(1) returns against expectations written out
 * by hand: field counts, keys, nesting, type numbers and signing tables. The tests read one shared
 * Spec object and do not change it, so they can run in any order. The two tables at the top feed
 * the catalogue test, which looks up each row and also walks the description itself to collect
 * which layout refers to which. The last test builds small descriptions through Spec::parse
 * instead, to reach defaults and refusals that the built-in text does not show.
 */
#include "zelk_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace zelk;
using zelktest::errorOf;

namespace {

// One expected layout. A message layout is named with its direction, "D:" or "U:", while a nested
// one has a bare name, so "D:Calendar" and "Calendar" are two different rows.
struct LayoutRow {
    const char *name;
    int fieldCount;
    // Compared as one string, so the order of the keys, the blank and the ", " separator count.
    // "sym sym, type n" means the key sym of type sym, followed by the key type of type n. An
    // empty string expects no key at all.
    const char *keys;  // "name token, name token"
    // True for MDLevel and UpdBar, whose rows also have an empty keys text.
    bool byIndex;
};

// The layout catalogue's summary columns, kept apart from the field lists in the
// built-in text so a slip in either shows up here.
const LayoutRow kLayouts[] = {
    {"D:ServerStatus", 3, "", false},
    {"D:GetTickets", 2, "", false},
    {"D:GetAcctInfo", 6, "", false},
    {"D:SymListReq", 2, "", false},
    {"D:NetPosReq", 2, "", false},
    {"D:OpenOrdReq", 2, "", false},
    {"D:CorpActionSchedReq", 2, "", false},
    {"D:Q", 11, "Q.s sym", false},
    {"D:MD", 12, "MD.s sym", false},
    {"D:CorpActionSplit", 2, "", false},
    {"D:ExecRp", 47, "", false},
    {"D:OrdCxlRej", 11, "", false},
    {"D:CollateralReport", 2, "", false},
    {"D:DepoWthd", 11, "", false},
    {"D:UpdateAcctInfo", 3, "", false},
    {"D:Ack", 0, "", false},
    {"D:Reject", 1, "", false},
    {"D:SubscribeChartBarUpdate", 1, "", false},
    {"D:Login", 4, "", false},
    {"D:ChartHisReq", 2, "", false},
    {"D:ChartBarUpd", 2, "", false},
    {"D:pong", 0, "", false},
    {"D:QueryEvents", 2, "", false},
    {"D:Echo", 0, "", false},
    {"D:TradeHisReq", 2, "", false},
    {"D:News", 6, "", false},
    {"D:Calendar", 1, "", false},
    {"D:FwdStdTenors", 1, "", false},
    {"D:DailyRefresh", 5, "", false},
    {"D:GetAccessServerInfo", 2, "", false},
    {"U:ChartHisReq", 10, "", false},
    {"U:CorpActionSchedReq", 2, "", false},
    {"U:Echo", 1, "", false},
    {"U:GetAcctInfo", 4, "", false},
    {"U:GetTickets", 6, "", false},
    {"U:Logout", 1, "", false},
    {"U:NetPosReq", 3, "", false},
    {"U:OpenOrdReq", 3, "", false},
    {"U:OrdCxlRepReq", 35, "", false},
    {"U:OrdCxlReq", 13, "", false},
    {"U:OrdReq", 27, "", false},
    {"U:QReq", 5, "", false},
    {"U:SubscribeChartBarUpdate", 3, "", false},
    {"U:SubscribeToDomain", 1, "", false},
    {"U:SymListReq", 0, "", false},
    {"U:TradeHisReq", 8, "", false},
    {"U:Ack", 0, "", false},
    {"U:ping", 0, "", false},
    {"U:QueryEvents", 5, "", false},
    {"U:SubsNews", 1, "", false},
    {"U:SubsCalendar", 1, "", false},
    {"U:TktsMergeReq", 4, "", false},
    {"U:TransferCert", 3, "", false},
    {"U:ImportCert", 2, "", false},
    {"U:GetAccessServerInfo", 0, "", false},
    {"U:ChartCurReq", 4, "", false},
    {"U:EnterDoneawayTrade", 8, "", false},
    {"U:SetReadyToRecvExecRp", 1, "", false},
    {"U:SaveProfile", 1, "", false},
    {"U:SubsFwdStdTenors", 1, "", false},
    {"U:Login", 1, "", false},
    {"U:BulkCloseReq", 5, "", false},
    {"Ticket", 23, "", false},
    {"TicketSummary", 9, "", false},
    {"AcctSetting", 16, "", false},
    {"AcctVal", 12, "", false},
    {"CfgCommon", 4, "", false},
    {"LinkedAcct", 3, "", false},
    {"CfgSym", 21, "", false},
    {"Position", 13, "sym sym, type n", false},
    {"OpenOrd", 33, "", false},
    {"Sched", 8, "", false},
    {"MDLevel", 4, "", true},
    {"schedule", 8, "", false},
    {"price", 5, "", false},
    {"OrdInfo", 42, "", false},
    {"ErrInfo", 3, "", false},
    {"CollateralRp", 6, "", false},
    {"UserInfo", 3, "", false},
    {"Bar", 6, "", false},
    {"BarUpd", 3, "sym sym", false},
    {"UpdBar", 7, "", true},
    {"Event", 3, "", false},
    {"detail", 22, "", false},
    {"ExecRpItem", 5, "", false},
    {"ExecRp", 41, "", false},
    {"OrigOrderRef", 15, "", false},
    {"Calendar", 10, "", false},
    {"AccessServer", 2, "", false},
};

// The reverse view of the rec and arr fields: for a nested layout, the places that refer to it.
struct UsedBy {
    const char *nested;
    const char *users;  // "layout.field (kind); ..."
};

// Each nested layout needs exactly one row here, since the test compares the number of rows with
// the number of layouts referred to. A field name may itself contain a dot: "D:MD.MD.b (arr)" is
// the field MD.b of the layout D:MD.
const UsedBy kUsedBy[] = {
    {"Ticket", "D:GetTickets.TicketAry (arr); D:ExecRp.TicketAry (arr); D:DailyRefresh.OpenTicketsAry (arr)"},
    {"TicketSummary", "Ticket.TicketSummary (rec); detail.TicketSummary (rec)"},
    {"AcctSetting", "D:GetAcctInfo.AcctSetting (rec); D:UpdateAcctInfo.AcctSetting (rec)"},
    {"AcctVal", "D:GetAcctInfo.AcctVal (rec); D:ExecRp.AcctVal (rec); D:DepoWthd.AcctVal (rec); D:UpdateAcctInfo.AcctVal (rec); D:DailyRefresh.AcctVal (rec)"},
    {"CfgCommon", "D:GetAcctInfo.CfgCommon (rec)"},
    {"LinkedAcct", "D:GetAcctInfo.LinkedAccts (arr)"},
    {"CfgSym", "D:SymListReq.CfgSymAry (arr)"},
    {"Position", "D:NetPosReq.PositionAry (arr); D:ExecRp.PositionAry (arr); D:DailyRefresh.PositionAry (arr)"},
    {"OpenOrd", "D:OpenOrdReq.OpenOrdAry (arr)"},
    {"Sched", "D:CorpActionSchedReq.schedule (arr)"},
    {"MDLevel", "D:MD.MD.b (arr); D:MD.MD.a (arr)"},
    {"schedule", "D:CorpActionSplit.schedule (rec)"},
    {"price", "D:CorpActionSplit.price (rec)"},
    {"OrdInfo", "D:ExecRp.OrdInfo (rec)"},
    {"ErrInfo", "D:ExecRp.ExecRp.ErrInfo (rec); D:OrdCxlRej.ErrInfo (rec); D:Reject.ErrInfo (rec); D:SubscribeChartBarUpdate.ErrInfo (rec); D:ChartHisReq.ErrInfo (rec); ExecRp.ErrInfo (rec)"},
    {"CollateralRp", "D:CollateralReport.CollateralRp (rec)"},
    {"UserInfo", "U:GetAcctInfo.UserInfo (rec); U:GetTickets.UserInfo (rec); U:NetPosReq.UserInfo (rec); U:OpenOrdReq.UserInfo (rec); U:TradeHisReq.UserInfo (rec); D:DailyRefresh.UserInfo (rec); U:Login.UserInfo (rec)"},
    {"Bar", "D:ChartHisReq.ChartDataAry (arr)"},
    {"BarUpd", "D:ChartBarUpd.BarUpd (rec)"},
    {"UpdBar", "BarUpd.bars (arr)"},
    {"Event", "D:QueryEvents.EventList (arr)"},
    {"detail", "Event.detail (rec)"},
    {"ExecRpItem", "D:TradeHisReq.ExecRpAry (arr)"},
    {"ExecRp", "ExecRpItem.ExecRp (rec)"},
    {"OrigOrderRef", "ExecRp.OrigOrderRef (rec)"},
    {"Calendar", "D:Calendar.Calendar (arr)"},
    {"AccessServer", "D:GetAccessServerInfo.AccessServerList (arr)"},
};

} // namespace

// A change to the built-in text has to be repeated in the tables above, otherwise this test fails.
// It first checks the layouts row by row, then derives the references between them from the fields
// and compares those in both directions.
TEST(ZelkSpecTest, BuiltInDescriptionMatchesTheCatalogue)
{
    const auto spec = Spec::ofVersion(1);
    // kLayouts has 89 distinct names: 30 down, 32 up and 27 nested. With this count equal and each
    // row found by name, no layout can exist that the table lacks.
    EXPECT_EQ(spec->layouts().size(), 89u);
    for (const LayoutRow &row : kLayouts) {
        SCOPED_TRACE(row.name);
        const Layout &layout = spec->layout(row.name);
        EXPECT_EQ(static_cast<int>(layout.fields().size()), row.fieldCount);
        EXPECT_EQ(layout.byIndex(), row.byIndex);
        std::string keys;
        for (const KeyField &k : layout.keyBy()) {
            if (!keys.empty()) keys += ", ";
            keys += k.name + " " + std::string(fieldTypeToken(k.type));
            // The key list states a type of its own, apart from the field list. Both must agree,
            // so changing a field's type means changing its key entry too.
            EXPECT_EQ(layout.fields()[layout.position(k.name)].type, k.type);
        }
        EXPECT_EQ(keys, row.keys);
    }
    // Maps a referred layout to the set of fields that use it. Sets make the comparison
    // independent of the order in which layouts are walked and in which a row lists its users.
    std::map<std::string, std::set<std::string>> users;
    for (const auto &[name, layout] : spec->layouts())
        for (const Field &f : layout.fields())
            if (f.type == FieldType::rec || f.type == FieldType::arr) {
                // ASSERT ends the test here, because the next lines dereference the optional. A
                // rec or arr field without a reference would have no layout for its contents.
                ASSERT_TRUE(f.reference);
                ASSERT_NE(spec->findLayout(*f.reference), nullptr) << *f.reference;
                // Builds the same text as the table: the arr field OpenTicketsAry of
                // D:DailyRefresh adds "D:DailyRefresh.OpenTicketsAry (arr)" to the set for Ticket.
                users[*f.reference].insert(name + "." + f.name + " (" + std::string(fieldTypeToken(f.type)) + ")");
            }
    // Must run before the loop below: users[row.nested] there inserts an empty set for a name that
    // is missing, which would change the size being compared.
    EXPECT_EQ(users.size(), std::size(kUsedBy));
    for (const UsedBy &row : kUsedBy) {
        std::set<std::string> expected;
        std::stringstream list(row.users);
        // Splits at ';' and cuts the leading blank. An item must hold more than blanks: for an
        // empty one find_first_not_of gives npos, and substr then throws std::out_of_range.
        for (std::string item; std::getline(list, item, ';');) expected.insert(item.substr(item.find_first_not_of(' ')));
        EXPECT_EQ(users[row.nested], expected) << row.nested;
    }
    const Layout &execRp = spec->layout("D:ExecRp");
    // A reference is not limited to layout names. This text is no key of users, so the field is
    // neither rec nor arr. Index 45 is the last but one of the 47 fields.
    EXPECT_EQ(execRp.fields()[45].reference, "{ExecRp_tktId}");
    const Field &ask = spec->layout("D:Q").fields()[2];
    EXPECT_EQ(ask.baseMode, "cur");
    EXPECT_EQ(ask.baseField, "Q.b");
    EXPECT_EQ(spec->layout("CfgSym").info()[2].basePosition, -1);  // "-" names no field: base 0
}

// Pins the numbers that travel as the type of a message, and the lists that steer requests and
// replies. The numbers start at 8 in both directions, clear of the wrapper ids 1, 2 and 3 checked
// further down.
TEST(ZelkSpecTest, TypeNumbersAndLists)
{
    const auto spec = Spec::ofVersion(1);
    const std::map<std::string, int> up = {
        {"ChartHisReq", 8}, {"CorpActionSchedReq", 9}, {"Echo", 10}, {"GetAcctInfo", 11}, {"GetTickets", 12},
        {"Logout", 13}, {"NetPosReq", 14}, {"OpenOrdReq", 15}, {"OrdCxlRepReq", 16}, {"OrdCxlReq", 17},
        {"OrdReq", 18}, {"QReq", 19}, {"SubscribeChartBarUpdate", 20}, {"SubscribeToDomain", 21},
        {"SymListReq", 22}, {"TradeHisReq", 23}, {"Ack", 24}, {"ping", 25}, {"QueryEvents", 26}, {"SubsNews", 27},
        {"SubsCalendar", 28}, {"TktsMergeReq", 29}, {"TransferCert", 30}, {"ImportCert", 31},
        {"GetAccessServerInfo", 32}, {"ChartCurReq", 33}, {"EnterDoneawayTrade", 34}, {"SetReadyToRecvExecRp", 35},
        {"SaveProfile", 36}, {"SubsFwdStdTenors", 37}, {"SignedReq", 38}, {"Login", 39}, {"BulkCloseReq", 40}};
    // The same number means different messages in each direction: 10 is Echo going up and
    // GetAcctInfo coming down. A number can therefore only be resolved together with its
    // direction.
    const std::map<std::string, int> down = {
        {"ServerStatus", 8}, {"GetTickets", 9}, {"GetAcctInfo", 10}, {"SymListReq", 11}, {"NetPosReq", 12},
        {"OpenOrdReq", 13}, {"CorpActionSchedReq", 14}, {"Q", 15}, {"MD", 16}, {"CorpActionSplit", 17},
        {"ExecRp", 18}, {"OrdCxlRej", 19}, {"CollateralReport", 20}, {"DepoWthd", 21}, {"UpdateAcctInfo", 22},
        {"Ack", 23}, {"Reject", 24}, {"SubscribeChartBarUpdate", 25}, {"Login", 26}, {"ChartHisReq", 27},
        {"ChartBarUpd", 28}, {"pong", 29}, {"QueryEvents", 30}, {"Echo", 31}, {"TradeHisReq", 32}, {"News", 33},
        {"Calendar", 34}, {"FwdStdTenors", 35}, {"DailyRefresh", 36}, {"GetAccessServerInfo", 37}};
    // Compares whole maps, so an added, missing or renumbered type fails, not just a changed one.
    EXPECT_EQ(spec->typeIds(Direction::up), up);
    EXPECT_EQ(spec->typeIds(Direction::down), down);
    for (const auto &[type, id] : up) {
        // SignedReq has the number 38 but no field layout; the lookup test checks the error that
        // asking for its layout gives.
        if (type != "SignedReq") EXPECT_NE(spec->findLayout("U:" + type), nullptr) << type;
    }
    for (const auto &[type, id] : down) EXPECT_EQ(spec->typeName(id), type);

    EXPECT_EQ(spec->reply().size(), 14u);
    EXPECT_TRUE(spec->reply().count("SubscribeChartBarUpdate"));
    // The echo lists are vectors, so their order is part of the expectation. The session test sees
    // the fields come back in a reply in this same order.
    EXPECT_EQ(spec->echo().at("GetAcctInfo"), (std::vector<std::string>{"UserInfo", "read_profile_from_bo_tbl", "GetAcctInfo"}));
    EXPECT_EQ(spec->echo().at("SubscribeChartBarUpdate"), (std::vector<std::string>{"symbol", "subscribe", "intv"}));
    EXPECT_EQ(spec->echo().size(), 14u);
    EXPECT_EQ(spec->drop(), (StringSet{"Fingerprint", "MT", "ReceivedTime", "Tok"}));
    // The session test shows the effect: an "Ack" or "ping" goes out with sequence 0 and is not
    // kept as pending.
    EXPECT_EQ(spec->noRqid(), (StringSet{"Ack", "ping"}));
    // This floor, the text table cap and the JSON wrapper id equal what Spec::parse fills in when
    // a description leaves them out, as the parsing test shows.
    EXPECT_EQ(spec->deflateFloor(), 256);
    EXPECT_EQ(spec->textTableCap(), 4096);
    EXPECT_EQ(spec->name(), "zelk.1");
    EXPECT_EQ(spec->deflateId(), 1);
    EXPECT_EQ(spec->batchId(), 2);
    EXPECT_EQ(spec->jsonId(), 3);

    // The signing tables are optional, and a description without them parses too, so this stops
    // the test before they are dereferenced.
    ASSERT_TRUE(spec->signedTables());
    const SignedType &ord = spec->signedTables()->byType.at("OrdReq");
    EXPECT_EQ(ord.name, "Ord");
    EXPECT_EQ(ord.keys.size(), 27u);
    // Pairs a request's field name with its short key in the signed text. The list is ordered,
    // hence the checks on its first and last entry.
    EXPECT_EQ(ord.keys.front(), (std::pair<std::string, std::string>{"txTime", "t"}));
    EXPECT_EQ(ord.keys.back(), (std::pair<std::string, std::string>{"clOrdId", "cid"}));
    EXPECT_EQ(ord.neutral.size(), 15u);
    EXPECT_EQ(ord.neutral.front().first, "tktType");
    EXPECT_EQ(ord.neutral.back(), (std::pair<std::string, std::string>{"prnAgc", "true"}));
    EXPECT_EQ(ord.secTypeKey, "secType");
    // The same kind of entry can be found by message type, as "OrdReq" above, or by its short
    // name, as here.
    const SignedType &rep = spec->signedTables()->byName.at("Rep");
    EXPECT_EQ(rep.keys.size(), 34u);
    EXPECT_EQ(rep.neutral.size(), 17u);
    EXPECT_EQ(rep.neutral.back(), (std::pair<std::string, std::string>{"handInst", "1"}));
    const SignedType &merge = spec->signedTables()->byType.at("TktsMergeReq");
    EXPECT_TRUE(merge.times.empty());
    // The security type key is optional as well: OrdReq has one and TktsMergeReq has none, so code
    // using it must test for it first.
    EXPECT_FALSE(merge.secTypeKey);
    EXPECT_EQ(spec->signedTables()->byType.at("EnterDoneawayTrade").keys.size(), 7u);
}

TEST(ZelkSpecTest, LookupsAndVersions)
{
    const auto spec = Spec::ofVersion(1);
    // Both calls return the same object, so holders of one version share a single description.
    EXPECT_EQ(spec.get(), Spec::ofVersion(1).get());
    EXPECT_EQ(errorOf([] { Spec::ofVersion(2); }), "this build does not speak zelk.2");
    EXPECT_FALSE(Spec::has(2));
    EXPECT_TRUE(Spec::has(1));
    EXPECT_EQ(Spec::versions(), std::vector<int>{1});
    // Without an explicit direction, typeId looks among the up types and typeName among the down
    // types. That is why "Q", a down type, is refused here while number 15 resolves.
    EXPECT_EQ(spec->typeId("SignedReq"), 38);
    EXPECT_EQ(errorOf([&] { spec->messageLayout(Direction::up, "SignedReq"); }), "no layout named U:SignedReq");
    EXPECT_EQ(errorOf([&] { spec->typeId("Q"); }), "message type Q has no number for direction Direction.up");
    EXPECT_EQ(spec->typeName(15), "Q");
    EXPECT_EQ(errorOf([&] { spec->typeName(3); }), "unknown message type number 3 for direction Direction.down");
    // An empty layout differs from a missing one: these messages are found and simply have no
    // fields, whereas SignedReq has no layout to find.
    for (const char *empty : {"D:Ack", "D:Echo", "D:pong", "U:Ack", "U:ping", "U:SymListReq", "U:GetAccessServerInfo"})
        EXPECT_TRUE(spec->layout(empty).fields().empty()) << empty;
    struct Case { Json value; int version; };
    // The prefix matches in any letter case. Text without a positive number after it, and values
    // that are not text, give 0 instead of an exception. "zelk.12" gives 12 although this build
    // does not speak it, so a caller still has to ask Spec::has.
    for (const Case &c : {Case{"zelk.1", 1}, Case{"ZeLK.1", 1}, Case{"zelk.0", 0}, Case{"zelk.", 0}, Case{"zelk.x", 0},
                          Case{"zelk.-2", 0}, Case{1, 0}, Case{Json(), 0}, Case{"zelk.12", 12}})
        EXPECT_EQ(Spec::versionOf(c.value), c.version) << c.value.dump();
}

TEST(ZelkSpecTest, ParsesDefaultsAndRefusesBadLayouts)
{
    // Leaves out the JSON wrapper id, the deflate floor, the text table cap and the signing
    // tables, to show what parse puts in their place. The third element of a field is either a
    // reference or, as for b, an array of base mode and base field.
    const auto spec = Spec::parse(R"({"version":4,"layouts":{"T":{"fields":[["a","tpl",7],["b","px",["prev","a"]]],)"
                                  R"("keyBy":[["a","tpl"]]}},"typeIds":{"U":{},"D":{}},"wrappers":{"deflate":1,"batch":2},)"
                                  R"("reply":[],"echo":{},"drop":[],"noRqid":[]})");
    EXPECT_EQ(spec->jsonId(), 3);
    EXPECT_EQ(spec->deflateFloor(), 256);
    EXPECT_EQ(spec->textTableCap(), 4096);
    EXPECT_EQ(spec->name(), "zelk.4");
    EXPECT_FALSE(spec->signedTables());
    const Layout &t = spec->layout("T");
    EXPECT_EQ(t.fields()[0].reference, "7");  // a non-text third element keeps its text form
    EXPECT_EQ(t.fields()[1].baseMode, "prev");
    EXPECT_FALSE(t.fields()[1].reference);
    EXPECT_EQ(t.keyPosition("a"), 0);
    EXPECT_FALSE(t.isKeyField("b"));
    EXPECT_FALSE(t.byIndex());

    // Ends right after "layouts": so that each case can append its own layouts object and the
    // closing brace. The rest is acceptable to parse, which leaves the appended part as the cause
    // of the error.
    const std::string head = R"({"version":4,"typeIds":{"U":{},"D":{}},"wrappers":{"deflate":1,"batch":2},)"
                             R"("reply":[],"echo":{},"drop":[],"noRqid":[],"layouts":)";
    EXPECT_EQ(errorOf([&] { Spec::parse(head + R"({"T":{"fields":[["a","zz",null]]}}})"); }),
              "unknown field type in the protocol description: zz");
    std::string wide = R"({"W":{"fields":[)";
    // Makes the fields f0 to f60, 61 in all and thus one more than the mask allows. The comma goes
    // in front of each field but the first, which keeps the array valid JSON.
    for (int i = 0; i < 61; ++i) wide += (i ? "," : "") + std::string("[\"f") + std::to_string(i) + "\",\"n\",null]";
    wide += "]}}}";
    EXPECT_EQ(errorOf([&] { Spec::parse(head + wide); }), "layout W has 61 fields, the mask allows 60");
    // A version that is not a number must surface as the protocol's own exception type, so callers
    // need to catch only that one. The message text is left unchecked.
    EXPECT_THROW(Spec::parse(R"({"version":"x"})"), ZelkException);
}
