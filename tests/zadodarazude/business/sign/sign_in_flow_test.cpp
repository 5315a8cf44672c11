/*
 * Drives complete sign-ins through the page and view model against a simulated server, then checks
 * what they leave in the session, the configuration and the stored host data. A test arranges the
 * server's replies first, starts the attempt with page->login() or signInAndWait(), and spins the
 * event loop until page->done, a toast or an error shows the outcome. page->calls tells which
 * route was taken: "new", "newAfterWL" or "old". Session, AppConfigs and BusinessManager are
 * reached through one shared instance, so tests that loop over cases call TearDown and SetUp
 * before each row to start from a fresh state.
 */
#include "app/app_context.h"
#include "app/session_scope.h"
#include "zadodarazude/business/sign/sign_in_fixture.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "business/settings/about_view_model.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <simserver/back_office_routes.h>
#include <simserver/mt_mode.h>

#include "support/http_barrier.h"

#include <algorithm>

using signfixture::SignInTest;
using testsupport::spinUntil;

namespace {

// Parsing with exceptions turned off makes unreadable text a discarded value here. Indexing such a
// value by key throws, so a caller that reads a setting from a record that was never stored still
// fails.
Json storedWl(const QString &host)
{
    return Json::parse(HostMetaStore::loadWLInfo(host).toStdString(), nullptr, false);
}

// The login reply carries no white-label block, so the about info is fetched separately, once, and
// supplies both the settings and the logo. That is the "newAfterWL" route.
TEST_F(SignInTest, NewProcessWithoutWhiteLabelSignsInToTheBackOfficeInTheBackground)
{
    int listenerCalls = 0;
    QObject listener;
    // The listener exists to prove a negative. Its count has to stay 0, because the back-office
    // sign-in is awaited inside the sequence here and nobody is told through the event.
    QObject::connect(BackOfficeSignInEvents::filled(), &BackOfficeSignInEvents::settled, &listener,
                     [&] { ++listenerCalls; });
    server->fixtures().backOffice["about"] = Json{{"logo", "about.png"}, {"Settings", {{"QuoteThrottleMS", 5000}}}};

    // A true result means only that the attempt came to an end. Tests of failing sign-ins assert
    // it as well, so success has to be read from page->done.
    ASSERT_TRUE(signInAndWait());
    EXPECT_EQ(page->calls, QStringList{QStringLiteral("newAfterWL")});
    ASSERT_EQ(page->done, 1);
    EXPECT_TRUE(Session::instance().loginDone);
    // The flag stays false although the "newAfterWL" route ran, so it cannot be used to tell
    // whether the new process was taken. With white-label data in the login reply it becomes true.
    EXPECT_TRUE(Session::instance().newLoginProcess == false);  // no white-label information known
    // The about reply asks for 5000, which is above the ceiling, so 1000 is applied.
    EXPECT_EQ(AppConfigs::instance().quoteThrottleMs, 1000);
    EXPECT_DOUBLE_EQ(vm->progress(), 1.0);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/about/getAboutInfo")), 1);

    // Without white-label information the back-office sign-in is a step of the sequence.
    EXPECT_EQ(requestsTo(QStringLiteral("/BOAPI/login")), 1);
    EXPECT_FALSE(Session::instance().userInfo().boToken.isEmpty());
    EXPECT_EQ(listenerCalls, 0);

    // What the next start needs was stored.
    EXPECT_EQ(vm->hostNames, QStringList{host});
    ASSERT_EQ(vm->savedUsers.size(), 1);
    EXPECT_EQ(vm->savedUsers.front().username, QString::fromLatin1(kLogin));
    // The logo of the saved sign-in comes from the about reply's "logo" field, as there is no
    // theme to take one from.
    EXPECT_EQ(vm->savedUsers.front().logoDark, QStringLiteral("about.png"));
    EXPECT_EQ(Session::instance().userInfo().hostUrl, host);
}

// A server that takes the login on the socket: the sign-in gets to the ready state without a
// login over REST and without a second login on the socket.
TEST_F(SignInTest, ASignInOnTheSocketReachesTheReadyState)
{
    // This must be set before the sign-in starts, as it decides whether the compact login on the
    // socket is accepted.
    server->setBinarySessions(true);
    ASSERT_TRUE(signInAndWait());
    ASSERT_EQ(page->done, 1) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Session::instance().loginDone);
    EXPECT_DOUBLE_EQ(vm->progress(), 1.0);
    int restLogins = 0;
    // The is_object() check has to come first, since value() throws on JSON that is not an object.
    // The comparison then adds 0 or 1 to the count.
    for (const auto &record : server->restRequests())
        restLogins += record.json.is_object() && record.json.value("MT", "") == "Login";
    EXPECT_EQ(restLogins, 0);
    int socketLogins = 0;
    for (const auto &m : server->received())
        socketLogins += m.message.is_object() && m.message.value("MT", "") == "Login";
    EXPECT_EQ(socketLogins, 1);  // the compact one
}

