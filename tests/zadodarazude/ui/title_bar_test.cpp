/*
 * Tests the window's own title bar: the three button cells, the area that moves the window, and
 * the logo that opens a site. The fixture builds a small window with the bar on top and a listener
 * that copies window events into a shared full-screen flag. A click or double click changes the
 * window, the window's event changes the flag, and the maximise icon follows the flag. Window
 * changes can arrive late, so the tests wait for them for up to two seconds.
 */
#include "ui_test_support.h"
#include "url_catcher.h"

#include "support/spin.h"
#include "zadodarazude/state/local_settings_guard.h"

#include <ui/common_top_bar.h>
#include <ui/custom_images.h>
#include <ui/hover_color_widget.h>
#include <ui/windows_event_manager.h>
#include <state/app_configs.h>
#include <state/app_images.h>


#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class TitleBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flag belongs to the process, not to this window. It is reset here and again in
        // TearDown so that one test's state does not reach the next.
        CommonTopBar::isFullScreen().set(false);
        window = std::make_unique<QWidget>();
        window->resize(800, 500);
        auto *column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch();
        row->addWidget(CommonTopBar::windowToolbar(window.get(), 32, content));
        dragArea = new DragToMoveArea(content, window.get());
        dragArea->setFixedHeight(32);
        column->addWidget(dragArea);
        column->addStretch();
        // What the root application does with the window events.
        WindowsEventManager::instance().attach(window.get());
        // The listener captures this and reads the window, so it must be removed by its tag before
        // the window goes.
        WindowsEventManager::instance().addListener(
            [this](WindowsEvent event) {
                // The two state events carry the answer themselves. On a resize the window is
                // asked instead, which also covers a change seen only as a new size.
                if (event == WindowsEvent::maximize || event == WindowsEvent::unmaximize)
                    CommonTopBar::isFullScreen().set(event == WindowsEvent::maximize);
                else if (event == WindowsEvent::resize)
                    CommonTopBar::isFullScreen().set(window->isMaximized());
            },
            QStringLiteral("titleBarTest"));
        window->show();
        testsupport::drainEvents();
    }
    void TearDown() override
    {
        // Removed before the window is reset: reset() clears the pointer before it deletes the
        // widget, so an event sent meanwhile would make the listener use a null window.
        WindowsEventManager::instance().removeListener(QStringLiteral("titleBarTest"));
        WindowsEventManager::instance().attach(nullptr);
        window.reset();
        testsupport::drainEvents();
        CommonTopBar::isFullScreen().set(false);
    }
    // Cells are found by object name, so renaming one breaks these tests. An unknown name gives
    // null.
    HoverColorWidget *cell(const char *name) const { return window->findChild<HoverColorWidget *>(QString::fromLatin1(name)); }
    QString maximiseIcon() const { return cell("windowMaximize")->property("iconPath").toString(); }
    // The click goes in through the window at the cell's centre, so it also proves that nothing
    // covers the cell.
    void tapCell(const char *name)
    {
        HoverColorWidget *c = cell(name);
        uitest::clickAt(window.get(), c->mapTo(window.get(), c->rect().center()));
        testsupport::drainEvents();
    }

    std::unique_ptr<QWidget> window;
    DragToMoveArea *dragArea = nullptr;
};

TEST_F(TitleBarTest, MaximiseIconFollowsTheWindowAlsoAfterADoubleClickOnTheDragArea)
{
    EXPECT_EQ(maximiseIcon(), DesktopImages::windowsFullScreenIcon());
    tapCell("windowMaximize");
    EXPECT_TRUE(testsupport::spinUntil([&] { return window->isMaximized(); }, 2000));
    EXPECT_TRUE(CommonTopBar::isFullScreen().value());
    EXPECT_EQ(maximiseIcon(), DesktopImages::windowsUnFullScreenIcon());

    tapCell("windowMaximize");
    EXPECT_TRUE(testsupport::spinUntil([&] { return !window->isMaximized(); }, 2000));
    EXPECT_FALSE(CommonTopBar::isFullScreen().value());
    EXPECT_EQ(maximiseIcon(), DesktopImages::windowsFullScreenIcon());

    // The drag area flips the window itself; the flag follows from the window's event.
    QTest::mouseDClick(dragArea, Qt::LeftButton, {}, QPoint(100, 16));
    EXPECT_TRUE(testsupport::spinUntil([&] { return window->isMaximized(); }, 2000));
    // The window may report its new state before the listener has set the flag, so the flag gets
    // its own wait. The double click at (100, 16) lies left of the buttons, which take the last 3
    // × 48 = 144 px of the 800.
    EXPECT_TRUE(testsupport::spinUntil([&] { return CommonTopBar::isFullScreen().value(); }, 2000));
    EXPECT_EQ(maximiseIcon(), DesktopImages::windowsUnFullScreenIcon());
    QTest::mouseDClick(dragArea, Qt::LeftButton, {}, QPoint(100, 16));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !CommonTopBar::isFullScreen().value(); }, 2000));
    EXPECT_EQ(maximiseIcon(), DesktopImages::windowsFullScreenIcon());
}

