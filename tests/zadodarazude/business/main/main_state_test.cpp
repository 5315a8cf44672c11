#include "business/main/main_state.h"
#include "zadodarazude/foundation/network/back_office_fixture.h"

#include "business/announcements/announcement_runtime.h"
#include "foundation/storage/sp_utils.h"
#include "foundation/utils/log.h"
#include "state/session.h"
#include "support/spin.h"

#include <ravlen_mds/util/clock.h>
#include <simserver/announcement_routes.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QByteArray kGiveUpLine = "WARNING!!! SymbolList is empty, and after multiple RestAPI requests";

// The symbol-list wait on the test clock: a service that never delivers the list, one that
// has it, and a page that closes early.
class MainStateWaitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Log::drain();
        Log::setSaveLogs(true);
        Log::init(dir.path());
        // The file is named after the day it was opened, before the test clock's day applies.
        logPath = Log::logFilePath();
        clock.install();
    }
    void TearDown() override
    {
        state.reset();
        Log::drain();
        Log::setSaveLogs(false);
    }
    void make()
    {
        state = std::make_unique<MainState>(QStringLiteral("_MainIndexPageState"), [this] { return mounted; });
        state->symbolListPresent = [this] { return listPresent; };
        state->canUpdate = [this] { return canUpdate; };
        state->querySymbolList = [this](const QString &frm) {
            queryTicks << state->times();
            lastFrm = frm;
        };
        state->initPostFrame();
    }
    // Stops the log writer: read once, at the end of a test.
    QByteArray logged()
    {
        Log::drain();
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    mds::ManualClock clock;
    QTemporaryDir dir;
    QString logPath;
    std::unique_ptr<MainState> state;
    bool mounted = true;
    bool listPresent = false;
    bool canUpdate = true;
    QList<int> queryTicks;
    QString lastFrm;
};

TEST_F(MainStateWaitTest, WithoutAListItAsksOnTheFirstFiveThenEveryEvenTickAndGivesUpAtTick51)
{
    make();
    clock.advance(MainState::kWaitIntervalMs * 51);  // ticks 0 to 50
    EXPECT_TRUE(state->waiting());
    QList<int> expected{0, 1, 2, 3, 4};
    for (int tick = 6; tick <= 50; tick += 2)
        expected << tick;
    EXPECT_EQ(queryTicks, expected);
    EXPECT_EQ(queryTicks.size(), 28);
    EXPECT_EQ(lastFrm, QStringLiteral("@MainState:_MainIndexPageState, times:50."));

    clock.advance(MainState::kWaitIntervalMs);  // tick 51 ends the wait
    EXPECT_FALSE(state->waiting());
    EXPECT_EQ(queryTicks.size(), 28);
    const QByteArray log = logged();
    EXPECT_EQ(log.count(kGiveUpLine), 1);
    EXPECT_TRUE(log.contains("Attempting to querySymbolList again, times=50."));
    clock.advance(MainState::kWaitIntervalMs * 10);
    EXPECT_EQ(queryTicks.size(), 28);
}

TEST_F(MainStateWaitTest, AListPresentAtTheFirstTickEndsTheWaitQuietly)
{
    listPresent = true;
    make();
    clock.advance(MainState::kWaitIntervalMs);
    EXPECT_FALSE(state->waiting());
    EXPECT_TRUE(queryTicks.isEmpty());
    EXPECT_FALSE(logged().contains(kGiveUpLine));
}

TEST_F(MainStateWaitTest, TicksWithoutASessionOrAfterClosingSendNothing)
{
    canUpdate = false;
    make();
    clock.advance(MainState::kWaitIntervalMs * 3);
    EXPECT_TRUE(queryTicks.isEmpty());
    EXPECT_EQ(state->times(), 3);  // such ticks still count
    canUpdate = true;
    clock.advance(MainState::kWaitIntervalMs);
    EXPECT_EQ(queryTicks, QList<int>{3});

    // Closing the page before the next tick cancels the wait: no query, no warning.
    state->dispose();
    clock.advance(MainState::kWaitIntervalMs * 60);
    EXPECT_EQ(queryTicks, QList<int>{3});
    EXPECT_FALSE(logged().contains(kGiveUpLine));
    EXPECT_EQ(clock.activeTimers(), 0);
}

// The first frame of the main window of a session signed in to the simulated back office, with
// the terminal's own announcement flow: the home-ready report is what lets its announcements
// load.
class MainStateHomeReadyTest : public bofixture::BackOfficeTest
{
protected:
    void SetUp() override
    {
        BackOfficeTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(prefs.isValid());
        ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
        routes = std::make_unique<simserver::AnnouncementRoutes>(*server);
        AnnouncementRuntime::destroyForTests();
        Session::instance().mainPageReady = false;
    }
    void TearDown() override
    {
        state.reset();
        AnnouncementRuntime::destroyForTests();
        Session::instance().mainPageReady = false;
        BackOfficeTest::TearDown();
    }

    QTemporaryDir prefs;
    std::unique_ptr<simserver::AnnouncementRoutes> routes;
    std::unique_ptr<MainState> state;
    bool mounted = false;
};

TEST_F(MainStateHomeReadyTest, ThePostFrameStepReportsTheHomeReadyOnlyFromAShownPage)
{
    routes->setAnnouncements(Json::array({Json{{"type", "POST_LOGIN_NO_LOG"}, {"enabled", true},
                                               {"announcementVersionId", "7"}, {"versionNo", "1.0"},
                                               {"content", "<p>announcement 7</p>"}}}));
    AnnouncementRuntime::beginLoginAttempt(host);
    AnnouncementRuntime::onLogin();
    const AnnouncementCoordinator &flow = AnnouncementRuntime::instance().coordinator();
    ASSERT_TRUE(flow.session());

    int callbacks = 0;
    state = std::make_unique<MainState>(QStringLiteral("page"), [this] { return mounted; });
    state->initPostFrame([&] { ++callbacks; });
    // A page no longer shown marks the main window but does not report the home ready.
    state->runPostFrame();
    EXPECT_TRUE(Session::instance().mainPageReady);
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(flow.homeLoaded());

    mounted = true;
    state->runPostFrame();
    EXPECT_TRUE(flow.homeLoaded());
    EXPECT_EQ(callbacks, 1);  // the post-frame callback runs once
    ASSERT_TRUE(testsupport::spinUntil([&] { return flow.current().has_value(); }, 10000));
    EXPECT_EQ(flow.current()->announcementVersionId, QStringLiteral("7"));
    EXPECT_EQ(routes->currentRequests(), 1);
}

} // namespace
