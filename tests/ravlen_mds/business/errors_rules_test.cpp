/*
 * Feeds refusals with given error codes to the dispatcher of a simulated session and checks which
 * application callbacks follow and whether the session signs in again. Every test first signs in
 * against the simulated server, silences it and clears the recorded calls, so later checks compare
 * with a known baseline. The table-driven test leaves the server silent and expects no new login;
 * the re-login tests let it answer again, because a new sign-in needs replies. Waits pass by
 * advancing the session's own clock, while barriers for HTTP and the socket cover the real network
 * traffic.
 */
#include "ravlen_mds/business/dispatch_sim_session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_err_info.h>

#include "support/http_barrier.h"
#include "support/socket_barrier.h"

#include <gtest/gtest.h>

using namespace mds;
using testsupport::DispatchSimSession;

namespace {

// Counts logins since the session began, including the first one, so callers compare against an
// earlier count. The object check comes first because value() throws on other JSON types.
int restLogins(const DispatchSimSession &session)
{
    int count = 0;
    for (const auto &record : session.server->restRequests())
        count += record.json.is_object() && record.json.value("MT", "") == "Login";
    return count;
}

// Signed in, server silent, callbacks cleared: the state every rule starts from.
::testing::AssertionResult settle(DispatchSimSession &session)
{
    // Hands the failed result back, so the caller's ASSERT reports why the sign-in failed.
    if (auto signedIn = session.signIn(); !signedIn)
        return signedIn;
    // Must follow the sign-in, which needs the server's answers.
    session.server->setSilent(true);
    session.app.calls.clear();
    return ::testing::AssertionSuccess();
}

// Without a hint the field is left out altogether instead of being sent as null.
Json reject(int code, const char *hint = nullptr)
{
    Json err = {{"code", code}, {"desc", "refused"}};
    if (hint)
        err["hint"] = hint;
    return Json{{"MT", "Reject"}, {"ReferenceMsg", {{"MT", "QReq"}}}, {"ErrInfo", err}};
}

// One refusal and the callbacks it must cause. reqFrom, response and importCert matter for
// "restData" cases alone. For "wsData" cases calls leaves out onRejectData, which the test adds
// itself.
struct RuleCase
{
    const char *name;
    int code;
    const char *hint;
    QString kind;     // "wsData": an inbound reject; "restData": a refused REST reply
    QString reqFrom;  // origin of the refused request
    Json response;    // the refused reply
    std::optional<bool> importCert;
    QStringList calls;
};

class ErrorRuleTest : public ::testing::TestWithParam<RuleCase>
{
};

} // namespace

TEST_P(ErrorRuleTest, ActsOnTheCode)
{
    const RuleCase &c = GetParam();
    DispatchSimSession session;
    ASSERT_TRUE(settle(session));
    const int logins = restLogins(session);

    // A socket case passes the whole message as text, while a REST case passes just its ErrInfo
    // part along with the context of the refused request.
    const Json message = reject(c.code, c.hint);
    if (c.kind == QLatin1String("wsData")) {
        session.dispatcher().onWebsocketData(QString::fromStdString(message.dump()));
    } else {
        const Json context = {{"request", "{}"}, {"response", c.response}, {"reqFrom", c.reqFrom.toStdString()}};
        session.dispatcher().dealWithErrInfo(HalvexErrInfo::fromHalvex6(message["ErrInfo"]), context, c.importCert,
                                             c.kind);
    }

    QStringList expected = c.calls;
    // A refusal from the socket is also reported as such, before the action for its code. Code 13
    // thus expects onRejectData:13, then forceLogout:13, while code 15 over REST expects
    // forceLogout:15 alone.
    if (c.kind == QLatin1String("wsData") && c.code != 5 && c.code != 0)
        expected.prepend(QStringLiteral("onRejectData:%1").arg(c.code));
    // Compares the whole list, so an extra callback or a changed order fails too.
    EXPECT_EQ(session.app.calls, expected);
    EXPECT_EQ(restLogins(session), logins);
    EXPECT_TRUE(session.app.logged(QStringLiteral("received an ErrInfo(code:%1, hint:").arg(c.code), true));
}

