// With a binary session up, subscriptions travel on the socket instead of REST.
#include "subscriptions_sim_client.h"

using namespace mds;
using subtest::SimClient;
using testsupport::spinUntil;

TEST(SubscriptionsOnTheSocket, RequestsRideTheBinarySession)
{
    SimClient client;
    // signIn() is not used here, since it would set loginDone by hand and leave the socket closed.
    // The listening flag is therefore checked directly.
    ASSERT_TRUE(client.listening);
    // Chosen before the login, so the mode is already in place when loginSuccessAndInitWS opens
    // the socket.
    client.server->setBinarySessions(true);
    client.comm->socketLoginRefusals().insert(QUrl(client.comm->webSocketUrl()).authority());  // REST first leg
    const RequestResult login = QCoro::waitFor(client.api->login("demo-pass-1001", "demo1001"));
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    const RequestResult opened = QCoro::waitFor(client.api->loginSuccessAndInitWS(login));
    ASSERT_TRUE(opened.ok) << opened.message.toStdString();
    // Here the client reaches loginDone by itself, possibly after the call above has returned.
    // Requests sent before that would not go out.
    ASSERT_TRUE(spinUntil([&] { return client.dispatcher.status() == ConnectionStatus::loginDone; }));
    client.server->clearRecords();

    const RequestResult quotes = QCoro::waitFor(client.api->subscribeMarketDataBatchRequest({"EUR/USD", "XAU/USD"}));
    EXPECT_TRUE(quotes.ok) << quotes.message.toStdString();
    const RequestResult bars = QCoro::waitFor(client.api->subscribeChartBarUpdate("EUR/USD", true));
    EXPECT_TRUE(bars.ok) << bars.message.toStdString();

    const std::vector<Json> sentQuotes = client.server->receivedOfType("QReq");
    // receivedOfType shows the messages taken from the socket, while posted() reads the REST
    // records. Checking both proves that the quotes were not sent twice by different routes.
    ASSERT_EQ(sentQuotes.size(), 1u);
    EXPECT_EQ(sentQuotes[0]["QReq"]["sym"], Json::array({"EUR/USD", "XAU/USD"}));
    EXPECT_EQ(sentQuotes[0]["QReq"]["sub_type"], 1);
    const std::vector<Json> sentBars = client.server->receivedOfType("SubscribeChartBarUpdate");
    ASSERT_EQ(sentBars.size(), 1u);
    EXPECT_EQ(sentBars[0]["symbol"], "EUR/USD");
    EXPECT_EQ(sentBars[0]["subscribe"], true);
    EXPECT_TRUE(client.posted("QReq").empty());

    // The economic calendar always goes over REST.
    QCoro::waitFor(client.api->subscribeEconomicCalendar());
    EXPECT_EQ(client.posted("SubsCalendar").size(), 1u);
    EXPECT_TRUE(client.server->receivedOfType("SubsCalendar").empty());
}