// White-label data inside the login reply changes the order of work: the about info is not
// fetched, and the back-office sign-in runs beside the completion and reports its end through the
// settled event. The second half signs in again to show that the stored version is sent.
TEST_F(SignInTest, NewProcessWithWhiteLabelRunsTheBackOfficeSignInBesideTheCompletion)
{
    int listenerCalls = 0;
    QObject listener;
    QObject::connect(BackOfficeSignInEvents::filled(), &BackOfficeSignInEvents::settled, &listener,
                     [&] { ++listenerCalls; });
    // Both numbers lie outside their range on purpose. The throttle of -250 loses its sign and
    // becomes 250, and the 12 decimals are cut to 10.
    server->fixtures().loginReply["WL_info"] =
        Json{{"theme", {{"dark", {{"Logo", "dark.png"}}}, {"light", {{"Logo", "light.png"}}}}},
             {"Settings", {{"version", 3}, {"QuoteThrottleMS", -250}, {"ShowAcctValueInDecimalNumber", 12}}}};

    ASSERT_TRUE(signInAndWait());
    EXPECT_EQ(page->calls, QStringList{QStringLiteral("new")});
    ASSERT_EQ(page->done, 1);
    EXPECT_TRUE(Session::instance().newLoginProcess);
    EXPECT_EQ(AppConfigs::instance().quoteThrottleMs, 250);
    EXPECT_EQ(Session::instance().acctValueDecimals, 10);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/about/getAboutInfo")), 0);
    // page->done can be reached before the back-office sign-in has ended, so the token and
    // boLoggedIn may be read only after the listener was called.
    ASSERT_TRUE(spinUntil([&] { return listenerCalls == 1; }));
    EXPECT_FALSE(Session::instance().userInfo().boToken.isEmpty());
    EXPECT_EQ(Session::instance().userInfo().boLoggedIn, true);
    EXPECT_EQ(storedWl(host)["Settings"]["version"], 3);
    ASSERT_EQ(vm->savedUsers.size(), 1);
    EXPECT_EQ(vm->savedUsers.front().logoDark, QStringLiteral("dark.png"));
    EXPECT_EQ(vm->savedUsers.front().logoLight, QStringLiteral("light.png"));
    // Pending events are run before the count is read again, so a second notification that was
    // already queued would show up here.
    testsupport::drainEvents();
    EXPECT_EQ(listenerCalls, 1);

    // The next sign-in to the host names the stored white-label version.
    server->clearRecords();
    // These resets undo the signed-in state but leave the host's stored data alone, which is what
    // lets the second attempt know version 3. Running SetUp again instead would not test the same
    // thing.
    BusinessManager::instance().clear();
    Session::instance().loginDone = false;
    page->done = 0;
    ASSERT_TRUE(signInAndWait());
    const simserver::RestRecord *login = nullptr;
    // The !login condition keeps the first match, so a later Login request in the same attempt
    // cannot replace it.
    for (const auto &record : server->restRequests())
        if (record.json.is_object() && record.json.value("MT", "") == "Login" && !login)
            login = &record;
    ASSERT_TRUE(login);
    // The default of 0 differs from the expected 3, so a request without the field fails here too.
    EXPECT_EQ(login->json.value("WL_info_ver", 0), 3);
}

// One row of the two-factor test: what the back office answers and how far the sign-in may then
// go. A row that neither completes nor opens the code page is the cancelled one.
struct TwoFactorCase {
    const char *name;
    Json enabledReply;  // the Enable2FA answer; null: the back office never answers
    // Expected page->twoFactorState: 0 lets the sign-in go on, 1 asks for a code, and -1 means the
    // check was cancelled.
    int state;
    // True when the sign-in runs through to page->done without a code.
    bool completes;
    // True when the page for entering the code opens and a pin is requested.
    bool codePage;
};

