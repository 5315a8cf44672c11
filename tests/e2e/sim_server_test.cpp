/*
 * Exercises the simulated trading server from outside, through real HTTPS requests and secure
 * websockets, so that other tests can rely on its answers. A fixture starts a fresh server for
 * each test and offers blocking helpers that spin the event loop until a reply or message is
 * there. The usual path is a REST sign-in that yields a token, then a socket login that presents
 * this token, after which requests on either channel carry it. Checks combine what the client
 * received with what the server recorded, and control calls make the server silent, slow,
 * compressed or disconnected.
 */
#include "simserver/gzip_codec.h"
#include "simserver/sim_server.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/test_ca.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <memory>

using simserver::SimServer;
using testsupport::spinUntil;

namespace {

// Parses without exceptions: input that is not JSON gives a null Json. Callers that may meet such
// input have to test is_object() first, because value() throws on null.
Json parseBytes(const QByteArray &bytes)
{
    Json json = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return json.is_discarded() ? Json() : json;
}

QByteArray bytesOf(const Json &json)
{
    return QByteArray::fromStdString(json.dump());
}

// The body is kept as Qt delivered it, so a test can check for compression before json() inflates
// it.
struct HttpResult {
    // Stays 0 when no HTTP response came back, since the missing status attribute converts to 0.
    int status = 0;
    QByteArray body;
    QString error;
    // The network manager inflates by itself unless the caller asked for gzip explicitly.
    bool gzipped() const { return simserver::isGzip(body); }
    // A damaged gzip body decompresses to nothing, which is replaced by empty bytes and so parses
    // to null instead of throwing.
    Json json() const
    {
        return parseBytes(gzipped() ? simserver::gzipDecompress(body).value_or(QByteArray()) : body);
    }
};

// A websocket client that keeps every text message it gets.
struct WsClient {
    QWebSocket socket;
    std::vector<Json> messages;
    std::vector<QByteArray> binaries;

    // Both callbacks capture this, so a client must not be moved after construction; it lives as a
    // local variable or behind a unique_ptr. Text frames are stored parsed, binary frames
    // untouched.
    explicit WsClient(const QSslConfiguration &tls)
    {
        socket.setSslConfiguration(tls);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &text) { messages.push_back(parseBytes(text.toUtf8())); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
                         [this](const QByteArray &frame) { binaries.push_back(frame); });
    }
    // ConnectedState is reached after the TLS and websocket handshakes, so messages may be sent
    // once this returns true. It returns false if that takes longer than the limit.
    bool open(const QUrl &url)
    {
        socket.open(url);
        return spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    void send(const Json &message) { socket.sendTextMessage(QString::fromStdString(message.dump())); }
    // Returns copies in order of arrival. The is_object() test is needed because an unreadable
    // text frame is stored as null.
    std::vector<Json> ofType(const std::string &mt) const
    {
        std::vector<Json> out;
        for (const Json &m : messages) {
            if (m.is_object() && m.value("MT", "") == mt)
                out.push_back(m);
        }
        return out;
    }
    // Counts from the start of the connection, not from this call. To wait for another message of
    // a type already seen, pass a higher count: after one "pong", the next is waited for with 2.
    bool waitFor(const std::string &mt, std::size_t count = 1)
    {
        return spinUntil([&] { return ofType(mt).size() >= count; }, 10000);
    }
};

class SimServerTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use server
    // without checking it.
    void SetUp() override
    {
        const auto &pki = testsupport::testPki();
        testsupport::SimServerOptions options;
        options.sendCaChain = true;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        ASSERT_NE(server->port(), 0);
        tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(pki.caCert)); // the test CA only
    }

    // Uses the name localhost because TLS checks the host name against the server's certificate.
    QUrl url(const QString &path, const QString &scheme = QStringLiteral("https")) const
    {
        return QUrl(QStringLiteral("%1://localhost:%2%3").arg(scheme).arg(server->port()).arg(path));
    }

    // Sends without waiting, which allows a caller to abort the reply midway. The body is ignored
    // for GET. The caller has to dispose of the returned reply.
    QNetworkReply *start(const QByteArray &method, const QString &path, const QByteArray &body,
                         const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(url(path));
        request.setSslConfiguration(tls);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return method == "GET" ? nam.get(request) : nam.sendCustomRequest(request, method, body);
    }

    // Blocks until the reply is finished, whatever its status; a 404 comes back as an ordinary
    // result for the caller to judge. Running out of time fails the test but does not stop it, and
    // the result then holds whatever had arrived.
    HttpResult http(const QByteArray &method, const QString &path, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkReply *reply = start(method, path, body, headers);
        EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }, 10000)) << path.toStdString();
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.error = reply->errorString();
        // Deleted later rather than at once, as Qt requires for a reply that may still have events
        // under way.
        reply->deleteLater();
        return result;
    }

    // Expects status 200 even for requests that are refused: a Reject is an ordinary JSON answer
    // here, so callers tell it by its "MT" and the code in "ErrInfo".
    Json rest(const Json &message, const QString &path = QStringLiteral("/rest"))
    {
        const HttpResult result = http("POST", path, bytesOf(message));
        EXPECT_EQ(result.status, 200) << result.error.toStdString();
        return result.json();
    }

    // Gives an empty string when the sign-in is refused, because a Reject has no "Tok".
    QString signIn(const std::string &login = "demo1001", const std::string &password = "demo-pass-1001")
    {
        const Json reply = rest({{"MT", "Login"}, {"UserInfo", {{"login", login}, {"password", password}}}});
        return QString::fromStdString(reply.value("Tok", ""));
    }

    // A websocket that finished its socket login with the token of a fresh REST sign-in.
    std::unique_ptr<WsClient> loggedInSocket(QString *token)
    {
        *token = signIn();
        // The REST sign-in comes first because the socket login must present its token.
        auto client = std::make_unique<WsClient>(tls);
        EXPECT_TRUE(client->open(url("/ws", "wss")));
        client->send({{"MT", "Login"},
                      {"Tok", token->toStdString()},
                      {"UserInfo", {{"login", "demo1001"}, {"password", "demo-pass-1001"}, {"clientType", 9}}},
                      {"client_transfer_encoding", {"gzip"}}});
        // Looks at text messages only, so the login reply has to be a text frame even when gzip
        // frames are switched on. Offering gzip in the login does not by itself turn them on.
        EXPECT_TRUE(client->waitFor("Login"));
        return client;
    }

    testsupport::SimulatedServer server;
    QSslConfiguration tls;
    QNetworkAccessManager nam;
};

