/*
 * Drives a forced logout through the handler that BusinessManager hands out and watches what
 * becomes of the client behind it. The fixture signs in account 1001 before each test, and the
 * tests share that one manager instance. One test follows an error code to the published event,
 * the stopped client and its later release. The other calls the handler of a replaced sign-in and
 * expects the current client to stay untouched.
 */
#include "support/spin.h"

#include <app/app_configs.h>
#include <common/mds/business_events.h>
#include <common/mds/business_manager.h>
#include <common/mds/business_msg_handler.h>

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/microtask.h>

#include <QPointer>

#include <gtest/gtest.h>

namespace {

class ForceLogoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppConfigs::instance().serverKind = 0;
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
    }
    void TearDown() override
    {
        // Microtasks run while the manager still has its state, and events are drained after
        // clear(), so work queued in one test does not run in the next.
        mds::Microtasks::drain();
        BusinessManager::instance().clear();
        testsupport::drainEvents();
    }
};

mds::HalvexErrInfo errorOf(qint64 code)
{
    mds::HalvexErrInfo error;
    error.code = code;
    return error;
}

} // namespace

TEST_F(ForceLogoutTest, FiresOnceAndStopsTheServiceClient)
{
    struct Case {
        qint64 code;
        WSMsgType expected;
    };
    const Case cases[] = {{13, WSMsgType::userPwdChanged}, {14, WSMsgType::forceLogout}, {15, WSMsgType::forceLogout}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        BusinessManager &manager = BusinessManager::instance();
        // A forced logout leaves the manager without a client, so from the second case on a new
        // sign-in is needed; SetUp only serves the first.
        if (!manager.biz())
            manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
        std::vector<ForceLogoutEvent> heard;
        const auto sub = mds::businessEventBus().subscribe<ForceLogoutEvent>(
            nullptr, [&](const ForceLogoutEvent &event) { heard.push_back(event); });
        QPointer<mds::RavlenClientBiz> biz = manager.biz();

        manager.appBizHandler()->forceLogout(errorOf(c.code));

        // The client is stopped and detached at once but must still exist here; its release waits
        // for the two drains below.
        ASSERT_TRUE(biz);
        EXPECT_TRUE(biz->basicBiz()->stopped());
        EXPECT_EQ(manager.biz(), nullptr);
        EXPECT_EQ(manager.appBizHandler(), nullptr);
        mds::Microtasks::drain();
        testsupport::drainEvents();
        EXPECT_FALSE(biz) << "the stopped client is released";
        // Counted after both drains, so a second event delivered late would show up too.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].type, c.expected);
        ASSERT_TRUE(heard[0].error);
        EXPECT_EQ(heard[0].error->code, c.code);
    }
}

TEST_F(ForceLogoutTest, HandlerOfAnEarlierSignInLeavesTheNewClientRunning)
{
    BusinessManager &manager = BusinessManager::instance();
    // Taken before the second setupBiz, so it belongs to 1001 and not to 1002.
    BusinessMsgHandler *old = manager.appBizHandler();
    manager.setupBiz("1002", nullptr, "localhost:8443", nullptr);
    mds::RavlenClientBiz *current = manager.biz();

    old->forceLogout(errorOf(14));

    EXPECT_EQ(manager.biz(), current);
    EXPECT_FALSE(current->basicBiz()->stopped());
}
