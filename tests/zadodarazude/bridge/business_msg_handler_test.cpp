/*
 * Calls the callbacks of BusinessMsgHandler and of its MetaTrader variant directly and checks what
 * they leave behind: events on the business bus, session values, the link code, and the pools and
 * signer of the client. Bus events are queued as microtasks, so a test subscribes with Heard,
 * makes the call and drains Microtasks before it reads the events. Session values and the link
 * code change during the call itself. The fixture signs in account 1001 on server kind 0, and most
 * of the state it touches is shared by the whole process.
 */
#include "support/spin.h"

#include <state/app_configs.h>
#include <state/session.h>
#include <ui/navigator.h>
#include <business/chart/chart_command.h>
#include <bridge/business_events.h>
#include <bridge/business_manager.h>
#include <bridge/business_msg_handler.h>
#include <bridge/mt_business_msg_handler.h>
#include <foundation/network/net_work_utils.h>

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/account_pools.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/msg_encryptor.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/ticket.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/microtask.h>

#include <QPointer>

#include <gtest/gtest.h>

using mds::ConnectionStatus;

namespace {

// Collects the events of one type fired on a bus.
template <class T>
struct Heard
{
    // The vector is declared before the subscription, so it exists when the first event can come
    // and is destroyed after the subscription. The callback captures this, so a Heard has to stay
    // where it was built.
    explicit Heard(mds::EventBus &bus = mds::businessEventBus())
        : sub(bus.subscribe<T>(nullptr, [this](const T &event) { events.push_back(event); }))
    {
    }
    std::vector<T> events;
    mds::EventBus::Subscription sub;
};

class BusinessMsgHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppConfigs::instance().serverKind = 0;
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        handler = BusinessManager::instance().appBizHandler();
        UserInfo &user = Session::instance().userInfo();
        user.account = "1001";
        user.defaultAccount = "1001";
        // Symbol lists are accepted only with a token. The password stays unset, which keeps the
        // session short of a full sign-in.
        user.token = "tok";
        connectedStatusCode().setValue(ConnectedStatusCode::other);
        // No window: a terminal an earlier test of the process left as the root would take the
        // certificate import that the handler otherwise answers with a forced logout.
        savedRoot = Navigator::root();
        Navigator::setRoot(nullptr);
    }
    void TearDown() override
    {
        // Delivers what is still queued while the client and session of this test exist.
        mds::Microtasks::drain();
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo();
        Session::instance().mainPageReady = false;
        // A list kept back for the main window would otherwise still be there in the next test.
        Session::instance().setAllSymbolInfos(nullptr);
        connectedStatusCode().setValue(0);
        Navigator::setRoot(savedRoot);
        testsupport::drainEvents();
    }

    // Belongs to the client built in SetUp. After a clear or another setupBiz it has to be fetched
    // again from the manager.
    BusinessMsgHandler *handler = nullptr;
    // A QPointer, so a root window deleted in the meantime is put back as null and not as a
    // dangling pointer.
    QPointer<Navigator> savedRoot;
};

} // namespace

