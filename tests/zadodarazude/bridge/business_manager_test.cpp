#include "support/spin.h"

#include <state/app_configs.h>
#include <state/session.h>
#include <business/place_orders/place_orders_msg_manager.h>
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

class BusinessManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        BusinessManager::instance().clear();
        AppConfigs::instance().serverKind = 0;
        Session::instance().setEnableSaveLog(false);
        connectedStatusCode().setValue(0);
        testsupport::drainEvents();
    }
};

} // namespace

TEST_F(BusinessManagerTest, BuildsHandlersPoolsAndOrderManagerForTheServerKind)
{
    for (const int protocol : {0, 4, 5}) {
        SCOPED_TRACE(protocol);
        AppConfigs::instance().serverKind = protocol;
        BusinessManager &manager = BusinessManager::instance();
        manager.setupBiz("1001", nullptr, "localhost:8443/DIROZAROR", nullptr);
        ASSERT_TRUE(manager.biz());
        EXPECT_EQ(manager.appBizHandler()->serverKind(), protocol);
        EXPECT_EQ(manager.placeOrdersMsgManager()->serverKind(), protocol);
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
    manager.biz()->basicBiz()->setStatus(mds::ConnectionStatus::loginDone);
    EXPECT_TRUE(manager.canExecuteCommands());
    connectedStatusCode().setValue(1);
    EXPECT_FALSE(manager.canExecuteCommands());
    connectedStatusCode().setValue(0);
    manager.clear();
    EXPECT_FALSE(manager.canExecuteCommands());
}

TEST_F(BusinessManagerTest, SymbolLookupFallsBackOnlyWhereAsked)
{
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
    EXPECT_EQ(manager.findSymByName(QString()), nullptr);
}

TEST_F(BusinessManagerTest, ASecondSetupStopsTheFirstClientAndKeepsTheStatistics)
{
    Session::instance().setEnableSaveLog(true);
    BusinessManager &manager = BusinessManager::instance();
    manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
    QPointer<mds::RavlenClientBiz> first = manager.biz();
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
    EXPECT_NE(manager.placeOrdersMsgManager(), nullptr) << "the order manager outlives a sign-out";
}