// An account of the old process has to pass the Enable2FA check before it goes further. An answer
// with an error code counts as switched on: the row with code 3 gives state 1 and leads to the
// code page, so a back office in trouble does not let the user skip the code.
TEST_F(SignInTest, OldProcessActsOnTheTwoFactorState)
{
    const TwoFactorCase cases[] = {
        {"off", Json{{"code", 0}, {"data", {{"Enabled", "false"}}}}, 0, true, false},
        {"on", Json{{"code", 0}, {"data", {{"Enabled", "true"}}}}, 1, false, true},
        {"no usable answer", Json{{"code", 3}, {"message", "later"}}, 1, false, true},
        {"cancelled", Json(), -1, false, false},
    };
    for (const TwoFactorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once before the body, so each pass tears down first
        // and sets up again. The last pass is left standing for the framework's own TearDown.
        TearDown();
        SetUp();
        useOldProcessAccount();
        server->setBackOfficeResponder(QStringLiteral("/v1/2FA/Enable2FA"),
                                       [reply = c.enabledReply](const simserver::RestRecord &) -> std::optional<Json> {
                                           // Returning no value leaves the request unanswered. The
                                           // cancelled row needs this, as the request must still
                                           // be open when cancelRequest() is called.
                                           if (reply.is_null())
                                               return std::nullopt;
                                           return reply;
                                       });
        // login() is called directly rather than through signInAndWait(), because one row has to
        // step in while the attempt is still running.
        page->login();
        if (c.state == -1) {
            // The cancel has to wait until the request is at the server. Sent earlier, it would
            // stop the sign-in at a previous step and the two-factor check would not be the thing
            // cancelled.
            ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/v1/2FA/Enable2FA")) == 1; }));
            vm->cancelRequest();
        }
        // 99 is the page's value before a state was reported, so the wait ends on -1 as well as on
        // 0 and 1.
        ASSERT_TRUE(spinUntil([&] { return page->twoFactorState != 99; }, 20000));
        EXPECT_EQ(page->twoFactorState, c.state);
        EXPECT_EQ(page->calls, QStringList{QStringLiteral("old")});
        if (c.completes) {
            ASSERT_TRUE(spinUntil([&] { return page->done == 1; }, 20000));
            EXPECT_EQ(requestsTo(QStringLiteral("/v1/demousers/islive")), 1);
            EXPECT_EQ(requestsTo(QStringLiteral("/BOAPI/login")), 1);
            EXPECT_FALSE(Session::instance().userInfo().boToken.isEmpty());
            EXPECT_EQ(vm->signIn().isLive, false);
        }
        if (c.codePage) {
            ASSERT_TRUE(spinUntil([&] { return page->codePage == 1; }));
            // The lookup can find nothing, so the pointer is asserted before the body is read.
            // Account must be the one signing in.
            const simserver::RestRecord *pin = lastRequestTo(QStringLiteral("/v1/2FA/SendPinCode2"));
            ASSERT_TRUE(pin);
            EXPECT_EQ(pin->json.value("Account", ""), "old2002");
            EXPECT_EQ(page->done, 0);
        }
        if (c.state == -1) {
            testsupport::drainEvents();
            // A cancel is the user's own act, so it ends without an error text and without
            // completing.
            EXPECT_EQ(vm->errorMessage().text, QString());
            EXPECT_EQ(page->done, 0);
        }
        // The host is remembered as one of the old process.
        EXPECT_TRUE(HostMetaStore::isOldLoginProcess(host));
    }
}

// The flag is stored before the sign-in starts, so the attempt goes straight to the old process. A
// detour through the new one would show up as a second entry in page->calls and as a second Login
// request.
TEST_F(SignInTest, AnOldProcessHostSkipsTheNewProcess)
{
    QCoro::waitFor(HostMetaStore::saveIsOldLoginProcess(host, true));
    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(spinUntil([&] { return page->done == 1; }, 20000));
    EXPECT_EQ(page->calls, QStringList{QStringLiteral("old")});
    int logins = 0;
    for (const auto &record : server->restRequests())
        logins += record.json.is_object() && record.json.value("MT", "") == "Login";
    EXPECT_EQ(logins, 1);  // only the old process's own platform sign-in
}

