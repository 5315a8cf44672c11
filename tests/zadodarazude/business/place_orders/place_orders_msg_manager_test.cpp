// The order-message manager with a service client made for a signed-in account (no server): what
// each report or rejection settles, ends and shows, with the window's notice stack and toast.
#include "support/spin.h"

#include "app/app_context.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/place_orders/mt4_place_orders_msg_manager.h"
#include "business/place_orders/order_handoffs.h"
#include "business/place_orders/order_trade_messages.h"
#include "business/place_orders/pending_order_registry.h"
#include "bridge/business_manager.h"
#include "platform/native_runner.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "ui/overlay_host.h"
#include "ui/toast_utils_desktop.h"

#include <ravlen_ams/amsInf/order_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/clock.h>

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Takes the place of the trade messages and keeps each message with the login it was pushed for,
// so a test can check both what was recorded and for whom.
class TradeMessageRecorder final : public OrderTradeMessages
{
public:
    std::vector<std::pair<OrderTradeMessage, QString>> pushed;
    void push(const OrderTradeMessage &message, const QString &login) override { pushed.emplace_back(message, login); }
};

// Stands in for the native side: it notes the path of each sound and answers whatever is called
// with success, so no sound is really played.
class SoundRecorder final : public NativeRunnerChannel
{
public:
    QStringList played;
    // The arguments are taken by value because a coroutine may outlive its caller's temporaries. A
    // QCoro task starts running at once and nothing is awaited here, so the path is in the list
    // when the call returns and the tests need not run the event loop.
    QCoro::Task<NativeCallResult> invokeMethod(QString method, Json arguments) override
    {
        if (method == QLatin1String("playSound"))
            played << QString::fromStdString(arguments.value("path", std::string()));
        NativeCallResult result;
        result.ok = true;
        result.value = "true";
        co_return result;
    }
};

// Builds a signed-in account 1001 on server kind 0 out of process-wide objects. Each of them is
// reset before the test and again after it, since the managers read and change that shared state
// directly.
class PlaceOrdersMsgManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 600);
        window.show();
        NativeRunnerChannel::setInstance(&sounds);
        BusinessManager::instance().clear();
        AppConfigs::instance().serverKind = 0;
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        UserInfo &user = Session::instance().userInfo();
        // Starts from a default user, so no field of an earlier sign-in survives beside the ones
        // set below.
        user = UserInfo{};
        user.hostUrl = "localhost:8443";
        user.account = "1001";
        user.password = "pw";
        user.token = "tok";
        user.boToken = "bo";
        // No booking mode, so the fills carry no ticket action word whatever an earlier test left.
        Session::instance().setExecutionMode(mds::ExecutionMode::na);
        // Without a session that counts as signed in, the tests would fail for reasons unrelated
        // to reports. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(Session::instance().canUpdate());
        PendingOrderRegistry::instance().clear();
        TradeManager::instance().clear();
        ToastUtilsDesktop::hide();
        SettingsDataManager::instance().clear();
        // The account asks for order sounds (off until its preferences say so).
        SettingsDataManager::instance().sound = true;
    }

    void TearDown() override
    {
        ToastUtilsDesktop::hide();
        SettingsDataManager::instance().clear();
        TradeManager::instance().clear();
        PendingOrderRegistry::instance().clear();
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo{};
        // The channel was given a pointer to a member of this fixture, which must not be left
        // behind when the fixture is destroyed.
        NativeRunnerChannel::setInstance(nullptr);
        // Runs last, so that events still queued are handled while the window, the host and the
        // recorders exist.
        testsupport::drainEvents();
    }

    // A fill of a market buy of the given account, cumulative quantity and client order id.
    static mds::ExecutionAllData fill(const QString &account, double cumQty = 100000, const QString &clOrdId = "C1")
    {
        // A lot size of 100000 makes a quantity of 100000 read as "1 lot", and five price decimals
        // make 1.1 read as "1.10000". The expected texts below depend on both.
        auto symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("EURUSD");
        symbol->lotSize = 100000;
        symbol->priceDecimals = 5;
        mds::ExecutionAllData data;
        // The account is written in three places, the data, the order and the report, and all
        // three agree, so a test for another account doesn't depend on which one is read.
        data.login = account;
        mds::Order info;
        info.method = mds::Method::PUT;
        info.account = account;
        info.clOrdId = clOrdId;
        info.type = mds::OrderType::market;
        info.side = mds::OrderSide::buy;
        info.symbol = symbol;
        info.symbolCode = symbol->code;
        data.order = info;
        mds::ExecutionReport report;
        report.account = account;
        report.clOrdId = clOrdId;
        report.tktId = QStringLiteral("T1");
        report.symbol = symbol;
        report.symbolCode = symbol->code;
        report.execType = mds::ExecType::Trade;
        report.ordStatus = mds::OrderStatus::Filled;
        report.ordType = mds::OrderType::market;
        report.side = mds::OrderSide::buy;
        report.lastPx = 1.1;
        // The last quantity stays at 100000 whatever the cumulative one is. A call with 200000
        // thus describes a second fill of one lot that brings the order to two.
        report.lastQty = 100000;
        report.cumQty = cumQty;
        data.report = report;
        return data;
    }

    // The least ack that makes an entry: an accepted OrdReq whose body holds just the client order
    // id, the key by which the later report or rejection finds it.
    static mds::RequestResult ackOf(const QString &clOrdId)
    {
        mds::RequestResult result;
        result.ok = true;
        result.reply = Json{{"MT", "Ack"}, {"ReferenceMsg", {{"MT", "OrdReq"}, {"OrdReq", {{"clOrdId", clOrdId.toStdString()}}}}}};
        return result;
    }

    // The order of these members matters, as they are destroyed in reverse: the host holds a
    // pointer to the window, and the slot refers to the recorder, so each goes before what it
    // uses.
    QWidget window;
    OverlayHost host{&window};
    SoundRecorder sounds;
    TradeMessageRecorder messages;
    AppContext::Replacement<OrderTradeMessages> messagesSlot = AppContext::replaceForTest<OrderTradeMessages>(messages);
    PlaceOrdersMsgManager own;
};

} // namespace

