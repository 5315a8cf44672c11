#include "support/spin.h"

#include <app/app_context.h>

#include <state/app_configs.h>
#include <state/session.h>
#include <state/pending_trade_texts.h>
#include <bridge/bridge_handoffs.h>
#include <bridge/business_events.h>
#include <bridge/business_manager.h>
#include <bridge/business_msg_handler.h>
#include <ui/overlay_host.h>

#include <ravlen_ams/amsInf/position_pool.h>
#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/execution_all_data.h>
#include <ravlen_mds/business/halvex_err_info.h>
#include <ravlen_mds/business/halvex_ord_rej_info.h>
#include <ravlen_mds/business/mt_trade_record.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/req_confirm_info.h>
#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/microtask.h>

#include <QCoro/QCoroTask>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

template <class T>
struct Heard
{
    Heard() : sub(mds::businessEventBus().subscribe<T>(nullptr, [this](const T &event) { events.push_back(event); }))
    {
    }
    std::vector<T> events;
    mds::EventBus::Subscription sub;
};

// Every hand-off of the bridge recorded by name, as the areas behind the slots receive it.
class HandoffRecorder final : public OrderMessageHandoff,
                              public PendingOrdersHandoff,
                              public TradeMessagesHandoff,
                              public ChartPageServerHandoff
{
public:
    QStringList got;

    // The service client's set-ups and tear-downs are the business manager's to check.
    void clientSetUp(int) override {}
    void clientCleared() override {}
    void executionReport(const mds::ExecutionAllData &data) override
    {
        got << QStringLiteral("execution:%1").arg(data.report ? data.report->account : data.login);
    }
    void orderReject(const mds::HalvexErrInfo &error, const mds::HalvexOrdRejInfo *rej,
                     const mds::ReqConfirmInfo *req) override
    {
        got << QStringLiteral("orderReject:%1:%2:%3").arg(error.code).arg(rej != nullptr).arg(req != nullptr);
    }
    void bulkCloseNotice(const mds::BulkCloseMarker &marker) override
    {
        got << QStringLiteral("bulkClose:%1:%2").arg(marker.scope(), marker.tickets().join('|'));
    }
    void bulkCancelNotice(const QString &id, const QDateTime &, const QStringList &ids, const QString &scope) override
    {
        got << QStringLiteral("bulkCancel:%1:%2:%3").arg(id, ids.join('|'), scope);
    }
    void ticketCloseAcknowledged(const mds::Ticket &ticket, mds::TimeInForce tif) override
    {
        got << QStringLiteral("ticketClose:%1:%2").arg(ticket.tktId, mds::toString(tif));
    }
    void requestAnswered(const mds::RequestResult &result) override
    {
        got << QStringLiteral("requestAnswered:%1").arg(result.ok);
    }
    void snapshotRequested() override { got << "snapshotRequested"; }
    void snapshotArrived() override { got << "snapshotArrived"; }
    void depositWithdrawn(const QString &currency, const QString &time, const QString &account, int kind,
                          double amount) override
    {
        got << QStringLiteral("depositWithdraw:%1:%2:%3:%4:%5")
                   .arg(currency, time, account, QString::number(kind), QString::number(amount));
    }
    void refreshMessageHistory() override { got << "messageHistoryRefresh"; }
    void enclosedMessage(const EnclosedMsgModel &model, const QString &login) override
    {
        got << QStringLiteral("enclosed:%1:%2").arg(model.msg.id, login);
    }
    void checkWebServer(const QString &reason, bool optional, bool restart) override
    {
        got << QStringLiteral("webServerCheck:%1:%2:%3").arg(reason).arg(optional).arg(restart);
    }
};

