// The ticket selection without a server: which tickets count as selected as the shown list
// changes, when merging is offered, the questions of its actions, and the chart-line and cancel
// operations that refuse before anything could be sent.
#include "support/spin.h"

#include "business/chart/chart_panel_books.h"
#include "business/place_orders/order_operate_manager.h"
#include "business/place_orders/ticket_action_data_manager.h"
#include "foundation/languages/message_tables.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace {

class StubSession final : public PlaceOrdersSession
{
public:
    OrderSessionSnapshot captured;
    bool confirm = false;
    mds::ExecutionMode mode = mds::ExecutionMode::ticket;

    OrderSessionSnapshot current() const override { return captured; }
    bool isOrderConfirm() override { return confirm; }
    bool isTradeByLots() override { return true; }
    bool canUpdate() const override { return true; }
    bool signInComplete() const override { return true; }
    mds::ExecutionMode executionMode() const override { return mode; }
    mds::SymbolPtr symbolByName(const QString &) const override { return nullptr; }
    mds::SymbolPtr symbolByFullName(const QString &) const override { return nullptr; }
    int priceIncrement() const override { return 1; }
    bool retailMarginMode() const override { return false; }
    std::optional<bool> backOfficeSignedIn() const override { return std::nullopt; }
};

mds::Ticket ticketOf(const QString &id, const QString &code)
{
    mds::Ticket ticket;
    ticket.tktId = id;
    ticket.symbolCode = code;
    ticket.openQty = 1000;
    return ticket;
}

std::vector<mds::Ticket> ticketsOf(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    std::vector<mds::Ticket> list;
    for (const auto &[id, code] : rows)
        list.push_back(ticketOf(QString::fromLatin1(id), QString::fromLatin1(code)));
    return list;
}

class TicketSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(&pages);
        pages.setHome(new QWidget, QStringLiteral("/"));
        savedRoot = Navigator::root();
        Navigator::setRoot(&pages);
        window.show();
        session.captured.account = QStringLiteral("1001");
        session.captured.token = QStringLiteral("T1");
    }
    void TearDown() override
    {
        closeAll();
        Navigator::setRoot(savedRoot);
    }

    QStringList alerts() const
    {
        testsupport::drainEvents();
        QStringList texts;
        for (MovableAlertDialog *alert : window.findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen())
                texts << alert->message();
        return texts;
    }
    void press(const char *button) const
    {
        for (MovableAlertDialog *alert : window.findChildren<MovableAlertDialog *>())
            if (OverlayDialog *dialog = OverlayDialog::of(alert); dialog && dialog->isOpen()) {
                QPushButton *answer = alert->findChild<QPushButton *>(QString::fromLatin1(button));
                ASSERT_TRUE(answer) << button;
                answer->click();
                testsupport::drainEvents();
                return;
            }
        FAIL() << "no question open";
    }
    void closeAll() const
    {
        testsupport::drainEvents();
        for (OverlayDialog *dialog : window.findChildren<OverlayDialog *>())
            if (dialog->isOpen())
                dialog->done(0);
        testsupport::drainEvents();
    }
    static QString tr(const char *key) { return translate(QString::fromLatin1(key)); }
    static QString marked(const char *key, const QString &value)
    {
        QString text = tr(key);
        return text.replace(text.indexOf(QLatin1String("%s")), 2, value);
    }

    QWidget window;
    Navigator pages;
    OverlayHost host{&window};
    Navigator *savedRoot = nullptr;
    StubSession session;
    mds::ManualClock clock;
    // The stale-quote warning is off: the questions here are the actions' own.
    mds::QuoteFreshnessTracker freshness{&clock, [] { return false; }};
};

std::string joined(const QStringList &list)
{
    return list.join(QStringLiteral(" | ")).toStdString();
}

// The selection follows the ticket ids: ids that left the list are dropped, new ones start
// unselected, and "all selected" is true only while every shown ticket is.
TEST_F(TicketSelectionTest, TheSelectionFollowsTicketIdsAcrossListChanges)
{
    TicketActionDataManager selection({}, &session, &freshness);
    selection.setTickets(ticketsOf({{"1", "EURUSD"}, {"2", "EURUSD"}, {"3", "GBPUSD"}}));
    EXPECT_FALSE(selection.allSelected);
    selection.toggleAll();
    EXPECT_TRUE(selection.allSelected);
    EXPECT_TRUE(selection.isSelect(QStringLiteral("1")) && selection.isSelect(QStringLiteral("3")));

    // Ticket 2 closed elsewhere, ticket 4 opened: 1 and 3 stay selected, 4 is not.
    selection.setTickets(ticketsOf({{"1", "EURUSD"}, {"3", "GBPUSD"}, {"4", "EURUSD"}}));
    EXPECT_FALSE(selection.selection.contains(QStringLiteral("2")));
    EXPECT_TRUE(selection.isSelect(QStringLiteral("1")));
    EXPECT_TRUE(selection.isSelect(QStringLiteral("3")));
    EXPECT_FALSE(selection.isSelect(QStringLiteral("4")));
    EXPECT_FALSE(selection.allSelected);
    selection.select(QStringLiteral("4"), true);
    EXPECT_TRUE(selection.allSelected);

    // A single select clears the others; an id never shown reads as not selected.
    selection.select(QStringLiteral("3"), false);
    EXPECT_FALSE(selection.allSelected);
    std::vector<QString> selected;
    for (const mds::Ticket &ticket : selection.selectedTickets())
        selected.push_back(ticket.tktId);
    EXPECT_EQ(selected, std::vector<QString>{QStringLiteral("3")});
    EXPECT_FALSE(selection.isSelect(QStringLiteral("99")));

    // A list that becomes empty is never "all selected"; clear keeps the flag as it was.
    selection.toggleAll();
    selection.setTickets({});
    EXPECT_FALSE(selection.allSelected);
    selection.setTickets(ticketsOf({{"5", "EURUSD"}}));
    selection.toggleAll();
    selection.clear();
    EXPECT_TRUE(selection.allSelected);
    EXPECT_TRUE(selection.tickets.empty() && selection.selection.isEmpty());
}

