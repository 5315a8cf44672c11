/*
 * Checks small value records used around requests: masking and clearing of login data, the text
 * form of a trade history request, the marker for bulk closes, and two enums. Each test builds its
 * own input and shares no state with the others. The masking cases are rows of one parameterized
 * test.
 */
#include "ravlen_mds/business/bulk_close_marker.h"
#include "ravlen_mds/business/login_info.h"
#include "ravlen_mds/business/method.h"
#include "ravlen_mds/business/ticket_type.h"
#include "ravlen_mds/business/trade_history_request.h"
#include "ravlen_mds/util/read_error.h"

#include <gtest/gtest.h>

using namespace mds;

namespace {

// Fills only the login and the password; the token, the hash and the server settings keep their
// defaults.
LoginInfo signedIn(const char *login, const char *password)
{
    LoginInfo info;
    info.login = QString::fromUtf8(login);
    info.password = QString::fromUtf8(password);
    return info;
}

} // namespace

// One row of the masking table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct MaskCase {
    const char *name;
    LoginInfo info;
    const char *line;
    const char *expected;
};

class ProtectedLog : public ::testing::TestWithParam<MaskCase> {};

TEST_P(ProtectedLog, MasksSecrets)
{
    EXPECT_EQ(GetParam().info.getProtectedLog(QString::fromUtf8(GetParam().line)), QString::fromUtf8(GetParam().expected));
}

