/*
 * Exercises sound playback through the native runner channel, then the scheduling of the
 * background task and the worker that posts ticks to a port. The two runSync helpers carry a
 * coroutine to its end by spinning the event loop, so the tests read as plain sequential code. The
 * runner channel and the scheduler are shared by the whole process; the fixtures put a recording
 * fake in place and take it out again, because other tests count on finding the desktop without a
 * scheduler.
 */
#include "platform/audio_player_utils.h"
#include "platform/keep_alive.h"
#include "platform/native_runner.h"

#include "app/app_context.h"

#include "support/spin.h"

#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace {

// Waits up to 2000 ms for the task and hands back its result. On a timeout the expectation fails
// and a default-built T is returned, so the calling test goes on.
template <class T>
T runSync(QCoro::Task<T> task)
{
    std::optional<T> out;
    // The task and the slot are parameters rather than captures: a coroutine frame keeps its
    // parameters, while captures live in the lambda object.
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T> &slot) -> QCoro::Task<> { slot = co_await std::move(inner); };
    auto running = wrapper(std::move(task), out);
    EXPECT_TRUE(testsupport::spinUntil([&] { return out.has_value(); }, 2000));
    return out.value_or(T{});
}

// An exception from the task does not leave this function. It ends the wrapper before the flag is
// set, so it shows as a failed expectation after 2000 ms.
void runSync(QCoro::Task<> task)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, bool &flag) -> QCoro::Task<> {
        co_await std::move(inner);
        flag = true;
    };
    auto running = wrapper(std::move(task), done);
    EXPECT_TRUE(testsupport::spinUntil([&] { return done; }, 2000));
}

// A runner that records the calls and answers as told.
class ScriptedRunner final : public NativeRunnerChannel
{
public:
    NativeCallResult answer;
    // Method names with their arguments, in the order of the calls.
    std::vector<std::pair<QString, Json>> calls;
    QCoro::Task<NativeCallResult> invokeMethod(QString method, Json arguments) override
    {
        calls.emplace_back(method, arguments);
        // A copy goes out, so the same answer serves later calls until a test sets another.
        co_return NativeCallResult(answer);
    }
};

class SoundsTest : public ::testing::Test
{
protected:
    void SetUp() override { NativeRunnerChannel::setInstance(&_runner); }
    // The channel was given a pointer to a member of this fixture and must let go of it before the
    // fixture dies.
    void TearDown() override { NativeRunnerChannel::setInstance(nullptr); }
    ScriptedRunner _runner;
};

TEST_F(SoundsTest, AssetPathAndRunnerArgumentNameTheInstalledFile)
{
    // The path is joined with the platform's separators, so both comparisons in this test turn
    // them into slashes first.
    const QString asset = AudioPlayerUtils::audioFilePathFrom({"audios", "order_placed_successfully.wav"});
    EXPECT_EQ(QDir::fromNativeSeparators(asset), "assets/audios/order_placed_successfully.wav");

    // Success is the text "true", not a JSON boolean; DesktopRunnerChannel answers playSound the
    // same way.
    _runner.answer = {true, "true", {}};
    runSync(AudioPlayerUtils::play(asset));
    ASSERT_EQ(_runner.calls.size(), 1u);
    EXPECT_EQ(_runner.calls[0].first, "playSound");
    // The runner is given a full path: the asset path placed under data/app beside the executable.
    const QString path = QString::fromStdString(_runner.calls[0].second.at("path").get<std::string>());
    EXPECT_EQ(QDir::fromNativeSeparators(path), QCoreApplication::applicationDirPath()
                                                     + "/data/app/assets/audios/order_placed_successfully.wav");
}

TEST_F(SoundsTest, RefusalsAndFailedCallsNeverReachTheCaller)
{
    // Three kinds of failure: a call that went through and answered "false", one that went through
    // without a value, and one that failed with an error text. The count of three afterwards shows
    // that one failure does not keep the next sound from being asked for.
    for (const NativeCallResult &answer : {NativeCallResult{true, "false", {}}, NativeCallResult{true, nullptr, {}},
                                           NativeCallResult{false, nullptr, "channel closed"}}) {
        _runner.answer = answer;
        EXPECT_NO_THROW(runSync(playWindowsNotificationSound("assets/audios/price_alert.wav")));
    }
    EXPECT_EQ(_runner.calls.size(), 3u);
}

