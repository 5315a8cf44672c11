#include "ams_scenario.h"
#include "ravlen_mds/business/dispatch_recording_handler.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/order.h>

#include <gtest/gtest.h>

// The own server's execution pushes as the dispatcher applies them to the real pools: the order
// a push carries, its user, the change flags the screens get and the undo of a refused
// stop-loss change.
namespace {

using amstest::loadFixture;

class OrderRecorder final : public testsupport::DispatchRecordingHandler
{
public:
    void onOpenOrder(const std::vector<mds::Order> &orders, bool isRequest, bool ordChange, bool ticketModify) override
    {
        DispatchRecordingHandler::onOpenOrder(orders, isRequest, ordChange, ticketModify);
        pushed = orders;
    }
    std::vector<mds::Order> pushed;
};

class ExecutionPush : public ::testing::Test
{
protected:
    void SetUp() override { fresh(); }
    // A new facade on the fixture's books: accounts, open orders, tickets.
    void fresh()
    {
        biz.reset();
        biz = std::make_unique<mds::RavlenClientBiz>(
            &app, mds::ClientAppType::ravlen7Win, false, true, nullptr, std::make_shared<mds::NetworkHttpRequester>(),
            true, 0, 0, nullptr, "pools.example:443", "1001",
            [](int kind) -> std::unique_ptr<mds::AccountPools> { return std::make_unique<ams::RavlenAMS>(kind); });
        data = loadFixture("own_server.json");
        for (const Json &row : data.at("symbols").at("CfgSymAry"))
            biz->symbolDict()->_add(std::make_shared<mds::Symbol>(biz->symbolDict()->length(), row));
        for (const Json &message : data.at("accounts"))
            ams().onAccountInfo(mds::AccountInfo(message));
        (void)ams().onOpenOrder(mds::Order::fromList(data.at("openOrders"), *biz->symbolDict(), 0));
        ams().onTicket(mds::Ticket::fromList(data.at("tickets"), *biz->symbolDict()));
        biz->basicBiz()->setAccount(QStringLiteral("1001"));
    }

    ams::RavlenAMS &ams() const { return *static_cast<ams::RavlenAMS *>(biz->ams()); }
    void push(const Json &message)
    {
        app.calls.clear();
        app.pushed.clear();
        biz->basicBiz()->onWebsocketData(message, false);
    }
    static Json report(const char *execType, const char *clOrdId, const char *ordUser = "")
    {
        return Json{{"acct", "1001"}, {"clOrdId", clOrdId}, {"sym", "EUR/USD"}, {"secType", 3}, {"side", "1"},
                    {"ordType", "2"}, {"execType", execType}, {"ordUser", ordUser}};
    }
    static Json order(const char *method, const char *execType, const char *clOrdId, const char *ordUser = "",
                      const char *tktId = "")
    {
        Json order = {{"method", method}, {"acct", "1001"}, {"clOrdId", clOrdId}, {"sym", "EUR/USD"},
                      {"secType", 3}, {"side", "1"}, {"ordType", "2"}, {"execType", execType}, {"ordStatus", "0"},
                      {"tif", "1"}, {"px", 1.07}, {"ordQty", 10}};
        if (*ordUser)
            order["ordUser"] = ordUser;
        if (*tktId) {
            order["tktId"] = tktId;
            order["px"] = 1.2;  // the new stop loss and take profit of the whole ticket
            order["px2"] = 1.0;
            order["ordQty"] = 40000;
        }
        return order;
    }
    static Json execution(std::optional<Json> report, std::optional<Json> order)
    {
        Json message = {{"MT", "ExecRp"}, {"Login", "1001"}};
        if (report)
            message["ExecRp"] = *report;
        if (order)
            message["OrdInfo"] = *order;
        return message;
    }

    OrderRecorder app;
    std::unique_ptr<mds::RavlenClientBiz> biz;
    Json data;
};

} // namespace

