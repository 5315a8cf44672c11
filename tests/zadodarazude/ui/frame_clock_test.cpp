#include "ui/frame_clock.h"

#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Stage = FrameClock::Stage;

class FrameClockTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }

    mds::ManualClock clock{1'000'000};
    FrameClock &frames = FrameClock::instance();
};

} // namespace

TEST_F(FrameClockTest, RunsOnlyWhileSomeoneAsksAndCallsEachOncePerFrame)
{
    std::vector<qint64> calledAt;
    FrameClock::Subscriber view(Stage::Views, [&] { calledAt.push_back(clock.nowMs()); });
    EXPECT_FALSE(frames.running());
    EXPECT_EQ(clock.activeTimers(), 0);

    view.request();
    view.request();  // asked twice before the frame: called once
    EXPECT_TRUE(frames.running());
    clock.advance(FrameClock::kFrameMs - 1);
    EXPECT_TRUE(calledAt.empty());
    clock.advance(1);
    ASSERT_EQ(calledAt.size(), 1u);
    EXPECT_EQ(calledAt[0], 1'000'000 + FrameClock::kFrameMs);

    // Nobody asked again: the frame stops the timer, so an idle process does not wake.
    EXPECT_FALSE(frames.running());
    EXPECT_EQ(clock.activeTimers(), 0);
    clock.advance(10 * FrameClock::kFrameMs);
    EXPECT_EQ(calledAt.size(), 1u);

    // Taking a request back before the frame stops the timer as well.
    view.request();
    view.cancel();
    EXPECT_FALSE(frames.running());
    clock.advance(2 * FrameClock::kFrameMs);
    EXPECT_EQ(calledAt.size(), 1u);
}

TEST_F(FrameClockTest, AskingAgainFromTheFrameAsksForTheNextOneAtTheDisplaysPace)
{
    std::vector<qint64> calledAt;
    std::unique_ptr<FrameClock::Subscriber> view;
    view = std::make_unique<FrameClock::Subscriber>(Stage::Views, [&] {
        calledAt.push_back(clock.nowMs());
        if (calledAt.size() < 4)
            view->request();
    });
    view->request();
    clock.advance(10 * FrameClock::kFrameMs);
    ASSERT_EQ(calledAt.size(), 4u);
    for (std::size_t i = 1; i < calledAt.size(); ++i)
        EXPECT_EQ(calledAt[i] - calledAt[i - 1], FrameClock::kFrameMs);
    EXPECT_FALSE(frames.running());
}

TEST_F(FrameClockTest, AFrameCallsTheStagesInOrderAndALaterStageJoinsTheSameFrame)
{
    std::vector<std::string> calls;
    // Subscribed in the opposite order of their stages: the stage decides, then the order of
    // subscription within a stage.
    FrameClock::Subscriber viewA(Stage::Views, [&] { calls.push_back("viewA"); });
    FrameClock::Subscriber viewB(Stage::Views, [&] { calls.push_back("viewB"); });
    FrameClock::Subscriber model(Stage::Models, [&] {
        calls.push_back("model");
        viewA.request();  // a later stage: this frame
    });
    FrameClock::Subscriber data(Stage::Data, [&] {
        calls.push_back("data");
        data.request();  // its own stage again: the next frame
    });
    FrameClock::Subscriber network(Stage::Network, [&] {
        calls.push_back("network");
        model.request();
    });
    viewB.request();
    data.request();
    network.request();
    frames.runFrame();
    EXPECT_EQ(calls, (std::vector<std::string>{"network", "data", "model", "viewA", "viewB"}));
    EXPECT_TRUE(data.requested());
    EXPECT_FALSE(viewA.requested());

    calls.clear();
    clock.advance(FrameClock::kFrameMs);
    EXPECT_EQ(calls, (std::vector<std::string>{"data"}));
    data.cancel();
}

TEST_F(FrameClockTest, ASubscriberGoneOrCancelledWithinTheFrameIsNotCalled)
{
    std::vector<std::string> calls;
    std::unique_ptr<FrameClock::Subscriber> gone;
    std::unique_ptr<FrameClock::Subscriber> cancelled;
    FrameClock::Subscriber first(Stage::Views, [&] {
        calls.push_back("first");
        gone.reset();
        cancelled->cancel();
    });
    gone = std::make_unique<FrameClock::Subscriber>(Stage::Views, [&] { calls.push_back("gone"); });
    cancelled = std::make_unique<FrameClock::Subscriber>(Stage::Views, [&] { calls.push_back("cancelled"); });
    cancelled->request();
    gone->request();
    first.request();
    frames.runFrame();
    EXPECT_EQ(calls, (std::vector<std::string>{"first"}));
    EXPECT_FALSE(cancelled->requested());
    EXPECT_FALSE(frames.running());
}

TEST_F(FrameClockTest, AClockInstalledLaterDrivesTheFrames)
{
    int calls = 0;
    FrameClock::Subscriber view(Stage::Views, [&] { ++calls; });
    view.request();  // armed on this test's clock
    {
        mds::ManualClock other{2'000'000};
        other.install();
        view.request();  // already waiting: stays on the first clock
        view.cancel();
        view.request();  // asked anew: the clock installed now drives it
        other.advance(FrameClock::kFrameMs);
        EXPECT_EQ(calls, 1);
        view.request();
    }
    // The other clock went with its timer; asking again finds a working timer.
    clock.install();
    view.cancel();
    view.request();
    clock.advance(FrameClock::kFrameMs);
    EXPECT_EQ(calls, 2);
}

TEST_F(FrameClockTest, AFrameAskedForLaterWakesOnlyThenAndJoinsTheFramesRunningMeanwhile)
{
    std::vector<qint64> stepAt;
    FrameClock::Subscriber stepper(Stage::Views, [&] { stepAt.push_back(clock.nowMs()); });
    const qint64 start = clock.nowMs();

    // Alone: the clock wakes exactly when asked, not at the frames before.
    stepper.requestAt(start + 25);
    clock.advance(24);
    EXPECT_TRUE(stepAt.empty());
    clock.advance(1);
    ASSERT_EQ(stepAt.size(), 1u);
    EXPECT_EQ(stepAt[0], start + 25);
    EXPECT_FALSE(frames.running());

    // Beside a view asking for every frame: the first of those frames from its time.
    int views = 0;
    std::unique_ptr<FrameClock::Subscriber> view;
    view = std::make_unique<FrameClock::Subscriber>(Stage::Views, [&] {
        if (++views < 10)
            view->request();
    });
    view->request();                 // frames at +16, +32, ... from now
    stepper.requestAt(start + 50);   // now + 25: taken at the frame at now + 32
    stepper.requestAt(start + 90);   // later than asked already: the sooner one stays
    clock.advance(40);
    ASSERT_EQ(stepAt.size(), 2u);
    EXPECT_EQ(stepAt[1], start + 25 + 2 * FrameClock::kFrameMs);
    stepper.request();               // the next frame is sooner than any time
    clock.advance(FrameClock::kFrameMs);
    EXPECT_EQ(stepAt.size(), 3u);
    clock.advance(20 * FrameClock::kFrameMs);
    EXPECT_EQ(views, 10);
    EXPECT_FALSE(frames.running());
    EXPECT_EQ(clock.activeTimers(), 0);
}
