/*
 * Drives a ResumeTrace through foreground, background, connection and data events and checks the
 * one summary line it writes when a run ends. Events go out on the fixture's own bus and are
 * drained at once, time moves by the manual clock alone, and finished lines land in _lines, so a
 * test can pin both the stamps and the millisecond at which a line appears. Whether a run may
 * start, and how long its window is, depends on the process-wide Session and BusinessManager,
 * which SetUp fills before the trace is built and TearDown empties again.
 */
#include "platform/resume_trace.h"
#include "support/spin.h"

#include <bridge/business_manager.h>
#include <state/session.h>

#include <ravlen_mds/business/account_info.h>
#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/biz_msg_handler.h>
#include <ravlen_mds/business/connection_status.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol.h>
#include <ravlen_mds/util/microtask.h>

#include <gtest/gtest.h>

namespace {

using mds::ConnectionStatus;

// Starts signed in with the socket logged in (tradable); the trace hears its own bus.
class ResumeTraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes first, so that the windows and stamps are measured in manual time from the start.
        _clock.install();
        BusinessManager::instance().setupBiz("1001", nullptr, "localhost:8443", nullptr);
        UserInfo &user = Session::instance().userInfo();
        user.hostUrl = "localhost:8443";
        user.account = "1001";
        user.password = "pw";
        user.token = "tok";
        user.boToken = "bo";
        setTradable(true);
        _trace = std::make_unique<ResumeTrace>(_bus, [this](const QString &line) { _lines.append(line); });
    }
    void TearDown() override
    {
        // The trace goes before the client and the session are cleared, so nothing that the
        // clearing sets off can reach it.
        _trace.reset();
        BusinessManager::instance().clear();
        Session::instance().userInfo() = UserInfo();
        testsupport::drainEvents();
    }

    // Trading works once the socket's login is done.
    void setTradable(bool tradable)
    {
        // Setting the status directly is enough to switch trading on or off, with no socket
        // involved. A failed ASSERT leaves this helper but not the calling test.
        BusinessManager::instance().biz()->basicBiz()->setStatus(tradable ? ConnectionStatus::loginDone
                                                                          : ConnectionStatus::loginInProgress);
        ASSERT_EQ(BusinessManager::instance().canExecuteCommands(), tradable);
    }
    void signOut()
    {
        // An empty token alone makes canUpdate false; the client and its connection status stay as
        // they were.
        Session::instance().userInfo().token.clear();
        ASSERT_FALSE(Session::instance().canUpdate());
    }

    // Runs the queued microtasks right after firing, so that handlers waiting there are done
    // before the test moves the clock. Without the drain a stage could be stamped with a later
    // time.
    template <class T>
    void fire(T event)
    {
        _bus.fire(std::move(event));
        mds::Microtasks::drain();
    }
    void status(ConnectionStatus s) { fire(s); }
    void quote() { fire(mds::MarketData{}); }

    mds::ManualClock _clock;
    // Declared before _trace: members die in reverse order, so the bus outlives the trace
    // listening on it.
    mds::EventBus _bus;
    QStringList _lines;
    std::unique_ptr<ResumeTrace> _trace;
};

TEST_F(ResumeTraceTest, ForegroundWhileTradableSurvivesAfterThreeSecondsWithTheStagesSeen)
{
    _trace->onForeground();
    _clock.advance(120);
    fire(mds::AccountInfo{});
    // 120 + 2879 = 2999 ms, one short of the 3000 ms window of a tradable start; the next
    // millisecond ends the run.
    _clock.advance(2879);
    EXPECT_TRUE(_lines.isEmpty());
    _clock.advance(1);
    ASSERT_EQ(_lines.size(), 1);
    EXPECT_EQ(_lines[0], "[RESUMETRACE] resume#1 by=foreground end=survived tradableAtStart=true elapsed=3000ms | "
                         "acctInfo=+120");
}

TEST_F(ResumeTraceTest, RunWithoutAnyStageSaysSo)
{
    _trace->onForeground();
    _clock.advance(3000);
    ASSERT_EQ(_lines.size(), 1);
    EXPECT_TRUE(_lines[0].endsWith("elapsed=3000ms | (no stage observed)")) << _lines[0].toStdString();
}

