/*
 * Sends REST requests through HttpUtilsMds to simulated HTTPS servers and checks the reply, the
 * errors it maps to and what reached the server. The response type picks the route: "stream" uses
 * a one-off client, another type the back office client. When a handshake breaks, the request goes
 * out once more by IP address, and the address that worked is stored in the session and in the
 * client's URLs. A certificate for another name gets no second attempt. The last test needs no
 * server: it checks which bodies count as changing orders.
 */
#include "zadodarazude/foundation/network/back_office_fixture.h"

#include "bridge/http_utils_mds.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <simserver/back_office_routes.h>

using bofixture::BackOfficeTest;

namespace {

const QString kStream = QStringLiteral("stream");

// Blocks until the coroutine is done, with the event loop running meanwhile so that the simulated
// server in the same process can answer. The cancel token is new for the call and is never
// cancelled.
mds::HttpResponse post(HttpUtilsMds &http, const QString &url, const QString &body,
                       const QString &responseType = kStream)
{
    return QCoro::waitFor(http.post(url, std::make_shared<mds::CancelToken>(), std::nullopt, body, nullptr,
                                    responseType));
}

} // namespace

using HttpUtilsMdsTest = BackOfficeTest;

TEST_F(HttpUtilsMdsTest, StreamRepliesKeepNonAsciiText)
{
    // The name mixes a two-byte and three-byte UTF-8 characters, so decoding the stream byte by
    // byte, or chunk by chunk in the middle of a character, would garble it.
    server->setResponder("Hello", [](const Json &) {
        return std::optional<Json>(Json{{"MT", "HelloResp"}, {"name", "Zoë Trading 中文"}});
    });
    HttpUtilsMds http;
    const mds::HttpResponse response = post(http, base() + "/DIROZAROR/rest", R"({"MT":"Hello"})");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.data["name"], "Zoë Trading 中文");
    EXPECT_TRUE(server->restRequests().front().header("app_sys").isEmpty()) << "the one-off client has no hooks";
}

TEST_F(HttpUtilsMdsTest, JsonRepliesGoThroughTheBackOfficeClient)
{
    server->setResponder("Hello", [](const Json &) { return std::optional<Json>(Json{{"MT", "HelloResp"}}); });
    HttpUtilsMds http;
    // The explicit {} replaces the default "stream" and so selects the other route.
    const mds::HttpResponse response = post(http, base() + "/DIROZAROR/rest", R"({"MT":"Hello"})", {});
    EXPECT_EQ(response.data["MT"], "HelloResp");
    // The stream request in the test above lacks this header, so its presence tells the two routes
    // apart.
    EXPECT_EQ(server->restRequests().front().header("app_sys"), "9");
}

// An order body too: the handshake broke before anything was sent, so the retry cannot send
// it twice; the body goes through the transport's one-shot path and arrives whole, once.
TEST_F(HttpUtilsMdsTest, ABrokenHandshakeIsRetriedOnceByAddressWithTheNameStillChecked)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Hello", R"({"MT":"Hello"})"},
        {"OrdReq", R"({"MT":"OrdReq","OrdReq":{"clOrdId":"91","sym":"EUR/USD","ordQty":10000}})"},
    };
    for (const auto &[mt, body] : cases) {
        SCOPED_TRACE(mt);
        // The server lives through both rounds; without this the count of one request below would
        // include the round before.
        server->clearRecords();
        server->setResponder(QString::fromLatin1(mt), [](const Json &) {
            return std::optional<Json>(Json{{"MT", "HelloResp"}});
        });
        // Sits between client and server on a port of its own, breaks the first connection and
        // lets the next one through.
        simserver::HandshakeBreaker breaker(server->port(), 1);
        ASSERT_TRUE(breaker.listen());
        HttpUtilsMds http;
        const QString url = QStringLiteral("https://localhost:%1/DIROZAROR/rest").arg(breaker.port());
        const mds::HttpResponse response = post(http, url, QString::fromLatin1(body));

        EXPECT_EQ(response.statusCode, 200) << response.statusMessage.toStdString();
        EXPECT_EQ(response.data["MT"], "HelloResp");
        // The broken connection by name and the retry by address. The server behind sees a single
        // request, so the body was not sent twice.
        EXPECT_EQ(breaker.connections(), 2);
        ASSERT_EQ(server->restRequests().size(), 1u);
        // Compared as parsed JSON, so spacing and key order do not matter, but a cut or doubled
        // body would fail.
        EXPECT_EQ(server->restRequests().front().json, Json::parse(body));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(breaker.port());
        EXPECT_EQ(Session::instance().userInfo().connectIp, address);
        const mds::HalvexClientComm *comm = BusinessManager::instance().biz()->comm();
        EXPECT_EQ(comm->restUrl(), "https://" + address + "/DIROZAROR/rest");
        EXPECT_EQ(comm->wsUrl(), "wss://" + address + "/DIROZAROR/ws");
    }
}

