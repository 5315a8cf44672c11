// The binary session over the TLS websocket, end to end against the simulated server.
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/communication/client_journal.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/statistics.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/zelk/zelk_exception.h>
#include <ravlen_mds/zelk/zelk_login.h>
#include <ravlen_mds/zelk/zelk_session.h>

#include <simserver/sim_server.h>

#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/test_ca.h"

#include <ravlen_mds/zelk/quote_record.h>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

using namespace mds;
using testsupport::spinUntil;

namespace {

const QString kLogin = QStringLiteral("demo1001");
const QString kPassword = QStringLiteral("demo-pass-1001");

class App final : public BizMsgHandler
{
public:
    void onPrintDbgMsg(const QString &text, bool isAbnormal, const LoginInfo *) override
    {
        if (isAbnormal)
            abnormal << text;
    }
    void onLoginInitSequence(LoginInitSequences step) override { steps.push_back(step); }
    void onWebsocketLogin() override { ++socketLogins; }
    bool logged(const QString &part) const
    {
        return std::any_of(abnormal.begin(), abnormal.end(), [&](const QString &l) { return l.contains(part); });
    }
    QStringList abnormal;
    std::vector<LoginInitSequences> steps;
    int socketLogins = 0;
};

class Dispatcher final : public BasicBizHandler
{
public:
    explicit Dispatcher(BizMsgHandler *app, Statistics *statistics = nullptr)
        : BasicBizHandler(nullptr, app, false, nullptr, 0, statistics, nullptr)
    {
    }
    void onWebsocketData(const QString &text) override
    {
        BasicBizHandler::onWebsocketData(text);
        received.push_back(Json::parse(text.toStdString()));
    }
    void onWebsocketData(const MessageLogText &shown, const Json &decoded) override
    {
        BasicBizHandler::onWebsocketData(shown, decoded);
        // What the log lines show must say the same as the message dispatched; quotes and
        // depth come without it.
        if (!shown.isNull()) {
            const QString text = QString::fromStdString(decoded.dump(-1, ' ', false, Json::error_handler_t::replace));
            EXPECT_EQ(shown.length(), text.size());
            if (shown.isWhole())
                EXPECT_EQ(shown.text(), text);
        } else {
            EXPECT_TRUE(decoded.value("MT", "") == "Q" || decoded.value("MT", "") == "MD");
        }
        received.push_back(decoded);
    }
    void onQuote(const zelk::QuoteRecord &quote, qint64 receivedMs) override
    {
        BasicBizHandler::onQuote(quote, receivedMs);
        received.push_back(quote.toJson());
    }
    std::vector<Json> ofType(const std::string &mt) const
    {
        std::vector<Json> out;
        for (const Json &m : received)
            if (m.value("MT", "") == mt)
                out.push_back(m);
        return out;
    }
    std::vector<Json> received;
};

struct Client {
    // withApi: the sign-in drives the socket login; without it the test drives it.
    Client(const QString &address, bool withApi, Statistics *statistics = nullptr) : dispatcher(&app, statistics)
    {
        dispatcher.setAccount(kLogin);
        dispatcher.setClientAppType(ClientAppType::ravlen7Win);
        comm = std::make_unique<HalvexClientComm>(&http, QStringLiteral("https://%1/rest").arg(address), true,
                                                  QStringLiteral("wss://%1/ws").arg(address), &dispatcher);
        if (withApi) {
            api = std::make_unique<HalvexClientAPI>(nullptr, &dispatcher, comm.get(), false, nullptr, nullptr);
            dispatcher.setApi(api.get());
        }
    }
    ~Client()
    {
        dispatcher.setApi(nullptr);
        api.reset();
        comm.reset();
    }
    App app;
    Dispatcher dispatcher;
    NetworkHttpRequester http;
    std::unique_ptr<HalvexClientComm> comm;
    std::unique_ptr<HalvexClientAPI> api;
};

Json await(std::optional<QCoro::Task<Json>> task)
{
    EXPECT_TRUE(task.has_value());
    return task ? QCoro::waitFor(std::move(*task)) : Json();
}

// Runs a binary request to its end while the test clock moves in small steps.
struct Pending {
    std::optional<Json> result;
};
QCoro::Task<> collect(QCoro::Task<Json> task, std::shared_ptr<Pending> into)
{
    into->result = co_await std::move(task);
}

class ZelkWebSocketTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }
    void SetUp() override
    {
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
        server->setBinarySessions(true);
        server->setQuoteIntervalMs(20);
    }
    QString address() const { return QStringLiteral("localhost:%1").arg(server->port()); }

    // overRest: the first leg goes over REST, as to a server that takes no login on the socket.
    void signIn(Client &client, bool overRest = true)
    {
        if (overRest)
            client.comm->socketLoginRefusals().insert(address());
        const RequestResult login = QCoro::waitFor(client.api->login(kPassword, kLogin));
        ASSERT_TRUE(login.ok) << login.message.toStdString();
        ASSERT_EQ(login.reply.value("zelkVer", 0), 1);
        const RequestResult opened = QCoro::waitFor(client.api->loginSuccessAndInitWS(login));
        ASSERT_TRUE(opened.ok) << opened.message.toStdString();
        ASSERT_TRUE(spinUntil([&] { return client.dispatcher.status() == ConnectionStatus::loginDone; }));
        // Let the login sequence's own queries settle where it gets that far, so they do not
        // interleave with the requests a test sends.
        spinUntil([&] { return client.dispatcher.initSeqDone(); }, 2000);
    }
    std::vector<Json> binaryReceived(const std::string &mt) const
    {
        std::vector<Json> out;
        for (const auto &m : server->received())
            if (m.binary && m.message.is_object() && m.message.value("MT", "") == mt)
                out.push_back(m.message);
        return out;
    }

    std::unique_ptr<simserver::SimServer> server;
};

} // namespace

