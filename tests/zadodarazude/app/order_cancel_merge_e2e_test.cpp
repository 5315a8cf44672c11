// Cancels, merges, dragged chart lines and the ticket selection in the real terminal, signed in
// through the sign-in form to the simulated demo market over TLS (the own server, the MetaTrader 4
// and 5 bridges): what each question asks, what the server reads (one bulk-cancel marker, then
// every cancel with its bulk id; the merged ids in order; a dragged line's rounded price), and
// that a "yes" given after the account changed sends nothing.
#include "support/signed_in_orders.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/chart/chart_panel_books.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/place_orders/order_common_function.h"
#include "business/place_orders/order_operate_data_manager.h"
#include "business/place_orders/order_operate_manager.h"
#include "business/place_orders/place_orders_msg_manager.h"
#include "business/place_orders/ticket_action_data_manager.h"
#include "business/place_orders/ticket_operate_data_manager.h"
#include "foundation/languages/language_utils.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/alert_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <limits>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

using T = PlaceOrdersItemType;
using OT = mds::OrderType;

using Server = testsupport::OrderServer;

// Helpers on top of the signed-in fixture. Orders and tickets are set up straight through the
// pools' calls, without the terminal's own questions. Each setup helper then waits for the traffic
// to end and starts the records afresh, so that what a test counts later comes from the operation
// it examines. The server's records are cleared for this; the bridge's trade requests are read
// from the index `bridgeBase` on.
class OrderCancelMergeE2E : public testsupport::SignedInOrders
{
protected:
    // A second symbol, for tickets that must not be touched by an operation on `code`; the demo
    // market has to list at least two.
    QString second() const { return server.market()->symbols().at(1).code; }
    std::vector<mds::Order> pooledOrders() const { return pools()->orderPool().getAccountOrders(account); }
    std::optional<mds::Order> pooled(const QString &clOrdId) const
    {
        return pools()->orderPool().getOrder(account, clOrdId);
    }
    // Places a working order and waits for it in the pools: a buy limit `steps` under the bid, or
    // a buy stop as far above the ask.
    mds::Order place(OT type, int steps)
    {
        // The ids held beforehand tell the new order from earlier ones of the same type: the batch
        // test places two limits in a row, so the type alone would not do.
        QSet<QString> before;
        for (const mds::Order &order : pooledOrders())
            before.insert(order.clOrdId);
        // Both prices lie on the side of the market where a buy order rests instead of filling:
        // with 50 steps the limit goes to bid - 50 * step(), the stop to ask + 50 * step().
        // waitFor keeps the event loop running until the answer is in.
        const ams::OrderResult placed =
            type == OT::stop
                ? QCoro::waitFor(pools()->placeStopOrder(account, account, mds::OrderSide::buy, symbolOf(code),
                                                         mds::TimeInForce::GTC, lot(),
                                                         rounded(symbolOf(code)->ask + steps * step()), 0, 0,
                                                         mds::ExecInst::PartialFill))
                : QCoro::waitFor(pools()->placeLimitOrder(account, account, mds::OrderSide::buy, symbolOf(code),
                                                          mds::TimeInForce::GTC, lot(),
                                                          rounded(symbolOf(code)->bid - steps * step()), 0, 0,
                                                          mds::ExecInst::PartialFill));
        // EXPECT and not ASSERT, here and below: ASSERT returns without a value, which a function
        // that returns an order cannot do. After a failure the caller gets an empty order.
        EXPECT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "none");
        std::optional<mds::Order> found;
        EXPECT_TRUE(spinUntil([&] {
            for (const mds::Order &order : pooledOrders())
                if (!before.contains(order.clOrdId) && order.type == type)
                    found = order;
            return found.has_value();
        }, 10000)) << "the order never reached the pools";
        // The order of these steps matters: the loading sign has to go and the late messages have
        // to arrive before the records are cleared, or the placement's own traffic would count as
        // the test's.
        EXPECT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
        settle();
        server->clearRecords();
        // Everything the bridge has read up to here belongs to the setup; cancelComments() starts
        // at this index. The own server has no bridge and leaves it at 0.
        bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;
        ToastUtilsDesktop::hide();
        return found.value_or(mds::Order{});
    }
    // The working orders the server keeps (closing orders of tickets left out).
    int serverOrders() const
    {
        if (server.bridge())
            return int(server.bridge()->pendingOrders().size());
        int count = 0;
        // Adds one for each order whose "tktType" is not "1"; an order without the field counts as
        // a working order.
        for (const Json &order : server->orderDesk().workingOrders(account))
            count += order.value("tktType", std::string()) != "1";
        return count;
    }
    // Only tickets with an open quantity count, so one that is closed but still held by the pools
    // reads as gone. An account without a ticket list gives an empty result.
    std::vector<std::shared_ptr<mds::Ticket>> ticketsOf(const QString &symbol) const
    {
        std::vector<std::shared_ptr<mds::Ticket>> found;
        for (const auto &t : pools()->positionPool().getAllTickets(account).value_or(std::vector<std::shared_ptr<mds::Ticket>>()))
            if (t->symbolCode == symbol && t->openQty > 0)
                found.push_back(t);
        return found;
    }
    // Buys `count` tickets of one lot, one after the other. A failed ASSERT in here leaves only
    // this helper; the calling test goes on, and its own checks of the ticket count have to catch
    // it.
    void openTickets(const QString &symbol, int count)
    {
        const size_t before = ticketsOf(symbol).size();
        for (int i = 0; i < count; ++i) {
            const ams::OrderResult placed = QCoro::waitFor(pools()->placeMarketOrder(
                account, account, mds::OrderSide::buy, symbolOf(symbol), mds::TimeInForce::IOC,
                OrderCommonFunction::handlingLotSize(symbolOf(symbol)->lotSize), 0, 0, 0, mds::ExecInst::PartialFill));
            ASSERT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "none");
        }
        // Compared with the count before, so tickets of the symbol that were already open do not
        // disturb the wait.
        ASSERT_TRUE(spinUntil([&] { return ticketsOf(symbol).size() == before + count; }, 10000));
        ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
        settle();
        server->clearRecords();
        bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;
        ToastUtilsDesktop::hide();
    }
    // Clones of the open tickets across all symbols, in the form the selection takes them,
    // separate from the shared tickets the pools go on updating.
    std::vector<mds::Ticket> allTickets() const
    {
        std::vector<mds::Ticket> list;
        for (const auto &t : pools()->positionPool().getAllTickets(account).value_or(std::vector<std::shared_ptr<mds::Ticket>>()))
            if (t->openQty > 0)
                list.push_back(t->getClone());
        return list;
    }
    // The markers the server read, in order.
    std::vector<Json> markers() const
    {
        // Looks through the REST requests alone, for the own server and the bridges alike. The
        // body sits under a key that repeats the message type, and that inner object is what is
        // returned.
        std::vector<Json> found;
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "EnclosedMsg")
                found.push_back(record.json.value("EnclosedMsg", Json::object()));
        return found;
    }
    // The cancels the server read: the comment each carried (empty when none).
    QStringList cancelComments() const
    {
        // One entry for each cancel, with or without a comment, so the size of the list is also
        // the number of cancels.
        QStringList comments;
        const auto commentOf = [](const Json &body) {
            const Json comment = body.value("comment", Json());
            return comment.is_string() ? QString::fromStdString(comment.get<std::string>()) : QString();
        };
        if (server.bridge()) {
            const std::vector<Json> &requests = server.bridge()->tradeRequests();
            // Trade type 72 is the delete of a pending order; closes and modifies have other types
            // and are passed over, as is a request without a type, which reads as -1.
            for (size_t i = bridgeBase; i < requests.size(); ++i) {
                const Json trade = requests[i].value("RequestInfo", Json::object()).value("trade", Json::object());
                if (trade.value("type", -1) == 72)
                    comments << commentOf(trade);
            }
            return comments;
        }
        // The own server may be sent a cancel by REST or over its socket, so both records are
        // read. The REST ones come first in the list, whatever the order in which the two kinds
        // arrived.
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdCxlReq")
                comments << commentOf(record.json.value("OrdCxlReq", Json::object()));
        for (const Json &message : server->receivedOfType(QStringLiteral("OrdCxlReq")))
            comments << commentOf(message.value("OrdCxlReq", Json::object()));
        return comments;
    }
    // Merge requests by REST and over the socket, collected the same way as the own server's
    // cancels.
    std::vector<Json> mergeRequests() const
    {
        std::vector<Json> found;
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "TktsMergeReq")
                found.push_back(record.json.value("TktsMergeReq", Json::object()));
        for (const Json &message : server->receivedOfType(QStringLiteral("TktsMergeReq")))
            found.push_back(message.value("TktsMergeReq", Json::object()));
        return found;
    }
    // Only the horizontal part is kept, so the vertical alignment does not enter the comparison.
    // Without an open alert or its label the result is empty, which equals neither of the
    // alignments the tests expect.
    Qt::Alignment alignmentOfOpenAlert() const
    {
        MovableAlertDialog *alert = openAlert();
        QLabel *label = alert ? alert->findChild<QLabel *>(QStringLiteral("alertMessage")) : nullptr;
        return label ? label->alignment() & Qt::AlignHorizontal_Mask : Qt::Alignment();
    }
    int bulkCancelNotices() const
    {
        int count = 0;
        for (const QString &shown : ToastUtilsDesktop::messages())
            count += shown.contains(QLatin1String("Bulk cancel"));
        return count;
    }
    // The text of a key with its first "%s" replaced by the value, such as the number of orders
    // "2". The key's text must contain a "%s".
    static QString marked(const char *key, const QString &value)
    {
        QString text = tr(key);
        return text.replace(text.indexOf(QLatin1String("%s")), 2, value);
    }
    // The id by which the marker names an order: its ticket id if it has one, otherwise its client
    // order id.
    static QString idOf(const mds::Order &order) { return order.tktId.isEmpty() ? order.clOrdId : order.tktId; }
    // Built anew for each use, so it takes the session as it stands at that moment. It is given a
    // pointer to the fixture's `freshness`, which lives as long as the test.
    OrderOperateManager manager() { return OrderOperateManager(PlaceOrdersSession::filled(), &freshness); }

    // Must stay declared before `freshness`, which is given its address: members are built in the
    // order of their declaration and destroyed in reverse.
    mds::ManualClock quoteClock;
    // No quote counts as stale: the questions here are the operations' own.
    mds::QuoteFreshnessTracker freshness{&quoteClock, [] { return false; }};
};

