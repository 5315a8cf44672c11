// The book panel's widgets offscreen: the tab change and what it tells the session's books, the
// badges from bus events, the start scroll on the test clock, the scroll arrows, the hover tip's
// placement, and the panel's picture.
#include "business/book_views/book_panel_main_view.h"
#include "business/book_views/book_panel_tab_bar.h"
#include "business/book_views/book_panel_tab_item.h"
#include "business/book_views/common_panel_view.h"
#include "business/book_views/common_scroll_indicator.h"
#include "business/book_views/hover_image_tip_widget.h"
#include "business/book_views/horizontal_scroll_controller.h"
#include "business/books/book_panel_tab_count.h"
#include "business/main/global_data_manager.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "support/spin.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;

namespace {

using T = BookPanelTitleType;

GlobalDataManager::Makers bookMakers()
{
    GlobalDataManager::Makers makers;
    const auto standIn = [](const QString &tag) {
        return [tag] { return std::make_unique<SharedViewModelStandIn>(tag); };
    };
    makers.orderManager = standIn(GlobalDataManager::kOrderManagerKey);
    makers.ticketManager = standIn(GlobalDataManager::kTicketManagerKey);
    makers.positionManager = standIn(GlobalDataManager::kPositionManagerKey);
    makers.assetsPageDataManager = standIn(GlobalDataManager::kAssetsPageTag);
    makers.priceAlertViewModel = standIn(GlobalDataManager::kPriceAlertTag);
    makers.accountPageDataManager = [] { return std::make_unique<AccountPageDataManagerStandIn>(); };
    return makers;
}

// The session's server kind, execution mode and assets switch for one test.
class SessionSetting
{
public:
    SessionSetting(int serverKind, mds::ExecutionMode mode, bool showAssets)
        : _kind(AppConfigs::instance().serverKind), _assets(AppConfigs::instance().showAssets),
          _address(Session::instance().svrAddress())
    {
        AppConfigs::instance().serverKind = serverKind;
        AppConfigs::instance().showAssets = showAssets;
        Session::instance().setSvrAddress(QStringLiteral("https://book-panel.test/DIROZAROR"));
        Session::instance().setExecutionMode(mode);
    }
    ~SessionSetting()
    {
        AppConfigs::instance().serverKind = _kind;
        AppConfigs::instance().showAssets = _assets;
        Session::instance().setSvrAddress(_address);
    }

private:
    int _kind;
    bool _assets;
    std::optional<QString> _address;
};

class BookPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }
    std::unique_ptr<BookPanelMainView> makePanel(GlobalDataManager &scope, int width = 1400)
    {
        auto panel = std::make_unique<BookPanelMainView>(scope, 300);
        panel->resize(width, 300);
        panel->show();
        drainEvents();
        return panel;
    }
    void clickTab(BookPanelMainView &panel, int index)
    {
        BookPanelTabItem *item = panel.panel()->tabBar()->item(index);
        ASSERT_TRUE(item);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    }

    mds::ManualClock clock{1'000'000};
};