TEST_F(HttpUtilsMdsTest, ACertificateForAnotherNameFailsWithoutAnotherAttempt)
{
    // The certificate is valid for a different host than the localhost in the URL, so the name
    // check is what fails.
    simserver::RawHttpsServer other(testsupport::testPki().otherHostCert, testsupport::testPki().otherHostKey);
    ASSERT_TRUE(other.listen());
    HttpUtilsMds http;
    const mds::HttpResponse response =
        post(http, QStringLiteral("https://localhost:%1/DIROZAROR/rest").arg(other.port()), R"({"MT":"Hello"})");
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.statusMessage, "bad certificate");
    EXPECT_EQ(response.extra["FixLtr"], false);
    EXPECT_EQ(response.extra["HttpExceptionType"], "badCertificate");
    // One handshake and no request: the failure is final, and the body never left the client.
    EXPECT_EQ(other.handshakesStarted(), 1);
    EXPECT_TRUE(other.requests().empty());
    EXPECT_FALSE(Session::instance().userInfo().connectIp.has_value());
}

TEST_F(HttpUtilsMdsTest, NonJsonPagesMapToIncorrectInput)
{
    simserver::RawHttpsServer raw(testsupport::testPki().serverCert, testsupport::testPki().serverKey);
    ASSERT_TRUE(raw.listen());
    raw.setRoute("/DIROZAROR/rest", [](const simserver::HttpRequest &) {
        simserver::HttpResponse page;
        page.contentType = "text/html";
        page.body = "<html><body>Maintenance</body></html>";
        return page;
    });
    raw.setRoute("/down/rest", [](const simserver::HttpRequest &) {
        simserver::HttpResponse page;
        page.status = 503;
        page.contentType = "text/html";
        page.body = "<html><body>Down</body></html>";
        return page;
    });
    HttpUtilsMds http;
    const QString base = QStringLiteral("https://localhost:%1").arg(raw.port());
    const mds::HttpResponse page = post(http, base + "/DIROZAROR/rest", R"({"MT":"Hello"})");
    // The request itself succeeds, but HTML cannot be parsed as JSON, so the client reports its
    // own code 4 in place of the HTTP status.
    EXPECT_EQ(page.statusCode, 4);
    EXPECT_EQ(page.statusMessage, "incorrect input");
    EXPECT_EQ(page.extra["FixLtr"], true);

    const mds::HttpResponse down = post(http, base + "/down/rest", R"({"MT":"Hello"})");
    // This page is HTML as well, yet the HTTP status wins over the parse failure: 503 is passed
    // on, and FixLtr is false where the page above gave true.
    EXPECT_EQ(down.statusCode, 503);
    EXPECT_EQ(down.statusMessage, "server error");
    EXPECT_EQ(down.extra["FixLtr"], false);
}

// Bodies that change orders are never sent again by address after a reset; the rest may be.
TEST(HttpUtilsMdsOrders, OrderBodiesAreKnownAlsoInsideASignedRequest)
{
    // The type has to match as a whole and in the right place. OpenOrdReq merely contains OrdReq,
    // and the login named OrdReq is a value deeper down, so neither counts. An EnclosedMsg is
    // judged by its event, and a SignedReq by the message type inside the JSON string in raw.
    const std::pair<const char *, bool> cases[] = {
        {R"({"MT":"OrdReq","OrdReq":{"clOrdId":"1"}})", true},
        {R"({"MT": "OrdCxlReq"})", true},
        {R"({"MT":"OrdCxlRepReq"})", true},
        {R"({"MT":"TktsMergeReq"})", true},
        {R"({"MT":"EnclosedMsg","EnclosedMsg":{"event":"BulkClose"}})", true},
        {R"({"MT":"SignedReq","raw":"{\"MT\":\"OrdReq\",\"Tok\":\"t\"}"})", true},
        {R"({"MT":"OpenOrdReq"})", false},
        {R"({"MT":"Login","UserInfo":{"login":"OrdReq"}})", false},
        {R"({"MT":"GetTickets"})", false},
    };
    for (const auto &[body, order] : cases)
        EXPECT_EQ(HttpUtilsMds::_carriesOrder(QString::fromUtf8(body)), order) << body;
}