// Makes lists comparable as one string, so a failed check prints both texts in full.
std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// The same order twice is one order: its own text, asked only with the confirmation on. Two
// orders are always asked, start-aligned; the server reads one "selected" marker with both ids,
// then both cancels with its bulk id, and the marker's echo shows one bulk notice.
TEST_P(OrderCancelMergeE2E, SeveralOrdersCancelAsOneBatchBehindAMarker)
{
    const mds::Order a = place(OT::limit, 50);
    const mds::Order b = place(OT::limit, 60);
    ASSERT_EQ(serverOrders(), 2);

    // With the confirmation on, even a single order is asked about, which lets the text of the
    // duplicate pair be compared with that of one order.
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("1");
    {
        // The manager is kept under a name because it also supplies the expected text. A text for
        // two orders here would mean the duplicate was not dropped.
        OrderOperateManager m = manager();
        m.cancelOrders(nullptr, {a, a});
        EXPECT_EQ(joined(alerts()), joined({m._getCloseOrderContent(a)}));
        EXPECT_EQ(alignmentOfOpenAlert(), Qt::AlignHCenter);
    }
    press("alertCancel");
    settle();
    EXPECT_TRUE(cancelComments().isEmpty());

    // Switched off, so the question that follows comes from the number of orders and not from the
    // setting.
    SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
    // The manager is a temporary and is gone when this statement ends, while the question stays
    // open: the "yes" below is answered without it.
    manager().cancelOrders(nullptr, {a, b});
    EXPECT_EQ(joined(alerts()), joined({marked("cancel_multiple_orders_tip", QStringLiteral("2"))}));
    EXPECT_EQ(alignmentOfOpenAlert(), Qt::AlignLeading);
    press("alertOk");
    ASSERT_TRUE(spinUntil([&] { return serverOrders() == 0; }, 10000)) << serverOrders() << " orders left";
    EXPECT_TRUE(spinUntil([&] { return pooledOrders().empty(); }, 10000));
    settle();
    const std::vector<Json> sent = markers();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().value("event", std::string()), "BulkCancel");
    // The bulk id is made during the operation and cannot be known beforehand. It is read from the
    // marker and then looked for in the cancels.
    const QString bulkId = QString::fromStdString(sent.front().value("id", std::string()));
    EXPECT_FALSE(bulkId.isEmpty());
    EXPECT_EQ(QString::fromStdString(sent.front().value("msg", std::string())),
              QStringLiteral("selected ") + idOf(a) + QLatin1Char('|') + idOf(b));
    const QStringList comments = cancelComments();
    EXPECT_EQ(comments.size(), 2);
    // For the bridges only the number of cancels is checked above; that the comment equals the
    // bulk id is checked on the own server alone.
    if (kind == 0) {
        EXPECT_EQ(joined(comments), joined({bulkId, bulkId}));
    }
    EXPECT_TRUE(spinUntil([&] { return bulkCancelNotices() == 1; }, 5000))
        << ToastUtilsDesktop::messages().join('|').toStdString();
    // The wait above ends as soon as one notice is there. Letting the rest arrive and counting
    // again catches a second notice that comes later.
    settle();
    EXPECT_EQ(bulkCancelNotices(), 1);
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
}

