#include "zelk_test_support.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/zelk/message_codec.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <gtest/gtest.h>

using namespace zelk;
using zelktest::errorOf;

namespace {

constexpr const char *kToken = "00112233445566778899aabbccddeeff";

QByteArray bytes(const std::string &hex) { return QByteArray::fromHex(QByteArray::fromStdString(hex)); }
std::string hexOf(const QByteArray &b) { return b.toHex().toStdString(); }

// A JSON frame (wrapper 3) answering a request id; ids here stay below 128, one varint byte.
QByteArray jsonFrame(int requestId, const std::string &json)
{
    return QByteArray(1, '\x03') + QByteArray(1, char(requestId)) + QByteArray::fromStdString(json);
}

QByteArray batch(const std::vector<QByteArray> &members)
{
    QByteArray out("\x02");
    out.append(char(members.size()));
    for (const QByteArray &m : members) out.append(char(m.size())).append(m);  // members below 128 bytes
    return out;
}

struct Fixture {
    // 2020-01-01T00:00:01Z: request times are 1000 ms after the protocol epoch.
    mds::ManualClock clock{ZelkSession::_epoch2020 + 1000};
    ZelkSession session{"trader1", kToken, Spec::ofVersion(1), &clock};

    std::int64_t send(const std::string &json) { return session.encodeRequest(Json::parse(json)).first; }
    std::string receive(const QByteArray &frame) { return session.decodeInbound(frame).dump(); }
};

} // namespace

TEST(ZelkSessionTest, LoginFrameGolden)
{
    Fixture f;
    EXPECT_EQ(hexOf(f.session.loginFrame()), "27" "00112233445566778899aabbccddeeff");
    ZelkSession upper("u", "00112233445566778899AABBCCDDEEFF", Spec::ofVersion(1));
    EXPECT_EQ(hexOf(upper.loginFrame()), "27" "00112233445566778899aabbccddeeff");
    for (const char *bad : {"", "0011", "00112233445566778899aabbccddeeff00", "zz112233445566778899aabbccddeeff"}) {
        ZelkSession s("u", bad, Spec::ofVersion(1));
        EXPECT_EQ(errorOf([&] { s.loginFrame(); }).rfind("not a session token: ", 0), 0u) << bad;
    }
}

TEST(ZelkSessionTest, NumbersAndStampsRequests)
{
    Fixture f;
    struct Case {
        const char *message;
        std::int64_t sequence;
        const char *hex;
    };
    const Case cases[] = {
        {R"({"MT":"Echo","SendTime":5,"Tok":"t","Fingerprint":{"rstId":9}})", 1, "0a01d00f02a801"},
        {R"({"MT":"Ack","Tok":"t"})", 0, "1800"},
        {R"({"MT":"ping"})", 0, "1900"},
        {R"({"MT":"Echo","SendTime":5})", 2, "0a020000"},  // same time, same value: nothing changed
    };
    for (const Case &c : cases) {
        const auto [sequence, frame] = f.session.encodeRequest(Json::parse(c.message));
        EXPECT_EQ(sequence, c.sequence) << c.message;
        EXPECT_EQ(hexOf(frame), c.hex) << c.message;
    }
    EXPECT_EQ(f.session.pendingCount(), 2u);
    EXPECT_TRUE(f.session.isPending(1));
    EXPECT_TRUE(f.session.isPending(2));
    EXPECT_EQ(f.session.signedTextOf(R"({"MT":"QReq"})"), R"({"MT":"QReq"})");
}

TEST(ZelkSessionTest, RepliesGetTheirEchoFieldsTokenAndFingerprint)
{
    Fixture f;
    ASSERT_EQ(f.send(R"({"MT":"Echo","SendTime":5,"Tok":"t","Fingerprint":{"rstId":1}})"), 1);
    // Typed Echo reply (down type 31) to request 1, an empty record.
    EXPECT_EQ(f.receive(bytes("1f0100")),
              R"({"MT":"Echo","SendTime":5,"Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}})");
    EXPECT_EQ(f.session.pendingCount(), 0u);
    // A second reply to the same number finds nothing pending: no echo fields.
    EXPECT_EQ(f.receive(bytes("1f0100")),
              R"({"MT":"Echo","Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}})");
    // A typed reply with request id 0 gets no echo, token or fingerprint.
    EXPECT_EQ(f.receive(bytes("1f0000")), R"({"MT":"Echo"})");
    // A pushed message (no request id) stays as it is.
    EXPECT_EQ(f.receive(jsonFrame(0, R"({"MT":"News","HdLn":"h"})")), R"({"MT":"News","HdLn":"h"})");
}