// Separates three things that are easily confused: whether the body is compressed, whether a
// header says so, and whether the client accepts a compressed answer. Each row sets them
// independently.
TEST_F(SimServerTest, RestLoginAcceptsGoodCredentialsInEveryEncodingAndRefusesBadOnes)
{
    struct Case {
        const char *name;
        std::string login;
        std::string password;
        bool gzipBody;    // body really compressed
        bool markedGzip;  // "content-encoding: gzip" sent
        bool acceptGzip;  // "accept-encoding: gzip" sent
        int rejectCode;   // 0: a "Login" reply is expected
    };
    const Case cases[] = {
        {"gzip both ways", "demo1001", "demo-pass-1001", true, true, true, 0},
        {"plain body marked gzip, as the terminal sends", "demo1001", "demo-pass-1001", false, true, true, 0},
        {"plain both ways", "demo1002", "demo-pass-1002", false, false, false, 0},
        {"wrong password", "demo1001", "nope", true, true, true, 16},
        {"unknown login", "ghost", "demo-pass-1001", false, true, false, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json login = {{"MT", "Login"},
                            {"UserInfo", {{"login", c.login}, {"password", c.password}, {"clientType", 9}}},
                            {"WL_info_ver", 0}};
        QList<QPair<QByteArray, QByteArray>> headers;
        if (c.markedGzip)
            headers.append(qMakePair(QByteArray("content-encoding"), QByteArray("gzip")));
        if (c.acceptGzip)
            headers.append(qMakePair(QByteArray("accept-encoding"), QByteArray("gzip")));
        const QByteArray body = c.gzipBody ? simserver::gzipCompress(bytesOf(login)) : bytesOf(login);

        const HttpResult result = http("POST", "/rest", body, headers);
        ASSERT_EQ(result.status, 200);
        // The answer's form follows only what the client accepts. The unknown login marks its
        // request as gzip without accepting gzip, and must see a plain answer.
        EXPECT_EQ(result.gzipped(), c.acceptGzip);
        const Json reply = result.json();
        ASSERT_TRUE(reply.is_object()) << result.body.toStdString();
        ASSERT_FALSE(server->restRequests().empty());
        // Equality with the message that was sent shows that the server inflated the body
        // correctly before recording it.
        EXPECT_EQ(server->restRequests().back().json, login);
        // The record reflects the bytes, not the header: the second row is marked gzip but sent
        // plain, so it is recorded as false.
        EXPECT_EQ(server->restRequests().back().bodyWasGzip, c.gzipBody);

        if (c.rejectCode == 0) {
            EXPECT_EQ(reply.value("MT", ""), "Login");
            EXPECT_EQ(reply.value("Tok", "").size(), 32u);
            EXPECT_EQ(reply.value("VER", ""), "20.0.2.7");
            EXPECT_EQ(reply["UserInfo"].value("login", ""), c.login);
            EXPECT_EQ(reply.value("WebSocketProtocol", ""), "json");
        } else {
            EXPECT_EQ(reply.value("MT", ""), "Reject");
            EXPECT_EQ(reply["ErrInfo"].value("code", 0), c.rejectCode);
            // The refusal must not carry the credentials back.
            EXPECT_EQ(reply["ReferenceMsg"], Json({{"MT", "Login"}}));
        }
    }
}

TEST_F(SimServerTest, RoutesByPathSuffixAndAnswersEverythingElseWithErrors)
{
    const Json login = {{"MT", "Login"}, {"UserInfo", {{"login", "demo1001"}, {"password", "demo-pass-1001"}}}};
    // Any prefix may stand before "/rest"; the login is served here just as under the bare path.
    EXPECT_EQ(rest(login, "/DIROZAROR/rest").value("MT", ""), "Login");

    EXPECT_EQ(http("GET", "/nothing/here").status, 404);
    EXPECT_EQ(http("GET", "/DIROZAROR/rest").status, 405);
    EXPECT_EQ(http("GET", "/ws").status, 400); // not an upgrade

    // Unreadable input still gets a JSON Reject, so a client can handle it like other refusals.
    const Json broken = http("POST", "/rest", "{not json").json();
    EXPECT_EQ(broken.value("MT", ""), "Reject");
    EXPECT_EQ(broken["ErrInfo"].value("code", 0), 6);

    const Json noToken = rest({{"MT", "GetAcctInfo"}, {"Tok", "0123"}});
    EXPECT_EQ(noToken["ErrInfo"].value("code", 0), 17);
    EXPECT_EQ(noToken["ErrInfo"].value("hint", ""), "Tok");

    const QString token = signIn();
    // Sent with a valid token so that the refusal can only be about the value: "one" is text where
    // "sub_type" is otherwise a number.
    const Json oddValue = rest({{"MT", "QReq"},
                                {"QReq", {{"sym", {"EUR/USD"}}, {"sub_type", "one"}}},
                                {"Tok", token.toStdString()}});
    EXPECT_EQ(oddValue["ErrInfo"].value("code", 0), 7);
    const Json unsupported = rest({{"MT", "NoSuchRequest"}, {"Tok", token.toStdString()}});
    EXPECT_EQ(unsupported["ErrInfo"].value("code", 0), 5);
    EXPECT_EQ(unsupported["ReferenceMsg"].value("MT", ""), "NoSuchRequest");

    // Every answer counts under its request's path, refusals too; each request came in after
    // the answers to the ones before it.
    EXPECT_EQ(server->answered(QStringLiteral("/DIROZAROR/rest")), 2);
    EXPECT_EQ(server->answered(QStringLiteral("/nothing/here")), 1);
    EXPECT_EQ(server->answered(QStringLiteral("/ws")), 1);
    // The five are the broken body, the unknown token, the sign-in, the odd value and the
    // unsupported request.
    EXPECT_EQ(server->answered(QStringLiteral("/rest")), 5);
    const std::vector<simserver::RestRecord> &records = server->restRequests();
    // Matches the counts above: 2 + 1 + 1 + 5 = 9. Requests that were refused by path or method
    // are recorded too.
    ASSERT_EQ(records.size(), 9u);
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].answersBefore, int(i)) << records[i].path.toStdString();
    server->clearRecords();
    EXPECT_EQ(server->answered(QStringLiteral("/rest")), 0);
}