// One MetaTrader row. The server kind is told either by the shape of the login reply (replyShape
// filled, wlInfo null) or by the ServerVersion setting (replyShape empty, wlInfo filled), never by
// both at once.
struct BridgeCase {
    const char *name;
    int mtVer;
    Json replyShape;  // added to the sign-in reply
    Json wlInfo;      // the reply's white-label information, null for none
    // The same number is expected as the configured serverKind and as the protocol of the business
    // object, 4 for MT4 and 5 for MT5.
    int expectedKind;
};

// The daylight rows differ only in the JSON type: false means MT5 while the number 0 means MT4. A
// reader that turned one into the other would pick the wrong protocol.
TEST_F(SignInTest, MetaTraderBridgesByTheirSettingsAndByTheReplyShape)
{
    const BridgeCase cases[] = {
        {"MT5 by margin_mode", 5, Json{{"MarginInfo", Json::object()}, {"ConGroup", {{"margin_mode", 0}}}}, Json(), 5},
        {"MT5 by secgroups", 5,
         Json{{"IsInverstor", false}, {"ConGroup", {{"secgroups", Json::array({Json{{"lot_min_ext", 1}}})}}}}, Json(),
         5},
        {"MT5 by a daylight flag", 5, Json{{"MarginInfo", Json::object()}, {"ConCommon", {{"daylightcorrection", false}}}},
         Json(), 5},
        {"MT4 by a daylight number", 4, Json{{"MarginInfo", Json::object()}, {"ConCommon", {{"daylightcorrection", 0}}}},
         Json(), 4},
        {"MT4 by settings", 4, Json::object(), Json{{"Settings", {{"ServerVersion", "MT4"}}}}, 4},
        {"MT5 by settings", 5, Json::object(), Json{{"Settings", {{"ServerVersion", "MT5"}}}}, 5},
    };
    for (const BridgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The bridge refers to the server made by this pass's SetUp. Declared inside the loop, it
        // is destroyed before the next pass calls TearDown.
        simserver::MtMode bridge(*server, c.mtVer);
        for (const auto &[key, value] : c.replyShape.items())
            server->fixtures().loginReply[key] = value;
        // For the rows known by their settings, the hints in the reply have to be taken away and
        // the user fields supplied. White-label data without those fields would end the sign-in
        // with request_error_data, as BadInputEndsCleanlyWithAClearError shows.
        if (!c.wlInfo.is_null()) {
            server->fixtures().loginReply["WL_info"] = c.wlInfo;
            for (auto &account : server->fixtures().accounts)
                if (account.login == simserver::MtMode::kLogin) {
                    // These are the five fields that missingUserInfoFields() asks for. TICKET also
                    // gives the execution mode checked below.
                    account.userInfo.update(Json{{"Enable2FA", false}, {"viewonly", false}, {"EnableKYC", false},
                                                 {"demo", true}, {"svrExecMode", "TICKET"}});
                    account.loginReply = Json::object(); // a bridge known by its settings alone
                }
        }
        fill(simserver::MtMode::kLogin, simserver::MtMode::kPassword);
        ASSERT_TRUE(signInAndWait());
        ASSERT_TRUE(spinUntil([&] { return page->done == 1; }, 20000)) << vm->errorMessage().text.toStdString();
        EXPECT_EQ(AppConfigs::instance().serverKind, c.expectedKind);
        ASSERT_TRUE(BusinessManager::instance().biz());
        EXPECT_EQ(BusinessManager::instance().biz()->protocol(), c.expectedKind);
        EXPECT_EQ(Session::instance().executionMode(), mds::ExecutionMode::ticket);
        // A bridge has no back office to sign in to.
        EXPECT_EQ(requestsTo(QStringLiteral("/BOAPI/login")), 0);
        // The flag records where the kind came from: true when the reply's shape gave it, false
        // when the settings did.
        EXPECT_EQ(AppConfigs::instance().serverKindFromLoginReply, c.wlInfo.is_null());
    }
}