TEST_F(PlaceOrdersMsgManagerTest, AFillOfTheAccountEndsTheRequestAndShowsRecordsAndSoundsItOnce)
{
    const mds::RequestResult ack = ackOf("C1");
    ASSERT_TRUE(PendingOrderRegistry::instance().onAck(&ack));
    // Raised by hand, so that the report can be seen to end the request.
    TradeManager::instance().isRequestingOrder = true;

    own._onExecutionDataHandle(fill("1001"));
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    EXPECT_FALSE(TradeManager::instance().isRequestingOrder);
    ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1);
    // The text begins with the time of the notice, which isn't fixed in this test, so only the
    // part after it is compared. "1 lot 100,000" is 100000 divided by the lot size, followed by
    // the quantity itself.
    EXPECT_TRUE(ToastUtilsDesktop::messages().front().endsWith("  Ticket#T1 Filled Bought 1 lot 100,000 EURUSD at 1.10000"))
        << ToastUtilsDesktop::messages().front().toStdString();
    ASSERT_EQ(messages.pushed.size(), 1u);
    EXPECT_EQ(messages.pushed.front().second, "1001");
    EXPECT_EQ(messages.pushed.front().first.journal, "EURUSD at 1.10000");
    EXPECT_EQ(messages.pushed.front().first.eventLabel, "Filled");
    EXPECT_EQ(messages.pushed.front().first.ticketId, "T1");
    ASSERT_EQ(sounds.played.size(), 1);
    EXPECT_TRUE(sounds.played.front().endsWith("order_placed_successfully.wav"));

    // The same report again is a duplicate; a further fill of the same order is not.
    own._onExecutionDataHandle(fill("1001"));
    EXPECT_EQ(ToastUtilsDesktop::messages().size(), 1);
    // Ids, ticket and price are the same as before; the cumulative quantity, 200000 instead of
    // 100000, is what sets this fill apart from a repeat. Three reports therefore give two
    // notices.
    own._onExecutionDataHandle(fill("1001", 200000));
    EXPECT_EQ(ToastUtilsDesktop::messages().size(), 2);
    EXPECT_EQ(messages.pushed.size(), 2u);
}

TEST_F(PlaceOrdersMsgManagerTest, AReportOfAnotherAccountOnlySettlesThePendingRequest)
{
    const mds::RequestResult ack = ackOf("C9");
    ASSERT_TRUE(PendingOrderRegistry::instance().onAck(&ack));
    TradeManager::instance().isRequestingOrder = true;
    // The report names C9 but belongs to 2002, while 1001 is signed in. Settling goes by the id
    // alone and must happen before the accounts are compared, or the entry would stay pending.
    own._onExecutionDataHandle(fill("2002", 100000, "C9"));
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    // The flag stands for the signed-in account's own request, which a report for someone else
    // doesn't answer.
    EXPECT_TRUE(TradeManager::instance().isRequestingOrder);
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
    EXPECT_TRUE(messages.pushed.empty());
    EXPECT_TRUE(sounds.played.isEmpty());
}

