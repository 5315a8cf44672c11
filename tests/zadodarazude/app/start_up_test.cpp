#include <app/root_window.h>
#include <app/start_up.h>

#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

TEST(StartUp, ShowsTheWindowAfterTheEarlierStepsAndClosesCleanly)
{
    StartUp startUp;
    std::unique_ptr<QWidget> window(startUp.run());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), RootWindow::defaultTitle());
    const auto steps = startUp.stepsRun();
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps.first(), "errorHandlers");
    EXPECT_LT(steps.indexOf("errorHandlers"), steps.indexOf("window"));
    auto *root = qobject_cast<RootWindow *>(window.get());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->pages()->currentWidget()->objectName(), "signInPage");
    EXPECT_TRUE(window->close());
}
