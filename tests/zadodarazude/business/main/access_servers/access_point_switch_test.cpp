/*
 * Runs the access points against TLS servers on this machine, first measuring them with echoes,
 * then moving a signed-in session from one to another. A switch signs in at the new host and then
 * either stays there or goes back to the old one. Its outcome is read from the session, the stored
 * host, the requests each server recorded and the events on the business bus. The session is a
 * singleton shared by the tests, so the echo fixture resets it before and after each one.
 */
#include "zadodarazude/business/sign/sign_in_fixture.h"

#include "business/main/access_servers/access_server_view_model.h"
#include "bridge/business_events.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <simserver/echo_endpoint.h>

#include <QHostAddress>
#include <QSslSocket>

namespace {

// Echoes over https to real endpoints on their own loopback addresses; the certificate of each
// names its address, and one that names another is refused.
class AccessPointEchoTest : public ::testing::Test
{
protected:
    // The endpoints' certificates come from the test's own authority. It has to be known before
    // the first connection, or the genuine points would be refused along with the false one.
    static void SetUpTestSuite() { mds::TlsSettings::instance().setExtraCaFile(testsupport::testPki().caCert); }

    void SetUp() override
    {
        const auto &pki = testsupport::testPki();
        ap2 = std::make_unique<simserver::EchoEndpoint>(pki.accessPoint2Cert, pki.accessPoint2Key);
        ap3 = std::make_unique<simserver::EchoEndpoint>(pki.accessPoint3Cert, pki.accessPoint3Key);
        // Serves the certificate of 127.0.0.2 from 127.0.0.3.
        impostor = std::make_unique<simserver::EchoEndpoint>(pki.accessPoint2Cert, pki.accessPoint2Key);
        ASSERT_TRUE(ap2->listen(QHostAddress(QStringLiteral("127.0.0.2")))) << ap2->errorString().toStdString();
        ASSERT_TRUE(ap3->listen(QHostAddress(QStringLiteral("127.0.0.3")))) << ap3->errorString().toStdString();
        // Shares its address with ap3 and differs only by port, which is why the latencies below
        // are looked up by authority.
        ASSERT_TRUE(impostor->listen(QHostAddress(QStringLiteral("127.0.0.3"))));
        // Gives the measurement a lower bound that does not depend on the speed of the machine.
        // The impostor needs none, as no echo should get through to it.
        ap2->setReplyDelayMs(40);
        ap3->setReplyDelayMs(40);
        Session::instance().userInfo() = UserInfo();
        Session::instance().userInfo().displayHost = ap2->authority();
        Session::instance().userInfo().hostUrl = ap2->authority();
        // The point in use is not in this list. The model adds it from the session's host, so ap2
        // is measured as well.
        Session::instance().userInfo().accessServers = {{QStringLiteral("Three"), ap3->authority()},
                                                        {QStringLiteral("Fake"), impostor->authority()}};
    }
    void TearDown() override
    {
        Session::instance().userInfo() = UserInfo();
        testsupport::drainEvents();
    }