TEST_F(SimServerTest, BackOfficeSignsInChecksItsTokenAndTakesResponders)
{
    const Json bad = http("POST", "/BOAPI/login", R"({"login":"demo1001","password":"x"})").json();
    // The default is picked so that a missing field fails the check: 0 where a refusal is
    // expected, and -1 further down where success, code 0, is expected.
    EXPECT_NE(bad.value("code", 0), 0);

    const HttpResult signIn = http("POST", "/BOAPI/login", R"({"login":"demo1001","password":"demo-pass-1001"})",
                                   {{"accept-encoding", "gzip"}});
    EXPECT_TRUE(signIn.gzipped());
    const Json signed_ = signIn.json();
    ASSERT_EQ(signed_.value("code", -1), 0);
    // The token travels as the whole "authorization" value, with no scheme word in front.
    const QByteArray token = QByteArray::fromStdString(signed_["data"].value("token", ""));
    ASSERT_FALSE(token.isEmpty());

    const Json anonymous = http("GET", "/BOAPI/v1/systemccyallowed/all").json();
    // This 401 is the code inside the JSON body, not the HTTP status.
    EXPECT_EQ(anonymous.value("code", 0), 401);
    const Json currencies = http("GET", "/BOAPI/v1/systemccyallowed/all", {}, {{"authorization", token}}).json();
    EXPECT_EQ(currencies.value("code", -1), 0);
    EXPECT_EQ(currencies["data"]["list"].size(), 3u);

    // An unknown back-office path is a real HTTP 404, whereas the known one below answers without
    // a token.
    EXPECT_EQ(http("GET", "/BOAPI/v1/islive?x=1").status, 404);
    EXPECT_EQ(http("GET", "/BOAPI/v1/demousers/islive").json()["data"], false);

    // The responder is registered without the "/BOAPI" prefix and without the query. The query
    // reaches it parsed in the record, and echoing the account shows that it was passed on.
    server->setBackOfficeResponder("/v1/users/accountPreference", [](const simserver::RestRecord &r) {
        return SimServer::backOfficeReply(0, {}, Json{{"account", r.query.queryItemValue("account").toStdString()}});
    });
    const Json preference =
        http("GET", "/BOAPI/v1/users/accountPreference?account=demo1001", {}, {{"authorization", token}}).json();
    EXPECT_EQ(preference["data"].value("account", ""), "demo1001");

    // Logging out ends the token, so the request that returned code 0 above is now refused.
    http("POST", "/BOAPI/logout", "{}", {{"authorization", token}});
    EXPECT_EQ(http("GET", "/BOAPI/v1/systemccyallowed/all", {}, {{"authorization", token}}).json().value("code", 0),
              401);
}