TEST_F(BusinessMsgHandlerTest, StatusChangesSetTheLinkCode)
{
    struct Case {
        ConnectionStatus status;
        bool foreground;
        int code;
    };
    // The link code carries over from row to row, so the order matters: the fourth row shows a
    // change from broken to other because the third left it at broken.
    const Case cases[] = {
        {ConnectionStatus::loginDone, true, ConnectedStatusCode::linked},
        {ConnectionStatus::multipleReconnectFail, true, ConnectedStatusCode::broken},
        {ConnectionStatus::disconnected, false, ConnectedStatusCode::broken},
        {ConnectionStatus::disconnected, true, ConnectedStatusCode::other},  // a foreground redial follows
        {ConnectionStatus::connecting, false, ConnectedStatusCode::other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(mds::toString(c.status) + std::string(c.foreground ? " foreground" : " background"));
        // Has to come before the status callback, since the result depends on it: the same
        // disconnected gives broken in the background and other in the foreground.
        BusinessManager::instance().biz()->comm()->onAppForegroundChanged(c.foreground, false, 10);
        // Made anew for each row, so that it holds the status of that row alone.
        Heard<ConnectionStatus> heard;
        handler->onWebsocketStatus(ConnectionStatus::connected, c.status, "test");
        EXPECT_EQ(connectedStatusCode().value(), c.code);
        EXPECT_TRUE(heard.events.empty()) << "delivered only after the callback returned";
        mds::Microtasks::drain();
        EXPECT_EQ(heard.events, std::vector<ConnectionStatus>({c.status}));
    }
}

TEST_F(BusinessMsgHandlerTest, HandlerOfAnEarlierSignInLeavesTheScreensAlone)
{
    // Built outside the manager, so it is not the handler the manager now holds. That puts it in
    // the position of one left over from an earlier sign-in.
    BusinessMsgHandler earlier;
    EXPECT_TRUE(earlier.replaced());
    EXPECT_FALSE(handler->replaced());
    Heard<ConnectionStatus> status;
    Heard<WSMsgType> named;
    earlier.onWebsocketStatus(ConnectionStatus::connected, ConnectionStatus::loginDone, "late");
    earlier.onReconnectingWebsocket();
    mds::Microtasks::drain();
    // Still the value from SetUp. Had the late loginDone been obeyed, the code would be linked, as
    // in the status test.
    EXPECT_EQ(connectedStatusCode().value(), ConnectedStatusCode::other);
    EXPECT_TRUE(status.events.empty());
    EXPECT_TRUE(named.events.empty());
}

TEST_F(BusinessMsgHandlerTest, AccountInformationOfOtherAccounts)
{
    mds::AccountInfo other;
    other.login = "2002";
    other.setting.demo = true;
    // Starts as true so that the effect shows: the demo flag of account 2002 has to turn it to
    // false although the current account is 1001.
    Session::instance().userInfo().isLiveHost = true;
    {
        Heard<mds::AccountInfo> heard;
        handler->onAccountInfo(other);
        mds::Microtasks::drain();
        EXPECT_TRUE(heard.events.empty());
        EXPECT_FALSE(Session::instance().userInfo().isLiveHost) << "the demo flag still counts";
        EXPECT_EQ(Session::instance().userInfo().account, "1001");
    }
    {
        // The same message for 2002 that the own server's handler kept off the bus is fired here,
        // and the current account moves from 1001 to 2002.
        MTBusinessMsgHandler bridge;
        Heard<mds::AccountInfo> heard;
        bridge.onAccountInfo(other);
        mds::Microtasks::drain();
        ASSERT_EQ(heard.events.size(), 1u);
        EXPECT_EQ(Session::instance().userInfo().account, "2002") << "a bridge account becomes the current one";
    }
    // Has no login. The current account is 2002 by now, so this matches neither that nor 1001, and
    // nothing is fired.
    mds::AccountInfo nobody;
    Heard<mds::AccountInfo> heard;
    handler->onAccountInfo(nobody);
    mds::Microtasks::drain();
    EXPECT_TRUE(heard.events.empty());
}

TEST_F(BusinessMsgHandlerTest, SymbolListsWaitForTheMainWindow)
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = "EURUSD";
    const std::vector<mds::SymbolPtr> symbols{symbol};
    Heard<std::vector<mds::SymbolPtr>> heard;

    // With the main window not ready, the list is kept in the session instead of being fired.
    handler->onSymbolInfo(symbols);
    mds::Microtasks::drain();
    EXPECT_TRUE(heard.events.empty());
    ASSERT_TRUE(Session::instance().allSymbolInfos());
    EXPECT_EQ(Session::instance().allSymbolInfos()->size(), 1u);

    Session::instance().mainPageReady = true;
    // Passes the kept list back in. Once it has been delivered the session holds none, so it
    // cannot be shown a second time from there.
    handler->onSymbolInfo(*Session::instance().allSymbolInfos());
    mds::Microtasks::drain();
    EXPECT_EQ(heard.events.size(), 1u);
    EXPECT_FALSE(Session::instance().allSymbolInfos());

    Session::instance().mainPageReady = false;
    // The window is not ready, as in the first call, so the missing token alone decides that
    // nothing is kept.
    Session::instance().userInfo().token.clear();
    handler->onSymbolInfo(symbols);
    EXPECT_FALSE(Session::instance().allSymbolInfos()) << "no sign-in token: dropped";
}

TEST_F(BusinessMsgHandlerTest, PushedOrderChangesFireTheChangeAndTheList)
{
    Heard<OrderModifyServerCallBack> changes;
    Heard<std::vector<mds::Order>> lists;
    // The totals are taken over all three calls, so a wrong count does not tell which call caused
    // it. Run them one at a time to find out.
    handler->onOpenOrder({mds::Order()}, false);
    handler->onOpenOrder({mds::Order()}, true);
    handler->onOpenOrder({mds::Order()}, false, false);
    mds::Microtasks::drain();
    EXPECT_EQ(changes.events.size(), 2u);
    EXPECT_EQ(lists.events.size(), 2u);
}

// Signs at once with a fixed result. The certificate test compares its address to see whether the
// client API still holds it.
class FixedSigner final : public mds::MsgEncryptor
{
public:
    QCoro::Task<mds::SignResult> sign(QString) override { co_return mds::SignResult{true, {}, QStringLiteral("sig")}; }
    QString account() const override { return QStringLiteral("1001"); }
};