    std::unique_ptr<simserver::EchoEndpoint> ap2, ap3, impostor;
};

TEST_F(AccessPointEchoTest, EchoesReachEveryPointAndCheckItsName)
{
    AccessServerViewModel model;
    model.setCommandGate([] { return true; });
    model.ping(model.accessServers(), [] {});
    // The round is over when the next one is scheduled.
    ASSERT_TRUE(testsupport::spinUntil([&] { return model.pingScheduled(); }, 20000));
    EXPECT_EQ(ap2->echoes(), 1);
    EXPECT_EQ(ap3->echoes(), 1);
    // The wrong name ends the handshake before a request is sent, so the endpoint has nothing to
    // count.
    EXPECT_EQ(impostor->echoes(), 0);
    // Half of at least the 40 ms reply delay; the impostor's row stays unmeasured.
    std::map<QString, int> latency;
    for (const auto &row : model.accessServers())
        latency[row.ip] = row.latencyMs;
    EXPECT_GE(latency[ap2->authority()], 20);
    EXPECT_GE(latency[ap3->authority()], 20);
    EXPECT_EQ(latency[impostor->authority()], 0);
    EXPECT_EQ(model.currentAccessServer().ip, ap2->authority());
    // The next round is already scheduled and must not start while the model and the endpoints are
    // being torn down.
    model.stopAndClear();
}

TEST_F(AccessPointEchoTest, ConnectionsThatCloseLeaveTheEndpointServing)
{
    // Each client hangs up after its echo; the endpoint must drop that connection alone.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        QSslSocket socket;
        // A bare socket needs the client's TLS configuration too, since that is where the test's
        // authority is known.
        socket.setSslConfiguration(mds::TlsSettings::instance().configuration());
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.2"), ap2->port());
        ASSERT_TRUE(testsupport::spinUntil([&] { return socket.isEncrypted(); }, 10000));
        // The body "{}" is the two bytes announced; with a larger length the endpoint would wait
        // for more.
        socket.write("POST /DIROZAROR/rest HTTP/1.1\r\nHost: 127.0.0.2\r\nContent-Length: 2\r\n\r\n{}");
        QByteArray reply;
        ASSERT_TRUE(testsupport::spinUntil(
            [&] {
                // Appended, because the reply may arrive in pieces and "Echo" may be split between
                // two reads.
                reply += socket.readAll();
                return reply.contains("Echo");
            },
            10000));
        socket.disconnectFromHost();
        ASSERT_TRUE(testsupport::spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
        // Gives the endpoint a turn to notice the hang-up before the next client comes.
        testsupport::drainEvents();
        // The counter runs on over the rounds, so it equals the number of the round.
        EXPECT_EQ(ap2->echoes(), round);
    }
}

// Switching a signed-in session between two real trading servers.
class AccessPointSwitchTest : public signfixture::SignInTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it provides the server and host that the session starts on.
        SignInTest::SetUp();
        simserver::ServerConfig config;
        config.certificateFile = testsupport::testPki().serverCert;
        config.privateKeyFile = testsupport::testPki().serverKey;
        second = std::make_unique<simserver::SimServer>(config);
        ASSERT_TRUE(second->listen()) << second->errorString().toStdString();
        // The same certificate serves both servers, so the second is also reached as localhost and
        // only the port tells them apart.
        secondHost = QStringLiteral("localhost:%1").arg(second->port());
        ASSERT_TRUE(signInAndWait());
        ASSERT_TRUE(Session::instance().loginDone);
        ASSERT_NE(BusinessManager::instance().biz(), nullptr);
        model = std::make_unique<AccessServerViewModel>();
        // Subscribed after the sign-in, so that the lists hold only what a switch causes.
        subscription = mds::businessEventBus().subscribe<QString>(&receiver, [this](const QString &event) {
            events << event;
        });
        forced = mds::businessEventBus().subscribe<ForceLogoutEvent>(&receiver, [this](const ForceLogoutEvent &event) {
            // A sign-out without an error is recorded as an empty text, so it still shows in the
            // list.
            forcedTexts << (event.error ? event.error->descInfo() : QString());
        });
    }
    void TearDown() override
    {
        // The model goes before the session it works on, and the subscriptions before the lists
        // they write to. The second server goes last because the session may be living on it while
        // the base tears down.
        model.reset();
        subscription = {};
        forced = {};
        SignInTest::TearDown();
        second.reset();
    }

    // Looked up on every call and not kept, so that a check after a switch sees the connection in
    // use then.
    mds::HalvexClientComm *comm() const { return BusinessManager::instance().biz()->comm(); }
    bool liveOn(const QString &onHost) const
    {
        // Both are needed: being connected also holds on the old point, and the address alone does
        // not prove an open socket.
        return comm()->connected() && comm()->webSocketUrl().contains(onHost);
    }
    int loginsAt(simserver::SimServer &server) const
    {
        int count = 0;
        // Trading sign-ins are recognised by their message type. The body is checked to be an
        // object first, because value() throws on anything else.
        for (const auto &record : server.restRequests())
            count += record.json.is_object() && record.json.value("MT", Json()) == "Login" ? 1 : 0;
        return count;
    }
    int boLoginsAt(simserver::SimServer &server) const
    {
        int count = 0;
        // Back office sign-ins are told by their path, and so are counted apart from the trading
        // ones.
        for (const auto &record : server.restRequests())
            count += record.path.endsWith(QLatin1String("/login")) ? 1 : 0;
        return count;
    }

    std::unique_ptr<simserver::SimServer> second;
    QString secondHost;
    std::unique_ptr<AccessServerViewModel> model;
    mds::EventBus::Subscription subscription;
    mds::EventBus::Subscription forced;
    QStringList events;
    QStringList forcedTexts;
};

