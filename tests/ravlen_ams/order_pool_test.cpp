/*
 * Feeds hand-built orders and execution reports to an OrderPool and checks which orders it then
 * holds as working, which as pending a cancel or replace, and whether each call reports a change.
 * One helper builds the orders with defaults that describe a new working order, so a case states
 * only what differs. The table-driven tests create a fresh OrderPool for every row, so no row
 * inherits orders from the one before. The other tests send several calls to one pool, and there
 * the order of the calls is part of the check.
 */
#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_mds/business/execution_report.h>

#include <gtest/gtest.h>

#include <memory>

using namespace ams;

namespace {

mds::Order order(const char *account, const char *id, mds::Method method = mds::Method::NEW,
                 mds::ExecType execType = mds::ExecType::New)
{
    mds::Order o;
    o.account = account;
    o.clOrdId = id;
    o.method = method;
    o.execType = execType;
    // The fill and report tests write their own quantity over this one.
    o.ordQty = 1;
    return o;
}

TEST(OrderPool, PushedRecordsByMethodAndExecutionType)
{
    struct Case {
        mds::Method method;
        mds::ExecType execType;
        bool working, pending, changed;
    };
    // The method is weighed together with the execution type: PUT with Fill is kept as a working
    // order while NEW with Fill is dropped, and NA or POST drop even a New order. Setting an order
    // aside as pending is not reported as a change, so the changed column equals the working
    // column in every row.
    const Case cases[] = {
        {mds::Method::NEW, mds::ExecType::New, true, false, true},
        {mds::Method::NEW, mds::ExecType::PendingNew, true, false, true},
        {mds::Method::NEW, mds::ExecType::PendingCancel, false, true, false},
        {mds::Method::NEW, mds::ExecType::PendingReplace, false, true, false},
        {mds::Method::NEW, mds::ExecType::Fill, false, false, false},
        {mds::Method::PUT, mds::ExecType::Fill, true, false, true},
        {mds::Method::NA, mds::ExecType::New, false, false, false},
        {mds::Method::POST, mds::ExecType::New, false, false, false},
    };
    PositionPool positions;
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.method) * 100 + int(c.execType));
        OrderPool pool;
        const mds::OrderChange change = pool.onOpenOrder({order("1", "5", c.method, c.execType)}, false, positions);
        EXPECT_EQ(change.ordChange, c.changed);
        EXPECT_FALSE(change.ticketModify);
        EXPECT_EQ(bool(pool.getOrder("1", "5")), c.working);
        EXPECT_EQ(bool(pool.getReplaceAndCancelOrder("1", "5")), c.pending);
    }
}

TEST(OrderPool, FullAnswerReplacesEverything)
{
    PositionPool positions;
    OrderPool pool;
    // One working and one pending order, so the empty full answer below has something to clear in
    // both collections.
    pool.onOpenOrder({order("1", "5"), order("1", "6", mds::Method::NEW, mds::ExecType::PendingCancel)}, false,
                     positions);
    // With true the list stands for the whole state, so even an empty one counts as a change.
    EXPECT_EQ(pool.onOpenOrder({}, true, positions), (mds::OrderChange{true, false}));
    EXPECT_TRUE(pool.orders().empty());
    EXPECT_TRUE(pool.pendingOrders().empty());

    pool.onOpenOrder({order("1", "5")}, true, positions);
    // A delete reports a change only while the order is held: the first DEL does, the repeated one
    // does not.
    const auto del = pool.onOpenOrder({order("1", "5", mds::Method::DEL)}, false, positions);
    EXPECT_TRUE(del.ordChange);
    EXPECT_FALSE(pool.onOpenOrder({order("1", "5", mds::Method::DEL)}, false, positions).ordChange);
}

TEST(OrderPool, RepeatedAnnouncementKeepsTheHeldCopy)
{
    auto symbol = std::make_shared<mds::Symbol>();
    OrderPool pool;
    mds::Order first = order("1", "5");
    first.symbol = symbol;
    first.px = 1;
    ASSERT_TRUE(pool.onNewOrder(first));
    // The copy shares the symbol pointer of the first order. While that pointer is the same, a
    // different method and price do not replace the held order, so px stays 1.
    mds::Order again = first;
    again.method = mds::Method::PUT;
    again.px = 2;
    EXPECT_FALSE(pool.onNewOrder(again));
    EXPECT_DOUBLE_EQ(pool.getOrder("1", "5")->px, 1);
    // Both symbol objects are default-built with equal content, so it is the pointer that tells
    // them apart and lets px go from 1 to 2.
    again.symbol = std::make_shared<mds::Symbol>();  // another symbol object replaces
    EXPECT_TRUE(pool.onNewOrder(again));
    EXPECT_DOUBLE_EQ(pool.getOrder("1", "5")->px, 2);

    // The id is new to the pool, so the refusal comes from the message type and not from a
    // duplicate.
    mds::Order confirm = order("1", "6");
    confirm.msgType = mds::OrderMsgType::TypeNewConfirm;
    EXPECT_FALSE(pool.onNewOrder(confirm));
}