// Fills in the code alone. The other differences between the rejects are passed as separate
// arguments.
mds::HalvexErrInfo certError(qint64 code)
{
    mds::HalvexErrInfo error;
    error.code = code;
    return error;
}

// Certificate rejects carried out: text events for the sign-in flow, the signer dropped when
// the server no longer wants signatures, a forced logout once signed in, and nothing at all
// for the firm whose web authority handles its own certificates.
TEST_F(BusinessMsgHandlerTest, CertificateRejectsAreCarriedOut)
{
    FixedSigner signer;
    mds::HalvexClientAPI *api = BusinessManager::instance().biz()->api();
    // The API gets the address of a local object, and the plain 125 reject further down sets it
    // back to null before that object goes away.
    api->setSigner(&signer);
    Heard<QString> texts;
    Heard<ForceLogoutEvent> logouts;

    Session::instance().loginDone = false;
    handler->onCertRejectData(certError(120), std::nullopt, Json());
    handler->onCertRejectData(certError(120), true, Json());
    handler->onCertRejectData(certError(124), std::nullopt, Json());
    // Code 125 drops the signer when the JSON is empty, as the later call shows. With this CAType
    // the same code has to leave both signer and texts alone.
    handler->onCertRejectData(certError(125), std::nullopt, Json{{"CAType", "Tarvik"}});
    mds::Microtasks::drain();
    EXPECT_EQ(texts.events, (std::vector<QString>{"certificateRequiredFromLocal", "certificateRequiredFromHalvex"}));
    EXPECT_EQ(api->signer(), &signer) << "the tarvik authority changes nothing";

    // The session here is not signed in far enough to update (no password), as during sign-in.
    ASSERT_FALSE(Session::instance().canUpdate());
    // The third text and the dropped signer come from this call. No logout follows, because the
    // sign-in is not finished.
    handler->onCertRejectData(certError(125), std::nullopt, Json());
    mds::Microtasks::drain();
    EXPECT_EQ(api->signer(), nullptr);
    ASSERT_EQ(texts.events.size(), 3u);
    EXPECT_EQ(texts.events[2], "certificateNoRequired");
    EXPECT_TRUE(logouts.events.empty());

    // The same 120 reject caused no logout above. With loginDone set it forces one and ends the
    // client, so neither handler nor api may be used after it.
    Session::instance().loginDone = true;
    handler->onCertRejectData(certError(120), std::nullopt, Json());
    mds::Microtasks::drain();
    ASSERT_EQ(logouts.events.size(), 1u);
    EXPECT_EQ(logouts.events[0].type, WSMsgType::forceLogout);
    EXPECT_EQ(BusinessManager::instance().biz(), nullptr) << "the forced logout ends the service client";
    // TearDown does not reset loginDone, so the test does it.
    Session::instance().loginDone = false;
}

// The MetaTrader 4 bridge pushes a modified order whole: the pools keep that copy under
// "account:clOrdId", and the confirmation says whether it was an open ticket's order.
TEST_F(BusinessMsgHandlerTest, Mt4PushedModificationIsKeptAndConfirmed)
{
    // SetUp has built a client of kind 0 and the kind takes effect in setupBiz, so a new set-up is
    // needed for kind 4. The fixture's handler pointer is not used from here on.
    BusinessManager::instance().clear();
    AppConfigs::instance().serverKind = 4;
    BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
    mds::BizMsgHandler *bridge = BusinessManager::instance().appBizHandler();
    mds::AccountPools *pools = BusinessManager::instance().biz()->ams();
    ASSERT_TRUE(pools);

    mds::Ticket ticket;
    ticket.account = "1001";
    ticket.tktId = "77";
    ticket.openQty = 1;
    // The ticket has to be in the pools before the orders come, because the confirmation depends
    // on it: order 77 matches an open ticket and gives type 202, order 88 matches none and gives
    // 203.
    pools->onTicket({ticket}, true);

    mds::Order order;
    order.account = "1001";
    order.method = mds::Method::PUT;
    order.type = mds::OrderType::limit;
    order.ordQty = 2;
    Heard<mds::ReqConfirmInfo> confirms;
    // The last two rows share the id 88 and differ in price, so three pushes leave two orders: 77
    // at 1.5 and 88 at 1.75.
    const struct {
        const char *clOrdId;
        double px;
        int type;
    } cases[] = {{"77", 1.5, 202}, {"88", 1.25, 203}, {"88", 1.75, 203}};
    for (const auto &c : cases) {
        order.clOrdId = c.clOrdId;
        order.px = c.px;
        bridge->onOpenOrder({order}, false, false);
        mds::Microtasks::drain();
        ASSERT_FALSE(confirms.events.empty());
        // The confirmations pile up over the rounds, so the last one is that of the current row.
        EXPECT_EQ(confirms.events.back().trade.type, c.type) << c.clOrdId;
    }
    const std::vector<mds::Order> kept = pools->getAccountOrders("1001");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].clOrdId, "77");
    EXPECT_EQ(kept[0].px, 1.5);
    EXPECT_EQ(kept[1].clOrdId, "88");
    EXPECT_EQ(kept[1].px, 1.75) << "the later push replaces the earlier copy";
    // TearDown leaves the server kind as it is, so it is set back here for tests of other
    // fixtures.
    AppConfigs::instance().serverKind = 0;
}