// The order a push carries reaches the pools and then the screens; a push without one reaches
// neither, and the screens see the order the pools were given.
TEST_F(ExecutionPush, OrderInformationGoesToThePoolsThenTheScreens)
{
    struct Case {
        const char *name;
        std::optional<Json> report;
        std::optional<Json> order;
        QStringList calls;
        bool pooled;  // order 90 is in the pools afterwards
    };
    const Case cases[] = {
        {"reportAndOrder", report("0", "90"), order("NEW", "0", "90"), {"onExecutionData", "onOpenOrder:1:0:1:0"}, true},
        {"orderAlone", std::nullopt, order("NEW", "0", "90"), {"onExecutionData", "onOpenOrder:1:0:1:0"}, true},
        {"reportAlone", report("0", "90"), std::nullopt, {"onExecutionData"}, false},
        {"orderDeleted", std::nullopt, order("DEL", "4", "90"), {"onExecutionData", "onOpenOrder:1:0:0:0"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        push(execution(c.report, c.order));
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_EQ(ams().orderPool().getOrder("1001", "90").has_value(), c.pooled);
        if (c.order) {
            ASSERT_EQ(app.pushed.size(), 1u);
            EXPECT_EQ(app.pushed.front().clOrdId, "90");
        }
    }
}

// An order record without its user takes the report's; its own user is never overwritten.
TEST_F(ExecutionPush, OrderWithoutUserTakesTheReportsUser)
{
    struct Case {
        const char *name;
        const char *reportUser;  // nullptr: no report
        const char *orderUser;
        const char *shown;
    };
    const Case cases[] = {
        {"filledIn", "dealer7", "", "dealer7"},
        {"ownUserKept", "dealer7", "1001", "1001"},
        {"noReport", nullptr, "", ""},
        {"bothEmpty", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        push(execution(c.reportUser ? std::optional<Json>(report("0", "91", c.reportUser)) : std::nullopt,
                       order("NEW", "0", "91", c.orderUser)));
        ASSERT_EQ(app.pushed.size(), 1u);
        EXPECT_EQ(app.pushed.front().ordUser, QString::fromUtf8(c.shown));
        const std::optional<mds::Order> pooled = ams().orderPool().getOrder("1001", "91");
        ASSERT_TRUE(pooled);
        EXPECT_EQ(pooled->ordUser, QString::fromUtf8(c.shown)) << "the pools hold the same user";
    }
}

// The screens' order-change flag is the report's change or the order's; a ticket change also
// re-sends the account's tickets.
TEST_F(ExecutionPush, ChangeFlagsCombineTheReportAndTheOrder)
{
    struct Case {
        const char *name;
        std::optional<Json> report;
        Json order;
        QStringList calls;
    };
    const Case cases[] = {
        {"newOrder", report("0", "92"), order("NEW", "0", "92"), {"onExecutionData", "onOpenOrder:1:0:1:0"}},
        // The cancel report removes order 77; the deletion record then finds nothing left.
        {"cancelConfirmed", report("4", "77"), order("DEL", "4", "77"), {"onExecutionData", "onOpenOrder:1:0:1:0"}},
        {"unknownCancel", report("4", "999"), order("DEL", "4", "999"), {"onExecutionData", "onOpenOrder:1:0:0:0"}},
        {"ticketStopLossChange", report("E", "71"), order("NEW", "E", "71", "", "5002"),
         {"onExecutionData", "onOpenOrder:1:0:0:1", "onTicket:2:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        push(execution(c.report, c.order));
        EXPECT_EQ(app.calls, c.calls);
    }
}

// A refused stop-loss change is undone in the pools and the account's tickets go out again;
// other refusals and reports leave the tickets alone.
TEST_F(ExecutionPush, RefusedStopLossChangeIsRestored)
{
    struct Case {
        const char *name;
        Json message;
        QStringList calls;
        double stopLoss;  // ticket 5002 afterwards
    };
    const Json cancelReject = {{"MT", "OrdCxlRej"}, {"Login", "1001"},
                               {"OrdCxlRej", {{"acct", "1001"}, {"clOrdId", "71"}}},
                               {"ErrInfo", {{"code", 118003}, {"desc", "Rejected."}}}};
    Json otherCancelReject = cancelReject;
    otherCancelReject["OrdCxlRej"]["clOrdId"] = "999";
    const Case cases[] = {
        {"rejectedReport", execution(report("8", "71"), std::nullopt), {"onExecutionData", "onTicket:2:1"}, 0},
        {"rejectOfAnotherOrder", execution(report("8", "999"), std::nullopt), {"onExecutionData"}, 1.2},
        {"acceptedReport", execution(report("5", "71"), std::nullopt), {"onExecutionData"}, 1.2},
        {"cancelReplaceReject", cancelReject, {"onTicket:2:1", "onOrdRejectData:118003:1"}, 0},
        {"cancelReplaceRejectOfAnother", otherCancelReject, {"onOrdRejectData:118003:1"}, 1.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // The stop-loss change is pending on ticket 5002: the pools show it at once.
        push(execution(std::nullopt, order("NEW", "E", "71", "", "5002")));
        ASSERT_DOUBLE_EQ(ams().positionPool().getTicket("1001", "5002")->sl, 1.2);
        push(c.message);
        EXPECT_EQ(app.calls, c.calls);
        EXPECT_DOUBLE_EQ(ams().positionPool().getTicket("1001", "5002")->sl, c.stopLoss);
    }
}