TEST_F(PlaceOrdersMsgManagerTest, TheSettingsKeepTheNoticeAndTheSoundButNotTheMessage)
{
    // The two settings are switched off together. They govern what the user sees and hears at the
    // moment of the fill, while the recorded trade message has to be kept regardless.
    SettingsDataManager::instance().showOrderEntryMessage = false;
    SettingsDataManager::instance().sound = false;
    own._onExecutionDataHandle(fill("1001"));
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_EQ(messages.pushed.size(), 1u);
}

TEST_F(PlaceOrdersMsgManagerTest, ABridgesReportThatIsNoPostOnlySettlesAndEndsTheRequest)
{
    MTPlaceOrdersMsgManager mt;
    const mds::RequestResult ack = ackOf("C1");
    ASSERT_TRUE(PendingOrderRegistry::instance().onAck(&ack));
    TradeManager::instance().isRequestingOrder = true;
    mds::ExecutionAllData data = fill("1001");
    // This is the method of the whole report, not that of the order inside it, which stays PUT.
    // For a bridge anything but POST ends the handling after the request is settled and before a
    // notice is shown.
    data.method = QStringLiteral("DEL");
    mt._onExecutionDataHandle(data);
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    EXPECT_FALSE(TradeManager::instance().isRequestingOrder);
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
}

TEST_F(PlaceOrdersMsgManagerTest, ACancelRejectionWithoutItsOrderShowsThePlainToastWithoutSound)
{
    mds::HalvexErrInfo error;
    error.code = 114010;
    error.desc = QStringLiteral("Order already filled");
    mds::HalvexOrdRejInfo rejection;
    rejection.acct = QStringLiteral("1001");
    // No order with this id was put into the order pool, so the manager has no side, quantity or
    // price to describe and falls back to the toast with the server's reason.
    rejection.clOrdId = QStringLiteral("C5");
    // In FIX terms 1 answers a cancel request and 2 a cancel/replace request. The value picks the
    // wording "Cancel request rejected" here and leads to two feedbacks in the next test.
    rejection.cxlRejRespTo = QStringLiteral("1");
    rejection.txTime = QStringLiteral("20240310-14:00:00.000");
    const mds::RequestResult ack = ackOf("C5");
    ASSERT_TRUE(PendingOrderRegistry::instance().onAck(&ack));
    TradeManager::instance().isRequestingOrder = true;

    own._onExecutionOrdRejectData(error, &rejection, nullptr);
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    EXPECT_FALSE(TradeManager::instance().isRequestingOrder);
    ASSERT_TRUE(host.toastVisible());
    EXPECT_TRUE(host.toastText().contains("Cancel request rejected:Order already filled")) << host.toastText().toStdString();
    // Checks the date alone: the time of day shown depends on the server's offset, which this test
    // doesn't set.
    EXPECT_TRUE(host.toastText().contains("2024.03.10 ")) << host.toastText().toStdString();
    // The plain toast of the window and the stack of order notices are separate; this rejection
    // may reach only the first.
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
    EXPECT_TRUE(sounds.played.isEmpty());
    EXPECT_TRUE(messages.pushed.empty());
}