TEST_F(ZelkWebSocketTest, RestLoginNamingATokenLeadsToTheBinaryLoginFrame)
{
    Client client(address(), true);
    signIn(client);
    ASSERT_TRUE(client.comm->hasBinarySession());
    EXPECT_TRUE(client.comm->zelkBound());
    EXPECT_EQ(ClientJournal::instance().protocol, QStringLiteral("zelk.1"));
    // The socket's "Login" went out as the binary login frame with the REST token.
    ASSERT_EQ(binaryReceived("Login").size(), 1u);
    EXPECT_EQ(QString::fromStdString(binaryReceived("Login").front()["Tok"]), client.api->loginInfo().token);
    EXPECT_TRUE(server->receivedOfType("Login").size() == 1);  // only the binary one carries a JSON form here

    // A data answer completes its request and still reaches the dispatcher.
    const std::size_t listsBefore = client.dispatcher.ofType("SymListReq").size();
    const Json symbols = await(client.comm->postZelkRequest(R"({"MT":"SymListReq","UserInfo":{"login":"demo1001"}})"));
    EXPECT_EQ(symbols.value("MT", ""), "SymListReq");
    EXPECT_EQ(symbols["CfgSymAry"].size(), 5u);
    // The login sequence's own queries may have taken the first numbers.
    const qint64 firstId = symbols["Fingerprint"].value("rstId", qint64(0));
    EXPECT_GE(firstId, 1);
    EXPECT_EQ(symbols.value("Tok", ""), client.api->loginInfo().token.toStdString());
    EXPECT_EQ(symbols["UserInfo"], Json({{"login", "demo1001"}}));  // echoed from the request
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.ofType("SymListReq").size() > listsBefore; }));

    // Quotes after the symbol list decode with its decimals.
    const Json subscribed = await(client.comm->postZelkRequest(
        R"({"MT":"QReq","QReq":{"sym":["EUR/USD"],"sub_type":1,"quote_type":1}})"));
    EXPECT_EQ(subscribed.value("MT", ""), "QReq");
    EXPECT_GT(subscribed["Fingerprint"].value("rstId", qint64(0)), firstId);
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.ofType("Q").size() >= 3; }));
    for (const Json &q : client.dispatcher.ofType("Q")) {
        EXPECT_EQ(q["Q"].value("s", ""), "EUR/USD");
        const double bid = q["Q"].value("b", 0.0);
        EXPECT_GT(bid, 1.08);
        EXPECT_LT(bid, 1.09);
    }

    // A type without answer comes back as a local Ack at once.
    const Json ack = await(client.comm->postZelkRequest(R"({"MT":"ping"})"));
    EXPECT_EQ(ack, Json::parse(R"({"MT":"Ack","ReferenceMsg":{"MT":"ping"}})"));
    // An echo to the socket's host round-trips; another host gets none.
    EXPECT_FALSE(client.comm->zelkEcho(QStringLiteral("example.com"), 1));
    auto echo = client.comm->zelkEcho(address(), 42);
    ASSERT_TRUE(echo);
    const qint64 pings = ClientJournal::instance().pings;
    EXPECT_TRUE(QCoro::waitFor(std::move(*echo)));
    EXPECT_EQ(ClientJournal::instance().pings, pings + 1);
    // Text that is not strict JSON goes over REST instead.
    EXPECT_FALSE(client.comm->postZelkRequest(QStringLiteral("{'MT':'QReq'}")));
    EXPECT_TRUE(client.app.logged(QStringLiteral("ZELK: request is not strict JSON and goes over REST instead")));
    EXPECT_TRUE(client.comm->zelkSignedText(R"({"MT":"TktsMergeReq","TktsMergeReq":{"acct":"A1"}})").has_value());

    // The request API sends through the bound session, not over REST.
    const std::size_t restCalls = server->restRequests().size();
    const RequestResult acct = QCoro::waitFor(client.api->_postRequest(R"({"MT":"GetAcctInfo","UserInfo":{"login":"demo1001"}})"));
    EXPECT_TRUE(acct.ok) << acct.message.toStdString();
    EXPECT_EQ(acct.reply.value("MT", ""), "GetAcctInfo");
    const RequestResult refused = QCoro::waitFor(client.api->_postRequest(R"({"MT":"NoSuchRequest"})"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QStringLiteral("unsupported message"));
    EXPECT_EQ(server->restRequests().size(), restCalls);
    EXPECT_EQ(binaryReceived("NoSuchRequest").size(), 1u);
}