TEST_F(SimServerTest, SocketLoginHeartbeatQuotesAndQueries)
{
    QString token;
    auto client = loggedInSocket(&token);
    const Json login = client->ofType("Login").front();
    EXPECT_EQ(login.value("VER", ""), "20.0.2.7");
    EXPECT_EQ(login.value("server_transfer_encoding", ""), "json");

    client->send({{"MT", "ping"}});
    ASSERT_TRUE(client->waitFor("pong"));
    client->send({{"MT", "Ack"}});
    // Nothing is sent back for an "Ack", so its arrival can only be seen in the server's records.
    ASSERT_TRUE(spinUntil([&] { return server->receivedOfType("Ack").size() == 1; }));

    // Subscriptions come over REST and the quotes over the socket of the same token.
    const Json subscribed = rest({{"MT", "QReq"},
                                  {"QReq", {{"sym", {"EUR/USD", "AAPL"}}, {"sub_type", 1}, {"quote_type", 1}}},
                                  {"Tok", token.toStdString()}});
    EXPECT_EQ(subscribed.value("MT", ""), "QReq");
    server->setQuoteIntervalMs(20);
    // Six quotes leave room for both subscribed symbols to appear, several times each if they take
    // turns.
    ASSERT_TRUE(client->waitFor("Q", 6));
    std::set<std::string> symbols;
    for (const Json &quote : client->ofType("Q")) {
        symbols.insert(quote["Q"].value("s", ""));
        EXPECT_TRUE(quote["Q"]["b"].is_number());
        EXPECT_TRUE(quote["Q"]["a"].is_number());
        // Eight date digits, a dash and twelve characters of time make 21.
        EXPECT_EQ(quote["Q"].value("t", "").size(), 21u); // yyyyMMdd-HH:mm:ss.SSS
    }
    // The set folds repeats together, so equality means that both symbols came and no other did.
    EXPECT_EQ(symbols, (std::set<std::string>{"EUR/USD", "AAPL"}));

    rest({{"MT", "QReq"},
          {"QReq", {{"sym", {"EUR/USD", "AAPL"}}, {"sub_type", 2}, {"quote_type", 1}}},
          {"Tok", token.toStdString()}});
    // Read directly after the reply, with no event loop running in between. The ping and pong that
    // follow keep the loop turning, so a subscription that was still active would have a chance to
    // raise the count.
    const int sent = server->quotesSent();
    client->send({{"MT", "ping"}});
    ASSERT_TRUE(client->waitFor("pong", 2));
    const int afterUnsubscribe = server->quotesSent();
    EXPECT_EQ(afterUnsubscribe, sent); // the unsubscription was taken before its reply came

    // A REST query is answered on the socket too; a socket query on the socket.
    rest({{"MT", "GetAcctInfo"}, {"Tok", token.toStdString()}, {"UserInfo", {{"login", "demo1001"}}}});
    ASSERT_TRUE(client->waitFor("GetAcctInfo"));
    EXPECT_EQ(client->ofType("GetAcctInfo").front()["AcctVal"].value("bal", 0.0), 100000.0);
    client->send({{"MT", "SymListReq"}, {"Tok", token.toStdString()}});
    ASSERT_TRUE(client->waitFor("SymListReq"));
    EXPECT_EQ(client->ofType("SymListReq").front()["CfgSymAry"].size(), 5u);

    // The cast is needed because 4001 is not a named value of the enum; codes from 4000 to 4999
    // are left to applications by the websocket protocol.
    client->socket.close(static_cast<QWebSocketProtocol::CloseCode>(4001), QStringLiteral("switchToServer"));
    ASSERT_TRUE(spinUntil([&] { return !server->closeRecords().empty(); }));
    EXPECT_EQ(server->closeRecords().front().code, 4001);
    EXPECT_EQ(server->closeRecords().front().reason, QStringLiteral("switchToServer"));
}