TEST(DesktopRunnerTest, PlaysExistingFilesAndHasNoPackageIdentity)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("beep.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four bytes are no playable sound, yet the runner answers "true": it goes by whether the file
    // exists.
    file.write("RIFF");
    file.close();

    DesktopRunnerChannel runner;
    EXPECT_EQ(runSync(runner.invokeMethod("playSound", Json{{"path", wav.toStdString()}})).value, "true");
    EXPECT_EQ(runSync(runner.invokeMethod("playSound", Json{{"path", "/no/such.wav"}})).value, "false");
    // A missing file is a good call with the answer "false", whereas a missing "path" argument
    // makes the call itself fail.
    EXPECT_FALSE(runSync(runner.invokeMethod("playSound", Json::object())).ok);
    EXPECT_EQ(runner.played(), QStringList{wav});
    const NativeCallResult identity = runSync(runner.invokeMethod("hasPackageIdentity", Json()));
    EXPECT_TRUE(identity.ok);
    // A JSON boolean here, unlike the text that playSound gives.
    EXPECT_EQ(identity.value, false);
    EXPECT_FALSE(runSync(runner.invokeMethod("somethingElse", Json())).ok);
}

class CountingPlayer final : public AudioPlayer
{
public:
    CountingPlayer(int &disposed, bool fails) : _disposed(disposed), _fails(fails) {}
    QCoro::Task<> dispose() override
    {
        // Counted before the throw, so a failing player adds to the total as well.
        ++_disposed;
        // The co_return below makes this a coroutine, so the exception surfaces where the task is
        // awaited and not at the call.
        if (_fails)
            throw std::runtime_error("player broke");
        co_return;
    }

private:
    int &_disposed;
    bool _fails;
};

TEST(AudioPlayerUtilsTest, DisposeAllEmptiesTheCacheAndPassesOverAFailingPlayer)
{
    int disposed = 0;
    // The failing player must neither keep the other from being disposed nor stay behind in the
    // cache.
    AudioPlayerUtils::players().insert("a", std::make_shared<CountingPlayer>(disposed, true));
    AudioPlayerUtils::players().insert("b", std::make_shared<CountingPlayer>(disposed, false));
    runSync(AudioPlayerUtils::disposeAll());
    EXPECT_EQ(disposed, 2);
    EXPECT_TRUE(AudioPlayerUtils::players().isEmpty());
}

// --- keep-alive ---

class FakeScheduler final : public BackgroundFetchScheduler
{
public:
    enum class Mode { answerTrue, refuse, fault };
    Mode mode = Mode::answerTrue;
    std::vector<BackgroundFetchTaskConfig> scheduled;
    QStringList finished;

    QString customTaskPrefix() const override { return "com.fetch."; }
    QString defaultFetchTaskId() const override { return "default-fetch"; }
    QCoro::Task<bool> scheduleTask(BackgroundFetchTaskConfig config) override
    {
        // Recorded before the mode is looked at, so a refused request is listed too.
        scheduled.push_back(config);
        if (mode == Mode::refuse)
            throw BackgroundFetchException("not permitted");
        if (mode == Mode::fault)
            throw std::logic_error("bug");
        co_return true;
    }
    void finish(const QString &taskId) override { finished.append(taskId); }
};

// The operating system's scheduler, which the desktop does not have, played by a fake.
class KeepAliveTest : public ::testing::Test
{
protected:
    FakeScheduler _scheduler;
    // Declared after _scheduler and so destroyed before it: the context gives up the fake while
    // the fake still exists.
    AppContext::Replacement<BackgroundFetchScheduler> _replaced =
        AppContext::replaceForTest<BackgroundFetchScheduler>(_scheduler);
};

