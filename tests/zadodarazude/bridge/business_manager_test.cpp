/*
 * Checks how the one shared BusinessManager builds and ends its parts: setupBiz makes the service
 * client, its pools and the message handler for the serverKind in AppConfigs, and clear takes them
 * down. The kind has to be set before setupBiz, which is why the tests write AppConfigs first.
 * Manager, configuration, session and link code are singletons that outlive a test, so the fixture
 * puts them back. A replaced client is deleted from the event loop, so its end can be seen once
 * the events have been drained.
 */
#include "support/spin.h"

#include <state/app_configs.h>
#include <state/session.h>
#include <app/app_context.h>
#include <business/place_orders/order_handoffs.h>
#include <business/place_orders/place_orders_msg_manager.h>
#include <bridge/bridge_handoffs.h>
#include <bridge/business_manager.h>
#include <bridge/business_msg_handler.h>
#include <foundation/network/net_work_utils.h>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// The order-message manager order entry keeps for the server kind last set up.
const PlaceOrdersMsgManager *orderManager()
{
    // A test double in the slot fails the cast and gives null, the same answer as a slot that is
    // not filled, so null here does not tell the two apart.
    auto *orders = dynamic_cast<PlaceOrdersOrderMessages *>(OrderMessageHandoff::filled());
    return orders ? orders->manager() : nullptr;
}

class BusinessManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Some tests have already cleared the manager themselves, so a second clear has to be
        // harmless.
        BusinessManager::instance().clear();
        AppConfigs::instance().serverKind = 0;
        Session::instance().setEnableSaveLog(false);
        connectedStatusCode().setValue(0);
        // Runs the deferred deletions now, so that no old client lives on into the next test.
        testsupport::drainEvents();
    }
};

} // namespace

TEST_F(BusinessManagerTest, BuildsHandlersPoolsAndOrderManagerForTheServerKind)
{
    // Nothing is cleared between the rounds, so the second and third set-ups also replace a client
    // of another kind. A part that kept the earlier kind would show 0 where 4 is expected, or 4
    // where 5 is.
    for (const int protocol : {0, 4, 5}) {
        SCOPED_TRACE(protocol);
        AppConfigs::instance().serverKind = protocol;
        BusinessManager &manager = BusinessManager::instance();
        manager.setupBiz("1001", nullptr, "localhost:8443/DIROZAROR", nullptr);
        ASSERT_TRUE(manager.biz());
        EXPECT_EQ(manager.appBizHandler()->serverKind(), protocol);
        ASSERT_TRUE(orderManager());
        EXPECT_EQ(orderManager()->serverKind(), protocol);
        EXPECT_EQ(static_cast<ams::RavlenAMS *>(manager.biz()->ams())->protocol(), protocol);
        EXPECT_EQ(manager.biz()->basicBiz()->mtVer(), protocol);
        EXPECT_FALSE(manager.biz()->basicBiz()->stopped());
        EXPECT_TRUE(manager.biz()->api()->clientInfo().contains("CID"));
    }
}

TEST_F(BusinessManagerTest, CommandsNeedTheSocketLoginAndTheNetwork)
{
    BusinessManager &manager = BusinessManager::instance();
    EXPECT_FALSE(manager.canExecuteCommands());
    manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
    EXPECT_FALSE(manager.canExecuteCommands()) << "before the websocket login reply";
    // Set straight on the dispatcher, so the test reaches the logged-in state without a socket.
    manager.biz()->basicBiz()->setStatus(mds::ConnectionStatus::loginDone);
    EXPECT_TRUE(manager.canExecuteCommands());
    connectedStatusCode().setValue(1);
    EXPECT_FALSE(manager.canExecuteCommands());
    // Back to 0 first, so that the last refusal comes from clear and not from the link code.
    connectedStatusCode().setValue(0);
    manager.clear();
    EXPECT_FALSE(manager.canExecuteCommands());
}

TEST_F(BusinessManagerTest, SymbolLookupFallsBackOnlyWhereAsked)
{
    // Counts the calls of the fallback passed to setupBiz, whether they come from the short or the
    // full name.
    int lookups = 0;
    auto cached = std::make_shared<mds::Symbol>();
    BusinessManager &manager = BusinessManager::instance();
    manager.setupBiz("1001", nullptr, "localhost:8443", [&](const QString &) {
        ++lookups;
        return cached;
    });
    EXPECT_EQ(manager.findSymByName("EURUSD", false), nullptr);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(manager.findSymByName("EURUSD"), cached);
    EXPECT_EQ(manager.findSymByFullName("FOR.EURUSD"), cached);
    EXPECT_EQ(lookups, 2);
    // The fallback returns its symbol for whatever text it gets, so null shows that an empty name
    // never ends in the fallback's answer.
    EXPECT_EQ(manager.findSymByName(QString()), nullptr);
}