TEST_F(BookPanelTest, ATabChangeStoresTheTabCatchesUpItsBookAndTellsTheObservers)
{
    SessionSetting setting(0, mds::ExecutionMode::ticket, true);
    GlobalDataManager scope(bookMakers());
    auto panel = makePanel(scope);
    BookPanelViewModel &model = panel->viewModel();
    std::vector<std::pair<QString, T>> told;
    model.addPageChangedObserver("news", [&](T type) { told.emplace_back("news", type); });
    model.addPageChangedObserver("alerts", [&](T type) { told.emplace_back("alerts", type); });

    struct Case {
        T tab;
        SharedViewModelStandIn *book;
        QStringList calls;
    };
    const std::vector<Case> cases{
        {T::order, scope.orderManager(), {"upgradeDataAndUpdateWidget"}},
        {T::ticket, scope.ticketManager(), {"upgradeDataAndUpdateWidget"}},
        {T::position, scope.positionManager(), {"upgradeDataAndUpdateWidget"}},
        {T::account, scope.accountPageDataManager(), {"updateAccountDataInfo", "notifyListeners"}},
        {T::assets, scope.assetsPageDataManager(), {"refreshData(immediate)"}},
        {T::message, nullptr, {}},
        {T::history, nullptr, {}},
        {T::news, nullptr, {}},
    };
    for (const Case &c : cases) {
        for (SharedViewModelStandIn *book : {scope.orderManager(), scope.ticketManager(), scope.positionManager(),
                                             static_cast<SharedViewModelStandIn *>(scope.accountPageDataManager()),
                                             scope.assetsPageDataManager()})
            book->calls.clear();
        told.clear();
        const int index = model.indexOf(c.tab);
        ASSERT_GE(index, 0);
        clickTab(*panel, index);
        EXPECT_EQ(scope.bookPanelTabIndex, index);
        EXPECT_EQ(scope.bookPanelTitleType, c.tab);
        EXPECT_EQ(panel->panel()->currentPage(), index);
        EXPECT_EQ(panel->panel()->pages()->currentWidget()->objectName(), bookPanelTitleValue(c.tab));
        if (c.book)
            EXPECT_EQ(c.book->calls, c.calls) << bookPanelTitleValue(c.tab).toStdString();
        const std::vector<std::pair<QString, T>> expected{{"news", c.tab}, {"alerts", c.tab}};
        EXPECT_EQ(told, expected);
    }
    // The history tab runs its page's search, also on a second tap of the same tab.
    ASSERT_TRUE(panel->historyPage());
    const int history = model.indexOf(T::history);
    const int searches = panel->historyPage()->searches();
    told.clear();
    clickTab(*panel, history);
    clickTab(*panel, history);
    EXPECT_EQ(panel->historyPage()->searches(), searches + 2);
    EXPECT_EQ(told.size(), 4u);
}

TEST_F(BookPanelTest, ThePanelOpensOnTicketsElsePositionsElseTheFirstTabAndAfterTheBigChartOnTheStoredOne)
{
    struct Case {
        int serverKind;
        mds::ExecutionMode mode;
        T opensOn;
    };
    for (const Case &c : std::vector<Case>{{0, mds::ExecutionMode::ticket, T::ticket},
                                           {0, mds::ExecutionMode::position, T::position},
                                           {4, mds::ExecutionMode::position, T::order},
                                           {5, mds::ExecutionMode::ticket, T::ticket}}) {
        SessionSetting setting(c.serverKind, c.mode, false);
        GlobalDataManager scope(bookMakers());
        scope.bookPanelTabIndex = 2;
        auto panel = makePanel(scope);
        EXPECT_EQ(scope.bookPanelTitleType, c.opensOn);
        EXPECT_EQ(panel->panel()->currentPage(), panel->viewModel().indexOf(c.opensOn));
        EXPECT_EQ(panel->panel()->tabBar()->currentIndex(), panel->viewModel().indexOf(c.opensOn));
        // The panel made the books that listen before their tabs are shown.
        EXPECT_TRUE(scope.heldObjects().size() >= 3u);
        EXPECT_EQ(panel->historyPage() != nullptr, c.mode == mds::ExecutionMode::ticket);

        // Once the big chart was used, a new panel opens on the tab last picked.
        const int picked = panel->viewModel().indexOf(T::news);
        clickTab(*panel, picked);
        panel.reset();
        auto fresh = makePanel(scope);
        EXPECT_EQ(fresh->panel()->currentPage(), fresh->viewModel().indexOf(c.opensOn)) << "without the big chart";
        clickTab(*fresh, picked);
        scope.bigChartToggled = true;
        fresh.reset();
        auto reopened = makePanel(scope);
        EXPECT_EQ(reopened->panel()->currentPage(), picked);
        EXPECT_EQ(scope.bookPanelTitleType, T::news);
    }
}