TEST_F(ZelkWebSocketTest, CompactLoginBindsAtOnceAndReleasesHeldBackTextsInOrder)
{
    Client client(address(), false);
    ASSERT_TRUE(QCoro::waitFor(client.comm->connect()).ok);
    EXPECT_FALSE(client.comm->postZelkRequest(R"({"MT":"Echo","SendTime":1})"));  // no session yet

    const Json compact = zelk::ZelkLogin::compactRequest(
        Json::parse(R"({"MT":"Login","UserInfo":{"login":"demo1001","password":"demo-pass-1001","clientType":9}})"));
    const Json reply = QCoro::waitFor(client.comm->zelkLogin(QString::fromStdString(compact.dump()), kLogin));
    ASSERT_TRUE(zelk::ZelkLogin::isCompactReply(reply)) << reply.dump();
    const Json expanded = zelk::ZelkLogin::expandReply(reply, kLogin.toStdString());
    EXPECT_EQ(expanded["UserInfo"]["demo"], true);
    ASSERT_TRUE(client.comm->zelkBound());
    EXPECT_EQ(client.comm->zelkSession()->token(), expanded["Tok"].get<std::string>());
    EXPECT_TRUE(client.comm->holdingBack());

    // Messages the server sends now wait for the application's own socket login.
    const qint64 newsBefore = ClientJournal::instance().inByType[QStringLiteral("News")];
    server->pushToAll({{"MT", "News"}, {"HdLn", "first"}});
    server->pushToAll({{"MT", "News"}, {"HdLn", "second"}});
    ASSERT_TRUE(spinUntil([&] { return ClientJournal::instance().inByType[QStringLiteral("News")] == newsBefore + 2; }));
    EXPECT_TRUE(client.dispatcher.received.empty());

    // The application's "Login": nothing is written, the held texts go first, then later ones.
    const int before = int(server->received().size());
    ASSERT_TRUE(client.comm->sendToWebsocket(R"({"MT":"Login","Tok":"x"})").ok);
    server->pushToAll({{"MT", "News"}, {"HdLn", "third"}});
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.ofType("News").size() == 3; }));
    const auto news = client.dispatcher.ofType("News");
    EXPECT_EQ(news[0].value("HdLn", ""), "first");
    EXPECT_EQ(news[1].value("HdLn", ""), "second");
    EXPECT_EQ(news[2].value("HdLn", ""), "third");
    EXPECT_EQ(int(server->received().size()), before);
    EXPECT_FALSE(client.comm->holdingBack());

    // The session is bound: binary requests go straight away.
    const Json info = await(client.comm->postZelkRequest(R"({"MT":"GetAcctInfo","UserInfo":{"login":"demo1001"}})"));
    EXPECT_EQ(info.value("MT", ""), "GetAcctInfo");
    EXPECT_GE(info["Fingerprint"].value("rstId", qint64(0)), 1);
}

