/*
 * Drives a forced logout from the message handler through BusinessManager to the ForceLogoutEvent
 * on the business event bus. The handler stops the service client and the manager drops it at
 * once, while the release of the client is seen after the microtasks and Qt events are drained.
 * OwnPasswordChange can hold such a logout between begin and end. The manager, the bus and the
 * password-change state are shared by the whole process, so the fixture signs in before a test and
 * clears up after it.
 */
#include "support/spin.h"

#include <state/app_configs.h>
#include <business/settings/own_password_change.h>
#include <bridge/business_events.h>
#include <bridge/business_manager.h>
#include <bridge/business_msg_handler.h>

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
        // Queued microtasks run while the manager still has its client; the Qt events are drained
        // last, so that what clear() queues is handled before the next test.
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
        // Round one uses the sign-in from SetUp. The forced logout leaves the manager without a
        // client, so the later rounds sign in again.
        if (!manager.biz())
            manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
        std::vector<ForceLogoutEvent> heard;
        // The callback writes to heard by reference; heard is declared first and so outlives the
        // subscription.
        const auto sub = mds::businessEventBus().subscribe<ForceLogoutEvent>(
            nullptr, [&](const ForceLogoutEvent &event) { heard.push_back(event); });
        // A QPointer turns null when its object is deleted, so the test can tell a stopped client
        // that still exists from a released one.
        QPointer<mds::RavlenClientBiz> biz = manager.biz();

        manager.appBizHandler()->forceLogout(errorOf(c.code));

        // The client has to survive the call itself, as the next line reads its stopped state; it
        // is gone after the drains below.
        ASSERT_TRUE(biz);
        EXPECT_TRUE(biz->basicBiz()->stopped());
        EXPECT_EQ(manager.biz(), nullptr);
        EXPECT_EQ(manager.appBizHandler(), nullptr);
        mds::Microtasks::drain();
        testsupport::drainEvents();
        EXPECT_FALSE(biz) << "the stopped client is released";
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].type, c.expected);
        ASSERT_TRUE(heard[0].error);
        EXPECT_EQ(heard[0].error->code, c.code);
    }
}

TEST_F(ForceLogoutTest, HandlerOfAnEarlierSignInLeavesTheNewClientRunning)
{
    BusinessManager &manager = BusinessManager::instance();
    BusinessMsgHandler *old = manager.appBizHandler();
    manager.setupBiz("1002", nullptr, "localhost:8443", nullptr);
    mds::RavlenClientBiz *current = manager.biz();

    // old comes from the 1001 sign-in in SetUp, while the manager now runs the 1002 client. A late
    // code 14 through old must leave that one alone.
    old->forceLogout(errorOf(14));

    EXPECT_EQ(manager.biz(), current);
    EXPECT_FALSE(current->basicBiz()->stopped());
}

// The user's own password change provokes a forced logout (13 or 19): held while the change
// runs, fired when it ends without signing in again, forgotten when it succeeds.
TEST_F(ForceLogoutTest, OwnPasswordChangeHoldsTheLogoutItProvokes)
{
    BusinessManager &manager = BusinessManager::instance();
    std::vector<ForceLogoutEvent> heard;
    const auto sub = mds::businessEventBus().subscribe<ForceLogoutEvent>(
        nullptr, [&](const ForceLogoutEvent &event) { heard.push_back(event); });

    OwnPasswordChange::begin();
    manager.appBizHandler()->forceLogout(errorOf(13));
    manager.appBizHandler()->forceLogout(errorOf(19));
    mds::Microtasks::drain();
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(manager.biz()) << "held: the session goes on";
    OwnPasswordChange::end(true);
    mds::Microtasks::drain();
    EXPECT_TRUE(heard.empty()) << "the change succeeded: the held logout is forgotten";
    EXPECT_TRUE(manager.biz());

    // The codes come in the opposite order to the first round. Were the last error kept, 13 would
    // fire as userPwdChanged; the expected forceLogout shows that 19 was kept.
    OwnPasswordChange::begin();
    manager.appBizHandler()->forceLogout(errorOf(19));
    manager.appBizHandler()->forceLogout(errorOf(13));
    EXPECT_TRUE(manager.biz());
    OwnPasswordChange::end(false);
    mds::Microtasks::drain();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, WSMsgType::forceLogout) << "the first held error (19) is the one fired";
    EXPECT_EQ(manager.biz(), nullptr) << "the failed change signs the session out";
    OwnPasswordChange::end(false);
    EXPECT_EQ(heard.size(), 1u) << "nothing is held any more";

    // Other codes are never held.
    manager.setupBiz("1001", nullptr, "localhost:8443", nullptr);
    OwnPasswordChange::begin();
    manager.appBizHandler()->forceLogout(errorOf(14));
    mds::Microtasks::drain();
    // One event from the failed change above plus this one, fired although a change is running.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(manager.biz(), nullptr);
    // Ends the change begun above, so that its shared state does not hold logouts in a later test.
    OwnPasswordChange::end(true);
}