TEST_F(BusinessMsgHandlerTest, TicketsInPositionModeFireNothing)
{
    Session::instance().setSvrAddress(QStringLiteral("test-host-position"));
    Session::instance().setExecutionMode(mds::ExecutionMode::position);
    // Both listeners stay through the two modes. They are checked to be empty after position mode,
    // so the one change counted later comes from ticket mode.
    Heard<std::vector<mds::Ticket>> lists;
    Heard<TicketModifyAction> changes;
    MTBusinessMsgHandler bridge;
    handler->onTicket({mds::Ticket()});
    bridge.onTicket({mds::Ticket()}, false);
    mds::Microtasks::drain();
    EXPECT_TRUE(lists.events.empty());
    EXPECT_TRUE(changes.events.empty());

    Session::instance().setSvrAddress(QStringLiteral("test-host-ticket"));
    Session::instance().setExecutionMode(mds::ExecutionMode::ticket);
    mds::Ticket ticket;
    ticket.tktId = "T7";
    handler->onTicket({ticket}, false);  // the own server fires nothing for pushed tickets
    bridge.onTicket({ticket}, false);
    mds::Microtasks::drain();
    ASSERT_EQ(changes.events.size(), 1u);
    EXPECT_EQ(changes.events[0].tickId, "T7");
    // TearDown does not undo the server address, so it is taken back here.
    Session::instance().setSvrAddress(std::nullopt);
}

TEST_F(BusinessMsgHandlerTest, OnlyDisplayedQuotesGoOnTheBus)
{
    Heard<mds::MarketData> displayed;
    mds::MarketData quote;
    // An event for the raw quote would bring the count to 2.
    handler->onRawMarketData(quote);
    handler->onMarketData(quote);
    mds::Microtasks::drain();
    EXPECT_EQ(displayed.events.size(), 1u);
}

TEST_F(BusinessMsgHandlerTest, SparklineHistoryGoesToTheMarketWatch)
{
    Heard<mds::ChartData> chart;
    Heard<MarketWatchChartHistoryResponse> sparkline;
    mds::ChartData data;
    data.request.reqId = ChartCommand::getCommandReqId(true);
    handler->onChartData(data);
    // Forgets the request id, so the same data with the same id is treated differently the second
    // time. The two calls together give one event of each type.
    ChartCommand::clear();
    handler->onChartData(data);
    mds::Microtasks::drain();
    EXPECT_EQ(chart.events.size(), 1u);
    EXPECT_EQ(sparkline.events.size(), 1u);
}

TEST_F(BusinessMsgHandlerTest, KeyedEvents)
{
    Heard<EventsCallBack> events;
    Heard<CorpActionScheduleEvent> schedules;
    Heard<QString> texts;
    handler->onEvent({}, {"deposit_withdraw"});
    // This key does not come out under its own name: the second event carries "all", while
    // deposit_withdraw above keeps its key.
    handler->onEvent({}, {"order"});
    handler->onCorpActionSchedule(mds::CorpActionSchedule(), {});
    // Account 2002 is not the current one, so the two calls give a single text event, for 1001.
    handler->depositedWithdrawn("USD", "", "2002", 1, 5);
    handler->depositedWithdrawn("USD", "", "1001", 1, 5);
    mds::Microtasks::drain();
    ASSERT_EQ(events.events.size(), 2u);
    EXPECT_EQ(events.events[0].key, "deposit_withdraw");
    EXPECT_EQ(events.events[1].key, "all");
    EXPECT_EQ(schedules.events.size(), 1u) << "an empty schedule event still goes out";
    EXPECT_EQ(texts.events, std::vector<QString>({kDepositWithdrawServerCallBack}));
}

// Needs no fixture, since debugLine is static and works without a client.
TEST(BusinessMsgHandlerDebugLineTest, SpellsOutBrokenTextAndMasksSecrets)
{
    const QString broken = QString::fromUtf8("bad \xC3( byte");
    EXPECT_EQ(BusinessMsgHandler::debugLine(broken, nullptr), "bad \\uFFFD( byte");
    // Tests that the value is absent, so the form of the mask can change without breaking this.
    EXPECT_FALSE(BusinessMsgHandler::debugLine(R"({"token":"s3cr3t-value"})", nullptr).contains("s3cr3t-value"));
}