TEST_F(BusinessManagerTest, ASecondSetupStopsTheFirstClientAndKeepsTheStatistics)
{
    // Switched on before setupBiz, because the statistics are expected to exist right after it.
    Session::instance().setEnableSaveLog(true);
    BusinessManager &manager = BusinessManager::instance();
    manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
    // A QPointer turns null when its object is deleted, which lets the test tell a stopped client
    // from a deleted one.
    QPointer<mds::RavlenClientBiz> first = manager.biz();
    // A raw pointer taken from the first client, so it must not be read once drainEvents has
    // deleted that client.
    mds::BasicBizHandler *firstDispatcher = first->basicBiz();
    mds::Statistics *statistics = manager.statistics();
    ASSERT_TRUE(statistics);

    manager.setupBiz("1002", nullptr, "localhost:8443", nullptr);
    EXPECT_NE(manager.biz(), first.data());
    ASSERT_TRUE(first) << "the old client goes from the event loop, not under its caller";
    EXPECT_TRUE(firstDispatcher->stopped());
    EXPECT_EQ(manager.statistics(), statistics);
    testsupport::drainEvents();
    EXPECT_FALSE(first);

    manager.clear();
    EXPECT_EQ(manager.biz(), nullptr);
    EXPECT_EQ(manager.appBizHandler(), nullptr);
    EXPECT_EQ(manager.statistics(), nullptr);
    EXPECT_NE(orderManager(), nullptr) << "the order manager outlives a sign-out";
}

// Order entry hears of a set-up after the previous client went and before the new one and its
// handler exist, so the first report finds the manager of its kind; it hears of the sign-out
// after the statistics went and before the client stops.
TEST_F(BusinessManagerTest, OrderEntryHearsOfTheSetUpBeforeTheClientAndOfTheSignOutBeforeItStops)
{
    // Each entry holds what the manager shows at the moment of the call, so the strings prove the
    // order of the steps. The second set-up with client=0 means that the kind 4 client was gone
    // before kind 0 was announced.
    struct Recorder final : OrderMessageHandoff
    {
        QStringList got;
        void clientSetUp(int protocol) override
        {
            BusinessManager &manager = BusinessManager::instance();
            got << QStringLiteral("setUp:%1:client=%2:handler=%3")
                       .arg(QString::number(protocol), QString::number(manager.biz() != nullptr),
                            QString::number(manager.appBizHandler() != nullptr));
        }
        void clientCleared() override
        {
            BusinessManager &manager = BusinessManager::instance();
            const bool running = manager.biz() && !manager.biz()->basicBiz()->stopped();
            got << QStringLiteral("cleared:running=%1:statistics=%2")
                       .arg(QString::number(running), QString::number(manager.statistics() != nullptr));
        }
        void executionReport(const mds::ExecutionAllData &) override {}
        void orderReject(const mds::HalvexErrInfo &, const mds::HalvexOrdRejInfo *, const mds::ReqConfirmInfo *) override {}
        void ticketCloseAcknowledged(const mds::Ticket &, mds::TimeInForce) override {}
        void bulkCloseNotice(const mds::BulkCloseMarker &) override {}
        void bulkCancelNotice(const QString &, const QDateTime &, const QStringList &, const QString &) override {}
    } recorder;
    // The recorder is declared before this replacement and so is destroyed after it, which keeps
    // the slot from pointing at a dead object.
    AppContext::Replacement<OrderMessageHandoff> orders = AppContext::replaceForTest<OrderMessageHandoff>(recorder);
    Session::instance().setEnableSaveLog(true);
    BusinessManager &manager = BusinessManager::instance();
    AppConfigs::instance().serverKind = 4;
    manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
    AppConfigs::instance().serverKind = 0;
    // Follows the first set-up without a clear. The expected list has no "cleared" entry between
    // the two, so replacing a client is not announced as a sign-out.
    manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
    manager.clear();
    EXPECT_EQ(recorder.got, QStringList({"setUp:4:client=0:handler=0", "setUp:0:client=0:handler=0",
                                         "cleared:running=1:statistics=0"}));
}
