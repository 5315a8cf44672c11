/*
 * Tests the back-office HTTP client against a simulated server: headers and compression, renewal
 * of a refused token, cancelling, timeouts, the mapping of bad replies, the journal and the
 * loading counter. A test usually sets a responder for a path, sends through QB and then checks
 * the reply, the requests the server recorded and the toasts shown. The session's boToken is
 * shared between client and test, which spoils it to force a new sign-in. Calls that must be
 * watched while they run go through storeInto() and a spinning event loop; the others are simply
 * awaited.
 */
#include "back_office_fixture.h"
#include "support/hostile_json.h"

#include "bridge/business_msg_handler.h"
#include "bridge/http_utils_mds.h"
#include "foundation/utils/app_utils.h"

#include <ravlen_mds/communication/client_journal.h>
#include <simserver/back_office_routes.h>

#include <QUrl>

using bofixture::BackOfficeTest;
using bofixture::codeOf;

namespace {

// Builds a successful back-office body, with code 0 and an empty message.
Json okBody(const Json &data = nullptr)
{
    return simserver::SimServer::backOfficeReply(0, {}, data);
}

} // namespace

TEST_F(BackOfficeTest, SendsIdentificationHeadersTheTokenAndGzipBothWays)
{
    // The server sends the parsed request back, so one comparison shows that the parameters
    // survived compression on the way out. The text with non-ASCII letters checks the decoding on
    // the way in.
    server->setBackOfficeResponder("/v1/about/getAboutInfo", [](const simserver::RestRecord &record) {
        return std::optional<Json>(okBody({{"echo", record.json}, {"text", "Zoë 中文"}}));
    });
    QB::Args args;
    args.params = Json{{"language", "en"}, {"theme", "dark"}};
    const HttpReply reply = QCoro::waitFor(QB::post(QBUrl::getAbout(), args));

    ASSERT_EQ(codeOf(reply), 0);
    EXPECT_EQ(reply.data["data"]["echo"], args.params);
    EXPECT_EQ(reply.data["data"]["text"], "Zoë 中文");
    ASSERT_EQ(server->restRequests().size(), 1u);
    const simserver::RestRecord &sent = server->restRequests().front();
    // The server records how the body arrived, so this proves actual compression and not only the
    // header that announces it.
    EXPECT_TRUE(sent.bodyWasGzip);
    struct Header {
        const char *name;
        QByteArray value;
    };
    const QString os = AppUtils::instance().getOSName();
    // The system name is percent-encoded because a header value cannot hold every character. The
    // access point is the scheme and host without the port, and the token is sent bare, with no
    // scheme word before it.
    const Header headers[] = {
        {"os", QUrl::toPercentEncoding(os)},
        {"ver", AppUtils::instance().appInfo.version.toUtf8()},
        {"app_sys", "9"},
        {"content-encoding", "gzip"},
        {"accept-encoding", "gzip"},
        {"access-point", "https://localhost"},
        {"authorization", Session::instance().userInfo().boToken.toUtf8()},
    };
    for (const Header &h : headers) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(sent.header(h.name), h.value);
    }
}