TEST_F(ZelkWebSocketTest, BadLoginRepliesAndTokensFailWithoutACrash)
{
    Client client(address(), false);
    ASSERT_TRUE(QCoro::waitFor(client.comm->connect()).ok);
    // A compact reply with a word where a number belongs: the connection hands it back,
    // expanding it is a failed login.
    server->setResponder(QStringLiteral("Login"), [](const Json &) {
        return Json::parse(R"({"MT":"Login","txp":"zelk.1","ui":["x"],"Tok":"AAECAwQFBgcICQoLDA0ODw"})");
    });
    const Json reply = QCoro::waitFor(client.comm->zelkLogin(R"({"MT":"Login","txp":["zelk.1"]})", kLogin));
    EXPECT_THROW(zelk::ZelkLogin::expandReply(reply, kLogin.toStdString()), zelk::ZelkException);

    // A compact reply whose token is not base64url starts no session.
    server->setResponder(QStringLiteral("Login"), [](const Json &) {
        return Json::parse(R"({"MT":"Login","txp":"zelk.1","ui":[0],"Tok":"***"})");
    });
    const Json refused = QCoro::waitFor(client.comm->zelkLogin(R"({"MT":"Login","txp":["zelk.1"]})", kLogin));
    EXPECT_EQ(refused["ErrInfo"].value("code", 0), -1);
    EXPECT_EQ(refused["ReferenceMsg"], Json({{"MT", "Login"}}));

    // A REST reply naming a token that is not 32 hex digits: the socket login fails, visibly.
    client.comm->configureWebSocketProtocol(Json::parse(R"({"zelkTok":"not-a-token","zelkVer":1})"));
    ASSERT_TRUE(client.comm->hasBinarySession());
    const SendResult sent = client.comm->sendToWebsocket(R"({"MT":"Login"})");
    EXPECT_FALSE(sent.ok);
    EXPECT_TRUE(sent.text.contains(QStringLiteral("not a session token"))) << sent.text.toStdString();
    EXPECT_FALSE(sent.text.contains(QStringLiteral("not-a-token")));
}

namespace {

class ZelkClockTest : public ZelkWebSocketTest
{
protected:
    void SetUp() override
    {
        ZelkWebSocketTest::SetUp();
        clock.install();
    }
    bool advanceUntil(const std::function<bool()> &pred, qint64 stepMs = 100, int steps = 100)
    {
        for (int i = 0; i < steps; ++i) {
            if (spinUntil(pred, 30))
                return true;
            clock.advance(stepMs);
        }
        return pred();
    }
    std::shared_ptr<Pending> post(Client &client, const char *json, qint64 timeoutMs = 30000)
    {
        auto pending = std::make_shared<Pending>();
        auto task = client.comm->postZelkRequest(json, timeoutMs);
        EXPECT_TRUE(task.has_value());
        if (task)
            collect(std::move(*task), pending);
        return pending;
    }
    ManualClock clock;
};

} // namespace

