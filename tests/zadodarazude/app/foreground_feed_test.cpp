#include <app/app_state_utils.h>
#include <platform/native_runner.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// The signed-in terminal of earlier tests in the process hands the native runner's focus and blur
// to the watcher as well; this test sees Qt's state alone through a channel without a handler.
class QuietRunnerChannel final : public NativeRunnerChannel
{
public:
    QuietRunnerChannel() : _previous(&NativeRunnerChannel::instance()) { NativeRunnerChannel::setInstance(this); }
    ~QuietRunnerChannel() override { NativeRunnerChannel::setInstance(_previous); }
    QCoro::Task<NativeCallResult> invokeMethod(QString, Json) override { co_return NativeCallResult{}; }

private:
    NativeRunnerChannel *_previous;
};

// Qt's application state (a window of the terminal active or not) is what tells the
// foreground watcher, and through it the resume trace and the connection, that the window went
// away or came back; only while the root application has it follow. The offscreen platform
// never changes the state itself, so the test sends Qt's signal as the platform would.
TEST(ForegroundFeed, ApplicationStateDrivesTheForegroundWatcher)
{
    QuietRunnerChannel quiet;
    AppStateUtils &utils = AppStateUtils::instance();
    utils.resetForTest();
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);

    // Not following: the state moves, the watcher does not.
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(utils.isForeground());

    utils.followApplicationState(true);
    struct Step {
        Qt::ApplicationState state;
        bool foreground;
    };
    const Step steps[] = {
        {Qt::ApplicationInactive, false}, {Qt::ApplicationActive, true},  {Qt::ApplicationHidden, false},
        {Qt::ApplicationSuspended, false}, {Qt::ApplicationActive, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(int(s.state));
        emit app->applicationStateChanged(s.state);
        EXPECT_EQ(utils.isForeground(), s.foreground);
        if (!s.foreground) {
            EXPECT_TRUE(utils.backgroundSince().has_value());
        }
    }

    utils.resetForTest();
    EXPECT_FALSE(utils.followsApplicationState());
}

} // namespace
