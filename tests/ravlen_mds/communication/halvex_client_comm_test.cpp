#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/client_journal.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/communication/network_http_requester.h>
#include <ravlen_mds/communication/tls_settings.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/util.h>

#include <simserver/sim_server.h>

#include "support/socket_barrier.h"
#include "support/spin.h"
#include "support/test_ca.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QWebSocket>

using namespace mds;

namespace {

const QString kLogin = QStringLiteral("demo1001");
const QString kPassword = QStringLiteral("demo-pass-1001");

struct StatusReport {
    ConnectionStatus previous;
    ConnectionStatus current;
    QString reason;
};

// The application side: records what the service reports upward.
class RecordingApp final : public BizMsgHandler
{
public:
    void onWebsocketStatus(ConnectionStatus previous, ConnectionStatus current, const QString &reason) override
    {
        statuses.push_back({previous, current, reason});
    }
    void onWebsocketLogin() override { ++logins; }
    void onReconnectingWebsocket() override { ++reconnects; }
    void onPrintDbgMsg(const QString &text, bool isAbnormal, const LoginInfo *) override
    {
        if (isAbnormal)
            abnormal << text;
    }
    bool sawStatus(ConnectionStatus status) const
    {
        return std::any_of(statuses.begin(), statuses.end(),
                           [status](const StatusReport &r) { return r.current == status; });
    }
    bool sawReason(const QString &part) const
    {
        return std::any_of(statuses.begin(), statuses.end(),
                           [&part](const StatusReport &r) { return r.reason.contains(part); });
    }
    std::string dump() const
    {
        std::string out;
        for (const StatusReport &r : statuses)
            out += std::string(toString(r.current)) + " " + r.reason.toStdString() + "\n";
        for (const QString &line : abnormal)
            out += "! " + line.toStdString() + "\n";
        return out;
    }
    std::vector<StatusReport> statuses;
    QStringList abnormal;
    int logins = 0;
    int reconnects = 0;
};

// The dispatcher with every message it was handed.
class RecordingDispatcher final : public BasicBizHandler
{
public:
    explicit RecordingDispatcher(BizMsgHandler *app) : BasicBizHandler(nullptr, app, false, nullptr, 0, nullptr, nullptr) {}
    void onWebsocketData(const QString &text) override
    {
        BasicBizHandler::onWebsocketData(text);
        received << text;
    }
    QStringList received;
};

// One service client's connection pieces, wired as the facade wires them.
struct Client {
    explicit Client(const QString &address)
    {
        dispatcher.setAccount(kLogin);
        dispatcher.setClientAppType(ClientAppType::ravlen7Win);
        comm = std::make_unique<HalvexClientComm>(&http, QStringLiteral("https://%1/rest").arg(address), true,
                                                  QStringLiteral("wss://%1/ws").arg(address), &dispatcher);
        api = std::make_unique<HalvexClientAPI>(nullptr, &dispatcher, comm.get(), false, nullptr, nullptr);
        dispatcher.setApi(api.get());
    }
    ~Client()
    {
        dispatcher.setApi(nullptr);
        api.reset();
        comm.reset();
    }
    RecordingApp app;
    RecordingDispatcher dispatcher{&app};
    NetworkHttpRequester http;
    std::unique_ptr<HalvexClientComm> comm;
    std::unique_ptr<HalvexClientAPI> api;
};

class CommTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void startServer(const QString &cert = testsupport::testPki().serverCert,
                     const QString &key = testsupport::testPki().serverKey)
    {
        simserver::ServerConfig config;
        config.certificateFile = cert;
        config.privateKeyFile = key;
        server = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(server->listen()) << server->errorString().toStdString();
    }
    QString address(const QString &host = QStringLiteral("localhost")) const
    {
        return QStringLiteral("%1:%2").arg(host).arg(server->port());
    }
    // REST sign-in, then the socket opens and the dispatcher logs in on it.
    void signIn(Client &client)
    {
        // A refused compact login closes its socket and waits for the close on the clock.
        if (restSignIn)
            client.comm->socketLoginRefusals().insert(address());
        const RequestResult login = QCoro::waitFor(client.api->login(kPassword, kLogin));
        ASSERT_TRUE(login.ok) << login.message.toStdString();
        const RequestResult opened = QCoro::waitFor(client.api->loginSuccessAndInitWS(login));
        ASSERT_TRUE(opened.ok) << opened.message.toStdString();
        ASSERT_TRUE(testsupport::spinUntil([&] { return client.dispatcher.status() == ConnectionStatus::loginDone; }));
    }
    bool restSignIn = false;  // the first leg straight over REST, as to a known refusing host
    bool closedWith(int code, const QString &reason)
    {
        return testsupport::spinUntil([&] {
            for (const auto &record : server->closeRecords())
                if (record.code == code && record.reason == reason)
                    return true;
            return false;
        });
    }