TEST_F(ZelkClockTest, RequestsTimeOutAndFailWithTheLink)
{
    Client client(address(), true);
    signIn(client);
    server->setSilent(true);

    const auto timedOut = post(client, R"({"MT":"GetAcctInfo","UserInfo":{"login":"demo1001"}})", 6000);
    auto echo = client.comm->zelkEcho(address(), 7);
    ASSERT_TRUE(echo);
    auto echoed = std::make_shared<std::optional<bool>>();
    [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> { *out = co_await std::move(t); }(
        std::move(*echo), echoed);
    const qint64 pings = ClientJournal::instance().pings;
    clock.advance(5999);
    EXPECT_FALSE(timedOut->result);
    clock.advance(1);
    ASSERT_TRUE(timedOut->result);
    EXPECT_EQ((*timedOut->result)["ErrInfo"], Json::parse(R"({"code":-1,"desc":"no answer from the server in 6s"})"));
    EXPECT_EQ((*timedOut->result)["ReferenceMsg"].value("MT", ""), "GetAcctInfo");
    ASSERT_TRUE(echoed->has_value());
    EXPECT_FALSE(**echoed);
    EXPECT_EQ(ClientJournal::instance().pings, pings);

    // Lost with the link: -2, the request itself as the reference.
    const auto lost = post(client, R"({"MT":"NetPosReq","UserInfo":{"login":"demo1001"}})");
    server->dropAllSockets();
    ASSERT_TRUE(advanceUntil([&] { return lost->result.has_value(); }));
    EXPECT_EQ((*lost->result)["ErrInfo"]["code"], -2);
    EXPECT_EQ((*lost->result)["ReferenceMsg"].value("MT", ""), "NetPosReq");
    EXPECT_TRUE(client.app.logged(QStringLiteral("ZELK: 1 request(s) lost their answer with the socket, outcome unknown: "
                                                 "the socket closed")));

    // The redial starts a fresh session: numbers and tables begin again on both ends.
    server->setSilent(false);
    ASSERT_TRUE(advanceUntil([&] { return client.comm->zelkBound() && client.dispatcher.status() == ConnectionStatus::loginDone; },
                             500, 100));
    EXPECT_EQ(binaryReceived("Login").size(), 2u);
    const auto again = post(client, R"({"MT":"SymListReq","UserInfo":{"login":"demo1001"}})");
    ASSERT_TRUE(advanceUntil([&] { return again->result.has_value(); }));
    // A fresh session numbers from 1 again; only the login sequence's two queries may come first.
    EXPECT_LE((*again->result)["Fingerprint"].value("rstId", qint64(0)), 3);
    EXPECT_EQ((*again->result)["CfgSymAry"].size(), 5u);
}

TEST_F(ZelkClockTest, AnUndecodableFrameEndsTheSessionAndRedials)
{
    Client client(address(), true);
    signIn(client);
    server->setSilent(true);
    const auto pending = post(client, R"({"MT":"GetAcctInfo","UserInfo":{"login":"demo1001"}})");
    server->setSilent(false);
    server->pushBinaryToAll(QByteArray::fromHex("05"));  // a type number the protocol does not have
    ASSERT_TRUE(advanceUntil([&] { return pending->result.has_value(); }));
    EXPECT_EQ((*pending->result)["ErrInfo"]["code"], -2);
    EXPECT_TRUE(client.app.logged(QStringLiteral("ZELK: a frame could not be decoded")));
    // Closed, redialled, logged in again with a fresh session that works.
    ASSERT_TRUE(advanceUntil([&] { return binaryReceived("Login").size() == 2 && client.comm->zelkBound()
                                          && client.dispatcher.status() == ConnectionStatus::loginDone; },
                             500, 100));
    const auto again = post(client, R"({"MT":"SymListReq","UserInfo":{"login":"demo1001"}})");
    ASSERT_TRUE(advanceUntil([&] { return again->result.has_value(); }));
    // A fresh session numbers from 1 again; only the login sequence's two queries may come first.
    EXPECT_LE((*again->result)["Fingerprint"].value("rstId", qint64(0)), 3);
}

// A frame past the session's cap cannot be skipped (the server's tables already hold it): the
// socket is redialled once, and when the server sends such a frame again on the new socket it is
// left down rather than redialled into the same refusal for ever.
TEST_F(ZelkClockTest, AFramePastTheCapIsRedialledOnceThenLeftDown)
{
    const std::size_t cap = zelk::ZelkSession::frameCap();
    zelk::ZelkSession::frameCap() = 256 * 1024;
    struct Restore {
        std::size_t cap;
        ~Restore() { zelk::ZelkSession::frameCap() = cap; }
    } restore{cap};
    Client client(address(), true);
    signIn(client);
    // A grouped run of empty records: a dozen bytes that decode to millions of them.
    const QByteArray bomb = QByteArray::fromHex("090002ffd9c40900feffc304");
    server->pushBinaryToAll(bomb);
    ASSERT_TRUE(advanceUntil([&] { return binaryReceived("Login").size() == 2 && client.comm->zelkBound()
                                          && client.dispatcher.status() == ConnectionStatus::loginDone; },
                             500, 100));
    EXPECT_TRUE(client.app.logged(QStringLiteral("ZELK: a frame of 12 bytes was refused, it is larger than the binary "
                                                 "session takes: frame holds more than the cap of 262144 bytes")));
    server->pushBinaryToAll(bomb);
    ASSERT_TRUE(advanceUntil([&] { return client.app.logged(QStringLiteral("the socket is left down")); }));
    for (int i = 0; i < 40; ++i)
        clock.advance(1000);
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(binaryReceived("Login").size(), 2u);
    EXPECT_NE(client.dispatcher.status(), ConnectionStatus::loginDone);
}

TEST_F(ZelkClockTest, LoginRepliesDecideTheSession)
{
    Client client(address(), true);
    signIn(client);
    const zelk::ZelkSession *first = client.comm->zelkSession();
    const std::string token = first->token();

    // The same token keeps the session and its pending requests.
    server->setSilent(true);
    const auto pending = post(client, R"({"MT":"GetAcctInfo","UserInfo":{"login":"demo1001"}})");
    client.comm->configureWebSocketProtocol(Json{{"zelkTok", token}, {"zelkVer", 1}, {"UserInfo", {{"login", "demo1001"}}}});
    EXPECT_EQ(client.comm->zelkSession(), first);
    ASSERT_TRUE(testsupport::socketRoundTrip(client.comm.get())) << "an answer would be in by now";
    EXPECT_FALSE(pending->result);

    // An unknown version keeps the JSON link and fails what the old session had pending.
    client.comm->configureWebSocketProtocol(Json{{"zelkTok", token}, {"zelkVer", 7}});
    EXPECT_FALSE(client.comm->hasBinarySession());
    ASSERT_TRUE(pending->result);
    EXPECT_EQ((*pending->result)["ErrInfo"]["code"], -2);
    EXPECT_TRUE(client.app.logged(QStringLiteral("the login replaced the ZELK session")));
    EXPECT_EQ(ClientJournal::instance().protocol, QStringLiteral("json"));
    EXPECT_FALSE(client.comm->postZelkRequest(R"({"MT":"Echo","SendTime":1})"));

    // The socket path of a login reply: only an absolute path without a query counts.
    const QString url = client.comm->wsUrl();
    client.comm->configureWebSocketProtocol(Json::parse(R"({"WebSocketProtocol":"JSON","WebSocketPath":"ws2"})"));
    EXPECT_EQ(client.comm->wsUrl(), url);
    client.comm->configureWebSocketProtocol(Json::parse(R"({"WebSocketProtocol":"json","WebSocketPath":"/a?b=1"})"));
    EXPECT_EQ(client.comm->wsUrl(), url);
    client.comm->configureWebSocketProtocol(Json::parse(R"({"WebSocketProtocol":"JSON","WebSocketPath":"/DIR/ws"})"));
    EXPECT_EQ(client.comm->wsUrl(), QStringLiteral("wss://%1/DIR/ws").arg(address()));
    EXPECT_EQ(client.comm->webSocketUrl(), client.comm->wsUrl());
}

// Answers that the server packs into one batch frame reach the requests that wait for them;
// a consumed refusal leaves the batch, a data answer also goes on to the dispatcher.
TEST_F(ZelkWebSocketTest, AnswersInsideABatchCompleteTheirRequests)
{
    Client client(address(), true);
    signIn(client);
    ASSERT_TRUE(client.comm->zelkBound());
    server->setResponder(QStringLiteral("QueryEvents"), [](const Json &message) -> std::optional<Json> {
        return simserver::SimServer::reject(message, 7, {}, QStringLiteral("no events here"));
    });
    server->setBatchAnswers(2);
    const std::size_t before = client.dispatcher.received.size();

    auto echo = std::make_shared<Pending>();
    auto events = std::make_shared<Pending>();
    auto echoTask = client.comm->postZelkRequest(R"({"MT":"Echo","SendTime":7})");
    auto eventsTask = client.comm->postZelkRequest(R"({"MT":"QueryEvents","QueryEvents":{"from":1}})");
    ASSERT_TRUE(echoTask && eventsTask);
    collect(std::move(*echoTask), echo);
    collect(std::move(*eventsTask), events);
    ASSERT_TRUE(spinUntil([&] { return echo->result && events->result; }, 5000));
    EXPECT_EQ(echo->result->value("MT", ""), "Echo") << echo->result->dump();
    EXPECT_EQ(events->result->value("MT", ""), "Reject") << events->result->dump();

    // Only the data answer is left in the batch the dispatcher sees.
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.received.size() > before; }));
    std::vector<Json> batches;
    for (std::size_t i = before; i < client.dispatcher.received.size(); ++i)
        if (client.dispatcher.received[i].value("MT", "") == "MsgAry")
            batches.push_back(client.dispatcher.received[i]);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0]["MsgAry"].size(), 1u) << batches[0].dump();
    EXPECT_EQ(batches[0]["MsgAry"][0].value("MT", ""), "Echo");
}