TEST(ZelkSessionTest, The513thRequestEvictsTheFirst)
{
    Fixture f;
    for (int i = 1; i <= 513; ++i) ASSERT_EQ(f.send(R"({"MT":"Echo","SendTime":5})"), i);
    EXPECT_EQ(f.session.pendingCount(), 512u);
    EXPECT_FALSE(f.session.isPending(1));
    EXPECT_TRUE(f.session.isPending(2));
    EXPECT_EQ(f.receive(bytes("1f0100")),
              R"({"MT":"Echo","Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}})");
    EXPECT_EQ(f.receive(bytes("170100")),
              R"({"MT":"Ack","ReferenceMsg":{"Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}}})");
    EXPECT_EQ(f.receive(bytes("1f0200")),
              R"({"MT":"Echo","SendTime":5,"Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":2}})");
}

TEST(ZelkSessionTest, SignedRequestIsRememberedAsItsRawRequest)
{
    Fixture f;
    const Json signedReq = {{"MT", "SignedReq"},
                            {"signerId", "S1"},
                            {"rawReq", R"({"MT":"OrdReq","OrdReq":{"sym":"EURUSD"},"Tok":"t"})"},
                            {"signature", "AAEC"},
                            {"Tok", "t"}};
    ASSERT_EQ(f.session.encodeRequest(signedReq).first, 1);
    EXPECT_EQ(f.receive(jsonFrame(1, R"({"MT":"Reject","ErrInfo":{"code":5}})")),
              R"({"MT":"Reject","ErrInfo":{"code":5},"ReferenceMsg":{"MT":"OrdReq","OrdReq":{"sym":"EURUSD"},)"
              R"("Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}}})");
    EXPECT_EQ(f.session.pendingCount(), 0u);
}

TEST(ZelkSessionTest, AckKeepsARequestWhoseReplyIsStillToCome)
{
    Fixture f;
    ASSERT_EQ(f.send(R"({"MT":"GetAcctInfo","UserInfo":{"login":"trader1"},"read_profile_from_bo_tbl":true,)"
                     R"("GetAcctInfo":{"acct":"A1"}})"),
              1);
    EXPECT_EQ(f.receive(bytes("170100")),
              R"({"MT":"Ack","ReferenceMsg":{"MT":"GetAcctInfo","UserInfo":{"login":"trader1"},)"
              R"("read_profile_from_bo_tbl":true,"GetAcctInfo":{"acct":"A1"},)"
              R"("Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}}})");
    EXPECT_TRUE(f.session.isPending(1));
    // GetAcctInfo reply (down type 10), request 1, no fields present, trailing JSON {"Login":"trader1"}.
    EXPECT_EQ(f.receive(bytes("0a01010500" "13" "7b224c6f67696e223a2274726164657231227d")),
              R"({"Login":"trader1","MT":"GetAcctInfo","UserInfo":{"login":"trader1"},"read_profile_from_bo_tbl":true,)"
              R"("GetAcctInfo":{"acct":"A1"},"Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}})");
    EXPECT_FALSE(f.session.isPending(1));

    // An Ack to a request without a reply type removes it.
    ASSERT_EQ(f.send(R"({"MT":"QReq","QReq":{"sym":["EURUSD"]}})"), 2);
    f.receive(bytes("170200"));
    EXPECT_FALSE(f.session.isPending(2));
    // A typed Ack with request id 0 still names fingerprint 0.
    EXPECT_EQ(f.receive(bytes("170000")),
              R"({"MT":"Ack","ReferenceMsg":{"Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":0}}})");
}

TEST(ZelkSessionTest, ChartRepliesKeepTheirRequestPending)
{
    Fixture f;
    ASSERT_EQ(f.send(R"({"MT":"ChartHisReq","ChartHisReq":{"sym":"XAUUSD","type":"1"}})"), 1);
    // ChartHisReq reply (down type 27), request 1, no fields present; two parts.
    for (int part = 0; part < 2; ++part) {
        EXPECT_EQ(f.receive(bytes("1b01010100")),
                  R"({"MT":"ChartHisReq","ChartHisReq":{"sym":"XAUUSD","type":"1"},"sym":"XAUUSD",)"
                  R"("Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1}})")
            << part;
        EXPECT_TRUE(f.session.isPending(1));
    }
}

