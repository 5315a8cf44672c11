// The book panel's widgets offscreen: the tab change and what it tells the session's books, the
// badges from bus events, the start scroll on the test clock, the scroll arrows, the hover tip's
// placement, and the panel's picture.
#include "app/session_scope.h"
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
#include "themes/skin_service.h"
#include "ui/frame_clock.h"
#include "ui/symbol_scrollable_icon_widget.h"
#include "themes/qt_theme.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include <QCoreApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <limits>

using testsupport::drainEvents;

namespace {

using T = BookPanelTitleType;

GlobalDataManager::Makers bookMakers()
{
    GlobalDataManager::Makers makers;
    // Returns a maker that holds its own copy of the tag, since the scope runs it later, when this
    // call has long ended.
    const auto standIn = [](const QString &tag) {
        return [tag] { return std::make_unique<SharedViewModelStandIn>(tag); };
    };
    makers.orderManager = standIn(GlobalDataManager::kOrderManagerKey);
    makers.ticketManager = standIn(GlobalDataManager::kTicketManagerKey);
    makers.positionManager = standIn(GlobalDataManager::kPositionManagerKey);
    makers.assetsPageDataManager = standIn(GlobalDataManager::kAssetsPageTag);
    makers.priceAlertViewModel = standIn(GlobalDataManager::kPriceAlertTag);
    makers.accountPageDataManager = [] { return std::make_unique<AccountPageDataManagerStandIn>(); };
    // The account as the terminal's own scope reads it.
    makers.accountFacts = SessionScopeHolder::makers().accountFacts;
    return makers;
}

// The session's server kind, execution mode and assets switch for one test.
class SessionSetting
{
public:
    // The old values are read in the initialiser list, before the body overwrites them. In the
    // tests this object is declared ahead of the scope and the panel, so it is in force while they
    // are built and is undone after they are gone.
    SessionSetting(int serverKind, mds::ExecutionMode mode, bool showAssets)
        : _kind(AppConfigs::instance().serverKind), _assets(AppConfigs::instance().showAssets),
          _address(Session::instance().svrAddress())
    {
        AppConfigs::instance().serverKind = serverKind;
        AppConfigs::instance().showAssets = showAssets;
        Session::instance().setSvrAddress(QStringLiteral("https://book-panel.test/DIROZAROR"));
        Session::instance().setExecutionMode(mode);
    }
    // These settings live in shared singletons, so values left behind would reach the tests that
    // run later.
    ~SessionSetting()
    {
        AppConfigs::instance().serverKind = _kind;
        AppConfigs::instance().showAssets = _assets;
        Session::instance().setSvrAddress(_address);
    }

private:
    int _kind;
    bool _assets;
    // Optional, so that an address that was not set can be put back as not set.
    std::optional<QString> _address;
};

// The text direction for one test.
class DirectionSetting
{
public:
    // Must exist before the panel is made. The tests create it inside their loop, which restores
    // the old direction before the next pass sets its own.
    explicit DirectionSetting(DirectionMode mode) : _old(AppConfigs::instance().textDirection)
    {
        AppConfigs::instance().textDirection = mode;
    }
    ~DirectionSetting() { AppConfigs::instance().textDirection = _old; }

private:
    DirectionMode _old;
};

// Compares each of the three colour channels by itself and leaves alpha out.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The pixels of an area within tolerance of a colour.
int pixelsNear(const QImage &image, const QRect &area, QColor colour, int tolerance = 0)
{
    int found = 0;
    // Cut to the image, because an area may reach past its edge. QRect's bottom() and right() are
    // the last pixel inside, hence the <= in the loops.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            found += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return found;
}

// The largest distance of a pixel of an area from a colour: how much ink lies on it.
int inkOver(const QImage &image, const QRect &area, QColor background)
{
    int ink = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The largest difference in any one channel, not a sum: against (190, 50, 0) the
            // colour (200, 0, 0) counts as 50. An area that is all background gives 0.
            ink = std::max({ink, std::abs(c.red() - background.red()), std::abs(c.green() - background.green()),
                            std::abs(c.blue() - background.blue())});
        }
    return ink;
}

