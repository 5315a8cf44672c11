/*
 * Pins the short form of the login exchange to literal texts. Going out, compactRequest packs a
 * long login request into positional lists and shortCid shrinks the client id inside it; coming
 * back, isCompactReply and specOf judge a reply by its version tag, and expandReply turns its
 * numbers into named UserInfo keys. Since the lists carry no names, the position of a value is its
 * meaning, and a changed order breaks the format even when the values are right. The tests share
 * no state and can run in any order.
 */
#include "zelk_test_support.h"

#include <ravlen_mds/zelk/zelk_login.h>

#include <gtest/gtest.h>

using namespace zelk;
using zelktest::errorOf;

TEST(ZelkLoginTest, CompactRequestGolden)
{
    const Json longRequest = Json::parse(
        R"({"MT":"Login","UserInfo":{"login":"trader1","password":"pw","clientType":9,"extra":1},)"
        R"("ClientInfo":{"CID":"0F8FAD5B-D9CB-469F-A165-70867728950E","Device":"dev","OS":"linux","App":"app","AppVersion":"1.2"},)"
        R"("WL_info_ver":3,"Fingerprint":{"rstId":35},"Tok":"x"})");
    // The u list holds login, password, clientType and WL_info_ver, and ci holds CID, Device, OS,
    // AppVersion and App, so the version goes before the app although the long request has them
    // the other way round. Keys without a position, such as extra and Tok, are dropped.
    EXPECT_EQ(ZelkLogin::compactRequest(longRequest).dump(),
              R"({"MT":"Login","txp":["zelk.1","gzip"],"rqid":"z","u":["trader1","pw",9,3],)"
              R"("ci":["D4-tW9nLRp-hZXCGdyiVDg","dev","linux","1.2","app"]})");

    // No fingerprint, no client info, no user info.
    EXPECT_EQ(ZelkLogin::compactRequest(Json::parse(R"({"MT":"Login"})")).dump(),
              R"({"MT":"Login","txp":["zelk.1","gzip"],"u":[null,null,null,0]})");
    // rqid is rstId in base 36: 35 is z above, and 1296 = 36 * 36 gives 100. A Fingerprint without
    // rstId counts as 1, while a request without a Fingerprint gets no rqid at all.
    EXPECT_EQ(ZelkLogin::compactRequest(Json::parse(R"({"MT":"Login","Fingerprint":{}})"))["rqid"], "1");
    EXPECT_EQ(ZelkLogin::compactRequest(Json::parse(R"({"MT":"Login","Fingerprint":{"rstId":1296}})"))["rqid"], "100");
    EXPECT_EQ(ZelkLogin::compactRequest(Json::parse(R"({"MT":"Login","ClientInfo":{}})"))["ci"].dump(),
              R"(["",null,null,null,null])");
}

TEST(ZelkLoginTest, ShortCidOnlyForExactUpperCaseGuids)
{
    struct Case {
        const char *cid;
        const char *sent;
    };
    // The short form is the 16 bytes in written order as base64url without padding, 22 characters.
    // 0F 8F AD splits into the six-bit values 3, 56, 62, 45, which is D4-t. The FBFF row brings
    // out both - and _, the two characters in which base64url differs from plain base64. Other
    // spellings travel unchanged, because the way back yields upper case with hyphens and could
    // not restore them.
    const Case cases[] = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", "D4-tW9nLRp-hZXCGdyiVDg"},
        {"FBFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFE", "-____________________g"},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},  // lower case
        {"0F8FAD5BD9CB469FA16570867728950E", "0F8FAD5BD9CB469FA16570867728950E"},          // no hyphens
        {"0F8FAD5B-D9CB-469F-A165-70867728950", "0F8FAD5B-D9CB-469F-A165-70867728950"},    // short
        {"0F8FAD5B-D9CB-469F-A165-70867728950G", "0F8FAD5B-D9CB-469F-A165-70867728950G"},  // not hex
        {"", ""},
        {"device-42", "device-42"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ZelkLogin::shortCid(c.cid), c.sent) << c.cid;
        if (std::string(c.cid) != c.sent) {
            EXPECT_EQ(ZelkLogin::cidFromShort(c.sent), c.cid);
        }
    }
    // Texts of the wrong length (5 and 21 characters) or with 22 characters outside the alphabet
    // are taken as ordinary client ids and returned as they are.
    for (const char *unchanged : {"short", "D4-tW9nLRp-hZXCGdyiVD", "!!!!!!!!!!!!!!!!!!!!!!"})
        EXPECT_EQ(ZelkLogin::cidFromShort(unchanged), unchanged);
}