TEST(ZelkSessionTest, ServerRemovalsAndOverrides)
{
    Fixture f;
    ASSERT_EQ(f.send(R"({"MT":"GetAcctInfo","UserInfo":{"login":"trader1"},"GetAcctInfo":{"acct":"A1"}})"), 1);
    // Trailing JSON {"_-":["UserInfo"],"_sym":"X"}: drops the echoed UserInfo, renames _sym.
    const std::string trailing = R"({"_-":["UserInfo"],"_sym":"X"})";
    const QByteArray frame = bytes("0a01010500") + QByteArray(1, char(trailing.size())) + QByteArray::fromStdString(trailing);
    EXPECT_EQ(f.receive(frame),
              R"({"MT":"GetAcctInfo","GetAcctInfo":{"acct":"A1"},"Tok":"00112233445566778899aabbccddeeff",)"
              R"("Fingerprint":{"rstId":1},"sym":"X"})");
    // "_" keys replace a decoded value of the same name, also without a request id.
    EXPECT_EQ(f.receive(jsonFrame(0, R"({"MT":"ChartHisReq","sym":"old","_sym":"new","_-":"notAList"})")),
              R"({"MT":"ChartHisReq","sym":"new"})");
    // Types outside the reply list keep their underscores.
    EXPECT_EQ(f.receive(jsonFrame(0, R"({"MT":"News","_sym":"x"})")), R"({"MT":"News","_sym":"x"})");
}

TEST(ZelkSessionTest, RejectMergesTheServersAdditions)
{
    Fixture f;
    ASSERT_EQ(f.send(R"({"MT":"OrdReq","OrdReq":{"sym":"EURUSD","px":"1.1","qty":"1000"}})"), 1);
    EXPECT_EQ(f.receive(jsonFrame(1, R"({"MT":"Reject","add":{"OrdReq":{"px":"1.2"},"note":1},"ErrInfo":{"code":3}})")),
              R"({"MT":"Reject","ErrInfo":{"code":3},"ReferenceMsg":{"MT":"OrdReq","OrdReq":{"sym":"EURUSD","px":"1.2",)"
              R"("qty":"1000"},"Tok":"00112233445566778899aabbccddeeff","Fingerprint":{"rstId":1},"note":1}})");
    EXPECT_FALSE(f.session.isPending(1));
}

TEST(ZelkSessionTest, SymbolListOfABatchLoadsAfterTheWholeFrame)
{
    const QByteArray symList = jsonFrame(0, R"({"MT":"SymListReq","CfgSymAry":[{"sym":"EURUSD","dec":5,"secTypeName":"FX"},)"
                                            R"({"sym":"XAUUSD","dec":2}]})");
    // The quote refers to the symbol by its list position, which the same frame only announces.
    const QByteArray quote = bytes("0f019d14018f0ac19f0d07b3edcdd98509");
    {
        Fixture f;
        EXPECT_NE(errorOf([&] { f.receive(batch({symList, quote})); }).find("symbol list has no position 0"),
                  std::string::npos);
    }
    Fixture f;
    EXPECT_EQ(f.receive(batch({symList, bytes("170000")})).substr(0, 30), R"({"MT":"MsgAry","MsgAry":[{"MT")");
    EXPECT_EQ(f.session.up().symbolListPosition("XAUUSD"), 1);
    EXPECT_EQ(f.session.down().symbolListPosition("XAUUSD"), 1);
    EXPECT_EQ(f.receive(quote),
              R"({"lastMsg":true,"Q":{"s":"EURUSD","b":1.08512,"a":1.08515,"t":"20241203-10:11:12.345"},"MT":"Q"})");
    // The up side now knows the security types the signed text leaves out.
    EXPECT_EQ(f.session.signedTextOf(R"({"MT":"OrdCxlReq","OrdCxlReq":{"sym":"EURUSD","secType":"FX"}})"), "Cxl s=EURUSD");
}

TEST(ZelkSessionTest, BatchMembersUseTheirOwnRequestIds)
{
    Fixture f;
    ASSERT_EQ(f.send(R"({"MT":"Echo","SendTime":5})"), 1);
    ASSERT_EQ(f.send(R"({"MT":"Echo","SendTime":6})"), 2);
    EXPECT_EQ(f.receive(batch({bytes("1f0200"), bytes("1f0100")})),
              R"({"MT":"MsgAry","MsgAry":[{"MT":"Echo","SendTime":6,"Tok":"00112233445566778899aabbccddeeff",)"
              R"("Fingerprint":{"rstId":2}},{"MT":"Echo","SendTime":5,"Tok":"00112233445566778899aabbccddeeff",)"
              R"("Fingerprint":{"rstId":1}}]})");
}

