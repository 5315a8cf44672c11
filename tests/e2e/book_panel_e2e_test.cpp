// The book panel of the signed-in main window after a real sign-in through the form against the
// simulated server over TLS: the tab set the server kind, the account's execution mode and the
// edition's assets switch give, the tab it opens on, and what a sign-out leaves of it for the
// next sign-in (the same account, a position-mode account, a MetaTrader 5 account).
#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/book_views/book_panel_main_view.h"
#include "business/book_views/book_panel_tab_bar.h"
#include "business/book_views/book_panel_tab_item.h"
#include "business/book_views/common_panel_view.h"
#include "business/books/book_panel_tab_count.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "simserver/mt_mode.h"
#include "simserver/sim_server.h"
#include "state/app_configs.h"
#include "state/session.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// An account of the simulated server and how its server is set up.
struct Account {
    int serverKind;  // 0 the own server, 4 or 5 a MetaTrader bridge
    QString login;
    QString password;
    bool showAssets;
};

const Account kOwnTicket{0, QStringLiteral("demo1001"), QStringLiteral("demo-pass-1001"), false};
const Account kOwnTicketAssets{0, QStringLiteral("demo1001"), QStringLiteral("demo-pass-1001"), true};
const Account kOwnPosition{0, QStringLiteral("demo1003"), QStringLiteral("demo-pass-1003"), false};
const Account kOwnPositionAssets{0, QStringLiteral("demo1003"), QStringLiteral("demo-pass-1003"), true};
const Account kMt4{4, simserver::MtMode::kLogin, simserver::MtMode::kPassword, false};
// The assets switch plays no part on a MetaTrader bridge.
const Account kMt5Assets{5, simserver::MtMode::kLogin, simserver::MtMode::kPassword, true};

const QStringList kPositioned{"Price alerts", "News", "Economic calendar"};
const QStringList kOwnTicketTabs = QStringList{"Orders", "Tickets", "Positions", "Messages", "Account", "History"}
                                   + kPositioned;
const QStringList kOwnTicketAssetTabs =
    QStringList{"Orders", "Tickets", "Positions", "Messages", "Account", "Assets", "History"} + kPositioned;
const QStringList kOwnPositionTabs = QStringList{"Orders", "Positions", "Messages", "Account"} + kPositioned;
const QStringList kOwnPositionAssetTabs = QStringList{"Orders", "Positions", "Messages", "Account", "Assets"} + kPositioned;
const QStringList kMtTabs = QStringList{"Orders", "Tickets", "History"} + kPositioned;

// The titles the tab bar shows, in order.
QStringList shownTitles(BookPanelMainView &panel)
{
    QStringList titles;
    BookPanelTabBar *bar = panel.panel()->tabBar();
    for (int i = 0; i < bar->allTitles().size(); ++i)
        titles << bar->item(i)->title();
    return titles;
}

class BookPanelE2E : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        AppConfigs::instance().serverKind = 0;
        server.reset();
    }

    // Starts a server for the account (when none of its kind runs) and signs in through the
    // form; the book panel of the main window, or null.
    BookPanelMainView *signIn(const Account &account)
    {
        if (!server || serverKind != account.serverKind) {
            server.reset();
            testsupport::SimServerOptions options;
            options.serverKind = account.serverKind;
            server = testsupport::startSimServer(options);
            serverKind = account.serverKind;
        }
        if (!server)
            return nullptr;
        server->setShowAssets(account.showAssets);
        if (!terminal.openSignInPage())
            return nullptr;
        // The kind is known before the sign-in, as the start-up's stored server kind makes it.
        AppConfigs::instance().serverKind = account.serverKind;
        QWidget *page = terminal.signIn(testsupport::hostOf(server), account.login, account.password);
        if (!page)
            return nullptr;
        BookPanelMainView *panel = nullptr;
        spinUntil([&] {
            auto *area = page->findChild<ChartAndBooksPanel *>();
            panel = area ? qobject_cast<BookPanelMainView *>(area->bookPanel()) : nullptr;
            return panel && panel->isVisible();
        }, 10000);
        return panel;
    }

    static GlobalDataManager *scope() { return AppContext::current()->sessionScope().current(); }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    int serverKind = -1;
};

struct TabSetCase {
    const char *name;
    Account account;
    QStringList titles;
    QString opensOn;
};

class BookPanelTabSets : public BookPanelE2E, public ::testing::WithParamInterface<TabSetCase>
{
};

TEST_P(BookPanelTabSets, TheSignedInPanelShowsTheTabsOfItsServerAndModeAndOpensOnTicketsElsePositions)
{
    ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
    const TabSetCase &c = GetParam();
    BookPanelMainView *panel = signIn(c.account);
    ASSERT_TRUE(panel) << "no book panel in the main window: " << terminal.signInToasts().join('|').toStdString();
    EXPECT_EQ(shownTitles(*panel), c.titles);
    BookPanelTabBar *bar = panel->panel()->tabBar();
    ASSERT_GE(bar->currentIndex(), 0);
    EXPECT_EQ(bar->item(bar->currentIndex())->title(), c.opensOn);
    EXPECT_TRUE(bar->item(bar->currentIndex())->selected());
    EXPECT_EQ(panel->panel()->currentPage(), bar->currentIndex());
    EXPECT_EQ(scope()->bookPanelTabIndex, bar->currentIndex());
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, BookPanelTabSets,
    ::testing::Values(TabSetCase{"ownTicket", kOwnTicket, kOwnTicketTabs, "Tickets"},
                      TabSetCase{"ownTicketAssets", kOwnTicketAssets, kOwnTicketAssetTabs, "Tickets"},
                      TabSetCase{"ownPosition", kOwnPosition, kOwnPositionTabs, "Positions"},
                      TabSetCase{"ownPositionAssets", kOwnPositionAssets, kOwnPositionAssetTabs, "Positions"},
                      TabSetCase{"mt4", kMt4, kMtTabs, "Tickets"},
                      TabSetCase{"mt5Assets", kMt5Assets, kMtTabs, "Tickets"}),
    [](const ::testing::TestParamInfo<TabSetCase> &info) { return std::string(info.param.name); });