// Turns the wheel over the middle of a widget. Qt counts 120 for one notch, so the 1200 used in
// the tests is ten notches, and a negative value scrolls towards the end. The pixel delta is left
// empty, so just the angle takes part.
void wheel(QWidget *target, int delta)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

// Puts the tests on a manual clock and gives them a shown panel and a tab click. Each test builds
// its own scope, as the panel works on the scope it is given and stores the picked tab there.
class BookPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { clock.install(); }
    // The scope is held by reference and must outlive the panel. The queued events are run before
    // returning, so the caller gets a panel that is already shown and laid out. The default width
    // leaves room for the whole bar, and tests of overflow pass 700.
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
        // A failed ASSERT leaves this helper and not the test that called it, but it does keep the
        // click from using a null item.
        ASSERT_TRUE(item);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    }

    mds::ManualClock clock{1'000'000};
};

TEST_F(BookPanelTest, ATabChangeStoresTheTabCatchesUpItsBookAndTellsTheObservers)
{
    // Server kind 0 in ticket mode with assets on is the setting that has all the tabs named in
    // the cases below.
    SessionSetting setting(0, mds::ExecutionMode::ticket, true);
    GlobalDataManager scope(bookMakers());
    auto panel = makePanel(scope);
    BookPanelViewModel &model = panel->viewModel();
    std::vector<std::pair<QString, T>> told;
    model.addPageChangedObserver("news", [&](T type) { told.emplace_back("news", type); });
    model.addPageChangedObserver("alerts", [&](T type) { told.emplace_back("alerts", type); });

    struct Case {
        T tab;
        // Null for a tab without a book to catch up; the page, the stored tab and the observers
        // are still checked for it.
        SharedViewModelStandIn *book;
        QStringList calls;
    };
    // The panel opens on tickets, so the first click, on orders, is already a change, and each
    // later row moves to another tab. The account is the one book that gets two calls, in this
    // order.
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
        // The click has to reach three places: the index and the type kept in the scope, and the
        // page on show.
        EXPECT_EQ(scope.bookPanelTabIndex, index);
        EXPECT_EQ(scope.bookPanelTitleType, c.tab);
        EXPECT_EQ(panel->panel()->currentPage(), index);
        // Pages carry their title's key as object name, which proves that the right page lies at
        // the index and not just that the index changed.
        EXPECT_EQ(panel->panel()->pages()->currentWidget()->objectName(), bookPanelTitleValue(c.tab));
        if (c.book)
            EXPECT_EQ(c.book->calls, c.calls) << bookPanelTitleValue(c.tab).toStdString();
        const std::vector<std::pair<QString, T>> expected{{"news", c.tab}, {"alerts", c.tab}};
        EXPECT_EQ(told, expected);
    }
    // The history tab runs its page's search, also on a second tap of the same tab.
    ASSERT_TRUE(panel->historyPage());
    // The last row left the news tab selected, so the first click below is a change and the second
    // is a tap on the tab already shown.
    const int history = model.indexOf(T::history);
    const int searches = panel->historyPage()->searches();
    told.clear();
    clickTab(*panel, history);
    clickTab(*panel, history);
    EXPECT_EQ(panel->historyPage()->searches(), searches + 2);
    // Two observers told at each of two taps, so a repeated tap tells them as well.
    EXPECT_EQ(told.size(), 4u);
}