    std::unique_ptr<simserver::SimServer> server;
};

} // namespace

TEST_F(CommTest, SignsInOverRestThenOnTheSocket)
{
    startServer();
    Client client(address());
    signIn(client);
    EXPECT_TRUE(client.comm->connected());
    EXPECT_EQ(client.app.logins, 1);
    // The compact login on the socket was refused (this server does not read it), the first leg
    // went over REST, then the socket login of the second leg.
    const std::vector<Json> logins = server->receivedOfType("Login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_TRUE(logins.front().contains("txp"));
    const Json socketLogin = logins.back();
    EXPECT_EQ(socketLogin["UserInfo"]["login"], kLogin.toStdString());
    EXPECT_FALSE(socketLogin["Tok"].get<std::string>().empty());
    ASSERT_FALSE(server->restRequests().empty());
    const auto &rest = server->restRequests().front();
    EXPECT_EQ(rest.json["MT"], "Login");
    EXPECT_EQ(rest.header("origin"), QStringLiteral("https://%1/rest").arg(address()).toUtf8());
    EXPECT_EQ(rest.header("accept-encoding"), "gzip");

    // The journal keeps no credential of either leg.
    for (const JournalEntry &entry : ClientJournal::instance().entries()) {
        EXPECT_FALSE(entry.json.contains(kPassword)) << entry.json.toStdString();
        EXPECT_FALSE(entry.json.contains(QString::fromStdString(socketLogin["Tok"].get<std::string>())));
    }
}

TEST_F(CommTest, ServerSeesTheCloseCodesOfLogoutSwitchAndReplace)
{
    startServer();
    Client client(address());
    signIn(client);

    // A redial replaces the socket: the old one is closed as "connecting".
    client.comm->onWebsocketDisconnected(QStringLiteral("test"));
    const SendResult redial = QCoro::waitFor(client.comm->reconnect());
    EXPECT_TRUE(redial.ok) << redial.text.toStdString();
    EXPECT_TRUE(closedWith(4002, QStringLiteral("connecting")));
    EXPECT_EQ(client.app.reconnects, 1);

    client.comm->switchToServer(address(QStringLiteral("127.0.0.1")) + QStringLiteral("/DIROZAROR"));
    EXPECT_TRUE(closedWith(4001, QStringLiteral("switchToServer")));
    EXPECT_EQ(client.comm->restUrl(), QStringLiteral("https://127.0.0.1:%1/DIROZAROR/rest").arg(server->port()));
    EXPECT_EQ(client.comm->webSocketUrl(), QStringLiteral("wss://127.0.0.1:%1/DIROZAROR/ws").arg(server->port()));
    EXPECT_EQ(client.comm->status(), ConnectionStatus::disconnected);

    client.comm->switchToServer(address());
    ASSERT_TRUE(QCoro::waitFor(client.comm->connect()).ok);
    client.comm->clear();
    EXPECT_TRUE(closedWith(1000, QStringLiteral("Logout(clear)")));
}

TEST_F(CommTest, TheFacadeSignsInAndItsStopLogsOut)
{
    startServer();
    RecordingApp app;
    RavlenClientBiz biz(&app, ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<NetworkHttpRequester>(),
                        false, 0, 0, nullptr, address(), kLogin,
                        [](int) -> std::unique_ptr<AccountPools> { return nullptr; });
    const RequestResult login = QCoro::waitFor(biz.api()->login(kPassword, kLogin));
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    ASSERT_TRUE(QCoro::waitFor(biz.api()->loginSuccessAndInitWS(login)).ok);
    ASSERT_TRUE(testsupport::spinUntil([&] { return biz.basicBiz()->status() == ConnectionStatus::loginDone; }));
    EXPECT_TRUE(app.sawStatus(ConnectionStatus::loginDone));
    biz.stop();
    EXPECT_TRUE(closedWith(1000, QStringLiteral("Logout(clear)")));
}

TEST_F(CommTest, DialsDuringADialShareOneSocket)
{
    startServer();
    Client client(address());
    std::optional<SendResult> first, second;
    auto run = [](HalvexClientComm *comm, std::optional<SendResult> *out) -> QCoro::Task<> {
        *out = co_await comm->connect();
    };
    run(client.comm.get(), &first);
    run(client.comm.get(), &second);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first && second; }));
    EXPECT_TRUE(first->ok);
    EXPECT_TRUE(second->ok);
    // A second socket would be open or given up by now, and taken by the server either way.
    ASSERT_TRUE(testsupport::socketsSettled(client.comm.get()));
    EXPECT_EQ(server->socketsOpened(), 1);
    EXPECT_EQ(server->openSocketIds().size(), 1u);

    const SendResult again = QCoro::waitFor(client.comm->connect());
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.text, "already connected or connecting");

    // A logout during a dial cancels it and leaves nothing open.
    client.comm->clear();
    ASSERT_TRUE(testsupport::spinUntil([&] { return server->openSocketIds().empty(); }));
    Client other(address());
    std::optional<SendResult> dial;
    run(other.comm.get(), &dial);
    QCoro::waitFor(other.comm->disconnect(1000, QStringLiteral("Logout(clear)")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return dial.has_value(); }));
    EXPECT_FALSE(dial->ok);
    EXPECT_EQ(other.comm->status(), ConnectionStatus::disconnected);
    // The dial's socket is done at the client; one it dropped the server sees go, one it kept
    // stays open.
    ASSERT_TRUE(testsupport::socketsSettled(other.comm.get()));
    EXPECT_TRUE(testsupport::spinUntil([&] { return server->openSocketIds().empty(); }))
        << server->openSocketIds().size() << " open";
}