// A signed-in session of the server kind, the bridge's hand-offs recorded.
class BridgeHandoffTest : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override { signIn(GetParam()); }
    void TearDown() override
    {
        mds::Microtasks::drain();
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo();
        AppConfigs::instance().serverKind = 0;
        PendingTradeTexts::instance().pendingTexts.clear();
        testsupport::drainEvents();
    }

    void signIn(int serverKind)
    {
        BusinessManager::instance().clear();
        AppConfigs::instance().serverKind = serverKind;
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        handler = BusinessManager::instance().appBizHandler();
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = "localhost:8443";
        user.account = "1001";
        user.defaultAccount = "1001";
        user.password = "pw";
        user.token = "tok";
        user.boToken = "bo";
    }

    bool isMt() const { return GetParam() != 0; }

    BusinessMsgHandler *handler = nullptr;
    HandoffRecorder recorder;
    QStringList &got = recorder.got;
    AppContext::Replacement<OrderMessageHandoff> orders = AppContext::replaceForTest<OrderMessageHandoff>(recorder);
    AppContext::Replacement<PendingOrdersHandoff> pending = AppContext::replaceForTest<PendingOrdersHandoff>(recorder);
    AppContext::Replacement<TradeMessagesHandoff> messages = AppContext::replaceForTest<TradeMessagesHandoff>(recorder);
    AppContext::Replacement<ChartPageServerHandoff> chartServer =
        AppContext::replaceForTest<ChartPageServerHandoff>(recorder);
};

// A certificate store that decrypts one known cipher text.
class FakeCertificateStore final : public CertificateStoreHandoff
{
public:
    QStringList asked;
    QCoro::Task<std::optional<QString>> decryptToken(QString token) override
    {
        asked << token;
        const bool known = token == "cipher";
        // A named awaiter: GCC 12 mishandles one built in the co_await expression.
        auto later = mds::Clock::instance().delay(1);
        co_await std::move(later);
        co_return known ? std::optional<QString>("plain") : std::nullopt;
    }
    void forgetCertificate() override {}
    bool importCertificate() override { return false; }
};

mds::ExecutionAllData ownReport(const QString &account)
{
    mds::ExecutionAllData data;
    mds::ExecutionReport report;
    report.account = account;
    data.report = report;
    data.login = account;
    return data;
}

mds::ExecutionAllData bridgeExecution(const QString &login)
{
    mds::ExecutionAllData data;  // the bridges send no report, only the login and the record
    data.login = login;
    data.method = "POST";
    return data;
}

} // namespace