// Both REST logins are refused. After the first, the about info is read and names MT5, so the kind
// becomes 5 and the sign-in runs again. After the second it stops with an error, and the count of
// exactly 2 shows that there is no endless loop.
TEST_F(SignInTest, ARejectNamingABridgeRerunsTheSignInOnce)
{
    server->fixtures().backOffice["about"] = Json{{"Settings", {{"ServerVersion", "MT5"}}}};
    // One responder serves both transports. A login with "txp" is the compact one from the socket,
    // and refusing it moves the sign-in on to REST, where the other reject is given.
    server->setResponder(QStringLiteral("Login"), [](const Json &login) -> std::optional<Json> {
        // A server that signs in over REST only: the compact login on the socket is not understood.
        if (login.contains("txp"))
            return Json{{"MT", "Reject"}, {"ErrInfo", {{"code", 5}, {"desc", "unsupported message"}}}};
        return Json{{"MT", "Reject"}, {"ErrInfo", {{"EC", 7}, {"desc", "use the bridge"}}}};
    });
    ASSERT_TRUE(signInAndWait());
    // The requests are counted only once the view model takes a new login again, so that a rerun
    // still under way is not missed.
    ASSERT_TRUE(spinUntil([&] { return vm->canLogin() && !vm->isLoggingIn; }));
    int logins = 0;
    for (const auto &record : server->restRequests())
        logins += record.json.is_object() && record.json.value("MT", "") == "Login";
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/about/getAboutInfo")), 1);
    EXPECT_EQ(AppConfigs::instance().serverKind, 5);
    EXPECT_FALSE(vm->errorMessage().text.isEmpty());
    EXPECT_TRUE(cleanFailure());
}

// Here the login itself succeeds, but the service never becomes ready. The sign-in must then give
// up by itself after a fixed number of polls, with the timeout message and nothing saved.
TEST_F(SignInTest, ReadinessPollingGivesUpAfterItsCount)
{
    // The test clock is installed before the attempt starts, so that the waits of the attempt run
    // on it and not on real time.
    mds::ManualClock &clock = useManualClock();
    // The first leg signs in on the socket: a refused compact login would wait for its close on the test clock.
    server->setBinarySessions(true);
    // The service never reports its account: no execution mode and no account answer.
    server->fixtures().accounts.front().userInfo["svrExecMode"] = "";
    server->setResponder(QStringLiteral("GetAcctInfo"), [](const Json &) -> std::optional<Json> { return std::nullopt; });
    // An empty settings block is enough to count as white-label information. The back-office
    // sign-in therefore runs beside the completion, and the wait below can look for its request.
    server->fixtures().loginReply["WL_info"] = Json{{"Settings", Json::object()}};
    page->login();
    ASSERT_TRUE(spinUntil([&] { return requestsTo(QStringLiteral("/BOAPI/login")) == 1; }, 20000));
    // The completion has filled the user info and waits for the service.
    ASSERT_TRUE(spinUntil([&] { return Session::instance().userInfo().password == QString::fromLatin1(kPassword); }));
    // The toast list is checked before each step of the clock. After kReadyPolls steps it must
    // still be empty, and only the one after that may bring the toast, so giving up a poll too
    // early fails with the step's number.
    for (int wait = 0; wait < SignInViewModel::kReadyPolls + 1; ++wait) {
        ASSERT_TRUE(toasts.isEmpty()) << wait;
        clock.advance(SignInViewModel::kReadyPollMs);
        // Running the pending events lets the poll that just came due do its work before the clock
        // moves again. Without this, several steps could fall into one poll.
        testsupport::drainEvents();
    }
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{translate(QStringLiteral("sign_timeout_error"))});
    EXPECT_EQ(page->done, 0);
    EXPECT_TRUE(vm->loginFailed());
    EXPECT_TRUE(cleanFailure());
    EXPECT_EQ(SignInViewModel::loginTimeoutSeconds, 90);  // the readiness wait is not the sign-in timer
    // The host is remembered only by a sign-in that completes.
    EXPECT_TRUE(vm->hostNames.isEmpty());
}