// Cancel-all asks with its own text; a "yes" after the account changed sends nothing and says
// so. The row's single cancel then goes at once, without a marker or a comment.
TEST_P(OrderCancelMergeE2E, AYesAfterAnAccountSwitchCancelsNothing)
{
    const mds::Order a = place(OT::limit, 50);
    const mds::Order b = place(OT::limit, 60);
    manager().cancelOrders(nullptr, {a, b}, QStringLiteral("all"));
    EXPECT_EQ(joined(alerts()), joined({tr("cancel_all_orders_tip")}));
    // The switch is made while the question is open. The alerts are read into `shown` and the
    // account is put back before anything is checked, so a failed check cannot leave the session
    // with the other account.
    Session::instance().userInfo().account = QStringLiteral("someone-else");
    press("alertOk");
    const QStringList shown = alerts();
    Session::instance().userInfo().account = account;
    EXPECT_EQ(joined(shown), joined({tr("order_session_changed")}));
    closeAll();
    settle();
    EXPECT_TRUE(markers().empty());
    EXPECT_TRUE(cancelComments().isEmpty());
    EXPECT_EQ(serverOrders(), 2);

    OrderOperateManager::cancelOrder(a);
    EXPECT_TRUE(alerts().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return serverOrders() == 1; }, 10000));
    // The pools learn of the cancel after the server has done it, so they get a wait of their own.
    EXPECT_TRUE(spinUntil([&] { return !pooled(a.clOrdId).has_value(); }, 10000));
    settle();
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(joined(cancelComments()), joined({QString()}));
    EXPECT_TRUE(pooled(b.clOrdId).has_value());
}