// When one secret contains the other, the longer has to be masked first: with login "abc1001" and
// password "c10", masking the password first would leave "ab***01". Each hit gets its own three
// stars, so "pwpw" becomes six. The two empty cases differ: an empty password leaves the login
// readable, while an empty login still has the password masked.
INSTANTIATE_TEST_SUITE_P(LoginInfo, ProtectedLog, ::testing::Values(
    MaskCase{"loginAndPassword", signedIn("1001", "s3cret"),
             R"({"login":"1001","password":"s3cret"} again 1001 s3cret)",
             R"({"login":"***","password":"***"} again *** ***)"},
    MaskCase{"emptyPasswordLeavesLine", signedIn("1001", ""), "login 1001", "login 1001"},
    MaskCase{"emptyLine", signedIn("1001", "pw"), "", ""},
    // A password holding the login is masked whole, not as "pw***x".
    MaskCase{"passwordContainsLogin", signedIn("1001", "pw1001x"), "p=pw1001x l=1001", "p=*** l=***"},
    MaskCase{"loginContainsPassword", signedIn("abc1001", "c10"), "abc1001 c10", "*** ***"},
    // Request texts carry the password JSON-escaped.
    MaskCase{"escapedPassword", signedIn("7", "a\"b\\c"), R"({"password":"a\"b\\c"} a"b\c)",
             R"({"password":"***"} ***)"},
    MaskCase{"adjacentHits", signedIn("1001", "pw"), "pwpw", "******"},
    // Without a login the password still never shows.
    MaskCase{"passwordWithoutLogin", signedIn("", "s3cret"), "pw=s3cret", "pw=***"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LoginInfo, MasksHashAndToken)
{
    LoginInfo info = signedIn("1001", "pw");
    // The hash and the token are masked just as the login and the password are, and neither occurs
    // inside the other here.
    info.passwordHash = QStringLiteral("q83vEjRWeJA=");
    info.token = QStringLiteral("tok-abc");
    EXPECT_EQ(info.getProtectedLog("h=q83vEjRWeJA= t=tok-abc"), "h=*** t=***");
}

TEST(LoginInfo, ClearKeepsServerSettings)
{
    LoginInfo info = signedIn("1001", "pw");
    info.token = QStringLiteral("t");
    info.passwordHash = QStringLiteral("h");
    info.mtSrvId = QStringLiteral("3");
    info.wlInfoVer = 4;
    info.serverVersion = BraskVersion{QStringLiteral("20.1"), std::array<int, 4>{20, 1, 0, 0}};
    // Everything that belongs to the session goes, including the server version; the server id and
    // wlInfoVer stay.
    info.clear();
    EXPECT_TRUE(info.token.isEmpty());
    EXPECT_TRUE(info.login.isEmpty());
    EXPECT_TRUE(info.password.isEmpty());
    EXPECT_FALSE(info.passwordHash);
    EXPECT_EQ(info.serverVersion, BraskVersion{});
    EXPECT_EQ(info.mtSrvId, "3");
    EXPECT_EQ(info.wlInfoVer, 4);
    // With the secrets gone there is nothing left to mask, so the line comes back unchanged.
    EXPECT_EQ(info.getProtectedLog("1001 pw"), "1001 pw");
    // The default id is "1", so the "3" above shows that clear kept the value and did not restore
    // the default.
    EXPECT_EQ(LoginInfo().mtSrvId, "1");
}

TEST(TradeHistoryRequest, ReadsAndWritesTheRequestText)
{
    // The account list mixes a text and a number on purpose; both are read as text, so 1002
    // becomes "1002".
    const Json map = {{"startTime", "20240101-00:00:00"}, {"endTime", "20240131-23:59:59.999"},
                      {"acctList", {"A1", 1002}}, {"fetchOffset", 20}, {"fetchCnt", 50}, {"sorting", "desc"}};
    const TradeHistoryRequest request = TradeHistoryRequest::from(map);
    EXPECT_EQ(request.acctList, QStringList({"A1", "1002"}));
    EXPECT_EQ(request.startTime.timeSpec(), Qt::LocalTime);
    // The text has whole seconds, so the .999 of the end time is dropped. The space before
    // "sorting" is part of the expected form.
    EXPECT_EQ(request.toString(),
              R"({"startTime":"20240101-00:00:00","endTime":"20240131-23:59:59","fetchOffset":20,"fetchCnt":50,)"
              R"("acctList":["A1","1002"], "sorting":"desc"})");

    TradeHistoryRequest none = request;
    none.acctList.clear();
    // A quotation mark in the value must be escaped in the output, or the text could not be parsed
    // again below.
    none.sorting = QStringLiteral("a\"b");
    const QString text = none.toString();
    EXPECT_TRUE(text.contains(R"("acctList":[], "sorting":)"));
    EXPECT_EQ(Json::parse(text.toStdString())["sorting"], "a\"b");

    Json noList = map;
    // An account list of the wrong kind counts as empty, unlike the fetch and sorting keys, which
    // throw when missing.
    noList["acctList"] = "A1";
    EXPECT_TRUE(TradeHistoryRequest::from(noList).acctList.isEmpty());
    for (const char *key : {"fetchOffset", "fetchCnt", "sorting"}) {
        Json missing = map;
        missing.erase(key);
        EXPECT_THROW(TradeHistoryRequest::from(missing), ReadError) << key;
    }
    Json wrong = map;
    // A number sent as text is not converted.
    wrong["fetchCnt"] = "50";
    EXPECT_THROW(TradeHistoryRequest::from(wrong), ReadError);
}

TEST(BulkCloseMarker, ScopeAndTickets)
{
    struct Case { const char *text; const char *scope; QStringList tickets; };
    // The scope is the part before the space and the tickets are split at the bars. Empty pieces
    // are dropped, so "11||12" gives two tickets and a trailing space gives none.
    for (const Case &c : {Case{"all 11|12", "all", {"11", "12"}}, Case{"all", "all", {}}, Case{"all ", "all", {}},
                          Case{"all 11||12", "all", {"11", "12"}}, Case{"", "", {}}}) {
        EnclosedMsg msg;
        msg.event = QStringLiteral("BulkClose");
        msg.message = QString::fromUtf8(c.text);
        const auto marker = BulkCloseMarker::of(msg);
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->scope(), c.scope) << c.text;
        EXPECT_EQ(marker->tickets(), c.tickets) << c.text;
    }
    EnclosedMsg other;
    // A marker is made only for the bulk close event; another event gives an empty result.
    other.event = QStringLiteral("BulkCancel");
    EXPECT_FALSE(BulkCloseMarker::of(other));
    // Without tickets no space follows the scope, so the text reads back to the same scope and an
    // empty list.
    EXPECT_EQ(BulkCloseMarker::compose("all", {}), "all");
    EXPECT_EQ(BulkCloseMarker::compose("acct", {"11", "12"}), "acct 11|12");
}

TEST(SmallEnums, TicketTypeAndMethod)
{
    EXPECT_EQ(idx(TicketType::na), -1);
    EXPECT_EQ(idx(TicketType::toOpen), 0);
    EXPECT_EQ(idx(TicketType::toClose), 1);
    EXPECT_EQ(methodFrom(QStringLiteral("NEW")), Method::NEW);
    EXPECT_EQ(methodFrom(QStringLiteral("POST")), Method::POST);
    // Names are matched with their case, so "new" is unknown and maps to NA, as a missing name
    // does.
    EXPECT_EQ(methodFrom(QStringLiteral("new")), Method::NA);
    EXPECT_EQ(methodFrom(std::nullopt), Method::NA);
}