TEST_F(BookPanelTest, ThePanelOpensOnTicketsElsePositionsElseTheFirstTabAndAfterTheBigChartOnTheStoredOne)
{
    struct Case {
        int serverKind;
        mds::ExecutionMode mode;
        T opensOn;
    };
    // The third row is the fallback: kind 4 has no position tab, so position mode opens on orders,
    // the first tab.
    for (const Case &c : std::vector<Case>{{0, mds::ExecutionMode::ticket, T::ticket},
                                           {0, mds::ExecutionMode::position, T::position},
                                           {4, mds::ExecutionMode::position, T::order},
                                           {5, mds::ExecutionMode::ticket, T::ticket}}) {
        SessionSetting setting(c.serverKind, c.mode, false);
        GlobalDataManager scope(bookMakers());
        // A stored index from before, which must not matter yet because bigChartToggled has not
        // been set.
        scope.bookPanelTabIndex = 2;
        auto panel = makePanel(scope);
        EXPECT_EQ(scope.bookPanelTitleType, c.opensOn);
        EXPECT_EQ(panel->panel()->currentPage(), panel->viewModel().indexOf(c.opensOn));
        EXPECT_EQ(panel->panel()->tabBar()->currentIndex(), panel->viewModel().indexOf(c.opensOn));
        // The panel made the books that listen before their tabs are shown.
        EXPECT_TRUE(scope.heldObjects().size() >= 3u);
        // In these rows the history page exists in ticket mode and is absent in position mode.
        EXPECT_EQ(panel->historyPage() != nullptr, c.mode == mds::ExecutionMode::ticket);

        // Once the big chart was used, a new panel opens on the tab last picked.
        const int picked = panel->viewModel().indexOf(T::news);
        clickTab(*panel, picked);
        // The old panel goes before the new one is made, so what carries over can only come from
        // the scope.
        panel.reset();
        auto fresh = makePanel(scope);
        EXPECT_EQ(fresh->panel()->currentPage(), fresh->viewModel().indexOf(c.opensOn)) << "without the big chart";
        // Picked again because opening the fresh panel stored its own first tab over the earlier
        // pick.
        clickTab(*fresh, picked);
        // Set while the news tab is the stored one; the panel made next must open there instead of
        // on the tab its mode asks for.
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
    // No panel exists at this point, so it is the scope itself that hears the event and keeps the
    // count.
    EXPECT_EQ(scope.bookPanelTabCounts[QStringLiteral("order_title")], 4);
    auto panel = makePanel(scope);
    BookPanelTabBar *bar = panel->panel()->tabBar();
    const int ticket = panel->viewModel().indexOf(T::ticket);
    EXPECT_EQ(bar->item(0)->badgeText(), QStringLiteral("4"));
    // An empty text means no badge; the tickets tab has had no count so far.
    EXPECT_EQ(bar->item(ticket)->badgeText(), QString());

    struct Case {
        int count;
        QString shown;
    };
    // The rows build on each other: each change of width is from the badge of the row before.
    // Going from 99 to 100 swaps "99" for "99+", and the closing 0 takes the badge away and gives
    // its whole width back.
    for (const Case &c : std::vector<Case>{{7, "7"}, {99, "99"}, {100, "99+"}, {0, ""}}) {
        const double before = bar->titlesWidth();
        // Taken before the event, since the item's count is replaced by it. The 20 is what a badge
        // takes beyond its text, and no badge takes nothing.
        const double badgeBefore = bar->item(ticket)->badgeText().isEmpty()
                                       ? 0
                                       : bar->measure().countTextWidth(bar->item(ticket)->count()) + 20;
        publishBookPanelTabCount(T::ticket, c.count);
        drainEvents();
        // The new count is laid out with the frame, so the width is read after one has run.
        FrameClock::instance().runFrame();
        EXPECT_EQ(bar->item(ticket)->badgeText(), c.shown) << c.count;
        const double badge = c.count == 0 ? 0 : bar->measure().countTextWidth(c.count) + 20;
        EXPECT_NEAR(bar->titlesWidth() - before, badge - badgeBefore, 1e-9) << c.count;
    }
    // Other shapes change nothing; a burst is laid out once at the next frame.
    const int layouts = bar->layouts();
    // A fraction and a list in place of a map: neither is a usable count, so the tickets badge
    // must stay empty after the 0 above.
    mds::businessEventBus().fire(Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":{"ticket_title":2.5}})"));
    mds::businessEventBus().fire(Json::parse(R"({"type":"kPlaceOrderBookTabCountAction","value":[3]})"));
    for (int i = 1; i <= 20; ++i)
        publishBookPanelTabCount(T::position, i);
    drainEvents();
    FrameClock::instance().runFrame();
    // Twenty counts in a row cost one layout, and the badge shows the last of them.
    EXPECT_EQ(bar->layouts(), layouts + 1);
    EXPECT_EQ(bar->item(ticket)->badgeText(), QString());
    EXPECT_EQ(bar->item(panel->viewModel().indexOf(T::position))->badgeText(), QStringLiteral("20"));

    // While the bar is hidden a count is kept and shown when it comes back.
    panel->hide();
    publishBookPanelTabCount(T::ticket, 12);
    drainEvents();
    // The hidden bar still takes the count into its map, and the badge is checked once the panel
    // is shown again.
    EXPECT_EQ(bar->tabCounts().at(QStringLiteral("ticket_title")), 12);
    panel->show();
    drainEvents();
    EXPECT_EQ(bar->item(ticket)->badgeText(), QStringLiteral("12"));
}