TEST_F(BackOfficeTest, AnExpiredTokenLeadsToOneSignInAndOneRepeat)
{
    // The server refuses this token. The client is then expected to sign in, store the new token
    // in the session and send the request a second time.
    Session::instance().userInfo().boToken = QStringLiteral("expired");
    auto cancel = std::make_shared<mds::CancelToken>();
    QB::Args args;
    args.cancelToken = cancel;
    const HttpReply reply = QCoro::waitFor(QB::get(QBUrl::getAllCCYInfo(), args));

    EXPECT_EQ(codeOf(reply), 0);
    const QString fresh = Session::instance().userInfo().boToken;
    EXPECT_NE(fresh, "expired");
    EXPECT_EQ(requestsTo("/login"), 1);
    // The request, its one repeat, and the currency list the terminal's back-office sign-in
    // asks for once it has a token.
    ASSERT_EQ(requestsTo("/v1/systemccyallowed/all"), 3);
    // The last recorded request is compared with the stored token, which shows that the renewed
    // token is really sent and not just kept.
    EXPECT_EQ(server->restRequests().back().header("authorization"), fresh.toUtf8());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(BackOfficeTest, TwentyConcurrentRefusalsShareOneSignIn)
{
    Session::instance().userInfo().boToken = QStringLiteral("expired");
    auto cancel = std::make_shared<mds::CancelToken>();
    std::vector<QCoro::Task<HttpReply>> tasks;
    for (int i = 0; i < 20; ++i) {
        QB::Args args;
        args.cancelToken = cancel;
        // A QCoro task starts running when it is created, so the twenty calls are under way with
        // the expired token before the event loop delivers the first refusal.
        tasks.push_back(QB::get(QBUrl::getAllCCYInfo(), args));
    }
    const auto replies = runAll(std::move(tasks));
    // A call that never finished counts as -2, so it fails the comparison with 0 instead of being
    // read as an empty optional.
    for (const auto &reply : replies)
        EXPECT_EQ(reply ? codeOf(*reply) : -2, 0);
    EXPECT_EQ(requestsTo("/login"), 1);
    // Each request and its one repeat, and the sign-in's own request for the currency list.
    EXPECT_EQ(requestsTo("/v1/systemccyallowed/all"), 41);
}

TEST_F(BackOfficeTest, RefreshesAtMostOnceWhenFreshTokensAreRefusedToo)
{
    // This path refuses whatever token it is given, so a sign-in cannot help.
    server->setBackOfficeResponder("/v1/users/symbolcommissiongroupsetting/account", [](const auto &) {
        return std::optional<Json>(simserver::SimServer::backOfficeReply(401, "no", nullptr));
    });
    auto cancel = std::make_shared<mds::CancelToken>();
    QB::Args args;
    args.cancelToken = cancel;
    const HttpReply reply = QCoro::waitFor(QB::get(QBUrl::symbolCommissionSetting(), args));

    // The second refusal is handed to the caller with its own code and marked with bo_api_error.
    // Without the limit of one renewal, the client would sign in and repeat forever.
    EXPECT_EQ(codeOf(reply), 401);
    EXPECT_EQ(reply.data["bo_api_error"], true);
    EXPECT_EQ(requestsTo("/login"), 1);
    EXPECT_EQ(requestsTo("/symbolcommissiongroupsetting/account"), 2);
}

TEST_F(BackOfficeTest, ARequestSentWithAnOlderTokenTakesTheStoredOneWithoutSignIn)
{
    // Keeps the valid token, to be put back once the request has left with the older one.
    const QString current = Session::instance().userInfo().boToken;
    Session::instance().userInfo().boToken = QStringLiteral("older");
    auto cancel = std::make_shared<mds::CancelToken>();
    QB::Args args;
    args.cancelToken = cancel;
    std::optional<HttpReply> reply;
    auto running = bofixture::storeInto(QB::get(QBUrl::getAllCCYInfo(), args), &reply);
    // Already sent with "older"; meanwhile another request refreshed the token.
    Session::instance().userInfo().boToken = current;
    // The refusal can arrive only now, when events are processed. By then the stored token differs
    // from the one that was sent, so the client repeats with the stored one: two requests and no
    // sign-in.
    ASSERT_TRUE(testsupport::spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(codeOf(*reply), 0);
    EXPECT_EQ(requestsTo("/login"), 0);
    EXPECT_EQ(requestsTo("/v1/systemccyallowed/all"), 2);
}

TEST_F(BackOfficeTest, SignInAndSignOutPathsPassRefusalsThrough)
{
    // A refusal on these paths must not start a renewal: signing in because a sign-in was refused
    // would never end.
    for (const char *path : {"/login", "/loginsigned", "/logout"}) {
        SCOPED_TRACE(path);
        // Records of the previous path would spoil the count of one below.
        server->clearRecords();
        server->setBackOfficeResponder(path, [](const auto &) {
            return std::optional<Json>(simserver::SimServer::backOfficeReply(401, "refused", nullptr));
        });
        QB::Args args;
        args.cancelToken = std::make_shared<mds::CancelToken>();
        const HttpReply reply = QCoro::waitFor(QB::post(base() + "/BOAPI" + path, args));
        EXPECT_EQ(codeOf(reply), 401);
        // One request means that the refused call was not repeated, and no extra sign-in was sent
        // either.
        EXPECT_EQ(server->restRequests().size(), 1u);
    }
}

TEST_F(BackOfficeTest, PlatformErrorObjectsInSuccessfulRepliesBecomeFailures)
{
    struct Case {
        const char *name;
        Json body;
        int status;
        QString error;
    };
    // An ErrInfo object makes a reply with status 200 a failure unless its code is 0. The
    // description becomes the error text, with "data error" when there is none. An ErrInfo that is
    // plain text is not treated as an error.
    const Case cases[] = {
        {"zeroCode", {{"MT", "Reject"}, {"ErrInfo", {{"EC", 0}}}}, 200, {}},
        {"descOnly", {{"ErrInfo", {{"desc", "x"}}}}, HttpUtils::kFailed, "x"},
        {"codeWithoutDesc", {{"ErrInfo", {{"code", 3}}}}, HttpUtils::kFailed, "data error"},
        {"errInfoNotAMap", {{"ErrInfo", "text"}}, 200, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server->setBackOfficeResponder("/v1/RTSRQSAPI", [&](const auto &) { return std::optional<Json>(c.body); });
        const HttpReply reply = QCoro::waitFor(QB::post(QBUrl::getRTSRQSInfo()));
        EXPECT_EQ(reply.statusCode, c.status);
        // An empty error text marks the rows that stay successful; they have no failure details to
        // compare.
        if (!c.error.isEmpty()) {
            // The error text travels in the extra map under this key, while the body stays in
            // data, so a caller can still read the original ErrInfo.
            EXPECT_EQ(reply.extra["TLSHandshakeErrorMsg"], c.error.toStdString());
            EXPECT_EQ(reply.data["ErrInfo"], c.body["ErrInfo"]);
        }
    }
    EXPECT_TRUE(toasts.empty()) << "a refused reply is not a transport failure";
}

TEST_F(BackOfficeTest, CancelGivesMinusTenThousandWithoutToast)
{
    // An empty optional means that no reply is sent, which keeps the call open until the test
    // cancels it.
    server->setBackOfficeResponder("/v1/options/symbolSetting2", [](const auto &) { return std::optional<Json>(); });
    auto cancel = std::make_shared<mds::CancelToken>();
    QB::Args args;
    args.cancelToken = cancel;
    std::optional<HttpReply> reply;
    auto running = bofixture::storeInto(QB::get(QBUrl::getSymbolSetting2(), args), &reply);
    // Waits until the server has the request. Cancelling earlier would test a call that was never
    // sent, which is the second half of this test.
    ASSERT_TRUE(testsupport::spinUntil([&] { return requestsTo("/symbolSetting2") == 1; }));
    cancel->cancel();
    ASSERT_TRUE(testsupport::spinUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->statusCode, HttpUtils::kCancelled);
    EXPECT_EQ(reply->statusMessage, "cancelled");
    EXPECT_TRUE(toasts.empty());

    // A token cancelled before the call sends nothing.
    server->clearRecords();
    // args still holds the token cancelled above, so the call ends before anything reaches the
    // server.
    const HttpReply early = QCoro::waitFor(QB::get(QBUrl::getSymbolSetting2(), args));
    EXPECT_EQ(early.statusCode, HttpUtils::kCancelled);
    EXPECT_TRUE(server->restRequests().empty());
}

TEST_F(BackOfficeTest, ReceiveTimeOutToastsForTheBackOfficeButNotForServiceCalls)
{
    // The timeout is measured on this clock, so the test passes 30 seconds without waiting for
    // them.
    mds::ManualClock clock;
    mds::Clock::setInstance(&clock);
    server->setBackOfficeResponder("/v1/options/symbolSetting2", [](const auto &) { return std::optional<Json>(); });
    // Service calls are matched by the MT value in the body, not by the path as back-office calls
    // are.
    server->setResponder("Slow", [](const Json &) { return std::optional<Json>(); });
    struct Case {
        const char *name;
        QString url;
        bool isBO;
        std::optional<int> status;
        size_t toasts;
    };
    // The same timeout is reported in two ways. A back-office call gets the failure status and a
    // toast; a service call gets no status and no toast, so its caller has to look at the message
    // or the extra map.
    const Case cases[] = {
        {"backOffice", QBUrl::getSymbolSetting2(), true, HttpUtils::kFailed, 1},
        {"serviceRest", base() + "/DIROZAROR/rest", false, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        server->clearRecords();
        QB::Args args;
        args.isBO = c.isBO;
        args.params = Json{{"MT", "Slow"}};
        std::optional<HttpReply> reply;
        auto running = bofixture::storeInto(QB::post(c.url, args), &reply);
        // The clock may move only after the request has arrived, so that the time passes while the
        // client waits for the reply and not earlier.
        ASSERT_TRUE(testsupport::spinUntil([&] { return server->restRequests().size() == 1; }));
        clock.advance(29000);
        // Gives a timeout that fired too early the chance to be delivered; without this the next
        // check could pass by accident.
        testsupport::drainEvents();
        EXPECT_FALSE(reply.has_value()) << "still inside the 30 s";
        // Brings the total to 30500 ms, just past the limit of 30000.
        clock.advance(1500);
        ASSERT_TRUE(testsupport::spinUntil([&] { return reply.has_value(); }));
        EXPECT_EQ(reply->statusCode, c.status);
        EXPECT_EQ(reply->statusMessage, "receive timeout");
        EXPECT_EQ(reply->extra["HttpExceptionType"], "receiveTimeout");
        EXPECT_EQ(toasts.size(), c.toasts);
    }
}

TEST_F(BackOfficeTest, HtmlPagesAndMapsWithoutCodeMapToFailures)
{
    // This server returns pages exactly as given, which the test needs for bodies that are not
    // back-office replies.
    simserver::RawHttpsServer raw(testsupport::testPki().serverCert, testsupport::testPki().serverKey);
    ASSERT_TRUE(raw.listen());
    raw.setRoute("/BOAPI/html", [](const simserver::HttpRequest &) {
        simserver::HttpResponse page;
        page.status = 502;
        page.contentType = "text/html";
        page.body = "<html><body>Bad gateway</body></html>";
        return page;
    });
    raw.setRoute("/BOAPI/nocode", [](const simserver::HttpRequest &) {
        simserver::HttpResponse gone;
        gone.status = 404;
        gone.body = R"({"message":"gone"})";
        return gone;
    });
    const QString rawBase = QStringLiteral("https://localhost:%1/BOAPI").arg(raw.port());
    struct Case {
        const char *name;
        QString path;
        bool isBO;
        std::optional<int> status;
        QString message;
        Json data;
    };
    // A page that is not JSON is kept as text under "error". A map without a code has its message
    // moved to bo_api_message and a general text put in its place. Back-office calls report the
    // client's failure code, while a service call keeps the HTTP status, here 404.
    const Case cases[] = {
        {"htmlBackOffice", "/html", true, HttpUtils::kFailed, "server error",
         {{"error", "<html><body>Bad gateway</body></html>"}}},
        {"noCodeBackOffice", "/nocode", true, HttpUtils::kFailed, "server error",
         {{"message", "Failed. Contact -10001."}, {"bo_api_message", "gone"}, {"bo_api_error", true}}},
        {"noCodeService", "/nocode", false, 404, "server error",
         {{"message", "Failed. Contact 404."}, {"bo_api_message", "gone"}, {"bo_api_error", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QB::Args args;
        args.isBO = c.isBO;
        const HttpReply reply = QCoro::waitFor(QB::request(rawBase + c.path, HttpMethod::get, args));
        EXPECT_EQ(reply.statusCode, c.status);
        EXPECT_EQ(reply.statusMessage, c.message);
        EXPECT_EQ(reply.data, c.data);
    }
}

// A reply nested 100,000 deep (about 200 KB) is refused like any body that is not JSON: the
// caller gets no map or list built from it, the refusal is logged, and nothing crashes.
TEST_F(BackOfficeTest, DeeplyNestedRepliesAreRefusedAsMalformed)
{
    simserver::RawHttpsServer raw(testsupport::testPki().serverCert, testsupport::testPki().serverKey);
    ASSERT_TRUE(raw.listen());
    // One handler serves the three routes, so a difference between the rows can come only from the
    // way the client treats the address and the kind of call.
    const auto deep = [](const simserver::HttpRequest &) {
        simserver::HttpResponse reply;
        reply.body = QByteArray::fromStdString(R"({"code":0,"message":"","data":)" + testsupport::nestedInObject(100000)
                                               + "}");
        return reply;
    };
    raw.setRoute("/BOAPI/v1/deep", deep);
    raw.setRoute("/BOAPI/v1/j7announcements/rest", deep);
    raw.setRoute("/DIROZAROR/rest", deep);
    const QString rawBase = QStringLiteral("https://localhost:%1").arg(raw.port());
    struct Case {
        const char *name;
        QString path;
        bool isBO;
        HttpMethod method;
    };
    const Case cases[] = {
        {"backOffice", "/BOAPI/v1/deep", true, HttpMethod::get},
        {"announcements", "/BOAPI/v1/j7announcements/rest", true, HttpMethod::post},
        {"serviceRest", "/DIROZAROR/rest", false, HttpMethod::post},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so that a line logged by an earlier row cannot satisfy the
        // check.
        testsupport::QtLogCapture log;
        QB::Args args;
        args.isBO = c.isBO;
        const HttpReply reply = QCoro::waitFor(QB::request(rawBase + c.path, c.method, args));
        // Only a map or a list is ruled out: either would mean that a part of the nested body had
        // been built.
        EXPECT_FALSE(reply.data.is_object() || reply.data.is_array());
        EXPECT_TRUE(log.holds(QStringLiteral("an HTTP reply refused: it nests deeper than 256 levels")));
    }
    // The service calls' own client reads the same body as the reply of a failed call.
    testsupport::QtLogCapture log;
    // This client is called directly, without QB, so it needs its own check of the depth limit.
    HttpUtilsMds mds;
    const mds::HttpResponse response =
        QCoro::waitFor(mds.post(rawBase + "/DIROZAROR/rest", nullptr, std::nullopt, R"({"MT":"QReq"})", nullptr, {}));
    EXPECT_FALSE(response.data.is_object() || response.data.is_array());
    EXPECT_TRUE(log.holds(QStringLiteral("refused: it nests deeper than 256 levels")));
}

TEST_F(BackOfficeTest, ServiceRestTrafficEntersTheJournal)
{
    server->setResponder("QReq", [](const Json &) { return std::optional<Json>(Json{{"MT", "QResp"}}); });
    mds::ClientJournal &journal = mds::ClientJournal::instance();
    // The journal is process-wide, so entries from earlier traffic have to go before counting.
    journal.clear();
    QB::Args rest;
    rest.isBO = false;
    // Json made from a text literal is a single string, not a parsed object. The body is therefore
    // passed as text, and the journal still has to find the type "QReq" in it.
    rest.params = Json(R"({"MT":"QReq","Tok":"t"})");
    QCoro::waitFor(QB::post(base() + "/DIROZAROR/rest", rest));
    const QList<mds::JournalEntry> entries = journal.entries();
    // One call gives two entries in the order of the traffic: the request first, then its reply,
    // each with the MT value as its type.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].kind, mds::JournalKind::sent);
    EXPECT_EQ(entries[0].type, "QReq");
    EXPECT_EQ(entries[1].kind, mds::JournalKind::received);
    EXPECT_EQ(entries[1].type, "QResp");

    journal.clear();
    // Three kinds of call that must leave no trace follow: a back-office request, an announcement
    // sent with isBO left at its default, and a direct post. The announcement carries the same MT
    // as the call above, so the message type alone does not lead to an entry.
    QCoro::waitFor(QB::get(QBUrl::getAllCCYInfo()));
    QB::Args announcement;
    announcement.params = Json(R"({"MT":"QReq"})");
    QCoro::waitFor(QB::post(base() + "/BOAPI/v1/j7announcements/rest", announcement));
    // The connection journals what it posts through the service requester itself.
    HttpUtilsMds mds;
    QCoro::waitFor(mds.post(base() + "/DIROZAROR/rest", nullptr, std::nullopt, R"({"MT":"QReq"})", nullptr, {}));
    // An entry here would mean that connection traffic appears twice, since the connection already
    // records it.
    EXPECT_EQ(journal.size(), 0);
}

TEST_F(BackOfficeTest, AnAnnouncementOfAnotherSessionIsNeverSent)
{
    HttpOptions options;
    // The caller states for which account and host the announcement is meant. The account is not
    // the signed-in one, and the call ends as cancelled before anything is sent, without a toast.
    options.extra["j7AnnouncementAccount"] = "someone-else";
    options.extra["j7AnnouncementHost"] = "localhost";
    QB::Args args;
    args.options = options;
    const HttpReply reply = QCoro::waitFor(QB::post(QBUrl::j7AnnouncementEvents(), args));
    EXPECT_EQ(reply.statusCode, HttpUtils::kCancelled);
    EXPECT_TRUE(server->restRequests().empty());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(BackOfficeTest, AResolvedAddressCarriesDomainRequestsAndStillChecksTheName)
{
    // The resolved address includes the port of the test server, so it replaces both the host and
    // the port of a request made to the domain name.
    Session::instance().userInfo().connectIp = QStringLiteral("127.0.0.1:%1").arg(server->port());
    // A domain address with a port that nothing listens on: only the move can reach the server.
    const HttpReply reply = QCoro::waitFor(QB::get(QStringLiteral("https://localhost:1/BOAPI/v1/systemccyallowed/all")));
    EXPECT_EQ(codeOf(reply), 0);
    ASSERT_EQ(server->restRequests().size(), 1u);
    // The header follows the address actually used, again without the port.
    EXPECT_EQ(server->restRequests().front().header("access-point"), "https://127.0.0.1");
}

TEST_F(BackOfficeTest, FiftyConcurrentRequestsCompleteAndTheOverlayHidesAtTheEnd)
{
    // Collects each change of visibility in order, so a flicker in the middle would show up as
    // extra values.
    std::vector<bool> visible;
    QObject::connect(&HttpUtils::instance().loading(), &LoadingCounter::visibleChanged, &receiver,
                     [&](bool on) { visible.push_back(on); });
    int highest = 0;
    QObject::connect(&HttpUtils::instance().loading(), &LoadingCounter::countChanged, &receiver,
                     [&](int count) { highest = std::max(highest, count); });
    std::vector<QCoro::Task<HttpReply>> tasks;
    for (int i = 0; i < 50; ++i) {
        QB::Args args;
        args.showLoading = true;
        // The calls start as they are created, so all of them are counted before the first reply
        // is handled; that is why the highest count is exactly 50.
        tasks.push_back(QB::get(QBUrl::getAllCCYInfo(), args));
    }
    const auto replies = runAll(std::move(tasks));
    for (const auto &reply : replies)
        EXPECT_EQ(reply ? codeOf(*reply) : -2, 0);
    EXPECT_EQ(highest, 50);
    EXPECT_EQ(HttpUtils::instance().loading().count(), 0);
    // Visibility changes only when the count leaves zero and when it returns to it. Fifty
    // overlapping calls therefore give one show and one hide, not fifty of each.
    EXPECT_EQ(visible, std::vector<bool>({true, false}));
}

// The dispatcher's second token error within its window asks the application to sign in to
// the back office again: a fresh token is kept; a refused sign-in keeps the old one.
TEST_F(BackOfficeTest, ApplicationHandlerSignsInToTheBackOfficeAgain)
{
    BusinessMsgHandler *handler = BusinessManager::instance().appBizHandler();
    ASSERT_TRUE(handler);
    const QString before = Session::instance().userInfo().boToken;
    // A precondition for the sign-in below: the test stops here if the session does not accept
    // updates.
    ASSERT_TRUE(Session::instance().canUpdate());

    // The result tells whether the sign-in succeeded. The new token itself goes into the session,
    // so it is read from there and compared with the old one.
    EXPECT_TRUE(QCoro::waitFor(handler->onLoginToBO()));
    EXPECT_EQ(requestsTo(QStringLiteral("/login")), 1);
    const QString fresh = Session::instance().userInfo().boToken;
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, before);

    // Only the password is spoiled, so the server refuses the next sign-in while the session still
    // holds the fresh token.
    Session::instance().userInfo().password = QStringLiteral("wrong");
    EXPECT_FALSE(QCoro::waitFor(handler->onLoginToBO()));
    // A failed sign-in must not clear or replace the token, because requests go on using the
    // stored one.
    EXPECT_EQ(Session::instance().userInfo().boToken, fresh);
}