TEST_F(BookPanelTest, BadgesFollowTheCountEventsAndShowCountsPublishedBeforeThePanel)
{
    SessionSetting setting(0, mds::ExecutionMode::ticket, false);
    GlobalDataManager scope(bookMakers());
    // Published before any panel: the session keeps it.
    publishBookPanelTabCount(T::order, 4);
    drainEvents();
    EXPECT_EQ(scope.bookPanelTabCounts[QStringLiteral("order_title")], 4);
    auto panel = makePanel(scope);
    BookPanelTabBar *bar = panel->panel()->tabBar();
    const int ticket = panel->viewModel().indexOf(T::ticket);
    EXPECT_EQ(bar->item(0)->badgeText(), QStringLiteral("4"));
    EXPECT_EQ(bar->item(ticket)->badgeText(), QString());

    struct Case {
        int count;
        QString shown;
    };
    for (const Case &c : std::vector<Case>{{7, "7"}, {99, "99"}, {100, "99+"}, {0, ""}}) {
        const double before = bar->titlesWidth();
        const double badgeBefore = bar->item(ticket)->badgeText().isEmpty()
                                       ? 0
                                       : bar->measure().countTextWidth(bar->item(ticket)->count()) + 20;
        publishBookPanelTabCount(T::ticket, c.count);
        drainEvents();
        FrameClock::instance().runFrame();
        EXPECT_EQ(bar->item(ticket)->badgeText(), c.shown) << c.count;
        const double badge = c.count == 0 ? 0 : bar->measure().countTextWidth(c.count) + 20;
        EXPECT_NEAR(bar->titlesWidth() - before, badge - badgeBefore, 1e-9) << c.count;
    }
    // Other shapes change nothing; a burst is laid out once at the next frame.
    const int layouts = bar->layouts();
    mds::businessEventBus().fire(Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":{"ticket_title":2.5}})"));
    mds::businessEventBus().fire(Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":[3]})"));
    for (int i = 1; i <= 20; ++i)
        publishBookPanelTabCount(T::position, i);
    drainEvents();
    FrameClock::instance().runFrame();
    EXPECT_EQ(bar->layouts(), layouts + 1);
    EXPECT_EQ(bar->item(ticket)->badgeText(), QString());
    EXPECT_EQ(bar->item(panel->viewModel().indexOf(T::position))->badgeText(), QStringLiteral("20"));

    // While the bar is hidden a count is kept and shown when it comes back.
    panel->hide();
    publishBookPanelTabCount(T::ticket, 12);
    drainEvents();
    EXPECT_EQ(bar->tabCounts().at(QStringLiteral("ticket_title")), 12);
    panel->show();
    drainEvents();
    EXPECT_EQ(bar->item(ticket)->badgeText(), QStringLiteral("12"));
}

TEST_F(BookPanelTest, OverflowingTitlesScrollToTheInitialTabAtStartAndShowArrows)
{
    SessionSetting setting(0, mds::ExecutionMode::ticket, true);
    GlobalDataManager scope(bookMakers());
    scope.bigChartToggled = true;
    scope.bookPanelTabIndex = 2;
    auto panel = makePanel(scope, 700);
    BookPanelTabBar *bar = panel->panel()->tabBar();
    ASSERT_TRUE(bar->overflowing());
    ASSERT_TRUE(bar->scrollIndicator() && bar->scrollIndicator()->isVisible());
    HorizontalScrollController *controller = bar->scrollController();
    const double target = bar->measure().startOffset(2);
    EXPECT_DOUBLE_EQ(target, bar->measure().titleTextWidth("ticket_title") + 40
                                 + bar->measure().titleTextWidth("position_title") + 40);
    EXPECT_DOUBLE_EQ(controller->offset(), 0);
    clock.advance(150);
    EXPECT_GT(controller->offset(), 0);
    EXPECT_LT(controller->offset(), target);
    clock.advance(150);
    EXPECT_NEAR(controller->offset(), std::min(target, controller->maxScrollExtent()), 0.5);
    drainEvents();
    EXPECT_TRUE(bar->scrollIndicator()->canScrollLeft());
}