// The timer is checked to the millisecond on the test clock: nothing at 89,999 and a toast at
// 90,000. The limit then drops to 60 seconds, and the second attempt times out at 60,000. The
// limit belongs to the class and not to one view model, so it outlives vm.
TEST_F(SignInTest, AfterAFirstTimeOutTheNextAttemptWaitsSixtySeconds)
{
    mds::ManualClock &clock = useManualClock();
    // Only the login process with its timer is started, without going through the page, so the
    // timer alone can end the attempt.
    vm->startLoginProcess();
    clock.advance(90 * 1000 - 1);
    EXPECT_TRUE(toasts.isEmpty());
    clock.advance(1);
    EXPECT_EQ(toasts, QStringList{translate(QStringLiteral("sign_timeout_error"))});
    EXPECT_EQ(SignInViewModel::loginTimeoutSeconds, 60);
    EXPECT_TRUE(vm->loginFailed());
    EXPECT_TRUE(vm->canLogin());

    vm->startLoginProcess();
    // Starting again clears the failure of the previous attempt at once, not only when the new one
    // ends.
    EXPECT_FALSE(vm->loginFailed());
    clock.advance(60 * 1000 - 1);
    // The list still holds the first attempt's toast, so the size is compared instead of
    // emptiness.
    EXPECT_EQ(toasts.size(), 1);
    clock.advance(1);
    EXPECT_EQ(toasts.size(), 2);
}

// Cancelling resets the progress and removes the business object immediately. A reply that comes
// in afterwards must not choose a route, bring the object back or show an error.
TEST_F(SignInTest, CancelMidFlightDropsLateReplies)
{
    // Created before the login, so that the replies of this attempt are among those that settle()
    // waits for.
    testsupport::HttpReplies replies;
    // The delay keeps the platform reply away long enough for the cancel to come first.
    server->setReplyDelayMs(300);
    page->login();
    // The platform sign-in is out (the announcement fetch that starts with the attempt is not it).
    ASSERT_TRUE(spinUntil([&] {
        for (const auto &record : server->restRequests())
            if (!record.path.contains(QLatin1String("/BOAPI/")))
                return true;
        return false;
    }));
    vm->cancelRequest();
    EXPECT_DOUBLE_EQ(vm->progress(), 0.0);
    EXPECT_FALSE(BusinessManager::instance().biz());
    // The late platform reply arrives, or the request was cut off: either way it is dropped.
    ASSERT_TRUE(replies.settle());
    EXPECT_TRUE(page->calls.isEmpty());
    EXPECT_EQ(page->done, 0);
    EXPECT_FALSE(vm->isLoggingIn);
    EXPECT_FALSE(BusinessManager::instance().biz());
    EXPECT_FALSE(Session::instance().loginDone);
    EXPECT_TRUE(vm->errorMessage().text.isEmpty());
}

// The fields are checked in the order user name, password, host, and the check stops at the first
// empty one. Each failed login() therefore adds one toast, returns false and sends nothing to the
// server.
TEST_F(SignInTest, EmptyFieldsShowOnlyTheFirstMessage)
{
    fill(QString(), QString());
    EXPECT_FALSE(page->login());
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.front().contains(translate(QStringLiteral("sign_user_name_str")), Qt::CaseInsensitive));
    fill(QStringLiteral("a"), QString());
    EXPECT_FALSE(page->login());
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_TRUE(toasts.back().contains(translate(QStringLiteral("sign_password_title")), Qt::CaseInsensitive));
    // fill() sets only the name and the password, so the missing host is made by clearing it in
    // the session.
    Session::instance().userInfo().displayHost.clear();
    fill(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_FALSE(page->login());
    ASSERT_EQ(toasts.size(), 3);
    EXPECT_TRUE(toasts.back().contains(translate(QStringLiteral("sign_host_str")), Qt::CaseInsensitive));
    EXPECT_TRUE(server->restRequests().empty());
}

