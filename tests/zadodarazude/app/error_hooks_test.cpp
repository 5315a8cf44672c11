#include "app/error_hooks.h"
#include "foundation/utils/log.h"
#include "support/spin.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Errors nobody catches reach the log through the hook that the terminal installs for their
// kind, and the process goes on.
class ErrorHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        Log::drain();
        Log::setSaveLogs(true);
        Log::init(_dir.path());
        ErrorHooks::install();
    }
    void TearDown() override
    {
        Log::drain();
        Log::setSaveLogs(false);
    }
    QByteArray logged()
    {
        const QString path = Log::logFilePath();
        Log::drain();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir _dir;
};

QCoro::Task<> failLater(bool *reached)
{
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await std::move(pause);
    *reached = true;
    throw std::runtime_error("coroutine failed with password=hunter2");
}

TEST_F(ErrorHooksTest, EachKindOfUncaughtErrorIsLoggedUnderItsPrefixAndRedacted)
{
    // A slot or event handler that throws: the event counts as not handled.
    EXPECT_FALSE(ErrorHooks::deliverGuarded([]() -> bool { throw std::logic_error("slot failed"); }));
    EXPECT_TRUE(ErrorHooks::deliverGuarded([] { return true; }));

    // A coroutine nobody awaits.
    bool reached = false;
    ErrorHooks::runGuarded(failLater(&reached));
    ASSERT_TRUE(testsupport::spinUntil([&] { return reached; }, 2000));
    testsupport::drainEvents();

    // A problem the toolkit reports about itself.
    qWarning("QLayout: a layout problem the toolkit reports");

    const QByteArray log = logged();
    EXPECT_TRUE(log.contains(("Platform=======slot failed")));
    EXPECT_TRUE(log.contains("Zone===============coroutine failed with password=\"***\"")) << log.constData();
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_TRUE(log.contains("UiError==================Qt\nQLayout: a layout problem the toolkit reports"))
        << log.constData();
}

} // namespace