TEST(OrderPool, AccountOrdersMatchTheWholeAccount)
{
    OrderPool pool;
    // "12" is a prefix of "123": matching accounts by prefix would return three orders instead of
    // two.
    pool.onNewOrder(order("12", "1"));
    pool.onNewOrder(order("123", "2"));
    pool.onNewOrder(order("12", "3"));
    const auto orders = pool.getAccountOrders("12");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].clOrdId, "1");
    EXPECT_EQ(orders[1].clOrdId, "3");
}

TEST(OrderPool, ClosingOrderOfATicket)
{
    OrderPool pool;
    mds::Order closing = order("1", "5");
    closing.tktType = mds::TicketType::toClose;
    closing.tktId = "900";
    mds::Order opening = order("1", "4");
    opening.tktType = mds::TicketType::toOpen;
    opening.tktId = "900";
    // The opening order carries the same ticket id and goes in first, so a lookup that ignored
    // tktType could return "4".
    pool.onNewOrder(opening);
    pool.onNewOrder(closing);
    ASSERT_TRUE(pool.getClosingOrder("1", "900"));
    EXPECT_EQ(pool.getClosingOrder("1", "900")->clOrdId, "5");
    EXPECT_FALSE(pool.getClosingOrder("2", "900"));
}

TEST(OrderPool, FillsThatLeaveRoundingDustCloseTheOrder)
{
    struct Case {
        double qty;
        std::vector<double> fills;
        bool remains;
    };
    // Plain double arithmetic gives 0.3 - 0.1 - 0.2 = about -2.8e-17, not zero. Near 300000
    // neighbouring doubles are already about 5.8e-11 apart, so the dust grows with the quantity,
    // yet the last row must keep a true remainder of 1e-8.
    const Case cases[] = {
        {0.3, {0.1, 0.2}, false},
        {0.3, {0.2, 0.1}, false},
        {300000.3, {100000.1, 200000.2}, false},
        {0.7, {0.1, 0.2, 0.4}, false},
        {1, {0.1, 0.2, 0.3}, true},
        {1, {0.5}, true},
        {0.00000002, {0.00000001}, true},  // a tiny real remainder stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qty);
        OrderPool pool;
        mds::Order o = order("1", "5");
        o.ordQty = c.qty;
        pool.onNewOrder(o);
        for (double fill : c.fills) {
            // ordQty still says the full original quantity on every call, so what remains has to
            // be tracked in the held order.
            o.lastQty = fill;
            o.lastPx = 1;
            EXPECT_TRUE(pool.onOrderExecution(o));
        }
        EXPECT_EQ(bool(pool.getOrder("1", "5")), c.remains);
    }
}

TEST(OrderPool, ExecutionReportsByType)
{
    struct Case {
        mds::ExecType execType;
        mds::OrderStatus status;
        const char *clOrdId;
        const char *origClOrdId;
        bool changed;
        bool remains;
    };
    // A cancel finds the order by its original id or, without one, by its own; a replace works
    // only through the original id. A Trade report also needs a fill status: with New it changes
    // nothing although lastQty is set.
    const Case cases[] = {
        {mds::ExecType::New, mds::OrderStatus::New, "5", "", false, true},
        {mds::ExecType::Fill, mds::OrderStatus::Filled, "5", "", false, true},
        {mds::ExecType::PendingCancel, mds::OrderStatus::PendingCancel, "5", "", false, true},
        {mds::ExecType::Canceled, mds::OrderStatus::Canceled, "5", "", true, false},       // own id
        {mds::ExecType::Canceled, mds::OrderStatus::Canceled, "6", "5", true, false},      // original id
        {mds::ExecType::Replaced, mds::OrderStatus::Replaced, "6", "5", true, false},
        {mds::ExecType::Replaced, mds::OrderStatus::Replaced, "5", "", false, true},       // no original
        {mds::ExecType::Rejected, mds::OrderStatus::Rejected, "5", "", true, false},
        {mds::ExecType::Trade, mds::OrderStatus::New, "5", "", false, true},
        {mds::ExecType::Trade, mds::OrderStatus::PartiallyFilled, "5", "", true, true},
        {mds::ExecType::Trade, mds::OrderStatus::Filled, "7", "", false, true},            // unknown order
        {mds::ExecType::Expired, mds::OrderStatus::Expired, "5", "", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.execType));
        OrderPool pool;
        mds::Order held = order("1", "5");
        // Ten against a reported fill of 1 leaves 9, so the partial fill must not close the order.
        held.ordQty = 10;
        pool.onNewOrder(held);
        mds::ExecutionReport report;
        report.account = "1";
        report.clOrdId = c.clOrdId;
        report.origClOrdId = c.origClOrdId;
        report.execType = c.execType;
        report.ordStatus = c.status;
        report.lastQty = 1;
        report.lastPx = 2;
        EXPECT_EQ(pool.onExecutionReport(report), c.changed);
        EXPECT_EQ(bool(pool.getOrder("1", "5")), c.remains);
    }
}

} // namespace