// Sends every bad login over one socket, which also shows that a refusal does not close it.
TEST_F(SimServerTest, SocketLoginRefusesCompactFormAndUnknownTokens)
{
    WsClient client(tls);
    ASSERT_TRUE(client.open(url("/DIROZAROR/ws", "wss")));
    struct Case {
        const char *name;
        Json login;
        int code;
    };
    const QString token = signIn();
    // A braced list becomes a JSON object only if each element is a pair that starts with a
    // string. That is why "txp" and "u" turn into arrays while the outer lists turn into objects.
    const Case cases[] = {
        {"compact form", {{"MT", "Login"}, {"txp", {"zelk.1", "gzip"}}, {"u", {"demo1001", "pw", 9, 0}}}, 5},
        {"unknown token", {{"MT", "Login"}, {"Tok", "ffff"}, {"UserInfo", {{"login", "demo1001"}}}}, 17},
        {"token of another login",
         {{"MT", "Login"}, {"Tok", token.toStdString()}, {"UserInfo", {{"login", "demo1002"}}}},
         17},
    };
    std::size_t expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        client.send(c.login);
        // waitFor() counts all refusals so far, so the target rises with each case: 1, 2, then 3.
        // The newest one is then the last in the list.
        ASSERT_TRUE(client.waitFor("Reject", ++expected));
        const Json reject = client.ofType("Reject").back();
        EXPECT_EQ(reject["ErrInfo"].value("code", 0), c.code);
        EXPECT_EQ(reject["ReferenceMsg"], Json({{"MT", "Login"}}));
    }

    // The token is genuine, but after this call it is treated like an unknown one and gets the
    // same code 17.
    server->revokeTokens();
    EXPECT_EQ(rest({{"MT", "SymListReq"}, {"Tok", token.toStdString()}})["ErrInfo"].value("code", 0), 17);
}

