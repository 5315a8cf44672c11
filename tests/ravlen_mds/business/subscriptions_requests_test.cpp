// Subscription and query request texts as the simulated server receives them.
#include "subscriptions_sim_client.h"

#include <ravlen_mds/business/chart/chart_request.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/trade_history_request.h>
#include <ravlen_mds/util/clock.h>

using namespace mds;
using subtest::SimClient;
using testsupport::spinUntil;

namespace {

using Call = std::function<QCoro::Task<RequestResult>(HalvexClientAPI &)>;

// One row of the table: a request to start and the exact body the server must receive for it.
struct RequestCase {
    const char *name;
    // Held as a function, not as a task, because a QCoro task starts running when it is created.
    // The request must not go out before its own row is reached and the records are cleared.
    Call call;
    QString body;  // %1 is the session token
};

ChartRequest chartRequest()
{
    // These values reappear in the chartHistory row: reqId 7 and groupSize 1 stay numbers, while
    // the 3 days are written as the text "3". The nullopt argument adds no key to the body.
    return ChartRequest(7, QStringLiteral("EUR/USD"), ChartType::minute, 3, std::nullopt,
                        QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC), 1, QStringLiteral("1"));
}

// Returns equal values on each call, so the request sent and the text expected in the tradeHistory
// row agree. As that row takes its expected text from toString(), it checks how the text is
// wrapped rather than the format of the text itself.
TradeHistoryRequest tradeHistoryRequest()
{
    TradeHistoryRequest request;
    request.acctList = {QStringLiteral("demo1001")};
    request.startTime = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC);
    request.endTime = QDateTime(QDate(2024, 5, 31), QTime(0, 0), Qt::UTC);
    request.fetchCnt = 50;
    request.sorting = QStringLiteral("desc");
    return request;
}

class SubscriptionRequestsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is installed and set before sign-in because request texts contain the time.
        // 09:05:03.042 appears as 90503042 at the end of the fpi values, and the milliseconds
        // since the epoch serve as reqId in the corpActions rows.
        clock.install();
        clock.setNow(QDateTime(QDate(2024, 12, 3), QTime(9, 5, 3, 42), Qt::UTC).toMSecsSinceEpoch());
        ASSERT_TRUE(client.signIn());
    }
    // Declared before client and therefore destroyed after it.
    ManualClock clock;
    SimClient client;
};

} // namespace

