// TimerCanUpdate against the real session gate: a refresh scheduled while signed in that
// fires after sign-out must not run.
#include <state/session.h>
#include <bridge/business_manager.h>
#include <platform/timer_can_update.h>
#include "support/offline_session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

namespace {

// The gate reads the process-wide Session and BusinessManager, so a test starts signed in and
// TearDown has to undo that.
class TimerAfterSignOut : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _clock.install();
        signIn();
    }
    // Also called in mid-test, to bring back the client or token that a case has taken away.
    static void signIn()
    {
        testsupport::signInOffline();
        ASSERT_TRUE(Session::instance().canUpdate());
    }
    void TearDown() override
    {
        testsupport::signOutOffline();
    }

    mds::ManualClock _clock;
};

TEST_F(TimerAfterSignOut, ActionRunsOnlyWhileTheSessionMayUpdateUnlessForced)
{
    // Each case removes one thing canUpdate needs: the client, its running state or the token.
    struct Case { const char *name; std::function<void()> signOut; };
    const Case cases[] = {
        {"client cleared", [] { BusinessManager::instance().clear(); }},
        {"client stopped", [] { BusinessManager::instance().biz()->basicBiz()->setStopped(true); }},
        {"user signed out", [] { Session::instance().userInfo().token.clear(); }},
    };
    for (const Case &c : cases) {
        signIn();
        int plain = 0, forced = 0;
        TimerCanUpdate refresh(500, [&] { ++plain; });
        TimerCanUpdate retry(500, [&] { ++forced; }, true);
        // Comes after the timers are armed, which shows that the session is asked when a timer
        // fires, not when it is made.
        c.signOut();
        _clock.advance(500);
        EXPECT_EQ(plain, 0) << c.name;
        EXPECT_EQ(forced, 1) << c.name;
        // The held-back timer is used up all the same; it does not wait for the next sign-in.
        EXPECT_FALSE(refresh.isActive()) << c.name;
        refresh.cancel();  // after firing: nothing
        refresh.cancel();
        // Removes this case's client, which may still be marked stopped, before the next sign-in.
        BusinessManager::instance().clear();
    }
    signIn();
    // Signed in when it fires: it runs.
    int runs = 0;
    TimerCanUpdate timer(100, [&] { ++runs; });
    _clock.advance(99);
    EXPECT_EQ(runs, 0);
    _clock.advance(1);
    EXPECT_EQ(runs, 1);
}

} // namespace