struct NextSignInCase {
    const char *name;
    Account next;
    QStringList titles;
    QString opensOn;
};

class BookPanelNextSignIn : public BookPanelE2E, public ::testing::WithParamInterface<NextSignInCase>
{
};

// The first session's panel is used (a tab picked with the big chart opened, observers, counts);
// after the sign-out the next sign-in's panel is a new one with the new account's tabs, opening
// on its own first tab, without the first session's counts, and nothing of the first is called.
TEST_P(BookPanelNextSignIn, TheNextSessionBuildsItsOwnPanelFromFreshTabFields)
{
    ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
    const NextSignInCase &c = GetParam();
    BookPanelMainView *first = signIn(kOwnTicket);
    ASSERT_TRUE(first);
    QPointer<BookPanelMainView> firstPanel = first;
    QPointer<GlobalDataManager> firstScope = scope();
    int firstObserverCalls = 0;
    first->viewModel().addPageChangedObserver(QStringLiteral("first"),
                                              [&firstObserverCalls](BookPanelTitleType) { ++firstObserverCalls; });
    BookPanelTabBar *firstBar = first->panel()->tabBar();
    const int news = first->viewModel().indexOf(BookPanelTitleType::news);
    QTest::mouseClick(firstBar->item(news), Qt::LeftButton, {}, firstBar->item(news)->rect().center());
    EXPECT_EQ(firstObserverCalls, 1);
    firstScope->bigChartToggled = true;
    for (BookPanelTitleType tab : {BookPanelTitleType::order, BookPanelTitleType::ticket, BookPanelTitleType::position})
        publishBookPanelTabCount(tab, 7);
    drainEvents();
    ASSERT_EQ(firstScope->bookPanelTabCounts.size(), 3u);
    ASSERT_EQ(firstScope->bookPanelTitleType, BookPanelTitleType::news);

    ASSERT_TRUE(terminal.signOut());
    drainEvents();
    EXPECT_TRUE(firstPanel.isNull()) << "the first session's panel outlived the sign-out";
    EXPECT_TRUE(firstScope.isNull()) << "the first session's tab fields outlived the sign-out";

    BookPanelMainView *next = signIn(c.next);
    ASSERT_TRUE(next) << "no book panel after the next sign-in";
    GlobalDataManager *nextScope = scope();
    ASSERT_TRUE(nextScope);
    EXPECT_FALSE(nextScope->bigChartToggled);
    EXPECT_EQ(shownTitles(*next), c.titles);
    BookPanelTabBar *bar = next->panel()->tabBar();
    EXPECT_EQ(bar->item(bar->currentIndex())->title(), c.opensOn);
    EXPECT_EQ(nextScope->bookPanelTabIndex, bar->currentIndex());
    EXPECT_EQ(nextScope->bookPanelTitleType, next->viewModel().titleTypes[std::size_t(bar->currentIndex())]);
    // The first session's counts are gone with it; the books of this one have published none of
    // their own on the demo accounts, which hold no orders, tickets or positions.
    for (int i = 0; i < bar->allTitles().size(); ++i)
        EXPECT_EQ(bar->item(i)->badgeText(), QString()) << bar->item(i)->title().toStdString();
    EXPECT_EQ(next->viewModel().observerCount(), 0);

    // Every tab of the new panel, picked as the user does, tells the new panel only.
    std::vector<BookPanelTitleType> told;
    next->viewModel().addPageChangedObserver(QStringLiteral("next"), [&told](BookPanelTitleType type) {
        told.push_back(type);
    });
    for (int i = 0; i < bar->allTitles().size(); ++i)
        QTest::mouseClick(bar->item(i), Qt::LeftButton, {}, bar->item(i)->rect().center());
    publishBookPanelTabCount(BookPanelTitleType::order, 3);
    drainEvents();
    EXPECT_EQ(told, next->viewModel().titleTypes);
    EXPECT_EQ(firstObserverCalls, 1);
    EXPECT_EQ(nextScope->bookPanelTabCounts, (std::map<QString, int>{{QStringLiteral("order_title"), 3}}));
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, BookPanelNextSignIn,
    ::testing::Values(NextSignInCase{"sameAccount", kOwnTicket, kOwnTicketTabs, "Tickets"},
                      NextSignInCase{"positionAccount", kOwnPosition, kOwnPositionTabs, "Positions"},
                      NextSignInCase{"mt5Account", kMt5Assets, kMtTabs, "Tickets"}),
    [](const ::testing::TestParamInfo<NextSignInCase> &info) { return std::string(info.param.name); });

} // namespace