// Each row breaks the sign-in at another place: the login reply, the white-label settings or the
// back office. All must end alike, with an error shown, the input marked, the attempt closed and
// neither hosts nor users saved.
TEST_F(SignInTest, BadInputEndsCleanlyWithAClearError)
{
    struct Case {
        const char *name;
        // Run after SetUp, because it changes the server which that call created.
        std::function<void()> arrange;
        // Translation key of the expected message. Empty means the text is not pinned and only has
        // to be there.
        QString key;
    };
    const std::vector<Case> cases = {
        {"white-label information without user fields",
         [&] {
             useOldProcessAccount();
             server->fixtures().loginReply["WL_info"] = Json{{"Settings", Json::object()}};
         },
         QStringLiteral("request_error_data")},
        {"a mistyped reply value",
         [&] { server->fixtures().accounts.front().userInfo["Enable2FA"] = "yes"; },
         QStringLiteral("request_error_data")},
        {"a disabled platform",
         [&] {
             // The disabled platforms win over the permission: the host is refused although
             // AllowToUseRavlenApps is true.
             server->fixtures().loginReply["WL_info"] =
                 Json{{"Settings", {{"DisabledPlatforms", Json::array({3, 9})}, {"AllowToUseRavlenApps", true}}}};
         },
         QStringLiteral("sign_host_limitation")},
        {"a mistyped white-label setting",
         [&] { server->fixtures().loginReply["WL_info"] = Json{{"Settings", {{"EnableL2", "yes"}}}}; },
         QStringLiteral("request_error_data")},
        {"back office 500",
         [&] {
             useOldProcessAccount();
             // A file route sends a raw status and body, which the JSON responders used elsewhere
             // cannot do. Its path includes the /BOAPI prefix.
             server->setFileRoute(QStringLiteral("/BOAPI/login"), [](const simserver::RestRecord &) {
                 return std::pair<int, QByteArray>(500, "{\"code\":500}");
             });
         },
         QStringLiteral("request_failed")},
        {"back office not JSON",
         [&] {
             useOldProcessAccount();
             server->setFileRoute(QStringLiteral("/BOAPI/login"), [](const simserver::RestRecord &) {
                 // The status is 200 here, so the failure has to be found while reading the body.
                 // It ends in the same message as the 500 above.
                 return std::pair<int, QByteArray>(200, "<html>maintenance</html>");
             });
         },
         QStringLiteral("request_failed")},
        {"back office refuses the password",
         [&] {
             useOldProcessAccount();
             server->setBackOfficeResponder(QStringLiteral("/login"), [](const simserver::RestRecord &) {
                 return std::optional<Json>(Json{{"code", 7}, {"message", "locked"}});
             });
         },
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange();
        ASSERT_TRUE(signInAndWait());
        ASSERT_TRUE(spinUntil([&] { return cleanFailure(); }, 20000));
        testsupport::drainEvents();
        EXPECT_EQ(page->done, 0);
        if (c.key.isEmpty())
            EXPECT_FALSE(vm->errorMessage().text.isEmpty());
        else
            EXPECT_EQ(vm->errorMessage().text, translate(c.key));
        EXPECT_TRUE(vm->inputError());
        EXPECT_TRUE(cleanFailure());
        EXPECT_TRUE(vm->hostNames.isEmpty());
        EXPECT_TRUE(vm->savedUsers.isEmpty());
        // The stored preference is checked besides the view model's lists, since a host written to
        // storage would come back at the next start.
        EXPECT_FALSE(SpUtils::instance().getListString(QStringLiteral("LOGIN_HOST_NAMES")).has_value());
    }
}

// The connection breaks before a login can be sent. The attempt must still finish with a readable
// error instead of waiting for a reply.
TEST_F(SignInTest, ATlsFailureEndsCleanly)
{
    simserver::HandshakeBreaker breaker(server->port(), 1000);
    ASSERT_TRUE(breaker.listen());
    // The session's two host fields and the fixture's own host all move to the breaker's port. One
    // left behind would reach the real server.
    host = QStringLiteral("localhost:%1").arg(breaker.port());
    Session::instance().userInfo().displayHost = host;
    Session::instance().userInfo().hostUrl = host;
    fill(QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(spinUntil([&] { return cleanFailure(); }, 20000));
    EXPECT_FALSE(vm->errorMessage().text.isEmpty());
    EXPECT_EQ(page->done, 0);
}

// The stored access point is used for the connection in place of the host in the form, and it
// survives because the login reply lists it. The match is by address, as the entry's name is
// "Tokyo".
TEST_F(SignInTest, SavedAccessPointReplacesTheFormHostAndIsKeptWhileListed)
{
    // Upper case still reaches the same server but differs as text from the login host, so the
    // checks below can tell which of the two was used.
    const QString accessPoint = QStringLiteral("LOCALHOST:%1").arg(server->port());
    QCoro::waitFor(HostMetaStore::saveLowestHost(host, accessPoint));
    // The list names the access point by its address only.
    server->fixtures().loginReply["AccessServerList"] =
        Json::array({Json{{"name", "Tokyo"}, {"ip", accessPoint.toStdString()}}, Json("junk")});
    // The plain string "junk" in the list is not an access server. It has to be skipped without
    // failing the sign-in, which leaves one entry.
    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(spinUntil([&] { return page->done == 1; }, 20000));
    EXPECT_EQ(HostMetaStore::lowestHost(host), accessPoint);
    EXPECT_EQ(Session::instance().userInfo().hostUrl, accessPoint);
    // The composition started a fresh latency model over the reply's one usable access point.
    const std::vector<AccessServer> &listed = Session::instance().userInfo().accessServers;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.front().name, QStringLiteral("Tokyo"));
    GlobalDataManager *session = AppContext::current()->sessionScope().current();
    ASSERT_TRUE(session);
    AccessServerViewModel *started = session->heldAccessServerViewModel();
    ASSERT_TRUE(started);
    const auto &rows = started->accessServers();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const AccessServerModel &row) { return row.name == "Tokyo"; }));
    // The host names keep the login host, not the access point.
    EXPECT_EQ(vm->hostNames, QStringList{host});
}