TEST(ZelkSessionTest, AdoptsATokenOnlyOnce)
{
    ZelkSession s("u", "", Spec::ofVersion(1));
    s.adoptToken(kToken);
    EXPECT_EQ(s.token(), kToken);
    s.adoptToken("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(s.token(), kToken);
}

// A frame that fails part-way leaves the down tables holding part of what the server
// applied; every later frame would decode against the wrong state.
TEST(ZelkSessionTest, ADecodeFailureBreaksTheSession)
{
    struct Case {
        const char *name;
        QByteArray frame;
    };
    const Case cases[] = {
        {"unknownType", bytes("05")},
        {"secondMemberFails", batch({jsonFrame(0, R"({"MT":"News"})"), bytes("0f0800")})},
        {"symbolListWithoutSym", jsonFrame(0, R"({"MT":"SymListReq","CfgSymAry":[{"dec":5}]})")},
    };
    for (const Case &c : cases) {
        Fixture f;
        f.send(R"({"MT":"Echo","SendTime":5})");
        EXPECT_THROW(f.receive(c.frame), ZelkException) << c.name;
        EXPECT_TRUE(f.session.isBroken()) << c.name;
        EXPECT_EQ(errorOf([&] { f.receive(bytes("170000")); }),
                  "the session's tables are out of step since an earlier frame failed")
            << c.name;
        EXPECT_TRUE(f.session.isPending(1)) << c.name;
    }
}

TEST(ZelkSessionTest, AnEncodeFailureLeavesTheUpTablesAlone)
{
    Fixture f;
    // The record adds "newLogin" to the text table and moves the request clock before the
    // trailing JSON meets a number that has no text form.
    Json bad = Json::parse(R"({"MT":"GetAcctInfo","UserInfo":{"login":"newLogin"}})");
    bad["x"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(f.session.encodeRequest(bad), ZelkException);
    EXPECT_EQ(f.session.up().textId("newLogin"), -1);
    EXPECT_EQ(f.session.up().clock(), 0);
    EXPECT_EQ(f.session.up().chainCount(), 0u);
    EXPECT_EQ(f.session.pendingCount(), 0u);
    // The failed request used up number 1; the next goes out exactly as on fresh tables.
    const auto [sequence, frame] = f.session.encodeRequest(Json::parse(R"({"MT":"Echo","SendTime":5})"));
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(hexOf(frame), "0a02d00f02a801");
}

// A full symbol list of a large broker: 100,000 rows with all their fields. The decode budget
// must count each row once as what it holds (an estimate of it refused this list), and a list
// sent again unchanged comes back from the chain whole.
TEST(ZelkSessionTest, AHundredThousandRowSymbolListLoads)
{
    const auto spec = Spec::ofVersion(1);
    const MessageCodec server(spec);
    Connection serverTables(spec, "trader1");
    Json list = Json::array();
    for (int i = 0; i < 100000; ++i) {
        list.push_back({{"sym", "SYM" + std::to_string(i)}, {"dec", 5}, {"eodBid", 1.08512}, {"eodAsk", 1.08532},
                        {"bodBid", 1.08401}, {"bodAsk", 1.08421}, {"prevClose", 1.085}, {"baseCCY", "EUR"},
                        {"secSubType", "0"}, {"termCCY", "USD"}, {"contractSz", "100000"}, {"maxQty", 1000000},
                        {"minQty", 1000}, {"qtyDec", 0}, {"pip", 0.0001}, {"secType", 1}, {"secTypeName", "FX"},
                        {"symbolGroup", "Forex majors"}, {"minimumLot", 0.01}, {"lotSize", 100000}, {"method", "ADD"}});
    }
    Json message = Json::object();
    message["MT"] = "SymListReq";
    message["CfgSymAry"] = list;
    ZelkSession session("trader1", kToken, spec);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first list" : "the same list again");
        const QByteArray frame = server.wrap(server.encodeReply(serverTables, message, std::nullopt));
        if (round == 0) serverTables.loadSymbols(list);
        Json decoded;
        ASSERT_NO_THROW(decoded = session.decodeInbound(frame));
        const auto rows = decoded.find("CfgSymAry");
        ASSERT_TRUE(rows != decoded.end() && rows->is_array());
        ASSERT_EQ(rows->size(), 100000u);
        EXPECT_EQ((*rows)[0], list[0]);
        EXPECT_EQ((*rows)[99999], list[99999]);
        EXPECT_EQ(session.down().symbolListPosition("SYM99999"), 99999);
    }
}

// A list decoded through the shared path is not copied into its chain: the chain reads it from
// the message it went to. It must still come back whole when sent again unchanged, after the
// caller dropped that message, after the server's own keys removed or replaced it there, and
// within the same batch.
TEST(ZelkSessionTest, ASharedListComesBackWholeWhenSentAgain)
{
    const auto spec = Spec::ofVersion(1);
    const Json rows = Json::parse(R"([{"sym":"EURUSD","dec":5,"eodBid":1.08512,"secTypeName":"FX"},)"
                                  R"({"sym":"XAUUSD","dec":2,"eodBid":2650.25,"symbolGroup":"Metals"}])");
    const Json plain = {{"MT", "SymListReq"}, {"CfgSymAry", rows}};
    struct Case {
        const char *name;
        Json first;                // the message that carries the list
        const char *firstCarries;  // what the caller then sees in place of the list; null: the list
        bool batched;              // sent again in the same frame as a second member
    };
    const Case cases[] = {
        {"plain", plain, nullptr, false},
        {"removedByTheServer", {{"MT", "SymListReq"}, {"CfgSymAry", rows}, {"_-", {"CfgSymAry"}}}, "", false},
        {"replacedByTheServer", {{"MT", "SymListReq"}, {"CfgSymAry", rows}, {"_CfgSymAry", "none"}}, "none", false},
        {"inOneBatch", plain, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MessageCodec server(spec);
        Connection serverTables(spec, "trader1");
        ZelkSession session("trader1", kToken, spec);
        const QByteArray first = server.encodeReply(serverTables, c.first, std::nullopt);
        std::shared_ptr<const Json> again;
        if (c.batched) {
            const QByteArray second = server.encodeReply(serverTables, plain, std::nullopt);
            ASSERT_LT(first.size() + second.size(), 120);
            const auto decoded = session.decodeInboundShared(batch({first, second}));
            EXPECT_EQ(decoded->at("MsgAry").at(0).at("CfgSymAry"), rows);
            again = std::make_shared<const Json>(decoded->at("MsgAry").at(1));
        } else {
            std::shared_ptr<const Json> decoded = session.decodeInboundShared(first);
            const auto list = decoded->find("CfgSymAry");
            if (c.firstCarries == nullptr) {
                ASSERT_NE(list, decoded->end());
                EXPECT_EQ(*list, rows);
            } else if (*c.firstCarries == '\0') {
                EXPECT_EQ(list, decoded->end());
            } else {
                ASSERT_NE(list, decoded->end());
                EXPECT_EQ(*list, c.firstCarries);
            }
            // A caller's own copy while the chain still shares the message.
            const Json own = ZelkSession::release(decoded);
            EXPECT_EQ(own, *decoded);
            decoded.reset();
            serverTables.loadSymbols(rows);
            again = session.decodeInboundShared(server.encodeReply(serverTables, plain, std::nullopt));
        }
        ASSERT_TRUE(again->contains("CfgSymAry"));
        EXPECT_EQ(again->at("CfgSymAry"), rows);
        EXPECT_EQ(session.down().symbolListPosition("XAUUSD"), 1);
        EXPECT_FALSE(session.isBroken());
    }
}

// The acknowledgement frame built once per session is the frame encoding it afresh gives,
// also after another "Ack" went up in between and changed its chain.
TEST(ZelkSessionTest, PrebuiltAcknowledgementMatchesAFreshEncoding)
{
    Fixture prebuilt, fresh;
    const Json plain = Json::parse(R"({"MT":"Ack"})");
    const Json other = Json::parse(R"({"MT":"Ack","ReferenceMsg":{"MT":"ping"}})");
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(round * 10 + i);
            EXPECT_EQ(hexOf(prebuilt.session.plainAckFrame()), hexOf(fresh.session.encodeRequest(plain).second));
        }
        EXPECT_EQ(hexOf(prebuilt.session.encodeRequest(other).second), hexOf(fresh.session.encodeRequest(other).second));
    }
}