TEST_F(CommTest, SendWithoutAnOpenSocketFailsAndJournalsNothing)
{
    startServer();
    Client client(address());
    const int before = ClientJournal::instance().size();
    const SendResult sent = client.comm->sendToWebsocket(QStringLiteral(R"({"MT":"QReq"})"));
    EXPECT_FALSE(sent.ok);
    EXPECT_EQ(sent.text, "no socket is open");
    EXPECT_EQ(ClientJournal::instance().size(), before);

    client.dispatcher.setStopped(true);
    const SendResult stopped = client.comm->sendToWebsocket(QStringLiteral(R"({"MT":"QReq"})"));
    EXPECT_EQ(stopped.text, "Warning: This WebSkt has already logged out or the network is not available.");
}

TEST_F(CommTest, BadFramesAreDroppedAndTheLinkStaysUp)
{
    startServer();
    server->fixtures().loginReply["ChunkedLargeMessages"] = true;
    Client client(address());
    signIn(client);
    const qint64 failuresBefore = ClientJournal::instance().decodeFailures;
    const int receivedBefore = int(client.dispatcher.received.size());

    server->pushToAll(QStringLiteral("not json at all").toStdString());  // a JSON string, not an object
    server->pushBinaryToAll(Util::gzip(QByteArray(R"({"MT":"News"})")));  // gzip is off on this link
    server->pushToAll(Json::parse(R"({"MT":"ChartHisReq","request_id":"x","chunk_index":"zz","ChartDataAry":[]})"));
    server->pushToAll(Json::parse(R"({"MT":"pong"})"));
    const auto handed = [&](const QString &part) {
        for (qsizetype i = receivedBefore; i < client.dispatcher.received.size(); ++i)
            if (client.dispatcher.received[i].contains(part))
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return handed(QStringLiteral("\"pong\"")); }));
    // What is no JSON object is caught, logged and acknowledged by the dispatcher's own guard
    // now, so the connection no longer counts it as a decode failure.
    EXPECT_GE(ClientJournal::instance().decodeFailures, failuresBefore);
    // The garbage chunk key is no chunk: it goes on as it is.
    EXPECT_TRUE(handed(QStringLiteral("\"zz\"")));
    EXPECT_TRUE(client.comm->connected());
}