TEST_F(TicketSelectionTest, MergeIsOfferedForTwoOrMoreSelectedTicketsOfOneSymbol)
{
    struct Row {
        const char *name;
        std::vector<const char *> selected;
        std::optional<bool> permission;
        bool offered;
    };
    const std::vector<Row> rows = {
        {"two of one symbol", {"1", "2"}, std::nullopt, true},
        {"two of one symbol, merging allowed", {"1", "2"}, true, true},
        {"two of one symbol, merging not allowed", {"1", "2"}, false, false},
        {"two of one symbol and one of another", {"1", "2", "3"}, std::nullopt, false},
        {"one", {"1"}, std::nullopt, false},
        {"none", {}, std::nullopt, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TicketActionDataManager selection([&] { return row.permission; }, &session, &freshness);
        selection.setTickets(ticketsOf({{"1", "EURUSD"}, {"2", "EURUSD"}, {"3", "GBPUSD"}}));
        for (const char *id : row.selected)
            selection.select(QString::fromLatin1(id), true);
        EXPECT_EQ(selection.isShowMerge(), row.offered);
    }
}

// The questions of the selection's actions (what a "yes" sends is seen over TLS).
TEST_F(TicketSelectionTest, TheActionsAskAsTheirRulesSay)
{
    TicketActionDataManager selection({}, &session, &freshness);
    selection.setTickets(ticketsOf({{"1", "EURUSD"}, {"2", "EURUSD"}, {"3", "GBPUSD"}}));
    struct Row {
        const char *name;
        std::vector<const char *> selected;
        bool confirm;
        std::function<void()> run;
        QString asked;  // empty: no question
    };
    const std::vector<Row> rows = {
        {"close two", {"1", "2"}, false, [&] { selection.closePatchAction(nullptr); },
         marked("close_multiple_tickets_tip", QStringLiteral("2"))},
        {"close one, confirmation on", {"2"}, true, [&] { selection.closePatchAction(nullptr); },
         marked("close_ticket_tip", QStringLiteral("2"))},
        {"close one, confirmation off", {"2"}, false, [&] { selection.closePatchAction(nullptr); }, QString()},
        {"close none, confirmation on", {}, true, [&] { selection.closePatchAction(nullptr); }, tr("close_tickets_tip")},
        {"a row's close, confirmation on", {}, true,
         [&] { selection.closePatchActionByTicket(nullptr, selection.tickets.back()); },
         marked("close_ticket_tip", QStringLiteral("3"))},
        {"merge two", {"1", "2"}, false, [&] { selection.mergeAction(nullptr); }, tr("merge_tickets_tip")},
        {"merge none, confirmation off", {}, false, [&] { selection.mergeAction(nullptr); }, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (auto it = selection.selection.begin(); it != selection.selection.end(); ++it)
            it.value() = false;
        for (const char *id : row.selected)
            selection.select(QString::fromLatin1(id), true);
        session.confirm = row.confirm;
        row.run();
        // Asked nothing, the action goes at once: here, with no service client, to the refusal
        // of a session that is not the one it was taken under.
        EXPECT_EQ(joined(alerts()), joined({row.asked.isEmpty() ? tr("order_session_changed") : row.asked}));
        if (!row.asked.isEmpty()) {
            press("alertCancel");
            EXPECT_TRUE(alerts().isEmpty()) << joined(alerts());
        }
        closeAll();
    }
}

// Refusals that come before anything could be sent.
TEST_F(TicketSelectionTest, ChartLinesAndCancelsRefuseWithoutPools)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    mds::Order order;
    order.account = QStringLiteral("1001");
    order.clOrdId = QStringLiteral("C1");
    order.tktId = QStringLiteral("77");
    ChartPanelOrder orderLine;
    orderLine.id = order.clOrdId;
    orderLine.price = 1.2;
    ChartPanelTicket ticketLine;
    ticketLine.id = QStringLiteral("5");
    ticketLine.price = nan;
    // Nothing dragged: nothing to refuse.
    EXPECT_TRUE(OrderOperateManager::modifyOrder(std::nullopt, orderLine, &session));
    EXPECT_TRUE(OrderOperateManager::modifyTicket(std::nullopt, ticketLine, &session));
    // An order or ticket the pools do not hold (here: no pools at all) goes back.
    EXPECT_FALSE(OrderOperateManager::modifyOrder(order, orderLine, &session));
    EXPECT_FALSE(OrderOperateManager::modifyTicket(ticketOf(QStringLiteral("5"), QStringLiteral("EURUSD")), ticketLine,
                                                   &session));
    EXPECT_TRUE(alerts().isEmpty());

    // The single cancel's text names the ticket in ticket mode and the order in position mode.
    OrderOperateManager manager(&session, &freshness);
    manager.order = order;
    EXPECT_EQ(manager._getCloseOrderContent(), marked("cancel_ticket_tip", QStringLiteral("77")));
    session.mode = mds::ExecutionMode::position;
    EXPECT_EQ(manager._getCloseOrderContent(), marked("cancel_order_tip", QStringLiteral("C1")));
    manager.order.reset();
    EXPECT_EQ(manager._getCloseOrderContent(), marked("cancel_order_tip", QString()));

    // Without a service client a cancel asks nothing and sends nothing.
    session.confirm = true;
    manager.cancelOrders(nullptr, {order, order});
    EXPECT_TRUE(alerts().isEmpty());
}

} // namespace