TEST_F(PlaceOrdersMsgManagerTest, ARejectedReplaceOfAnOrderWithoutATicketGivesTwoFailureFeedbacks)
{
    // The order pool belongs to the concrete class, so the service's ams() result has to be cast
    // down. The assertion stops the test if it is some other implementation.
    auto *pools = dynamic_cast<ams::RavlenAMS *>(BusinessManager::instance().biz()->ams());
    ASSERT_TRUE(pools);
    mds::Order replace;
    replace.account = QStringLiteral("1001");
    replace.clOrdId = QStringLiteral("R7");
    replace.symbolCode = QStringLiteral("EURUSD");
    replace.symbol = fill("1001").report->symbol;
    replace.type = mds::OrderType::limit;
    replace.side = mds::OrderSide::sell;
    replace.px = 1.2;
    replace.ordQty = 100000;
    replace.tif = mds::TimeInForce::GTC;
    // Puts R7 into the pool, where the rejection finds it by its client order id. That is what
    // gives the notices their side, size, price and time in force.
    ASSERT_TRUE(pools->orderPool().onNewReplaceAndCancelOrder(replace));
    mds::HalvexErrInfo error;
    error.desc = QStringLiteral("Price off the market");
    mds::HalvexOrdRejInfo rejection;
    rejection.acct = QStringLiteral("1001");
    rejection.clOrdId = QStringLiteral("R7");
    rejection.cxlRejRespTo = QStringLiteral("2");
    // This stamp has no milliseconds, unlike the one in the cancel test, and both forms have to be
    // read.
    rejection.txTime = QStringLiteral("20240310-14:00:00");

    own._onExecutionOrdRejectData(error, &rejection, nullptr);
    // A replace is a cancel plus a new entry, so its refusal is told as two notices about the same
    // order. "Ticket#" is followed by nothing because the order has no ticket.
    ASSERT_EQ(ToastUtilsDesktop::messages().size(), 2) << ToastUtilsDesktop::messages().join('|').toStdString();
    // Newest first: the rejected entry after the rejected cancel.
    EXPECT_TRUE(ToastUtilsDesktop::messages()[1].endsWith(
        "  Ticket# Reject Cancel Sell 1 lot 100,000 EURUSD at 1.20000 Limit GTC Price off the market"))
        << ToastUtilsDesktop::messages().join(QStringLiteral("|")).toStdString();
    EXPECT_TRUE(ToastUtilsDesktop::messages()[0].endsWith(
        "  Ticket# Reject Enter Sell 1 lot 100,000 EURUSD at 1.20000 Limit GTC Price off the market"))
        << ToastUtilsDesktop::messages()[0].toStdString();
    EXPECT_TRUE(ToastUtilsDesktop::messages()[0].startsWith("2024.03.10 "));
    // One failure sound goes with each notice, so the two feedbacks give two.
    ASSERT_EQ(sounds.played.size(), 2);
    EXPECT_TRUE(sounds.played[0].endsWith("order_placed_failed.wav"));
    EXPECT_TRUE(sounds.played[1].endsWith("order_placed_failed.wav"));
    ASSERT_EQ(messages.pushed.size(), 2u);
    EXPECT_EQ(messages.pushed[0].first.errorText, "Price off the market");
}

// Order entry's receiver of the bridge's reports reads them with the manager of the server kind
// last set up: none before the first set-up, and the sign-out keeps it but forgets the pending
// orders.
TEST_F(PlaceOrdersMsgManagerTest, TheReceiverReadsReportsWithTheManagerOfTheKindLastSetUp)
{
    PlaceOrdersOrderMessages receiver;
    const mds::RequestResult ack = ackOf("C1");
    ASSERT_TRUE(PendingOrderRegistry::instance().onAck(&ack));
    // Arrives before any set-up, so there is no manager to read it. The entry for C1 stays
    // pending, and the report isn't remembered as seen.
    receiver.executionReport(fill("1001"));
    EXPECT_EQ(receiver.manager(), nullptr);
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 1) << "without a manager no report is read";
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());

    receiver.clientSetUp(5);
    ASSERT_TRUE(receiver.manager());
    EXPECT_EQ(receiver.manager()->serverKind(), 5);
    // The entry has been pending since the ack above, so the count of 0 below comes from the
    // sign-out and not from a report.
    receiver.clientCleared();
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    ASSERT_TRUE(receiver.manager()) << "the manager outlives the sign-out";
    EXPECT_EQ(receiver.manager()->serverKind(), 5);

    // A set-up for another kind replaces the manager that was kept, here one for kind 5 by one for
    // kind 0.
    receiver.clientSetUp(0);
    EXPECT_EQ(receiver.manager()->serverKind(), 0);
    // The same fill as the one left unread at the start. It is shown now, so the earlier arrival
    // must not have marked it as a duplicate.
    receiver.executionReport(fill("1001"));
    EXPECT_EQ(ToastUtilsDesktop::messages().size(), 1);
}