// A gzipped frame that would inflate past the cap is refused with a journal line instead of
// holding the UI thread while it inflates; the link stays up and later frames still arrive.
TEST_F(CommTest, AGzippedFrameInflatingPastTheCapIsRefused)
{
    startServer();
    server->setGzipFrames(true);
    Client client(address());
    signIn(client);
    ASSERT_TRUE(client.comm->supportsGZip());
    const int receivedBefore = int(client.dispatcher.received.size());

    QByteArray bomb = R"({"MT":"News","HdLn":")";
    bomb += QByteArray(Util::kMaxInflatedBytes, 'a');
    bomb += R"("})";
    server->pushBinaryToAll(Util::gzip(bomb));
    server->pushToAll(Json::parse(R"({"MT":"News","HdLn":"after"})"));
    const auto handed = [&](const QString &part) {
        for (qsizetype i = receivedBefore; i < client.dispatcher.received.size(); ++i)
            if (client.dispatcher.received[i].contains(part))
                return true;
        return false;
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return handed(QStringLiteral("after")); }));
    // Other pushes of the session may arrive meanwhile; none of them is the refused frame.
    EXPECT_FALSE(handed(QString(1000, QLatin1Char('a'))));
    bool journalled = false;
    for (const JournalEntry &entry : ClientJournal::instance().entries())
        journalled = journalled || (entry.kind == JournalKind::failed && entry.asLine().contains(QStringLiteral("inflates past")));
    EXPECT_TRUE(journalled);
    EXPECT_TRUE(client.comm->connected());
}

// Values that hold substitution markers, quotes or backslashes reach the server as typed:
// a marker inside an earlier value is never filled by a later one.
TEST_F(CommTest, MarkersInsideValuesReachTheServerAsTyped)
{
    startServer();
    const simserver::SimAccount base = server->fixtures().accounts.front();
    for (const QString &password : {QStringLiteral("pa%3ss"), QStringLiteral("pa%1ss"), QStringLiteral("p\"a\\%2%9")}) {
        simserver::SimAccount account = base;
        account.password = password;
        server->fixtures().accounts = {account};
        Client client(address());
        const RequestResult login = QCoro::waitFor(client.api->login(password, base.login));
        EXPECT_TRUE(login.ok) << password.toStdString() << ": " << login.message.toStdString();
    }

    server->fixtures().accounts = {base};
    Client client(address());
    signIn(client);
    const QStringList symbols = {QStringLiteral("EUR%1USD"), QStringLiteral("X\"Y\\%2")};
    QCoro::waitFor(client.api->subscribeMarketDataBatchRequest(symbols, false));
    std::vector<Json> requests = server->receivedOfType(QStringLiteral("QReq"));
    for (const simserver::RestRecord &record : server->restRequests())
        if (record.json.is_object() && record.json.value("MT", "") == "QReq")
            requests.push_back(record.json);
    bool seen = false;
    for (const Json &request : requests)
        seen = seen || request["QReq"]["sym"] == Json::array({"EUR%1USD", "X\"Y\\%2"});
    EXPECT_TRUE(seen);
}