TEST_F(BookPanelTest, OverflowingTitlesScrollToTheInitialTabAtStartAndShowArrows)
{
    SessionSetting setting(0, mds::ExecutionMode::ticket, true);
    GlobalDataManager scope(bookMakers());
    // With the big chart used, the stored index 2 decides the opening tab. That is the position
    // tab, which lies far enough along to need a scroll.
    scope.bigChartToggled = true;
    scope.bookPanelTabIndex = 2;
    auto panel = makePanel(scope, 700);
    BookPanelTabBar *bar = panel->panel()->tabBar();
    ASSERT_TRUE(bar->overflowing());
    ASSERT_TRUE(bar->scrollIndicator() && bar->scrollIndicator()->isVisible());
    HorizontalScrollController *controller = bar->scrollController();
    // The widths of the second and third titles, each with its 40; the first title is not counted.
    const double target = bar->measure().startOffset(2);
    EXPECT_DOUBLE_EQ(target, bar->measure().titleTextWidth("ticket_title") + 40
                                 + bar->measure().titleTextWidth("position_title") + 40);
    // The scroll does not jump: with the clock standing still the strip is at its start.
    EXPECT_DOUBLE_EQ(controller->offset(), 0);
    // Halfway through the 300 ms the offset must lie strictly between the start and the target.
    clock.advance(150);
    EXPECT_GT(controller->offset(), 0);
    EXPECT_LT(controller->offset(), target);
    clock.advance(150);
    // The strip cannot scroll past its end, so a target beyond the extent stops there.
    EXPECT_NEAR(controller->offset(), std::min(target, controller->maxScrollExtent()), 0.5);
    drainEvents();
    // The strip has moved away from its start, so there is now something to the left to go back
    // to.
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
    // The left arrow needs more than 1 of offset: 1 leaves it off and 1.5 turns it on. The right
    // one is still on at 199 and goes off at the full extent of 200.
    for (const Case &c : std::vector<Case>{{0, false, true}, {1, false, true}, {1.5, true, true}, {199, true, true},
                                           {200, true, false}}) {
        controller.jumpTo(c.offset);
        EXPECT_EQ(indicator.canScrollLeft(), c.left) << c.offset;
        EXPECT_EQ(indicator.canScrollRight(), c.right) << c.offset;
        // The arrow widget's own flag has to agree with what the indicator reports.
        EXPECT_EQ(indicator.leftArrow()->isEnabled(), c.left) << c.offset;
    }
}