// A dragged order line: the price rounded to the symbol's decimals before it is sent; a stop
// order's trigger moves (on the bridges its price too); refused drags send nothing and answer
// false so the line goes back.
TEST_P(OrderCancelMergeE2E, ADraggedOrderLineSendsItsRoundedPriceOrGoesBack)
{
    const mds::Order limit = place(OT::limit, 50);
    // Four tenths of the last decimal, less than half a unit, so rounding gives the target back:
    // with 5 decimals it is 0.000004, and 1.01000 + 0.000004 rounds to 1.01000. A price sent
    // unrounded would miss the target by far more than the 1e-9 allowed below.
    const double tiny = 0.4 * std::pow(10, -decimals());
    ChartPanelOrder line = ChartPanelOrder::from(limit);
    const double target = rounded(limit.px - 5 * step());
    line.price = target + tiny;
    EXPECT_TRUE(OrderOperateManager::modifyOrder(limit, line));
    ASSERT_TRUE(spinUntil([&] { return serverLimitPrice() && std::abs(*serverLimitPrice() - target) < 1e-9; }, 10000))
        << "the server works it at " << serverLimitPrice().value_or(-1);
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    settle();
    EXPECT_EQ(modifyRequests(), 1);

    // Read again from the pools, because the own server replaces a changed order under a new id
    // and `limit` may no longer be held there.
    const std::optional<mds::Order> moved = pooledLimit();
    ASSERT_TRUE(moved);
    struct Row {
        const char *name;
        std::function<bool()> drag;
        QStringList shown;
    };
    mds::Order unknown = *moved;
    unknown.clOrdId = QStringLiteral("no-such-order");
    ChartPanelOrder nan = line;
    nan.price = std::numeric_limits<double>::quiet_NaN();
    // A price like the one accepted above, five steps lower. The rows that use it can therefore be
    // refused only for the flaw they are named after, not for their price.
    ChartPanelOrder far = line;
    far.price = target - 5 * step();
    const std::vector<Row> rows = {
        {"an order the pools do not hold", [&] { return OrderOperateManager::modifyOrder(unknown, far); }, {}},
        {"a price that is no number", [&] { return OrderOperateManager::modifyOrder(moved, nan); }, {}},
        {"a symbol without a market watch row",
         [&] {
             // The row is taken out of the shared symbol map for the length of this one call and
             // put back before returning, since the rest of the terminal reads the same map.
             const SymbolModelPtr row = symbolMap().value(code);
             symbolMap().set(code, nullptr);
             const bool result = OrderOperateManager::modifyOrder(moved, far);
             symbolMap().set(code, row);
             return result;
         },
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(row.drag());
        EXPECT_EQ(joined(alerts()), joined(row.shown));
        // Closed after each row, so that an alert of one row is not taken for the next one's.
        closeAll();
    }
    settle();
    // Still the one request of the accepted drag above, as the records were not cleared in
    // between: none of the refused drags was sent.
    EXPECT_EQ(modifyRequests(), 1);
    EXPECT_NEAR(serverLimitPrice().value_or(-1), target, 1e-9);

    // A buy stop dragged higher: its trigger, and on the bridges its price, become the line's.
    const mds::Order stop = place(OT::stop, 50);
    ChartPanelOrder stopLine = ChartPanelOrder::from(stop);
    // Five steps further up, so the trigger stays above the ask, where a buy stop rests.
    const double trigger = rounded(stop.stopPx + 5 * step());
    stopLine.price = trigger + tiny;
    EXPECT_TRUE(OrderOperateManager::modifyOrder(stop, stopLine));
    // The own server replaces the order under a new id.
    const auto pooledStop = [&]() -> std::optional<mds::Order> {
        // Found by its type, as the id may have changed; the test keeps only one stop order, so
        // this is unambiguous.
        for (const mds::Order &order : pooledOrders())
            if (order.type == OT::stop)
                return order;
        return std::nullopt;
    };
    ASSERT_TRUE(spinUntil([&] { return pooledStop() && std::abs(pooledStop()->stopPx - trigger) < 1e-9; }, 10000))
        << "the pools hold the stop at " << (pooledStop() ? pooledStop()->stopPx : -1);
    // The own server leaves the order's price as it was and moves the trigger alone; on the
    // bridges the price follows the trigger.
    EXPECT_NEAR(pooledStop()->px, kind == 0 ? stop.px : trigger, 1e-9);
    // One again and not two, because place() cleared the records of the limit's drag.
    EXPECT_EQ(modifyRequests(), 1);
}

// A buy threshold order's upper line dragged to or below its lower bound is refused with its
// message and sends nothing; dragged higher it is sent. The bridges have no threshold orders.
TEST_P(OrderCancelMergeE2E, AThresholdLineMayNotCrossItsOtherBound)
{
    if (kind != 0)
        return;
    QSet<QString> before;
    for (const mds::Order &order : pooledOrders())
        before.insert(order.clOrdId);
    // The two bounds lie 50 steps outside the market on either side, so the order rests while its
    // line is dragged.
    const double upper = rounded(symbolOf(code)->ask + 50 * step());
    const double lower = rounded(symbolOf(code)->bid - 50 * step());
    const ams::OrderResult placed = QCoro::waitFor(pools()->placeThresholdOrder(
        account, account, mds::OrderSide::buy, symbolOf(code), mds::ExecInst::PartialFill, lot(), upper, lower, 0, 0,
        mds::TimeInForce::GTC));
    ASSERT_TRUE(placed && placed->ok) << (placed ? placed->message.toStdString() : "none");
    std::optional<mds::Order> threshold;
    ASSERT_TRUE(spinUntil([&] {
        for (const mds::Order &order : pooledOrders())
            if (!before.contains(order.clOrdId) && order.type == OT::threshold)
                threshold = order;
        return threshold.has_value();
    }, 10000));
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    settle();
    server->clearRecords();
    ToastUtilsDesktop::hide();
    // Makes sure the lower bound is the one held in `px2`, since the drags below are measured
    // against it.
    ASSERT_NEAR(threshold->px2, lower, 1e-9);

    ChartPanelOrder line = ChartPanelOrder::from(*threshold);
    // The bound itself is tried as well as a price below it: an upper line that merely touches the
    // lower bound is already refused.
    for (const double price : {lower, rounded(lower - 5 * step())}) {
        line.price = price;
        EXPECT_FALSE(OrderOperateManager::modifyOrder(threshold, line));
        EXPECT_EQ(joined(alerts()), joined({tr("invalid_upper_or_lower_bound")}));
        closeAll();
    }
    settle();
    EXPECT_EQ(modifyRequests(), 0);
    line.price = rounded(upper + 5 * step());
    EXPECT_TRUE(OrderOperateManager::modifyOrder(threshold, line));
    EXPECT_TRUE(spinUntil([&] { return modifyRequests() == 1; }, 10000));
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
}

// A ticket's dragged take-profit line keeps its stop loss; an invalid line is refused with its
// message, any other kind of line silently; both go back.
TEST_P(OrderCancelMergeE2E, ADraggedTicketLineKeepsTheOtherLevel)
{
    const std::shared_ptr<mds::Ticket> ticket = openTicket();
    ASSERT_TRUE(ticket);
    const QString id = ticket->tktId;
    // The ticket needs a stop loss before the drag, otherwise there would be nothing to keep. It
    // is set through the pools, 60 steps under the bid, which is the losing side of a bought
    // ticket.
    const double sl = rounded(symbolOf(code)->bid - 60 * step());
    const ams::OrderResult set = QCoro::waitFor(pools()->modifyTicket(account, id, sl, 0));
    ASSERT_TRUE(set && set->ok) << (set ? set->message.toStdString() : "none");
    ASSERT_TRUE(spinUntil([&] { return serverTicketSl(id) && std::abs(*serverTicketSl(id) - sl) < 1e-9; }, 10000));
    // Stop loss and take profit as the pools hold them now, taken from the ticket's summary when
    // it has one and from the ticket itself otherwise. The ticket is looked up on each call, and
    // one that has left the pools gives nothing.
    const auto pooledLevels = [&]() -> std::optional<std::pair<double, double>> {
        const mds::Ticket *now = pools()->positionPool().getTicket(account, id);
        if (!now)
            return std::nullopt;
        return now->summary ? std::pair(now->summary->sl, now->summary->tp) : std::pair(now->sl, now->tp);
    };
    ASSERT_TRUE(spinUntil([&] { return pooledLevels() && std::abs(pooledLevels()->first - sl) < 1e-9; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return !OrderCommonFunction::loadingShown(); }, 10000));
    settle();
    // Setting the stop loss was a modify request too; it is cleared here so that the count of 0
    // below speaks of the refused lines alone.
    server->clearRecords();
    bridgeBase = server.bridge() ? server.bridge()->tradeRequests().size() : 0;

    const mds::Ticket held = pools()->positionPool().getTicket(account, id)->getClone();
    ChartPanelTicket line = ChartPanelTicket::from(held);
    struct Row {
        const char *kind;
        bool applied;
        QStringList shown;
    };
    // Both rows use the same price above the ask, so the kind of the line decides the refusal, and
    // whether a message goes with it.
    for (const Row &row : std::vector<Row>{{"INVALID", false, {tr("invalid_sl_or_tp")}}, {"XX", false, {}}}) {
        SCOPED_TRACE(row.kind);
        line.type = QString::fromLatin1(row.kind);
        line.price = symbolOf(code)->ask + 40 * step();
        EXPECT_EQ(OrderOperateManager::modifyTicket(held, line), row.applied);
        EXPECT_EQ(joined(alerts()), joined(row.shown));
        closeAll();
    }
    settle();
    EXPECT_EQ(modifyRequests(), 0);

    const double tp = rounded(symbolOf(code)->ask + 40 * step());
    line.type = QStringLiteral("TP");
    // Again 0.4 of the last decimal above the target, which the rounding has to remove before the
    // price is sent.
    line.price = tp + 0.4 * std::pow(10, -decimals());
    EXPECT_TRUE(OrderOperateManager::modifyTicket(held, line));
    ASSERT_TRUE(spinUntil([&] { return pooledLevels() && std::abs(pooledLevels()->second - tp) < 1e-9; }, 10000))
        << "the pools hold the take profit at " << (pooledLevels() ? pooledLevels()->second : -1);
    // The stop loss is checked in the pools and on the server: a modify that carried only the take
    // profit could have reset it in either.
    EXPECT_NEAR(pooledLevels()->first, sl, 1e-9);
    EXPECT_NEAR(serverTicketSl(id).value_or(-1), sl, 1e-9);
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
}

// The selection's close: two tickets of one symbol behind one "selected" marker naming the
// symbol; the selection drops the ids that left; one ticket's row closes it without a marker.
TEST_P(OrderCancelMergeE2E, TheSelectionClosesItsTickets)
{
    openTickets(code, 2);
    openTickets(second(), 1);
    TicketActionDataManager selection({}, PlaceOrdersSession::filled(), &freshness);
    selection.setTickets(allTickets());
    // Two tickets of `code` and one of the other symbol. This also makes sure that the account
    // started without tickets of its own.
    ASSERT_EQ(selection.tickets.size(), 3u);
    QStringList ids;
    for (const mds::Ticket &t : selection.tickets)
        if (t.symbolCode == code) {
            selection.select(t.tktId, true);
            ids << t.tktId;
        }
    selection.closePatchAction(nullptr);
    EXPECT_EQ(joined(alerts()), joined({marked("close_multiple_tickets_tip", QStringLiteral("2"))}));
    press("alertOk");
    ASSERT_TRUE(spinUntil([&] { return ticketsOf(code).empty(); }, 10000));
    settle();
    ASSERT_EQ(markers().size(), 1u);
    // The marker lists the tickets in the pools' capture order: compare as sets.
    const QString msg = QString::fromStdString(markers().front().value("msg", std::string()));
    // The symbol is percent-encoded, with the listed characters left as they are, so a code like
    // "EUR/USD" would read "EUR%2FUSD". A space inside a code would be encoded too, which keeps
    // the first plain space as the end of the scope.
    const QString scope = QStringLiteral("selected:") + QString::fromLatin1(QUrl::toPercentEncoding(code, "!~*'()"));
    ASSERT_TRUE(msg.startsWith(scope + QLatin1Char(' '))) << msg.toStdString();
    // Skips the scope and the space after it; what remains is the ticket ids, joined by "|".
    QStringList listed = msg.mid(scope.size() + 1).split(QLatin1Char('|'));
    listed.sort();
    ids.sort();
    EXPECT_EQ(listed, ids);

    selection.setTickets(allTickets());
    // One entry for the one ticket left, and it is not selected: the selection keeps entries for
    // unselected tickets too, so its size is not the number of selected ones.
    EXPECT_EQ(selection.selection.size(), 1);
    EXPECT_FALSE(selection.isSelect(selection.tickets.front().tktId));
    // Removes the marker of the first close, so that the check for no markers below speaks of the
    // single close only.
    server->clearRecords();
    selection.closePatchActionByTicket(nullptr, selection.tickets.front());
    EXPECT_TRUE(alerts().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return ticketsOf(second()).empty(); }, 10000));
    settle();
    EXPECT_TRUE(markers().empty());
}