// The socket login and its reply both count in the socket bytes; the reply is no received message.
TEST_F(ZelkWebSocketTest, TheSocketLoginAndItsReplyCountInTheByteStatistics)
{
    Statistics statistics(0);
    Client client(address(), false, &statistics);
    ASSERT_TRUE(QCoro::waitFor(client.comm->connect()).ok);
    const Json compact = zelk::ZelkLogin::compactRequest(
        Json::parse(R"({"MT":"Login","UserInfo":{"login":"demo1001","password":"demo-pass-1001","clientType":9}})"));
    const QString text = QString::fromStdString(compact.dump());
    const Json reply = QCoro::waitFor(client.comm->zelkLogin(text, kLogin));
    ASSERT_TRUE(zelk::ZelkLogin::isCompactReply(reply)) << reply.dump();
    EXPECT_EQ(statistics.socketSent, 1);
    EXPECT_EQ(statistics.socketReceived, 0);
    EXPECT_EQ(statistics.socketBytes, text.size() + qsizetype(reply.dump().size())) << statistics.info().toStdString();
}

// ------------------------------------------------------------------ sign-in on the socket

namespace {

std::size_t restLogins(const simserver::SimServer &server)
{
    std::size_t n = 0;
    for (const simserver::RestRecord &record : server.restRequests())
        n += record.json.is_object() && record.json.value("MT", "") == "Login";
    return n;
}

std::size_t compactLogins(const simserver::SimServer &server)
{
    std::size_t n = 0;
    for (const simserver::ReceivedMessage &m : server.received())
        n += !m.binary && m.message.is_object() && m.message.value("MT", "") == "Login" && m.message.contains("txp");
    return n;
}

bool closedWith(const simserver::SimServer &server, int code, const QString &reason)
{
    return std::any_of(server.closeRecords().begin(), server.closeRecords().end(),
                       [&](const simserver::CloseRecord &r) { return r.code == code && r.reason == reason; });
}

} // namespace