TEST_F(SimServerTest, ControlCallsSilenceOverrideAndDropTheSocket)
{
    QString token;
    auto client = loggedInSocket(&token);

    server->setSilent(true);
    client->send({{"MT", "ping"}});
    // Silence may be lifted only after the server has taken the ping; otherwise it could arrive
    // late and be answered. A silent server still records what it receives.
    ASSERT_TRUE(spinUntil([&] { return server->receivedOfType("ping").size() == 1; }));
    server->setSilent(false);
    client->send({{"MT", "ping"}});
    ASSERT_TRUE(client->waitFor("pong"));
    ASSERT_TRUE(server->receivedOfType("ping").size() == 2);
    // Frames keep their order, so an answer to the first ping would have arrived before the pong
    // just awaited and made the count 2.
    EXPECT_EQ(client->ofType("pong").size(), 1u); // the silent ping stayed unanswered

    // Replaces the built-in answer for this request type; the same request would otherwise return
    // account data.
    server->setResponder("GetAcctInfo", [](const Json &request) -> std::optional<Json> {
        return SimServer::reject(request, 106004, {}, QStringLiteral("Server data is not ready, please retry."));
    });
    client->send({{"MT", "GetAcctInfo"}, {"Tok", token.toStdString()}});
    ASSERT_TRUE(client->waitFor("Reject"));
    EXPECT_EQ(client->ofType("Reject").front()["ErrInfo"].value("code", 0), 106004);

    server->pushToAll({{"MT", "DailyRefresh"}});
    ASSERT_TRUE(client->waitFor("DailyRefresh"));

    ASSERT_EQ(server->openSocketIds().size(), 1u);
    server->dropAllSockets();
    // Both ends are awaited separately, because the client may notice the disconnect before the
    // server has written its close record.
    ASSERT_TRUE(spinUntil([&] { return client->socket.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(spinUntil([&] { return server->closeRecords().size() == 1; }));
    EXPECT_TRUE(server->openSocketIds().empty());
    // This counter is cumulative, unlike the list of open sockets, which is empty by now.
    EXPECT_EQ(server->socketsOpened(), 1);  // gone, but taken
}

TEST_F(SimServerTest, GzipFramesFollowTheLoginReplyWhenTheClientOffersGzip)
{
    // Must be set before the login, since the login reply is where the server announces the
    // encoding it will use.
    server->setGzipFrames(true);
    QString token;
    auto client = loggedInSocket(&token);
    EXPECT_EQ(client->ofType("Login").front().value("server_transfer_encoding", ""), "gzip");

    server->pushToAll({{"MT", "News"}, {"title", "hello"}});
    // Compressed messages arrive as binary frames, so they are found in binaries and not through
    // waitFor(), which sees text only.
    ASSERT_TRUE(spinUntil([&] { return client->binaries.size() == 1; }));
    ASSERT_TRUE(simserver::isGzip(client->binaries.front()));
    const Json news = parseBytes(simserver::gzipDecompress(client->binaries.front()).value_or(QByteArray()));
    EXPECT_EQ(news.value("title", ""), "hello");
}

TEST_F(SimServerTest, ClientsThatLeaveMidRequestDoNotHurtTheServer)
{
    // Headers promise 100 bytes, 10 arrive, then the client is gone.
    QSslSocket raw;
    QSslConfiguration rawTls = tls;
    raw.setSslConfiguration(rawTls);
    raw.connectToHostEncrypted(QStringLiteral("localhost"), server->port());
    ASSERT_TRUE(spinUntil([&] { return raw.isEncrypted(); }, 10000));
    raw.write("POST /rest HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{\"MT\":\"Lo");
    // abort() throws away data that is still buffered, so the write buffer has to drain first.
    ASSERT_TRUE(spinUntil([&] { return raw.bytesToWrite() == 0; }));
    raw.abort();

    // A request whose answer is held back, abandoned before the answer is due.
    server->setReplyDelayMs(100);
    // Later counts are compared with this one, so it does not matter whether the cut-off request
    // was recorded.
    const std::size_t before = server->restRequests().size();
    QNetworkReply *abandoned = start("POST", "/rest", bytesOf({{"MT", "ping"}}));
    // Makes sure the request was received before it is aborted; otherwise the server might never
    // see it and there would be no held-back answer to abandon.
    ASSERT_TRUE(spinUntil([&] { return server->restRequests().size() == before + 1; }));
    abandoned->abort();
    abandoned->deleteLater();

    // The next request still gets its (held back) answer, after the abandoned one fell due.
    const HttpResult pong = http("POST", "/rest", bytesOf({{"MT", "ping"}}));
    // Getting this answer shows that the server survived both the broken body and the delayed
    // reply whose client was gone.
    EXPECT_EQ(pong.status, 200);
    EXPECT_EQ(pong.json().value("MT", ""), "pong");
}

} // namespace