TEST_F(AccessPointSwitchTest, SwitchMovesTheSessionAndSignsInAgain)
{
    const QString oldToken = Session::instance().userInfo().token;
    int switched = 0;
    QCoro::waitFor(model->switchIP(secondHost, [&] { ++switched; }));
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(Session::instance().userInfo().hostUrl, secondHost);
    // The choice is stored under the host the user signed in to, not under the new one.
    EXPECT_EQ(HostMetaStore::lowestHost(host), secondHost);
    EXPECT_NE(Session::instance().userInfo().token, oldToken);
    EXPECT_EQ(loginsAt(*second), 1);
    EXPECT_TRUE(testsupport::spinUntil([&] { return liveOn(secondHost); }, 20000));
    // The flag outlasts both switchIP and the opening of the socket, so neither of them can be
    // taken as the end of the switch.
    EXPECT_TRUE(model->isSwitching());
    EXPECT_TRUE(testsupport::spinUntil([&] { return events.contains(QStringLiteral("kAccessPointUpdate")); }));
    EXPECT_EQ(boLoginsAt(*second), 1);

    // The point in use again: nothing happens.
    QCoro::waitFor(model->switchIP(secondHost, [&] { ++switched; }));
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(loginsAt(*second), 1);
}

TEST_F(AccessPointSwitchTest, BackOfficeSignInIsTriedThreeTimes)
{
    // Only the back office refuses; the trading sign-in on the same server still works. The
    // session therefore stays on the new point.
    second->setBackOfficeResponder(QStringLiteral("/login"), [](const simserver::RestRecord &) {
        return std::optional<Json>(Json{{"code", 500}, {"message", "busy"}, {"data", nullptr}});
    });
    QCoro::waitFor(model->switchIP(secondHost, [] {}));
    EXPECT_TRUE(liveOn(secondHost) || testsupport::spinUntil([&] { return liveOn(secondHost); }, 20000));
    // Two awaited tries and a third that runs on by itself.
    EXPECT_TRUE(testsupport::spinUntil([&] { return boLoginsAt(*second) == 3; }, 20000));
    // A fourth try that was already queued would show up in the count now.
    testsupport::drainEvents();
    EXPECT_EQ(boLoginsAt(*second), 3);
}

TEST_F(AccessPointSwitchTest, FailedSwitchRestoresALiveSessionOnTheOldPoint)
{
    second->setResponder(QStringLiteral("Login"), [](const Json &) {
        return std::optional<Json>(Json{{"MT", "Reject"}, {"ErrInfo", {{"code", 16}, {"desc", "no"}}}});
    });
    // The sign-in of SetUp is already in the record, so only the difference counts.
    const int loginsBefore = loginsAt(*server);
    QCoro::waitFor(model->switchIP(secondHost, [] {}));
    EXPECT_EQ(Session::instance().userInfo().hostUrl, host);
    // A failed choice must not be stored, or it would be taken for the host's preferred point
    // later.
    EXPECT_TRUE(HostMetaStore::lowestHost(host).isEmpty());
    EXPECT_FALSE(events.contains(QStringLiteral("kAccessPointUpdate")));
    // Signed in again where it was, over a socket that is really open.
    EXPECT_EQ(loginsAt(*server), loginsBefore + 1);
    EXPECT_TRUE(testsupport::spinUntil([&] { return liveOn(host); }, 20000));
    // The way back succeeded, so the user is not signed out.
    EXPECT_TRUE(forcedTexts.isEmpty());
}

TEST_F(AccessPointSwitchTest, NoSessionAnywhereSignsOutWithAMessage)
{
    const auto refuse = [](const Json &) {
        return std::optional<Json>(Json{{"MT", "Reject"}, {"ErrInfo", {{"code", 16}, {"desc", "no"}}}});
    };
    // Set only now, as the sign-in in SetUp needed the first server to accept. With both refusing,
    // the way back fails like the switch itself.
    second->setResponder(QStringLiteral("Login"), refuse);
    server->setResponder(QStringLiteral("Login"), refuse);
    QCoro::waitFor(model->switchIP(secondHost, [] {}));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !forcedTexts.isEmpty(); }));
    // Compared as a whole list: two failed sign-ins must still give a single message.
    EXPECT_EQ(forcedTexts, QStringList{QStringLiteral("IP switching failed.")});
    // The session's host is put back even though no sign-in succeeded there.
    EXPECT_EQ(Session::instance().userInfo().hostUrl, host);
}

} // namespace