TEST_F(ZelkWebSocketTest, TheSignInLogsInOnTheSocketWhereTheServerTakesIt)
{
    Client client(address(), true);
    const RequestResult login = QCoro::waitFor(client.api->login(kPassword, kLogin));
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    EXPECT_EQ(login.message, QStringLiteral("Login request is success"));
    EXPECT_EQ(compactLogins(*server), 1u);
    EXPECT_EQ(restLogins(*server), 0u);
    // The compact reply comes back expanded, with the binary session's token and version.
    EXPECT_EQ(login.reply.value("zelkVer", 0), 1);
    ASSERT_TRUE(login.reply.contains("Tok"));
    EXPECT_EQ(login.reply["zelkTok"], login.reply["Tok"]);
    EXPECT_EQ(login.reply["UserInfo"].value("login", ""), "demo1001");
    EXPECT_TRUE(client.comm->zelkBound());
    EXPECT_TRUE(client.comm->holdingBack());

    // The second leg keeps the socket the compact login opened: no new dial, no REST login.
    const QString stamp = client.comm->dialStamp();
    const RequestResult opened = QCoro::waitFor(client.api->loginSuccessAndInitWS(login));
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    EXPECT_EQ(client.comm->dialStamp(), stamp);
    ASSERT_TRUE(spinUntil([&] { return !client.comm->holdingBack(); }));
    // The compact reply stands for the socket's login reply: the sequence goes on to the
    // account and the symbols without a second login on the socket.
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.initSeqDone(); }, 10000));
    EXPECT_EQ(client.dispatcher.status(), ConnectionStatus::loginDone);
    EXPECT_EQ(client.app.steps,
              (std::vector<LoginInitSequences>{LoginInitSequences::LoginToREST, LoginInitSequences::LoginToWebsocket,
                                               LoginInitSequences::GetAccountInfo, LoginInitSequences::GetSymbolInfo,
                                               LoginInitSequences::InitDone}));
    EXPECT_TRUE(binaryReceived("Login").empty());  // the socket was logged in already
    EXPECT_EQ(client.app.socketLogins, 1);
    EXPECT_FALSE(client.app.logged(QStringLiteral("WebSkt login skipped")));
    const Json info = await(client.comm->postZelkRequest(R"({"MT":"GetAcctInfo","UserInfo":{"login":"demo1001"}})"));
    EXPECT_EQ(info.value("MT", ""), "GetAcctInfo");
    EXPECT_EQ(restLogins(*server), 0u);

    // A later socket of the same session logs in with its own login frame; the compact
    // reply is not handed on a second time.
    ASSERT_TRUE(QCoro::waitFor(client.comm->disconnect(4001, QStringLiteral("test"))));
    ASSERT_TRUE(QCoro::waitFor(client.comm->connect()).ok);
    client.dispatcher.onWebsocketStatus(ConnectionStatus::disconnected, ConnectionStatus::connected,
                                        QStringLiteral("redial"));
    ASSERT_TRUE(spinUntil([&] { return client.app.socketLogins == 2; }));
    EXPECT_EQ(binaryReceived("Login").size(), 1u);
    ASSERT_EQ(client.dispatcher.ofType("Login").size(), 1u);  // the server's answer to the login frame
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.status() == ConnectionStatus::loginDone; }));
}