// When a notice happened, per server kind: the own server stamps the instant, a bridge its wall
// clock (the instant less the server's offset), and a report without a usable stamp is told at
// the time it is read. The trade message keeps that time in the server's zone.
TEST_F(PlaceOrdersMsgManagerTest, TheNoticeTimeIsTheReportsInstantTheBridgesWallClockOrNow)
{
    // Fixes "now" at 10:00 UTC on 3 December, far from the stamps in March, so a notice that fell
    // back to the current time can't be mistaken for one that used its stamp.
    mds::ManualClock clock(QDateTime(QDate(2024, 12, 3), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    clock.install();
    mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
    ASSERT_TRUE(biz);
    // Minus 300 minutes puts the server five hours behind UTC: 14:00 UTC shows as 09:00, and the
    // current 10:00 as 05:00.
    biz->basicBiz()->serverInfo.offsetMinutes = -300;
    MTPlaceOrdersMsgManager mt5;
    Mt4PlaceOrdersMsgManager mt4;
    const QDateTime instant(QDate(2024, 3, 10), QTime(14, 0), Qt::UTC);
    // The same moment as the instant above, written as the server's own clock shows it. It is
    // labelled UTC although it is local time, so a bridge's manager must not subtract the five
    // hours again, which would give 04:00.
    const QDateTime wallClock(QDate(2024, 3, 10), QTime(9, 0), Qt::UTC);
    // The stamp is given in the form that the manager's server kind sends. The first three cases
    // therefore differ in stamp or manager but have to show the same text.
    const struct Case {
        const char *name;
        PlaceOrdersMsgManager *manager;
        QDateTime stamp;
        const char *shown;  // the notice's time and the trade message's, in the server's zone
    } cases[] = {
        {"own server: the instant", &own, instant, "2024.03.10 09:00:00"},
        {"MetaTrader 5: the wall clock", &mt5, wallClock, "2024.03.10 09:00:00"},
        {"MetaTrader 4: the wall clock", &mt4, wallClock, "2024.03.10 09:00:00"},
        {"own server: before 1970", &own, QDateTime(QDate(1969, 12, 31), QTime(23, 0), Qt::UTC), "2024.12.03 05:00:00"},
        {"MetaTrader 5: no stamp", &mt5, QDateTime(), "2024.12.03 05:00:00"},
    };
    // Gives each case its own client order id, T1 to T5, so that no report is taken for a repeat
    // of an earlier one.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the notices and messages of the case before, since the counts below expect
        // exactly one of each.
        ToastUtilsDesktop::hide();
        messages.pushed.clear();
        mds::ExecutionAllData data = fill("1001", 100000, QStringLiteral("T%1").arg(++n));
        // A bridge's manager shows nothing for a report that is no POST.
        data.method = QStringLiteral("POST");
        // The order information's stamp stands in for the report's: both are the case's.
        data.report->time = c.stamp;
        data.order->time = c.stamp;
        c.manager->_onExecutionDataHandle(data);
        ASSERT_EQ(ToastUtilsDesktop::messages().size(), 1);
        // The two blanks separate the time from the text, so including them makes sure that
        // nothing, such as milliseconds, follows the seconds.
        EXPECT_TRUE(ToastUtilsDesktop::messages().front().startsWith(QLatin1String(c.shown) + QStringLiteral("  ")))
            << ToastUtilsDesktop::messages().front().toStdString();
        ASSERT_EQ(messages.pushed.size(), 1u);
        EXPECT_EQ(messages.pushed.front().first.time, QLatin1String(c.shown));
    }
}

TEST_F(PlaceOrdersMsgManagerTest, ARejectionOfAnotherAccountOnlySettlesThePendingRequest)
{
    const mds::RequestResult ack = ackOf("C8");
    ASSERT_TRUE(PendingOrderRegistry::instance().onAck(&ack));
    TradeManager::instance().isRequestingOrder = true;
    mds::HalvexErrInfo error;
    error.desc = QStringLiteral("Order already filled");
    mds::HalvexOrdRejInfo rejection;
    // The rejection names another account than the signed-in 1001, but carries the id of the
    // pending entry.
    rejection.acct = QStringLiteral("2002");
    rejection.clOrdId = QStringLiteral("C8");
    rejection.cxlRejRespTo = QStringLiteral("1");
    own._onExecutionOrdRejectData(error, &rejection, nullptr);
    // As with reports, the entry is settled by its id whatever the account, while the request
    // flag, the toast, the notices, the message and the sound are kept for the signed-in account.
    EXPECT_EQ(PendingOrderRegistry::instance().pendingCount(), 0);
    EXPECT_TRUE(TradeManager::instance().isRequestingOrder);
    EXPECT_FALSE(host.toastVisible());
    EXPECT_TRUE(ToastUtilsDesktop::messages().isEmpty());
    EXPECT_TRUE(messages.pushed.empty());
    EXPECT_TRUE(sounds.played.isEmpty());
}