// Merging on the own server: offered for three tickets of one symbol (not when the user may not
// merge); their ids go in order under the symbol, and one ticket is left. A "yes" after an
// account switch merges nothing.
TEST_P(OrderCancelMergeE2E, ThreeTicketsMergeIntoOne)
{
    if (kind != 0)
        return;  // the bridges offer no merging
    openTickets(code, 3);
    // The permission is passed as a function that reads the session when asked. That is why
    // changing the flag below takes effect on this same object, without building it again.
    TicketActionDataManager selection([] { return Session::instance().userInfo().ticketMergeEnabled; },
                                      PlaceOrdersSession::filled(), &freshness);
    selection.setTickets(allTickets());
    selection.toggleAll();
    // The demo account's sign-in reply forbids merging.
    EXPECT_FALSE(selection.isShowMerge());
    Session::instance().userInfo().ticketMergeEnabled = true;
    EXPECT_TRUE(selection.isShowMerge());

    // The question is opened under the right account and answered under another. As with the
    // cancels, the account is put back before the checks.
    selection.mergeAction(nullptr);
    Session::instance().userInfo().account = QStringLiteral("someone-else");
    press("alertOk");
    const QStringList shown = alerts();
    Session::instance().userInfo().account = account;
    EXPECT_EQ(joined(shown), joined({tr("order_session_changed")}));
    closeAll();
    settle();
    EXPECT_TRUE(mergeRequests().empty());

    // Taken in the order of the selection's tickets, because the request is expected to list them
    // in just that order, separated by commas.
    QStringList ids;
    for (const mds::Ticket &t : selection.tickets)
        ids << t.tktId;
    // The same selection asks a second time: the "yes" that was turned down has left its tickets
    // selected and ready to merge.
    selection.mergeAction(nullptr);
    EXPECT_EQ(joined(alerts()), joined({tr("merge_tickets_tip")}));
    press("alertOk");
    ASSERT_TRUE(spinUntil([&] { return ticketsOf(code).size() == 1; }, 10000))
        << ticketsOf(code).size() << " tickets; " << mergeRequests().size() << " merge requests; " << joined(alerts());
    settle();
    const std::vector<Json> merges = mergeRequests();
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_EQ(QString::fromStdString(merges.front().value("tktNo", std::string())), ids.join(QLatin1Char(',')));
    EXPECT_EQ(QString::fromStdString(merges.front().value("sym", std::string())), symbolOf(code)->code);
    // The merged ticket goes on under the first of the ids sent, so their order decides which id
    // survives.
    EXPECT_EQ(ticketsOf(code).front()->tktId, ids.front());
    EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
}

// The name becomes the ending of each test's name, so it has to be unique and made of letters and
// digits. The number is the server kind: 0 for the own server, 4 and 5 for the MetaTrader bridges.
INSTANTIATE_TEST_SUITE_P(Servers, OrderCancelMergeE2E,
                         ::testing::Values(Server{"own", 0, "DEMO1001", "demo-pass-1001"}, Server{"mt4", 4, "", ""},
                                           Server{"mt5", 5, "", ""}),
                         [](const ::testing::TestParamInfo<Server> &info) { return std::string(info.param.name); });

} // namespace