TEST_F(ZelkWebSocketTest, AServerThatCannotReadTheCompactLoginGetsItOverRestFromThenOn)
{
    server->setBinarySessions(false);  // a compact login is refused with code 5
    Client client(address(), true);
    const RequestResult first = QCoro::waitFor(client.api->login(kPassword, kLogin));
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    EXPECT_EQ(compactLogins(*server), 1u);
    EXPECT_EQ(restLogins(*server), 1u);
    ASSERT_TRUE(spinUntil([&] { return closedWith(*server, 1000, QStringLiteral("no socket login here")); }));
    EXPECT_EQ(client.comm->socketLoginRefusals().count(address()), 1u);

    const RequestResult second = QCoro::waitFor(client.api->login(kPassword, kLogin));
    ASSERT_TRUE(second.ok) << second.message.toStdString();
    EXPECT_EQ(compactLogins(*server), 1u);
    EXPECT_EQ(restLogins(*server), 2u);
    const RequestResult opened = QCoro::waitFor(client.api->loginSuccessAndInitWS(second));
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.status() == ConnectionStatus::loginDone; }));
}

TEST_F(ZelkWebSocketTest, AWrongPasswordOnTheSocketFailsAndClosesIt)
{
    Client client(address(), true);
    const RequestResult login = QCoro::waitFor(client.api->login(QStringLiteral("wrong"), kLogin));
    EXPECT_FALSE(login.ok);
    EXPECT_EQ(login.message, QStringLiteral("invalid password"));
    EXPECT_EQ(restLogins(*server), 0u);  // a refusal of the credentials is no reason to try REST
    EXPECT_TRUE(client.comm->socketLoginRefusals().empty());
    ASSERT_TRUE(spinUntil([&] { return closedWith(*server, 1000, QStringLiteral("login failed")); }));
    EXPECT_FALSE(client.comm->connected());
}

TEST(CompactLoginRefusal, WhichAnswersShowTheServerCannotReadIt)
{
    HalvexClientAPI api(nullptr, nullptr, nullptr, false, nullptr, nullptr);
    struct Case { const char *answer; bool cannotRead; };
    for (const Case &c : {Case{R"({"MT":"Reject","ErrInfo":{"code":17}})", true},
                          Case{R"({"MT":"Reject","ErrInfo":{"code":5}})", true},
                          Case{R"({"MT":"Reject","ErrInfo":{"code":16}})", false},
                          Case{R"({"MT":"Login","ErrInfo":{"code":17}})", false},
                          Case{R"({"MT":"Reject","ErrInfo":{"code":"17"}})", false},
                          Case{R"({"MT":"Reject","EC":7})", false},  // only a MetaTrader server says it so
                          Case{R"({"MT":"Login","txp":"zelk.1"})", false}}) {
        EXPECT_EQ(api._cannotReadCompactLogin(Json::parse(c.answer)), c.cannotRead) << c.answer;
    }
    MtClientApi mt(nullptr, nullptr, nullptr, false, nullptr, nullptr);
    EXPECT_TRUE(mt._cannotReadCompactLogin(Json::parse(R"({"MT":"Reject","EC":7})")));
    EXPECT_TRUE(mt._cannotReadCompactLogin(Json::parse(R"({"MT":"Reject","ErrInfo":{"EC":7,"Desc":"x"}})")));
    EXPECT_FALSE(mt._cannotReadCompactLogin(Json::parse(R"({"MT":"Reject","EC":8})")));
}