// The arrow is its inset plus 16 wide with 7 above and below; a tap counts only while it is on,
// and its ink takes the primary colour while on and the disabled colour while off, on the
// reading side's inset in either direction.
TEST(SymbolScrollableIconWidgetTest, InsetTapAndTintFollowTheEnabledFlag)
{
    const DesktopTheme &theme = QtTheme::instance().theme();
    int taps = 0;
    SymbolScrollableIconWidget arrow(10, true, [&] { ++taps; },
                                     QStringLiteral("assets/images/desktop_images/choice_left.png"));
    // 10 of inset plus 16 of icon is 26 wide, and 7 + 16 + 7 is 30 high.
    EXPECT_EQ(arrow.size(), QSize(26, 30));
    // The middle of the icon when read left to right: 10 + 8 across and 7 + 8 down.
    const auto tap = [&] { QTest::mouseClick(&arrow, Qt::LeftButton, {}, QPoint(18, 15)); };
    tap();
    EXPECT_EQ(taps, 1);
    arrow.setEnabled(false);
    tap();
    EXPECT_EQ(taps, 1) << "a tap while off";

    // Counts the pixels of an area that are drawn in a given colour. Those with an alpha of 200 or
    // less are left out, because the soft edges of the icon would blur the comparison, and each
    // channel may differ by less than 24.
    const auto inkNear = [&](QColor colour, QRect where) {
        // Drawn without a background, so only the icon's own ink counts.
        QImage image(arrow.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        arrow.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int n = 0;
        for (int y = where.top(); y <= where.bottom(); ++y)
            for (int x = where.left(); x <= where.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.alpha() > 200 && std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24
                     && std::abs(c.blue() - colour.blue()) < 24;
            }
        return n;
    };
    const QColor primary = QColor::fromRgba(theme.primaryColor);
    const QColor disabled = QColor::fromRgba(theme.disabledColor);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        arrow.setLayoutDirection(direction);
        const QRect icon = arrow.iconRect().toRect();
        // Right to left the icon moves to the left edge and the inset to the right, from 16 to 25,
        // while the widget keeps its size.
        EXPECT_EQ(icon, direction == Qt::LeftToRight ? QRect(10, 7, 16, 16) : QRect(0, 7, 16, 16));
        const QRect inset = direction == Qt::LeftToRight ? QRect(0, 0, 10, 30) : QRect(16, 0, 10, 30);
        arrow.setEnabled(true);
        EXPECT_GT(inkNear(primary, icon), 5);
        EXPECT_EQ(inkNear(primary, inset), 0) << "nothing drawn in the inset";
        arrow.setEnabled(false);
        EXPECT_GT(inkNear(disabled, icon), 5);
        // Turning the arrow off has to replace the colour fully, so no primary ink may remain next
        // to the disabled one.
        EXPECT_EQ(inkNear(primary, icon), 0);
    }
}