// The same code can act differently by origin: 19 forces a logout when it answers a re-login, but
// not for placeOrder or on the socket. The certificate callbacks read code, authority and ca_info,
// with null for an absent authority or a ca_info that is not a map.
INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorRuleTest,
    ::testing::Values(
        RuleCase{"passwordChanged", 13, nullptr, "wsData", "", {}, {}, {"forceLogout:13"}},
        RuleCase{"userDeleted", 14, nullptr, "wsData", "", {}, {}, {"forceLogout:14"}},
        RuleCase{"accountDisabled", 15, nullptr, "restData", "queryTickets", {}, {}, {"forceLogout:15"}},
        RuleCase{"braskPasswordOnReLogin", 19, nullptr, "restData", "re-login", {}, {}, {"forceLogout:19"}},
        RuleCase{"braskPasswordElsewhere", 19, nullptr, "restData", "placeOrder", {}, {}, {}},
        RuleCase{"braskPasswordOnSocket", 19, nullptr, "wsData", "", {}, {}, {}},
        RuleCase{"tempBlockedOnReLogin", 10, nullptr, "restData", "re-login", {}, {}, {"forceLogout:10"}},
        RuleCase{"dataNotReady", 106004, "GetAcctInfo", "wsData", "", {}, {}, {"onServerDataNotReady:106004"}},
        RuleCase{"wrongValueNotToken", 7, "Sym", "wsData", "", {}, {}, {}},
        RuleCase{"orderRejectCode", 118003, nullptr, "wsData", "", {}, {}, {}},
        RuleCase{"signatureRequiredWithAuthority", 120, nullptr, "restData", "placeOrder",
                 Json{{"MT", "Reject"}, {"ca_info", {{"CAType", "MIREL"}}}}, true,
                 {R"(onCertRejectData:120:1:{"CAType":"MIREL"})"}},
        RuleCase{"certificateMissingWithoutAuthority", 121, nullptr, "restData", "placeOrder",
                 Json{{"ca_info", "not a map"}}, std::nullopt, {"onCertRejectData:121:null:null"}},
        RuleCase{"signatureNotSupportedOnSocket", 125, nullptr, "wsData", "", {}, {}, {"onCertRejectData:125:null:null"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Session errors make the service sign in again, once, and only while the link is up.
TEST(ErrorRelogin, SessionErrorsSignInAgainOnce)
{
    // bursts is how many identical errors arrive back to back, and reLogins how many new sign-ins
    // they may cause in total. Code 7 needs the hint "Tok" to count as a token error; with "Sym"
    // the table above expects no action beyond the report.
    struct Case {
        const char *name;
        int code;
        const char *hint;
        int bursts;
        bool linkDown;
        int reLogins;
    };
    const Case cases[] = {
        {"invalidToken", 17, nullptr, 1, false, 1},
        {"notReady", 3, nullptr, 1, false, 1},
        {"tokenValue", 7, "Tok", 1, false, 1},
        {"burstOfInvalidTokens", 17, nullptr, 3, false, 1},
        {"linkAlreadyDown", 17, nullptr, 1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DispatchSimSession session;
        ASSERT_TRUE(settle(session));
        session.server->setSilent(false);
        const int logins = restLogins(session);
        if (c.linkDown)
            session.dispatcher().setStatus(ConnectionStatus::disconnected);

        // The clock stands still between the errors, so a burst of three arrives before the first
        // re-login can finish and must still give one.
        for (int i = 0; i < c.bursts; ++i)
            session.dispatcher().onWebsocketData(QString::fromStdString(reject(c.code, c.hint).dump()));

        if (c.reLogins > 0) {
            // Waits for the second InitDone, as the sign-in made by settle() accounts for the
            // first.
            ASSERT_TRUE(session.advanceUntilStep(LoginInitSequences::InitDone, 2));
            EXPECT_EQ(session.dispatcher().status(), ConnectionStatus::loginDone);
        } else {
            // A re-login closes the socket at once, goes on once the close wait has passed on
            // the test clock, and signs in over REST.
            testsupport::HttpReplies replies;
            session.clock.advance(HalvexClientComm::kCloseWaitMs);
            ASSERT_TRUE(replies.settle());
            ASSERT_TRUE(testsupport::socketRoundTrip(session.biz->comm())) << "the socket was closed";
        }
        EXPECT_EQ(restLogins(session) - logins, c.reLogins);
        EXPECT_EQ(session.app.count("onReconnectingWebsocket"), c.reLogins);
    }
}

// A second token error within 15 s signs in to the back office instead, one sign-in at a time.
TEST(ErrorRelogin, RepeatedTokenErrorsSignInToTheBackOffice)
{
    for (const bool boSucceeds : {true, false}) {
        SCOPED_TRACE(boSucceeds);
        DispatchSimSession session;
        ASSERT_TRUE(settle(session));
        session.server->setSilent(false);
        // Decides how the simulated back-office sign-in will end once its time has passed.
        session.app.boLoginResult = boSucceeds;
        const QString tokenError = QString::fromStdString(reject(7, "Tok").dump());
        const int logins = restLogins(session);

        session.dispatcher().onWebsocketData(tokenError);
        ASSERT_TRUE(session.advanceUntilStep(LoginInitSequences::InitDone, 2));
        ASSERT_EQ(restLogins(session) - logins, 1);

        // 10 s keeps the next error inside the 15 s window, so it counts as a repeat.
        session.clock.advance(10000);
        session.dispatcher().onWebsocketData(tokenError);
        session.dispatcher().onWebsocketData(tokenError);  // while the back-office sign-in runs
        EXPECT_EQ(session.app.count("onLoginToBO"), 1);
        EXPECT_TRUE(session.dispatcher().boLoginInFlight());
        // The back-office sign-in is not a REST login of the session, so the count stays at the
        // one from the first error.
        EXPECT_EQ(restLogins(session) - logins, 1);

        // The sign-in takes boLoginMs on the test clock, so it stays in flight until this step.
        session.clock.advance(session.app.boLoginMs);
        EXPECT_FALSE(session.dispatcher().boLoginInFlight());
        if (boSucceeds) {
            // The slate is clean: no re-login (it would close the socket at once and sign in
            // over REST after the close wait), and the next token error is a first one again.
            testsupport::HttpReplies replies;
            session.clock.advance(HalvexClientComm::kCloseWaitMs);
            ASSERT_TRUE(replies.settle());
            ASSERT_TRUE(testsupport::socketRoundTrip(session.biz->comm())) << "the socket was closed";
            EXPECT_EQ(restLogins(session) - logins, 1);
            session.dispatcher().onWebsocketData(tokenError);
            EXPECT_EQ(session.app.count("onLoginToBO"), 1);
        }
        // Both outcomes end in a second re-login, by different routes. After a failure the
        // dispatcher falls back to it unprompted; after a success it comes from the fresh token
        // error sent above. Hence a third InitDone and two logins beyond the baseline.
        ASSERT_TRUE(session.advanceUntilStep(LoginInitSequences::InitDone, 3));
        EXPECT_EQ(restLogins(session) - logins, 2);
    }
}