// Bodies are compared as text, not as parsed JSON, so key order, spacing and escaping all count.
// For example, the login a"b\c has to be sent as a\"b\\c.
TEST_F(SubscriptionRequestsTest, SendsEachRequestTextExactly)
{
    // Reading the time once is enough for all rows, since the fixture's clock stays where it was
    // set.
    const QString now = QString::number(clock.nowMs());
    const RequestCase cases[] = {
        {"quotes", [](HalvexClientAPI &api) { return api.subscribeMarketDataBatchRequest({"EUR/USD", "US\"30"}); },
         R"({"MT":"QReq","QReq":{"sym":["EUR/USD","US\"30"],"sub_type":1,"quote_type":1},"Tok":"%1"})"},
        {"quotesWithdrawn",
         [](HalvexClientAPI &api) { return api.subscribeMarketDataBatchRequest({"EUR/USD"}, true); },
         R"({"MT":"QReq","QReq":{"sym":["EUR/USD"],"sub_type":2,"quote_type":1},"Tok":"%1"})"},
        {"liveBars", [](HalvexClientAPI &api) { return api.subscribeChartBarUpdate("EUR/USD", false); },
         R"({"MT":"SubscribeChartBarUpdate","Tok":"%1","symbol":"EUR/USD","subscribe":false,"fpi":"9-831-90503042"})"},
        {"news", [](HalvexClientAPI &api) { return api.subscribeNews(); },
         R"({"MT":"SubsNews","Tok":"%1","Subscribe":true})"},
        {"calendar", [](HalvexClientAPI &api) { return api.subscribeEconomicCalendar(); },
         R"({"MT":"SubsCalendar","Tok":"%1","Subscribe":true})"},
        {"corpActionsWithoutStart", [](HalvexClientAPI &api) { return api.corpActionSchedReq(QString()); },
         R"({"MT":"CorpActionSchedReq","Tok":"%1","reqId":)" + now + R"(,"query_param":{}})"},
        {"corpActionsFrom", [](HalvexClientAPI &api) { return api.corpActionSchedReq(QStringLiteral("20240501-00:00:00")); },
         R"({"MT":"CorpActionSchedReq","Tok":"%1","reqId":)" + now
             + R"(,"query_param":{"start_time":"20240501-00:00:00"}})"},
        {"chartHistory", [](HalvexClientAPI &api) { return api.queryChart(chartRequest()); },
         R"({"MT":"ChartHisReq","Tok":"%1","ChartHisReq":{"reqId":7,"sym":"EUR/USD","type":"1","days":"3","interval":"1","endTime":"20240102-03:04:05","groupSize":1},"fpi":"9-820-90503042"})"},
        {"symbolList", [](HalvexClientAPI &api) { return api.querySymbolList(QStringLiteral("test")); },
         R"({"MT":"SymListReq","Tok":"%1","fpi":"9-624-90503042"})"},
        {"openOrders", [](HalvexClientAPI &api) { return api.queryOpenOrders(QStringLiteral("demo1001")); },
         R"({"MT":"OpenOrdReq","Tok":"%1","UserInfo":{"login":"demo1001"},"fpi":"9-763-90503042"})"},
        {"openOrdersEscaped", [](HalvexClientAPI &api) { return api.queryOpenOrders(QStringLiteral("a\"b\\c")); },
         R"({"MT":"OpenOrdReq","Tok":"%1","UserInfo":{"login":"a\"b\\c"},"fpi":"9-763-90503042"})"},
        {"positions", [](HalvexClientAPI &api) { return api.queryNetPosition(QStringLiteral("demo1001")); },
         R"({"MT":"NetPosReq","Tok":"%1","UserInfo":{"login":"demo1001"},"fpi":"9-756-90503042"})"},
        {"tickets",
         [](HalvexClientAPI &api) { return api.queryTickets(QStringLiteral("demo1001"), QStringLiteral("2024/05/31")); },
         R"({"MT":"GetTickets","Tok":"%1","UserInfo":{"login":"demo1001"},"GetTickets":{"inclOp":true,"inclCls":false,"clsFrom":"1970/01/01","clsTo":"2024/05/31"},"fpi":"9-782-90503042"})"},
        {"tradeHistory", [](HalvexClientAPI &api) { return api.queryTradeHistory(tradeHistoryRequest()); },
         R"({"MT":"TradeHisReq","Tok":"%1","UserInfo":{"login":"demo1001"},"TradeHisReq":)"
             + tradeHistoryRequest().toString() + R"(,"fpi":"9-812-90503042"})"},
        {"accountInfo", [](HalvexClientAPI &api) { return api.queryAccountInfo(QStringLiteral("demo1001")); },
         R"({"read_profile_from_bo_tbl":true,"MT":"GetAcctInfo","Tok":"%1","UserInfo":{"login":"demo1001"},"fpi":"9-595-90503042"})"},
    };
    // The token comes from the sign-in and is not known when the table is written, so it is filled
    // in for %1 at comparison time.
    const QString token = client.api->loginInfo().token;
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the count below would include earlier rows, and lastBody() could return
        // the body of a previous request.
        client.server->clearRecords();
        // The result is ignored on purpose: these rows are about what is sent, not about how the
        // server answers.
        QCoro::waitFor(c.call(*client.api));
        // A wrong count ends the whole test, as lastBody() would then say nothing useful; a wrong
        // body lets the remaining rows run.
        ASSERT_EQ(client.server->restRequests().size(), 1u);
        // arg() runs on the finished body, after the clock value and the trade history text have
        // been joined in, so those pieces must not contain a marker such as %1 themselves.
        EXPECT_EQ(QString::fromUtf8(client.lastBody()), c.body.arg(token));
    }
}