TEST(ZelkLoginTest, RecognisesCompactReplies)
{
    struct Case {
        const char *reply;
        bool compact;
    };
    const Case cases[] = {
        {R"({"txp":"zelk.1","ui":[]})", true},
        {R"({"txp":"ZELK.1","ui":[0]})", true},
        {R"({"txp":"zelk.1"})", false},        // no ui
        {R"({"txp":"zelk.0","ui":[]})", false},
        {R"({"txp":"zelk.x","ui":[]})", false},
        {R"({"txp":"zelk.7","ui":[]})", false},  // a version this build does not speak
        {R"({"txp":1,"ui":[]})", false},
        {R"({"MT":"Login","Tok":"abc","UserInfo":{}})", false},
        {R"([1])", false},
    };
    for (const Case &c : cases) EXPECT_EQ(ZelkLogin::isCompactReply(Json::parse(c.reply)), c.compact) << c.reply;
    EXPECT_EQ(ZelkLogin::specOf(Json::parse(R"({"txp":"Zelk.1","ui":[]})"))->version(), 1);
    // An unknown version makes isCompactReply answer false but makes specOf throw, and specOf
    // reports it although this reply has no ui.
    EXPECT_EQ(errorOf([] { ZelkLogin::specOf(Json::parse(R"({"txp":"zelk.7"})")); }), "this build does not speak zelk.7");
}

TEST(ZelkLoginTest, ExpandsTheFlagsAndNumbers)
{
    // 769 = 512 + 256 + 1: bit 0 is Enable2FA, and the two high bits give LessAck and
    // support_bar_update, which stand outside UserInfo. Positions left out of ui count as 0, and
    // login comes from the second argument, not from the reply.
    const Json reply = Json::parse(R"({"MT":"Login","txp":"zelk.1","ui":[769],"Tok":"AAECAwQFBgcICQoLDA0ODw","VER":"6.1"})");
    EXPECT_EQ(ZelkLogin::expandReply(reply, "trader1").dump(),
              R"({"MT":"Login","Tok":"000102030405060708090a0b0c0d0e0f","UserInfo":{"Enable2FA":true,"EnableKYC":false,)"
              R"("demo":false,"viewonly":false,"TicketMergeEnabled":false,"viewonlypwd":false,"RetailMarginMode":false,)"
              R"("GuardMarketableOrder":false,"svrExecMode":"","domain":0,"custom_timezone":0,"loginCate":0,"qSvsLvl":0,)"
              R"("login":"trader1"},"LessAck":true,"support_bar_update":true,"VER":"6.1"})");

    struct Case {
        const char *ui;
        const char *key;
        Json expected;
    };
    // After the flags come svrExecMode, domain, custom_timezone, loginCate and qSvsLvl. Fractions
    // are cut off, so 1.9 is mode 1, TICKET; modes above 1 read as POSITION, and zero or less as
    // an empty text.
    const Case cases[] = {
        {"[254]", "EnableKYC", true},
        {"[254]", "Enable2FA", false},
        {"[128]", "GuardMarketableOrder", true},
        {"[0,1]", "svrExecMode", "TICKET"},
        {"[0,2]", "svrExecMode", "POSITION"},
        {"[0,7]", "svrExecMode", "POSITION"},
        {"[0,-1]", "svrExecMode", ""},
        {"[0,1.9]", "svrExecMode", "TICKET"},
        {"[0,0,3,-480,2,1]", "custom_timezone", -480},
        {"[0,0,3,-480,2,1]", "qSvsLvl", 1},
        {"[0,0,2.7]", "domain", 2},
    };
    for (const Case &c : cases) {
        const Json r = Json::parse(std::string(R"({"txp":"zelk.1","Tok":"AAECAwQFBgcICQoLDA0ODw==","ui":)") + c.ui + "}");
        EXPECT_EQ(ZelkLogin::expandReply(r, "u")["UserInfo"][c.key], c.expected) << c.ui << " " << c.key;
    }
}