TEST(CommonScrollIndicatorTest, TheArrowsFollowTheOffset)
{
    HorizontalScrollController controller;
    CommonScrollIndicator indicator(&controller, 50);
    drainEvents();
    // Before the strip is laid out: left off, right on.
    EXPECT_FALSE(indicator.canScrollLeft());
    EXPECT_TRUE(indicator.canScrollRight());
    controller.setMaxScrollExtent(200);
    struct Case {
        double offset;
        bool left;
        bool right;
    };
    for (const Case &c : std::vector<Case>{{0, false, true}, {1, false, true}, {1.5, true, true}, {199, true, true},
                                           {200, true, false}}) {
        controller.jumpTo(c.offset);
        EXPECT_EQ(indicator.canScrollLeft(), c.left) << c.offset;
        EXPECT_EQ(indicator.canScrollRight(), c.right) << c.offset;
        EXPECT_EQ(indicator.leftArrow()->isEnabled(), c.left) << c.offset;
    }
}

TEST(HoverImageTipTest, TheBubbleIsCentredOverTheIconAndStaysOnTheScreen)
{
    struct Case {
        double x0;
        double start;
        std::optional<double> triangle;
    };
    // A 20-wide icon with an 80-wide bubble on a 1000-wide screen.
    for (const Case &c : std::vector<Case>{{100, 70, std::nullopt}, {5, 5, 2.0}, {975, 915, 62.0}}) {
        const auto placed = HoverImageTipWidget::placeBubble(c.x0, 20, 80, 1000, false);
        EXPECT_DOUBLE_EQ(placed.start, c.start) << c.x0;
        EXPECT_EQ(placed.triangleStart, c.triangle) << c.x0;
    }
    // Right to left: centred over the icon too.
    EXPECT_DOUBLE_EQ(HoverImageTipWidget::placeBubble(100, 20, 80, 1000, true).start, 70);
}

TEST(HoverImageTipTest, AnEmptyTipShowsNoBubbleAndADisabledOneShowsItsTipButIgnoresTaps)
{
    QWidget window;
    window.resize(400, 200);
    int taps = 0;
    HoverImageTipWidget::Options silent;
    silent.onTap = [&taps] { ++taps; };
    auto *empty = new HoverImageTipWidget(silent, &window);
    empty->move(100, 100);
    HoverImageTipWidget::Options disabledOptions = silent;
    disabledOptions.tip = QStringLiteral("Cancel all");
    disabledOptions.disabled = true;
    auto *disabled = new HoverImageTipWidget(disabledOptions, &window);
    disabled->move(200, 100);
    window.show();
    drainEvents();

    empty->setHovered(true);
    EXPECT_EQ(empty->bubble(), nullptr);
    EXPECT_TRUE(empty->accessibleName().isEmpty());
    QTest::mouseClick(empty, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    disabled->setHovered(true);
    ASSERT_TRUE(disabled->bubble());
    EXPECT_EQ(disabled->bubble()->y(), 100 - 40);
    EXPECT_EQ(disabled->accessibleName(), QStringLiteral("Cancel all"));
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    disabled->setHovered(false);
    EXPECT_EQ(disabled->bubble(), nullptr);
}

TEST_F(BookPanelTest, ANegativePageHeightGivesNoPageArea)
{
    SessionSetting setting(0, mds::ExecutionMode::position, false);
    GlobalDataManager scope(bookMakers());
    BookPanelMainView panel(scope, -40);
    EXPECT_DOUBLE_EQ(panel.panel()->pageHeight(), 0);
    EXPECT_DOUBLE_EQ(BookPanelMainView::pageHeightFor(-40), 0);
}

} // namespace