// Covers requests that are turned down by a check on the client side. The message is part of the
// contract, since the caller gets no server reply to explain the failure.
TEST_F(SubscriptionRequestsTest, RefusesLocallyWithoutSending)
{
    struct Case {
        const char *name;
        Call call;
        bool ok;
        QString message;
    };
    const Case cases[] = {
        {"noSymbols", [](HalvexClientAPI &api) { return api.subscribeMarketDataBatchRequest({}); }, false,
         "Symbols is empty"},
        {"blankLevel2",
         [](HalvexClientAPI &api) {
             auto symbol = std::make_shared<Symbol>();
             // A code made of blanks counts as empty, so a check for zero length alone would let
             // this one through.
             symbol->code = QStringLiteral("  ");
             return api.subscribeMarketData(symbol);
         },
         false, "Symbol name is empty"},
        {"foreignDomain", [](HalvexClientAPI &api) { return api.changePricingDomain(QStringLiteral("3")); }, false,
         "Permission violation, user demo1001 does not allowed to access domain 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RequestResult result = QCoro::waitFor(c.call(*client.api));
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.message, c.message);
    }
    // One check after the loop covers all rows, because the records were last cleared at sign-in
    // and a post from any row would still be there.
    EXPECT_TRUE(client.server->restRequests().empty());
}

TEST_F(SubscriptionRequestsTest, RequestsReportWhetherTheServerTookThem)
{
    const RequestResult taken = QCoro::waitFor(client.api->subscribeMarketDataBatchRequest({"EUR/USD"}));
    EXPECT_TRUE(taken.ok);
    EXPECT_EQ(taken.message, "Request is sent successfully");
    // Replaces the server's answer to this message type with a refusal, whose text must reach the
    // caller as the result's message.
    client.server->setResponder("SubsNews", [](const Json &m) { return simserver::SimServer::reject(m, 5, {}, "nope"); });
    const RequestResult refused = QCoro::waitFor(client.api->subscribeNews());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "nope");

    // Before the session is ready nothing goes out.
    client.server->clearRecords();
    // Changing the status is enough to hold requests back: the token and the connection are as
    // before, yet the query is answered locally.
    client.dispatcher.setStatus(ConnectionStatus::loginInProgress);
    EXPECT_EQ(QCoro::waitFor(client.api->queryOpenOrders("demo1001")).message, "Data loading...");
    EXPECT_TRUE(client.server->restRequests().empty());
}

TEST_F(SubscriptionRequestsTest, ResubscribesEverySymbolOfTheDictionaryAtOnce)
{
    SymbolDict dict;
    client.api->setSymDict(&dict);
    client.api->reSubscribeSym();  // an empty dictionary sends nothing
    for (const char *code : {"EUR/USD", "XAU/USD"}) {
        auto symbol = std::make_shared<Symbol>();
        symbol->code = QString::fromLatin1(code);
        dict._add(symbol);
    }
    // The call is not awaited, so the event loop has to run until the server has recorded the
    // post.
    client.api->reSubscribeSym();
    ASSERT_TRUE(spinUntil([&] { return !client.posted("QReq").empty(); }));
    const std::vector<Json> sent = client.posted("QReq");
    // Both symbols share one request, in the order they were added. The count also proves that the
    // earlier call with the empty dictionary posted nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["QReq"]["sym"], Json::array({"EUR/USD", "XAU/USD"}));
    EXPECT_EQ(sent[0]["QReq"]["quote_type"], 1);
    // dict is a local and goes away before the fixture's client, so the API has to drop its
    // pointer to it first.
    client.api->setSymDict(nullptr);
}