TEST(HoverImageTipTest, TheBubbleIsCentredOverTheIconAndStaysOnTheScreen)
{
    struct Case {
        double x0;
        double start;
        // Empty while the bubble is centred; set when it had to move, so that the pointer gets a
        // place of its own.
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
    // Both tips belong to the window, which deletes them when it goes out of scope.
    auto *empty = new HoverImageTipWidget(silent, &window);
    empty->move(100, 100);
    // A copy, so it carries the same tap callback; if the count stays at 1 later, the disabled
    // flag is the reason.
    HoverImageTipWidget::Options disabledOptions = silent;
    disabledOptions.tip = QStringLiteral("Cancel all");
    disabledOptions.disabled = true;
    auto *disabled = new HoverImageTipWidget(disabledOptions, &window);
    disabled->move(200, 100);
    window.show();
    drainEvents();

    // Hover is set by hand, so the result does not depend on where the real pointer is.
    empty->setHovered(true);
    EXPECT_EQ(empty->bubble(), nullptr);
    EXPECT_TRUE(empty->accessibleName().isEmpty());
    QTest::mouseClick(empty, Qt::LeftButton);
    // Having no tip takes away the bubble but not the tap.
    EXPECT_EQ(taps, 1);

    disabled->setHovered(true);
    ASSERT_TRUE(disabled->bubble());
    // The widget is at y 100 and the bubble starts 40 above it.
    EXPECT_EQ(disabled->bubble()->y(), 100 - 40);
    EXPECT_EQ(disabled->accessibleName(), QStringLiteral("Cancel all"));
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    disabled->setHovered(false);
    // The bubble is gone once the hover ends, not just hidden.
    EXPECT_EQ(disabled->bubble(), nullptr);
}

// Overflowing titles in a 700-wide panel, left to right and right to left: the selected marker
// under the tickets only, the badges with their border, card and count, the arrows between the
// title strip and the positioned titles (the right one on, the left one faded at the start), and
// the strip cut at its end.
TEST_F(BookPanelTest, ThePictureShowsBadgesTheSelectedMarkerAndTheArrowsInBothDirections)
{
    SessionSetting setting(0, mds::ExecutionMode::ticket, true);
    const DesktopTheme &theme = SkinService::instance().currentTheme();
    const QColor background = QColor::fromRgba(theme.scaffoldBg);
    const QColor marker = QColor::fromRgba(theme.scheme.outline);
    for (const DirectionMode direction : {DirectionMode::dLTR, DirectionMode::dRTL}) {
        const bool rtl = direction == DirectionMode::dRTL;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        // Comes before the scope and the panel, which read the direction while they are built and
        // laid out.
        DirectionSetting directionSetting(direction);
        GlobalDataManager scope(bookMakers());
        // Put into the scope directly, ahead of the panel. 120 is shown as "99+" and 7 as "7",
        // which gives two badges of different widths to compare.
        scope.bookPanelTabCounts = {{QStringLiteral("order_title"), 7}, {QStringLiteral("ticket_title"), 120}};
        auto panel = makePanel(scope, 700);
        FrameClock::instance().runFrame();
        drainEvents();
        BookPanelTabBar *bar = panel->panel()->tabBar();
        ASSERT_TRUE(bar->overflowing());
        // No title under the pointer.
        for (int i = 0; i < bar->allTitles().size(); ++i) {
            // A title under the pointer may be drawn differently, so each one is told that the
            // pointer has left before the picture is taken.
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(bar->item(i), &leave);
        }
        // One pixel format for the whole picture, so the exact colour checks below compare plain
        // RGB values.
        const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Saves the picture for looking at when the variable names a folder; unset or empty,
        // nothing is written.
        if (const QByteArray dir = qgetenv("RAVLEN_SHOT_DIR"); !dir.isEmpty())
            image.save(QString::fromLocal8Bit(dir) + (rtl ? QStringLiteral("/book_panel_rtl.png")
                                                          : QStringLiteral("/book_panel.png")));
        // Places a widget in the panel's coordinates, which are those of the picture.
        const auto area = [&panel](const QWidget *w) { return QRect(w->mapTo(panel.get(), QPoint()), w->size()); };
        const QRect strip = area(bar->strip());
        BookPanelTabItem *orders = bar->item(0);
        BookPanelTabItem *tickets = bar->item(1);
        BookPanelTabItem *alerts = bar->item(panel->viewModel().indexOf(T::priceAlert));
        // Cut to the strip, since a title that runs past its end is not drawn there.
        const QRect ordersArea = area(orders) & strip;
        const QRect ticketsArea = area(tickets) & strip;
        ASSERT_FALSE(ordersArea.isEmpty());
        ASSERT_FALSE(ticketsArea.isEmpty());
        // The bar's start is its left edge, or its right edge right to left.
        EXPECT_EQ(rtl, ordersArea.center().x() > ticketsArea.center().x());
        EXPECT_EQ(rtl, area(alerts).center().x() < strip.center().x());

        // The marker, 4 high along the selected title's bottom.
        const int bottom = ticketsArea.bottom();
        EXPECT_EQ(image.pixelColor(ticketsArea.center().x(), bottom), marker);
        EXPECT_EQ(image.pixelColor(ticketsArea.center().x(), bottom - 3), marker);
        // The rows from bottom to bottom - 3 are the marker's four, and this one just above them
        // must already be background.
        EXPECT_EQ(image.pixelColor(ticketsArea.center().x(), bottom - 4), background);
        EXPECT_EQ(image.pixelColor(ordersArea.center().x(), ordersArea.bottom()), background);
        // Titles: the selected one in the primary text colour, the others in the secondary one.
        const QRect ticketsTitle(ticketsArea.left(), ticketsArea.top(), ticketsArea.width(), ticketsArea.height() - 5);
        // Text edges are smoothed into the background, so the colour may be off by 24 per channel
        // and ten matching pixels are enough.
        EXPECT_GT(pixelsNear(image, ticketsTitle, QColor::fromRgba(theme.tokens[ThemeColor::primaryText]), 24), 10);
        EXPECT_GT(pixelsNear(image, area(alerts), QColor::fromRgba(theme.tokens[ThemeColor::secondaryText]), 24), 10);

        // The badges: a card with a border in the divider colour and the count in the primary colour;
        // "99+" makes the tickets' badge wider than the orders' "7".
        int fewestBorderPixels = std::numeric_limits<int>::max();
        for (BookPanelTabItem *item : {orders, tickets}) {
            // The badge's rectangle is in the item's coordinates and may fall between pixels, so
            // it is moved to the panel's and widened to whole pixels.
            const QRect badge = item->badgeRect().translated(item->mapTo(panel.get(), QPoint())).toAlignedRect();
            ASSERT_FALSE(badge.isEmpty()) << item->key().toStdString();
            const int border = pixelsNear(image, badge, QColor::fromRgba(theme.dividerColor));
            fewestBorderPixels = std::min(fewestBorderPixels, border);
            // More than one full side's worth of exact border pixels, which a single line along
            // the top would not give.
            EXPECT_GT(border, badge.width()) << item->key().toStdString();
            // Looks 3 pixels inside the badge to keep its border out of the counts for the text
            // and the card.
            EXPECT_GT(pixelsNear(image, badge.adjusted(3, 3, -3, -3), QColor::fromRgba(theme.primaryColor), 40), 3)
                << item->key().toStdString();
            EXPECT_GT(pixelsNear(image, badge.adjusted(3, 3, -3, -3), QColor::fromRgba(theme.cardColor), 0), 3)
                << item->key().toStdString();
        }
        EXPECT_GT(tickets->badgeRect().width(), orders->badgeRect().width());
        // A tab without a count has no badge (a few text edges may share the divider's colour).
        EXPECT_LT(4 * pixelsNear(image, area(alerts), QColor::fromRgba(theme.dividerColor)), fewestBorderPixels);

        // The arrows between the strip and the positioned titles.
        CommonScrollIndicator *indicator = bar->scrollIndicator();
        ASSERT_TRUE(indicator && indicator->isVisible());
        const QRect arrows = area(indicator);
        if (!rtl) {
            // The order along the bar is strip, arrows, positioned titles. The other branch checks
            // the same order mirrored.
            EXPECT_GE(arrows.left(), strip.right());
            EXPECT_GE(area(alerts).left(), arrows.right());
        } else {
            EXPECT_LE(arrows.right(), strip.left());
            EXPECT_LE(area(alerts).right(), arrows.left());
        }
        const int rightInk = inkOver(image, area(indicator->rightArrow()), background);
        const int leftInk = inkOver(image, area(indicator->leftArrow()), background);
        // Ink is the largest distance from the background, so a faded arrow gives a small value,
        // though more than 0, and the one that is on a large one.
        EXPECT_GT(rightInk, 60) << "the right arrow is on";
        EXPECT_GT(leftInk, 0) << "the left arrow shows, faded";
        EXPECT_LT(leftInk, rightInk) << "the left arrow is off at the start";
        // The strip is cut at its end: the spacing before the first arrow holds no title.
        const QRect gap = rtl ? QRect(arrows.right() - 9, arrows.top(), 10, arrows.height())
                              : QRect(arrows.left(), arrows.top(), 10, arrows.height());
        EXPECT_EQ(inkOver(image, gap, background), 0);
    }
}

// A bar narrower than the positioned titles plus 100 keeps that width and scrolls as a whole;
// the wheel over the positioned titles brings the end of the bar into view, in both directions.
TEST_F(BookPanelTest, ABarNarrowerThanThePositionedTitlesPlus100ScrollsAsAWhole)
{
    SessionSetting setting(0, mds::ExecutionMode::ticket, false);
    for (const DirectionMode direction : {DirectionMode::dLTR, DirectionMode::dRTL}) {
        const bool rtl = direction == DirectionMode::dRTL;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        DirectionSetting directionSetting(direction);
        GlobalDataManager scope(bookMakers());
        auto panel = makePanel(scope, 1400);
        BookPanelTabBar *bar = panel->panel()->tabBar();
        EXPECT_DOUBLE_EQ(bar->barScrollExtent(), 0);
        // Narrows the panel after it was laid out wide, so the change to a scrolling bar is tested
        // along with the result.
        panel->resize(260, 300);
        drainEvents();
        ASSERT_LT(bar->width(), bar->positionedWidth() + 100);
        // The extent is whatever does not fit: with 271 for the positioned titles and a bar 260
        // wide it would be 371 - 260 = 111.
        EXPECT_NEAR(bar->barScrollExtent(), bar->positionedWidth() + 100 - bar->width(), 1e-9);
        const int last = int(bar->allTitles().size()) - 1;
        BookPanelTabItem *economic = bar->item(last);
        const auto inBar = [bar](QWidget *w) { return QRect(w->mapTo(bar, QPoint()), w->size()); };
        EXPECT_FALSE(bar->rect().contains(inBar(economic))) << "the bar's end lies out of view at first";

        // The title before the last is a positioned one. Ten notches are more than the bar can
        // scroll, so the offset has to stop at the extent.
        wheel(bar->item(last - 1), -1200);
        EXPECT_DOUBLE_EQ(bar->barOffset(), bar->barScrollExtent());
        EXPECT_TRUE(bar->rect().contains(inBar(economic)));
        // The last title must work where it now lies, which shows that clicks follow the scrolled
        // positions.
        QTest::mouseClick(economic, Qt::LeftButton, {}, economic->rect().center());
        EXPECT_EQ(bar->currentIndex(), last);
        EXPECT_EQ(scope.bookPanelTitleType, T::economic);
        wheel(bar->item(last - 1), 1200);
        EXPECT_DOUBLE_EQ(bar->barOffset(), 0);

        // Wide again: the whole bar fits and stays at its start.
        wheel(bar->item(last - 1), -1200);
        panel->resize(1400, 300);
        drainEvents();
        EXPECT_DOUBLE_EQ(bar->barScrollExtent(), 0);
        EXPECT_DOUBLE_EQ(bar->barOffset(), 0);
        EXPECT_TRUE(bar->rect().contains(inBar(economic)));
    }
}

TEST_F(BookPanelTest, ANegativePageHeightGivesNoPageArea)
{
    SessionSetting setting(0, mds::ExecutionMode::position, false);
    GlobalDataManager scope(bookMakers());
    // The panel is built but not shown, as the height is settled when it is made. Both the panel
    // and the static helper turn -40 into 0.
    BookPanelMainView panel(scope, -40);
    EXPECT_DOUBLE_EQ(panel.panel()->pageHeight(), 0);
    EXPECT_DOUBLE_EQ(BookPanelMainView::pageHeightFor(-40), 0);
}

} // namespace