TEST_F(ResumeTraceTest, DropInTheFastWindowGivesFortyFiveSecondsFromTheDrop)
{
    _trace->onForeground();
    _clock.advance(2000);
    status(ConnectionStatus::disconnected);
    EXPECT_FALSE(_trace->fastWindow());
    // The drop at 2000 replaces the short window with one of 45 000 ms counted from the drop, so
    // the line is due at 2000 + 45 000 = 47 000 and not at 45 000 after the foreground.
    _clock.advance(44'999);
    EXPECT_TRUE(_lines.isEmpty());
    _clock.advance(1);
    ASSERT_EQ(_lines.size(), 1);
    EXPECT_TRUE(_lines[0].contains("end=dropped")) << _lines[0].toStdString();
    EXPECT_TRUE(_lines[0].contains("elapsed=47000ms | disconnected=+2000"));
}

TEST_F(ResumeTraceTest, QuoteAfterTheNewLoginDoneRecoversAtOnce)
{
    _trace->onForeground();
    _clock.advance(2000);
    status(ConnectionStatus::disconnected);
    _clock.advance(100);
    status(ConnectionStatus::connecting);  // ignored
    status(ConnectionStatus::connected);
    _clock.advance(100);
    status(ConnectionStatus::loginInProgress);
    fire(mds::LoginInitSequences::LoginToREST);  // ignored
    fire(mds::LoginInitSequences::GetSymbolInfo);
    fire(std::vector<mds::SymbolPtr>{});
    _clock.advance(100);
    status(ConnectionStatus::loginDone);
    _clock.advance(50);
    // 2000 + 100 + 100 + 100 + 50 = 2350. This quote ends the run without waiting for the window,
    // because a loginDone has followed the drop.
    quote();
    ASSERT_EQ(_lines.size(), 1);
    // The stages stand in a fixed order, not by time: symbolsRequested=+2200 is written after
    // loginDone=+2300.
    EXPECT_EQ(_lines[0], "[RESUMETRACE] resume#1 by=foreground end=recovered tradableAtStart=true elapsed=2350ms | "
                         "disconnected=+2000 connected=+2100 loginInProgress=+2200 loginDone=+2300 "
                         "symbolsRequested=+2200 symbols=+2200 firstQuote=+2350");
    _clock.advance(60'000);
    EXPECT_EQ(_lines.size(), 1);  // the window died with the run
}

TEST_F(ResumeTraceTest, QuoteBeforeLoginDoneStampsButDoesNotEnd)
{
    setTradable(false);
    _trace->onForeground();
    _clock.advance(10);
    quote();
    // The second quote, at 20 ms, must leave the stamp at 10: the first sight of a stage counts.
    _clock.advance(10);
    quote();
    EXPECT_TRUE(_lines.isEmpty());
    ASSERT_TRUE(_trace->currentRun());
    EXPECT_EQ(_trace->currentRun()->stamp(ResumeRun::firstQuote), 10);
    // 10 + 10 + 44 980 = 45 000, counted from the foreground.
    _clock.advance(44'980);  // not tradable: the long window
    ASSERT_EQ(_lines.size(), 1);
    EXPECT_TRUE(_lines[0].contains("end=survived tradableAtStart=false elapsed=45000ms | firstQuote=+10"));
}

TEST_F(ResumeTraceTest, DropWithoutRunStartsADisconnectRunAndASecondDropChangesNoStamp)
{
    setTradable(false);
    // multipleReconnectFail counts as a drop too. With no run under way it opens one, and the drop
    // is stamped 0 because it is the run's own start.
    status(ConnectionStatus::multipleReconnectFail);
    ASSERT_TRUE(_trace->currentRun());
    EXPECT_EQ(_trace->currentRun()->by(), "disconnect");
    _clock.advance(500);
    status(ConnectionStatus::disconnected);
    EXPECT_EQ(_trace->currentRun()->stamp(ResumeRun::disconnected), 0);
    EXPECT_EQ(_trace->runCount(), 1);
    // 500 + 44 500 = 45 000 from the first drop. Had the second drop restarted the window, the
    // line would come only at 45 500.
    _clock.advance(44'500);
    ASSERT_EQ(_lines.size(), 1);
    EXPECT_TRUE(_lines[0].startsWith("[RESUMETRACE] resume#1 by=disconnect end=dropped"));
}

TEST_F(ResumeTraceTest, NotSignedInStartsNothingAndKeepsTheRunUnderWay)
{
    _trace->onForeground();
    signOut();
    _trace->onForeground();  // no new run, the old one not ended
    EXPECT_TRUE(_lines.isEmpty());
    EXPECT_EQ(_trace->runCount(), 1);
    // Ending a run does not ask for a session, so the run begun before the sign-out still gets its
    // line.
    _trace->onBackground();
    EXPECT_EQ(_lines.size(), 1);
    status(ConnectionStatus::disconnected);  // signed out: no run
    EXPECT_FALSE(_trace->currentRun());
}

TEST_F(ResumeTraceTest, ForegroundSupersedesAndBackgroundEnds)
{
    _trace->onForeground();
    _clock.advance(100);
    _trace->onForeground();
    _clock.advance(100);
    _trace->onBackground();
    _trace->onBackground();  // no run: nothing written
    ASSERT_EQ(_lines.size(), 2);
    EXPECT_TRUE(_lines[0].startsWith("[RESUMETRACE] resume#1 by=foreground end=superseded"));
    EXPECT_TRUE(_lines[1].startsWith("[RESUMETRACE] resume#2 by=foreground end=backgrounded"));
    // Neither the superseded run nor the backgrounded one may leave a window behind that writes a
    // third line.
    _clock.advance(60'000);
    EXPECT_EQ(_lines.size(), 2);
}

} // namespace