// This login reply lists no access servers, so the saved one can no longer be confirmed. It is
// removed from storage, and both the session and the form go back to the login host.
TEST_F(SignInTest, SavedAccessPointMissingFromTheReplyIsCleared)
{
    const QString accessPoint = QStringLiteral("LOCALHOST:%1").arg(server->port());
    QCoro::waitFor(HostMetaStore::saveLowestHost(host, accessPoint));
    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(spinUntil([&] { return page->done == 1; }, 20000));
    EXPECT_EQ(HostMetaStore::lowestHost(host), QString());
    EXPECT_EQ(Session::instance().userInfo().hostUrl, host);
    EXPECT_EQ(vm->signIn().host, host);
}

// The reject text contains the access point, "LOCALHOST:<port> is down", which puts the blame on
// that address. It is forgotten, the form gets the login host back, and the page is asked through
// the event bus to sign in again. inputError stays false, as what the user typed was not the
// cause.
TEST_F(SignInTest, AnErrorNamingTheAccessPointForgetsItAndAsksForASecondSignIn)
{
    const QString accessPoint = QStringLiteral("LOCALHOST:%1").arg(server->port());
    QCoro::waitFor(HostMetaStore::saveLowestHost(host, accessPoint));
    server->setResponder(QStringLiteral("Login"), [accessPoint](const Json &) -> std::optional<Json> {
        return simserver::SimServer::reject(Json{{"MT", "Login"}}, 16, {}, accessPoint + QStringLiteral(" is down"));
    });
    int again = 0;
    QObject context;
    // Subscribed before the sign-in starts, as the event could otherwise be sent while nobody
    // listens.
    auto subscription = mds::businessEventBus().subscribe<QString>(&context, [&](const QString &event) {
        again += event == QLatin1String("kToLoginOnLoginPage");
    });
    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(spinUntil([&] { return again == 1; }));
    EXPECT_EQ(HostMetaStore::lowestHost(host), QString());
    EXPECT_FALSE(vm->inputError());
    EXPECT_EQ(vm->signIn().host, host);
    EXPECT_TRUE(vm->errorMessage().text.contains(accessPoint));
}

// The back office refuses the list each time, so it is asked three times in total. The sign-in
// completes regardless, which shows that the list does not hold it up.
TEST_F(SignInTest, TheCurrencyListIsFetchedWithItsRetries)
{
    testsupport::HttpReplies replies;
    int asked = 0;
    server->setBackOfficeResponder(QStringLiteral("/v1/systemccyallowed/all"), [&](const simserver::RestRecord &) {
        ++asked;
        return std::optional<Json>(Json{{"code", 1}, {"message", "busy"}});
    });
    useOldProcessAccount();
    ASSERT_TRUE(signInAndWait());
    ASSERT_TRUE(spinUntil([&] { return page->done == 1; }, 20000));
    ASSERT_TRUE(spinUntil([&] { return asked == 3; }));
    // The third refusal is taken in; a fourth attempt would be at the server by then.
    ASSERT_TRUE(replies.settle());
    EXPECT_EQ(asked, 3);
}

} // namespace