TEST_F(TitleBarTest, CellsAndIconsScaleAndOnlyTheMaximiseIconMirrors)
{
    for (const char *name : {"windowMinimize", "windowMaximize", "windowClose"}) {
        EXPECT_EQ(cell(name)->width(), 48) << name;
        EXPECT_EQ(cell(name)->height(), 32) << name;
    }
    LocalSettingsGuard guard;
    // Set before the toolbar is built, so that the new cells take up the scale: 48 × 1.25 = 60.
    // The 40 passed as height is likewise 32 × 1.25.
    guard.settings().setScale(1.25);
    // Declared after the guard, so this widget and its toolbar are destroyed before the guard.
    QWidget scaled;
    auto *toolbar = CommonTopBar::windowToolbar(&scaled, 40, &scaled);
    for (auto *item : toolbar->findChildren<HoverColorWidget *>()) {
        EXPECT_EQ(item->width(), 60);
        EXPECT_DOUBLE_EQ(item->property("iconLogicalSize").toDouble(), 17.5);
        auto *icon = qobject_cast<CustomWlImage *>(item->child());
        ASSERT_TRUE(icon);
        EXPECT_DOUBLE_EQ(icon->drawSize().width(), 17.5);
        // Compares two booleans, so it fails both when the maximise icon does not mirror and when
        // another one does.
        EXPECT_EQ(icon->mirrorsInRightToLeft(), item->objectName() == QLatin1String("windowMaximize"))
            << item->objectName().toStdString();
    }
}

TEST_F(TitleBarTest, CloseShowsTheWhiteIconWhileHoveredAndClosesTheWindow)
{
    HoverColorWidget *close = cell("windowClose");
    ASSERT_TRUE(close->hoverChild());
    // isHidden() looks at the widget's own state, so the check does not depend on its parents
    // being visible.
    EXPECT_TRUE(close->hoverChild()->isHidden());
    // Enter and leave are sent straight to the cell, so the result does not depend on where the
    // real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(close, &enter);
    EXPECT_TRUE(close->isHovered());
    EXPECT_FALSE(close->hoverChild()->isHidden());
    EXPECT_TRUE(close->child()->isHidden());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close, &leave);
    EXPECT_FALSE(close->isHovered());
    EXPECT_TRUE(close->hoverChild()->isHidden());

    // Without the root application's window events: closing its window would end the process's
    // event loops (QCoreApplication::exit), the nested ones of later tests included.
    WindowsEventManager::instance().attach(nullptr);
    tapCell("windowClose");
    // Closing only hides the window here; the fixture still owns it and deletes it in TearDown.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(TitleBarTest, LogoOpensOnlyAWebAddress)
{
    const struct {
        const char *site;
        bool opens;
    } cases[] = {{"", false},
                 {"not an address", false},
                 {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},
                 {"https://", false},
                 {"https://www.ravlen.example/about", true},
                 {" http://broker.example ", true}};
    for (const auto &c : cases)
        EXPECT_EQ(CommonTopBar::siteUrl(QString::fromLatin1(c.site)).has_value(), c.opens) << c.site;

    // Set up before the logo is clicked, so that the address the click opens ends up in its list.
    UrlCatcher urls;
    const QList<QUrl> &opened = urls.opened;
    std::unique_ptr<QWidget> logo(CommonTopBar::wlIconWidget());
    logo->show();
    QTest::mouseClick(logo.get(), Qt::LeftButton, {}, logo->rect().center());
    // Whatever the running edition configures: its site when it is a web address, else nothing.
    const auto site = CommonTopBar::siteUrl(
        AppConfigs::instance().whiteLabelConfigs.getStringCfgBy(QStringLiteral("wl_site"), QString()));
    // Comparing whole lists also catches a click that opens the site twice, or opens anything when
    // no valid site is configured.
    EXPECT_EQ(opened, site ? QList<QUrl>({*site}) : QList<QUrl>());
}

} // namespace