TEST_F(KeepAliveTest, ScheduleAsksForOneHeadlessTaskAndGivesTheAnswer)
{
    EXPECT_TRUE(runSync(KeepAliveFromBackgroundFetch::scheduleTask()));
    ASSERT_EQ(_scheduler.scheduled.size(), 1u);
    const BackgroundFetchTaskConfig &c = _scheduler.scheduled[0];
    // The scheduler's own prefix "com.fetch." with "j7" added.
    EXPECT_EQ(c.taskId, "com.fetch.j7");
    EXPECT_EQ(c.delayMs, 5000);
    EXPECT_FALSE(c.periodic);
    EXPECT_FALSE(c.requiresNetwork);
    EXPECT_TRUE(c.enableHeadless);

    // The scheduler's exception is turned into a plain false for the caller.
    _scheduler.mode = FakeScheduler::Mode::refuse;
    EXPECT_FALSE(runSync(KeepAliveFromBackgroundFetch::scheduleTask()));
}

// The terminal as composed: no scheduler on the desktop.
TEST(KeepAliveWithoutSchedulerTest, TheTaskIsNotScheduled)
{
    // Fails if a fake from another test is still in place, which would make the next check
    // meaningless.
    ASSERT_FALSE(BackgroundFetchScheduler::filled());
    EXPECT_FALSE(runSync(KeepAliveFromBackgroundFetch::scheduleTask()));
    runSync(KeepAliveFromBackgroundFetch::initPlatformState());
}

TEST_F(KeepAliveTest, HeadlessHandlerReArmsOnlyForTheDefaultFetchAndAlwaysFinishes)
{
    // Of the three calls just the first schedules again: the second has another id, and the third
    // has its flag set. All three are reported as finished, in order.
    runSync(KeepAliveFromBackgroundFetch::_backgroundFetchHeadlessTask({"default-fetch", false}));
    runSync(KeepAliveFromBackgroundFetch::_backgroundFetchHeadlessTask({"com.fetch.j7", false}));
    runSync(KeepAliveFromBackgroundFetch::_backgroundFetchHeadlessTask({"default-fetch", true}));
    EXPECT_EQ(_scheduler.scheduled.size(), 1u);
    EXPECT_EQ(_scheduler.finished, (QStringList{"default-fetch", "com.fetch.j7", "default-fetch"}));
}

TEST(BackgroundWorkerTaskTest, TicksEveryFifteenSecondsToThePort)
{
    mds::ManualClock clock;
    ReceivePort port;
    QStringList got;
    QObject::connect(&port, &ReceivePort::received, &port, [&](const QString &m) { got.append(m); });
    const auto timer = BackgroundWorkerTask::periodicEntry(port.sendPort(), clock);
    clock.advance(14'999);
    testsupport::drainEvents();
    EXPECT_TRUE(got.isEmpty());
    // 14 999 + 15 001 = 30 000 ms, so the ticks of 15 000 and 30 000 are both due. They arrive
    // through the event loop, hence the spin.
    clock.advance(15'001);
    ASSERT_TRUE(testsupport::spinUntil([&] { return got.size() == 2; }, 1000));
    const Json message = Json::parse(got[0].toStdString());
    EXPECT_EQ(message.at("taskId"), "BackgroundWorkerTask");
    EXPECT_EQ(message.at("frm"), "Timer.periodic#" + std::to_string(port.number()));
}

TEST(BackgroundWorkerTaskTest, AMessageToAPortThatIsGoneIsDropped)
{
    // Declared outside the block so that the sending end outlives its port.
    std::shared_ptr<SendPort> send;
    {
        ReceivePort port;
        send = port.sendPort();
    }
    send->send(Json{{"taskId", "x"}});  // no crash, nobody told
    testsupport::drainEvents();
}

TEST(BackgroundWorkerTaskTest, RunsOnItsOwnThreadAndStops)
{
    // Declared before the worker, so the port is still there until the worker has been destroyed.
    ReceivePort port;
    BackgroundWorkerTask worker(port.sendPort());
    worker.stop();  // joins; a second stop is harmless
    worker.stop();
}

} // namespace
