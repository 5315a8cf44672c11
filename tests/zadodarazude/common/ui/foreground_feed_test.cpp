#include "support/spin.h"

#include <common/ui/app_state_utils.h>

#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Qt's application state (a window of the terminal active or not) is what tells the
// foreground watcher, and through it the resume trace and the connection, that the window went
// away or came back; only while the root application has it follow.
TEST(ForegroundFeed, ApplicationStateDrivesTheForegroundWatcher)
{
    AppStateUtils &utils = AppStateUtils::instance();
    utils.resetForTest();
    const auto stateIs = [](Qt::ApplicationState state) {
        return testsupport::spinUntil([state] { return QGuiApplication::applicationState() == state; }, 2000);
    };

    auto window = std::make_unique<QWidget>();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(stateIs(Qt::ApplicationActive));

    // Not following: the state moves, the watcher does not.
    window->hide();
    ASSERT_TRUE(stateIs(Qt::ApplicationInactive));
    EXPECT_TRUE(utils.isForeground());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(stateIs(Qt::ApplicationActive));

    utils.followApplicationState(true);
    window->hide();
    ASSERT_TRUE(stateIs(Qt::ApplicationInactive));
    EXPECT_FALSE(utils.isForeground());
    EXPECT_TRUE(utils.backgroundSince().has_value());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(stateIs(Qt::ApplicationActive));
    EXPECT_TRUE(utils.isForeground());

    window.reset();
    utils.resetForTest();
    EXPECT_FALSE(utils.followsApplicationState());
}

} // namespace