// Every execution goes to order entry; the history refreshes for the current account's, the
// bridges' (which carry no report) included.
TEST_P(BridgeHandoffTest, ExecutionsRefreshTheHistoryAndReachOrderEntry)
{
    struct Case {
        const char *name;
        mds::ExecutionAllData data;
        bool refresh;
    };
    const Case cases[] = {
        {"ownReport", ownReport("1001"), true},
        {"otherAccountsReport", ownReport("2002"), false},
        {"bridgeExecution", bridgeExecution("1001"), true},
        {"otherBridgeLogin", bridgeExecution("2002"), false},
        {"noLogin", bridgeExecution(""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        Heard<QString> texts;
        handler->onExecutionData(c.data);
        mds::Microtasks::drain();
        EXPECT_EQ(texts.events.size(), c.refresh ? 1u : 0u);
        EXPECT_EQ(got.size(), 1) << got.join(", ").toStdString();
        EXPECT_TRUE(got.value(0).startsWith("execution:"));
    }
}

// The MetaTrader 4 bridge acknowledges a ticket's close with the deletion of its market order:
// order entry gets the ticket as the pools held it, before the execution itself; a ticket the
// pools do not hold, a pending order's deletion and the other server kinds hand nothing over.
TEST_P(BridgeHandoffTest, AnMt4CloseAcknowledgementHandsTheTicketOverFirst)
{
    auto *pools = dynamic_cast<ams::RavlenAMS *>(BusinessManager::instance().biz()->ams());
    ASSERT_TRUE(pools);
    mds::Ticket ticket;
    ticket.account = QStringLiteral("1001");
    ticket.tktId = QStringLiteral("77");
    ticket.symbolCode = QStringLiteral("EURUSD");
    ticket.openQty = 100000;
    ASSERT_TRUE(pools->positionPool().onTicket(ticket));
    const auto closeOf = [](const QString &ticketId, mds::OrderType type) {
        mds::ExecutionAllData data = bridgeExecution("1001");
        data.method = QStringLiteral("DEL");
        mds::Order order;
        order.method = mds::Method::DEL;
        order.type = type;
        order.account = QStringLiteral("1001");
        order.clOrdId = ticketId;
        order.tktId = ticketId;
        order.tif = mds::TimeInForce::GTC;
        data.order = order;
        return data;
    };
    const QString ack = QStringLiteral("ticketClose:77:") + mds::toString(mds::TimeInForce::GTC);
    const struct {
        const char *name;
        mds::ExecutionAllData data;
        QStringList expected;
    } cases[] = {
        {"a close", closeOf("77", mds::OrderType::market),
         GetParam() == 4 ? QStringList{ack, "execution:1001"} : QStringList{"execution:1001"}},
        {"a ticket not held", closeOf("78", mds::OrderType::market), {"execution:1001"}},
        {"a pending order deleted", closeOf("77", mds::OrderType::limit), {"execution:1001"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        handler->onExecutionData(c.data);
        mds::Microtasks::drain();
        EXPECT_EQ(got, c.expected);
    }
}

// Bridge trade history: a snapshot is fired for the history book, a pushed change only asks
// it to refresh.
TEST_P(BridgeHandoffTest, BridgeHistorySnapshotsAndPushes)
{
    Heard<mds::MtTradeHistory> histories;
    Heard<QString> texts;
    mds::MtTradeHistory history;
    history.deals.resize(2);
    handler->onMtTradeHistory(history, true);
    handler->onMtTradeHistory(history, false);
    mds::Microtasks::drain();
    ASSERT_EQ(histories.events.size(), 1u);
    EXPECT_EQ(histories.events[0].deals.size(), 2u);
    EXPECT_EQ(texts.events, std::vector<QString>({kOrderHistoryRefreshData}));
}

// Rejects: order rejects always go to order entry with what the server sent; generic rejects
// are shown only on the bridges, whose rejects answer what the user asked for.
TEST_P(BridgeHandoffTest, RejectsReachOrderEntryAndTheToast)
{
    mds::HalvexErrInfo error = mds::HalvexErrInfo::fromHalvexMT(Json{{"EC", 10019}, {"Desc", "not enough money"}});
    mds::HalvexOrdRejInfo rejection;
    mds::ReqConfirmInfo request;
    handler->onOrdRejectData(error, &rejection, &request);
    handler->onOrdRejectData(error, nullptr);
    EXPECT_EQ(got, QStringList({"orderReject:10019:1:1", "orderReject:10019:0:0"}));

    auto window = std::make_unique<QWidget>();
    auto *host = new OverlayHost(window.get());
    window->show();
    ASSERT_EQ(OverlayHost::current(), host);
    handler->onRejectData(error);
    EXPECT_EQ(host->toastVisible(), isMt());
    if (isMt()) {
        EXPECT_EQ(host->toastText(), "Not enough money.");
    }
}

// The pending-order registry learns when a snapshot was asked for and when one arrived; the
// trade messages refresh with the own server's open books.
TEST_P(BridgeHandoffTest, SnapshotsAndTheMessageHistory)
{
    handler->requestOrderInfo();
    const QStringList expectedAsk = isMt() ? QStringList({"snapshotRequested"})
                                           : QStringList({"snapshotRequested", "messageHistoryRefresh"});
    EXPECT_EQ(got, expectedAsk);

    struct Case {
        const char *name;
        std::function<void(BusinessMsgHandler &)> call;
        bool snapshot;
    };
    const Case cases[] = {
        {"positionsAnswer", [](BusinessMsgHandler &h) { h.onNetPosition({}, true); }, true},
        {"positionsPushed", [](BusinessMsgHandler &h) { h.onNetPosition({}, false); }, false},
        {"ordersAnswer", [](BusinessMsgHandler &h) { h.onOpenOrder({}, true, false); }, true},
        {"ordersPushed", [](BusinessMsgHandler &h) { h.onOpenOrder({}, false, false); }, false},
        {"ticketsAnswer", [](BusinessMsgHandler &h) { h.onTicket({}, true); }, true},
        {"ticketsPushed", [](BusinessMsgHandler &h) { h.onTicket({}, false); }, false},
    };
    Session::instance().setSvrAddress(QStringLiteral("test-host-ticket"));
    Session::instance().setExecutionMode(mds::ExecutionMode::ticket);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        c.call(*handler);
        EXPECT_EQ(got, c.snapshot ? QStringList({"snapshotArrived"}) : QStringList());
    }
    // In the position mode a ticket list is not looked at at all.
    Session::instance().setSvrAddress(QStringLiteral("test-host-position"));
    Session::instance().setExecutionMode(mds::ExecutionMode::position);
    got.clear();
    handler->onTicket({}, true);
    EXPECT_TRUE(got.isEmpty());
    Session::instance().setSvrAddress(std::nullopt);
}

// Deposits and withdrawals go to the trade messages whoever they belong to; a new socket login
// drops the messages held back for the background.
TEST_P(BridgeHandoffTest, TradeMessagesGetDepositsAndForgetHeldNotices)
{
    handler->depositedWithdrawn("USD", "20260101-10:00:00", "2002", 1, 12.5);
    EXPECT_EQ(got, QStringList({"depositWithdraw:USD:20260101-10:00:00:2002:1:12.5"}));

    PendingTradeTexts::instance().pendingTexts = {"held one", "held two"};
    Heard<WSMsgType> named;
    handler->onWebsocketLogin();
    EXPECT_TRUE(PendingTradeTexts::instance().pendingTexts.isEmpty());
    mds::Microtasks::drain();
    EXPECT_EQ(named.events, std::vector<WSMsgType>({WSMsgType::login}));
}

// Enclosed messages are kept under their account; bulk closes and cancels of the current
// account are announced.
TEST_P(BridgeHandoffTest, EnclosedMessagesAndBulkNotices)
{
    struct Case {
        const char *name;
        const char *account;
        const char *event;
        const char *text;
        QStringList handed;
    };
    const Case cases[] = {
        {"plain", "1001", "Note", "hello", {"enclosed:m1:1001"}},
        {"bulkClose", "1001", "BulkClose", "profit:EURUSD 5001|5002", {"enclosed:m1:1001", "bulkClose:profit:EURUSD:5001|5002"}},
        {"bulkCancel", "1001", "BulkCancel", "all 70||77", {"enclosed:m1:1001", "bulkCancel:m1:70|77:all"}},
        {"bulkCancelScopeOnly", "1001", "BulkCancel", "all", {"enclosed:m1:1001", "bulkCancel:m1::all"}},
        {"otherAccountsBulkClose", "2002", "BulkClose", "all 6001", {"enclosed:m1:2002"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        mds::EnclosedMsg message;
        message.account = c.account;
        message.id = "m1";
        message.event = c.event;
        message.message = c.text;
        handler->onEnclosedMsg(message);
        EXPECT_EQ(got, c.handed);
    }
}

// The connection's suspicion of the chart page server is passed on only while signed in,
// never as a forced restart.
TEST_P(BridgeHandoffTest, ChartServerChecksOnlyWhileSignedIn)
{
    handler->onCheckWebServer(true, "socket closed");
    handler->onCheckWebServer(false, "back to the foreground");
    EXPECT_EQ(got, QStringList({"webServerCheck:socket closed:1:0", "webServerCheck:back to the foreground:0:0"}));
    got.clear();
    Session::instance().userInfo().token.clear();
    ASSERT_FALSE(Session::instance().canUpdate());
    handler->onCheckWebServer(true, "socket closed");
    EXPECT_TRUE(got.isEmpty());
}

// The handler's answer, the event loop run until it is there. Not QCoro::waitFor: its nested
// loop returns at once for the rest of the process after any test let QCoreApplication::exit
// through (the root window's close does).
std::optional<QString> decrypted(BusinessMsgHandler &handler, const QString &token)
{
    std::optional<std::optional<QString>> answer;
    auto ask = [](BusinessMsgHandler *h, QString t, std::optional<std::optional<QString>> *out) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> decrypting = h->onDecryptToken(std::move(t));
        *out = co_await std::move(decrypting);
    };
    QCoro::Task<> asking = ask(&handler, token, &answer);
    EXPECT_TRUE(testsupport::spinUntil([&] { return answer.has_value(); }, 5000)) << token.toStdString();
    return answer.value_or(std::nullopt);
}

// The token of a certificate sign-in is decrypted by the certificate store.
TEST_P(BridgeHandoffTest, TokensAreDecryptedByTheCertificateStore)
{
    const std::optional<QString> none = decrypted(*handler, "cipher");
    EXPECT_FALSE(none) << "no certificate stored: nothing can be decrypted";

    FakeCertificateStore store;
    const auto guard = AppContext::replaceForTest<CertificateStoreHandoff>(store);
    EXPECT_EQ(decrypted(*handler, "cipher"), std::optional<QString>("plain"));
    EXPECT_EQ(decrypted(*handler, "garbage"), std::nullopt);
    EXPECT_EQ(store.asked, QStringList({"cipher", "garbage"}));
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, BridgeHandoffTest, ::testing::Values(0, 4, 5), [](const auto &info) {
    return info.param == 0 ? std::string("Own") : "Mt" + std::to_string(info.param);
});
