#include "support/spin.h"

#include <app/root_window.h>
#include <app/start_up.h>
#include <common/utils/log.h>

#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StartUp, RunsTheStepsInOrderShowsTheWindowAndDrainsOnExit)
{
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    StartUp startUp(support.path());
    auto running = startUp.start();
    // A credential store that never answers costs at most its 3 s limit.
    ASSERT_TRUE(testsupport::spinUntil([&] { return startUp.window() != nullptr; }, 10000));

    const QStringList expected = {"errorHandlers", "preferences", "whiteLabel", "clientInfo", "database",
                                  "messages", "logger", "window", "rootApplication"};
    EXPECT_EQ(startUp.stepsRun(), expected);
    QWidget *window = startUp.window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), RootWindow::defaultTitle());
    auto *root = qobject_cast<RootWindow *>(window);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->pages()->currentWidget()->objectName(), "signInPage");

    // With log saving on, a line written just before exit is on disk after the drain.
    Log::setSaveLogs(true);
    Log::i(QStringLiteral("start-up test: last line before exit"));
    const QString path = Log::logFilePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(window->close());
    StartUp::drainForExit();
    Log::setSaveLogs(false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("start-up test: last line before exit"));
}