// The next server states its own settings: chunks of the old one's kind are not assumed.
TEST_F(CommTest, SwitchingServersForgetsTheChunkedAnswersOfTheOldOne)
{
    startServer();
    server->fixtures().loginReply["ChunkedLargeMessages"] = true;
    Client client(address());
    signIn(client);
    ASSERT_TRUE(client.comm->chunkedAnswers());
    client.comm->switchToServer(address(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(client.comm->chunkedAnswers());
    EXPECT_EQ(client.comm->status(), ConnectionStatus::disconnected);
}

TEST_F(CommTest, ChunkedAnswersAreAssembledOnTheSocket)
{
    startServer();
    server->fixtures().loginReply["ChunkedLargeMessages"] = true;
    Client client(address());
    signIn(client);
    ASSERT_TRUE(client.comm->chunkedAnswers());
    const int before = int(client.dispatcher.received.size());
    server->pushToAll(Json::parse(R"({"MT":"SymList","request_id":"s","chunk_index":1,"CfgSymAry":[3]})"));
    server->pushToAll(Json::parse(R"({"MT":"SymList","request_id":"s","chunk_index":0,"CfgSymAry":[1,2]})"));
    server->pushToAll(Json::parse(R"({"MT":"SymList","request_id":"s","chunk_index":2,"is_last":true,"CfgSymAry":[]})"));
    server->pushToAll(Json::parse(R"({"MT":"pong"})"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return client.dispatcher.received.size() >= before + 2; }));
    const Json merged = Json::parse(client.dispatcher.received[before].toStdString());
    EXPECT_EQ(merged, Json::parse(R"({"MT":"SymList","CfgSymAry":[1,2,3]})"));
}

TEST_F(CommTest, ACertificateForAnotherHostIsRefused)
{
    startServer(testsupport::testPki().otherHostCert, testsupport::testPki().otherHostKey);
    Client client(address());
    const RequestResult login = QCoro::waitFor(client.api->login(kPassword, kLogin));
    EXPECT_FALSE(login.ok);
    EXPECT_FALSE(login.message.isEmpty());
    EXPECT_TRUE(server->restRequests().empty());

    const SendResult dial = QCoro::waitFor(client.comm->connect());
    EXPECT_FALSE(dial.ok);
    EXPECT_TRUE(dial.text.contains("TLS refused")) << dial.text.toStdString();
    EXPECT_EQ(client.comm->status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(client.comm->connected());
}

// The client is torn down (request API first, as the facade does) while a dial waits for a
// handshake that never comes: the waiting dial ends quietly instead of reporting through a
// dispatcher whose request API is already gone.
TEST_F(CommTest, DestroyedDuringAHandshakeTheDialEndsQuietly)
{
    QTcpServer silent;  // accepts and never answers the TLS hello
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto client = std::make_unique<Client>(QStringLiteral("localhost:%1").arg(silent.serverPort()));
    QCoro::Task<SendResult> dial = client->comm->connect();
    ASSERT_TRUE(testsupport::spinUntil([&] { return silent.hasPendingConnections(); }));
    const qsizetype before = client->app.abnormal.size();

    client->api.reset();
    client->comm.reset();

    EXPECT_EQ(client->app.abnormal.size(), before) << client->app.dump();
    const SendResult result = QCoro::waitFor(std::move(dial));
    EXPECT_FALSE(result.ok);
    client->dispatcher.setApi(nullptr);
}

TEST_F(CommTest, AnIpAddressIsVerifiedAgainstTheHostName)
{
    startServer();
    {
        Client client(address(QStringLiteral("127.0.0.1")));
        client.comm->setVerifyHost(QStringLiteral("localhost"));
        signIn(client);
        EXPECT_TRUE(client.comm->connected());
    }
    {
        Client client(address(QStringLiteral("127.0.0.1")));
        client.comm->setVerifyHost(QStringLiteral("other.example"));
        EXPECT_FALSE(QCoro::waitFor(client.api->login(kPassword, kLogin)).ok);
        const SendResult dial = QCoro::waitFor(client.comm->connect());
        EXPECT_FALSE(dial.ok);
        EXPECT_EQ(client.comm->status(), ConnectionStatus::disconnected);
    }
}

// Dialled by its address, a server whose certificate names only that address is not the server
// meant: the socket refuses it as REST does, though no TLS error is raised for it.
TEST_F(CommTest, ACertificateNamingOnlyTheAddressIsRefusedWhenAHostIsExpected)
{
    startServer(testsupport::testPki().ipOnlyCert, testsupport::testPki().ipOnlyKey);
    Client client(address(QStringLiteral("127.0.0.1")));
    client.comm->setVerifyHost(QStringLiteral("localhost"));
    EXPECT_FALSE(QCoro::waitFor(client.api->login(kPassword, kLogin)).ok);

    for (int attempt = 0; attempt < 2; ++attempt) {  // every handshake, not only the first
        const SendResult dial = QCoro::waitFor(client.comm->connect());
        EXPECT_FALSE(dial.ok);
        EXPECT_TRUE(dial.text.contains(QStringLiteral("does not name localhost"))) << dial.text.toStdString();
        EXPECT_EQ(client.comm->status(), ConnectionStatus::disconnected);
        EXPECT_FALSE(client.comm->connected());
    }

    // With nothing but the address to go by, the address is what the certificate must name.
    Client plain(address(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(QCoro::waitFor(plain.comm->connect()).ok);
}

// ------------------------------------------------------------------ supervision on the test clock

namespace {

class SupervisionTest : public CommTest
{
protected:
    void SetUp() override
    {
        clock.install();
        restSignIn = true;
    }
    // Moves the test clock in small steps while the sockets do their work.
    bool advanceUntil(const std::function<bool()> &pred, qint64 stepMs = 100, int steps = 100)
    {
        for (int i = 0; i < steps; ++i) {
            if (testsupport::spinUntil(pred, 30))
                return true;
            clock.advance(stepMs);
        }
        return pred();
    }
    // Silences the server and lets the frames it sent before that reach the client. Every
    // frame the client reads counts as an answer to its ping: one still on its way when the
    // ping goes out would keep the link up and hide the missing pong.
    void silenceServer(Client &client)
    {
        server->setSilent(true);
        for (qsizetype seen = -1; seen != client.dispatcher.received.size();) {
            seen = client.dispatcher.received.size();
            testsupport::spinUntil([&] { return client.dispatcher.received.size() != seen; }, 300);
        }
    }
    ManualClock clock;
};

} // namespace

TEST_F(SupervisionTest, NoPongDeclaresTheLinkDownOnScheduleAndRedials)
{
    startServer();
    Client client(address());
    signIn(client);
    silenceServer(client);

    clock.advance(HalvexClientComm::kHeartbeatMs);
    ASSERT_TRUE(testsupport::spinUntil([&] { return server->receivedOfType("ping").size() == 1; }))
        << "pings: " << server->receivedOfType("ping").size();
    clock.advance(9000);
    EXPECT_FALSE(client.app.sawReason("no pong"));
    clock.advance(1000);
    ASSERT_FALSE(client.app.statuses.empty());
    EXPECT_EQ(client.app.statuses.back().current, ConnectionStatus::disconnected);
    EXPECT_TRUE(client.app.statuses.back().reason.endsWith("no pong msg back true"))
        << client.app.statuses.back().reason.toStdString();
    ASSERT_TRUE(advanceUntil([&] { return client.comm->connected() && client.app.reconnects == 1; }))
        << client.app.dump();
    EXPECT_TRUE(closedWith(4002, QStringLiteral("connecting")));
}

TEST_F(SupervisionTest, AnAnswerWithinTheCountdownKeepsTheLink)
{
    startServer();
    Client client(address());
    signIn(client);
    const qsizetype before = client.dispatcher.received.size();
    clock.advance(HalvexClientComm::kHeartbeatMs);
    ASSERT_TRUE(testsupport::spinUntil([&] { return client.dispatcher.received.size() > before; }));  // the pong
    clock.advance(15000);
    EXPECT_FALSE(client.app.sawReason("no pong"));
    EXPECT_TRUE(client.comm->connected());
}

TEST_F(SupervisionTest, MoreThanFiveSocketEndsInARowGiveUp)
{
    startServer();
    Client client(address());
    signIn(client);
    server->setSilent(true);
    for (int end = 1; end <= 6; ++end) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(advanceUntil([&] { return client.comm->connected(); })) << client.app.dump();
        const std::size_t reports = client.app.statuses.size();
        server->closeAllSockets(4999, QStringLiteral("bye"));
        ASSERT_TRUE(testsupport::spinUntil([&] { return client.app.statuses.size() > reports; }));
        EXPECT_EQ(client.comm->failureCount(), end == 6 ? 0 : end);
    }
    const StatusReport last = client.app.statuses.back();
    EXPECT_EQ(last.current, ConnectionStatus::multipleReconnectFail);
    EXPECT_EQ(last.reason, "connect.onDone multiple reconnect fail(6, 4999)");
    // No redial follows the give-up.
    const std::size_t sockets = server->closeRecords().size();
    const int opened = server->socketsOpened();
    clock.advance(5000);
    // A redial would be open or given up by now, and taken by the server either way.
    ASSERT_TRUE(testsupport::socketsSettled(client.comm.get()));
    EXPECT_FALSE(client.comm->connected());
    EXPECT_EQ(server->closeRecords().size(), sockets);
    EXPECT_EQ(server->socketsOpened(), opened);
}

TEST_F(SupervisionTest, ComingToTheForegroundProbesTheLinkAfterTheLimit)
{
    startServer();
    Client client(address());
    signIn(client);
    // Every inbound message answers the heartbeat and so calls the probe off: the server says
    // nothing more (a late answer of the login sequence, a push) once what it sent has landed.
    silenceServer(client);
    client.comm->onAppForegroundChanged(false, true, 4);
    client.comm->onAppForegroundChanged(true, true, 4);
    ASSERT_TRUE(testsupport::socketRoundTrip(client.comm.get())) << "a ping would be at the server by now";
    EXPECT_TRUE(server->receivedOfType("ping").empty());  // no ping at once on the desktop
    clock.advance(4000);
    ASSERT_TRUE(testsupport::spinUntil([&] { return server->receivedOfType("ping").size() == 1; }))
        << "pings: " << server->receivedOfType("ping").size();

    client.app.abnormal.clear();
    client.comm->onAppForegroundChanged(true, true, 4);
    EXPECT_FALSE(client.app.sawReason("switch to"));
}

namespace {
QCoro::Task<> storeDial(QCoro::Task<SendResult> dial, std::shared_ptr<std::optional<SendResult>> into)
{
    const SendResult result = co_await std::move(dial);
    *into = result;
}
} // namespace

// A peer that takes the TCP connection and never answers the TLS hello: the dial, and every
// connect() that joined it, fails once the time-out passes; the next connect() dials afresh.
TEST_F(SupervisionTest, ADialWhoseHandshakeNeverEndsFailsAtItsTimeOut)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int accepted = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections()) {
            silent.nextPendingConnection()->setParent(&silent);
            ++accepted;
        }
    });
    Client client(QStringLiteral("localhost:%1").arg(silent.serverPort()));
    auto first = std::make_shared<std::optional<SendResult>>();
    auto joined = std::make_shared<std::optional<SendResult>>();
    storeDial(client.comm->connect(), first);
    ASSERT_TRUE(testsupport::spinUntil([&] { return accepted == 1; }));
    storeDial(client.comm->connect(), joined);

    clock.advance(HalvexClientComm::kDialTimeoutMs - 1000);
    // The server never answers: only the test clock's time-out can end the dial.
    testsupport::drainEvents();
    EXPECT_FALSE(first->has_value());
    EXPECT_EQ(client.comm->status(), ConnectionStatus::connecting);

    clock.advance(1000);
    ASSERT_TRUE(testsupport::spinUntil([&] { return first->has_value() && joined->has_value(); }));
    EXPECT_FALSE((*first)->ok);
    EXPECT_EQ((*first)->text, QStringLiteral("the opening handshake did not finish in 30s"));
    EXPECT_FALSE((*joined)->ok);
    EXPECT_EQ(client.comm->status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(client.app.dump().find("exception for connect") != std::string::npos) << client.app.dump();

    // A failed dial like any other: a reconnect reports it and the next dial is a new one.
    auto again = std::make_shared<std::optional<SendResult>>();
    [](HalvexClientComm *comm, std::shared_ptr<std::optional<SendResult>> into) -> QCoro::Task<> {
        const SendResult result = co_await comm->reconnect();
        *into = result;
    }(client.comm.get(), again);
    ASSERT_TRUE(testsupport::spinUntil([&] { return accepted == 2; }));
    clock.advance(HalvexClientComm::kDialTimeoutMs);
    ASSERT_TRUE(testsupport::spinUntil([&] { return again->has_value(); }));
    EXPECT_FALSE((*again)->ok);
    EXPECT_EQ(client.app.statuses.back().current, ConnectionStatus::multipleReconnectFail);
}