TEST(ZelkLoginTest, ReplyKeysReplaceBuiltEntries)
{
    // ux is merged over the entries built from ui, so demo ends up true although its bit is clear
    // in 512. A whole UserInfo in the reply, as further down, replaces the built one, and even
    // login is then the reply's own.
    const Json reply = Json::parse(R"({"txp":"zelk.1","ui":[512],"ux":{"demo":true,"group":"g1"},)"
                                   R"("Tok":"AAECAwQFBgcICQoLDA0ODw","LessAck":true,"support_bar_update":false})");
    const Json out = ZelkLogin::expandReply(reply, "trader1");
    EXPECT_EQ(out["UserInfo"]["demo"], true);
    EXPECT_EQ(out["UserInfo"]["group"], "g1");
    EXPECT_EQ(out["LessAck"], true);
    EXPECT_EQ(out["support_bar_update"], false);
    EXPECT_FALSE(out.contains("ux"));
    EXPECT_FALSE(out.contains("txp"));

    const Json replaced = ZelkLogin::expandReply(
        Json::parse(R"({"txp":"zelk.1","ui":[],"Tok":"AAECAwQFBgcICQoLDA0ODw","UserInfo":{"login":"x"}})"), "trader1");
    EXPECT_EQ(replaced["UserInfo"].dump(), R"({"login":"x"})");

    // A certificate login keeps its encrypted token for the sign-in to decrypt.
    const Json cert = ZelkLogin::expandReply(
        Json::parse(R"({"txp":"zelk.1","ui":[0],"Tok":"ENCRYPTED+/==","encryption":"certificate"})"), "trader1");
    EXPECT_EQ(cert["Tok"], "ENCRYPTED+/==");
    EXPECT_EQ(cert["encryption"], "certificate");
}

TEST(ZelkLoginTest, BadRepliesFailWithoutACrash)
{
    struct Case {
        const char *reply;
        const char *error;
    };
    const Case cases[] = {
        {R"({"txp":"zelk.1","ui":["1"],"Tok":"AAECAwQFBgcICQoLDA0ODw"})", "the compact login reply's ui position 0 is not a number: 1"},
        {R"({"txp":"zelk.1","ui":[0,true],"Tok":"AAECAwQFBgcICQoLDA0ODw"})", "the compact login reply's ui position 1 is not a number: true"},
        {R"({"txp":"zelk.1","ui":[0,0,null],"Tok":"AAECAwQFBgcICQoLDA0ODw"})", "the compact login reply's ui position 2 is not a number: null"},
        {R"({"txp":"zelk.1","ui":{},"Tok":"AAECAwQFBgcICQoLDA0ODw"})", "the compact login reply's ui is not a list"},
        {R"({"txp":"zelk.1","ui":[0],"Tok":5})", "the compact login reply's Tok is not a text"},
        {R"({"txp":"zelk.1","ui":[0]})", "the compact login reply's Tok is not a text"},
        {R"({"txp":"zelk.1","ui":[0],"Tok":"AA*C"})", "the session token is not base64url"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf([&] { ZelkLogin::expandReply(Json::parse(c.reply), "u"); }), c.error) << c.reply;
}

TEST(ZelkLoginTest, TokenForms)
{
    EXPECT_EQ(ZelkLogin::hexToken("_-8"), "ffef");
    EXPECT_EQ(ZelkLogin::tokenBytes("000102030405060708090A0B0C0D0e0f").toHex(),
              QByteArray("000102030405060708090a0b0c0d0e0f"));
    // The refusal never echoes the token's characters.
    for (const char *bad : {"", "0001020304050607080900a0b0c0d0e", "000102030405060708090a0b0c0d0e0f0",
                            "009455823664924803047b5m5k1g3x1j", "secret-secret-secret-secret-1234"}) {
        // The bad tokens are empty, 31 and 33 digits long, and two of the right length 32 that are
        // not all hex.
        const std::string error = errorOf([&] { ZelkLogin::tokenBytes(bad); });
        EXPECT_EQ(error.rfind("not a session token: ", 0), 0u) << bad;
        // substr(4) would throw on the empty token, so only the others are searched for in the
        // error text.
        if (*bad) {
            EXPECT_EQ(error.find(std::string(bad).substr(4)), std::string::npos) << error;
        }
    }
}
