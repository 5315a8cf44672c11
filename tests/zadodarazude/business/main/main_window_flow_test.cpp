#include "app/app_context.h"
#include "app/session_scope.h"
#include "support/terminal_harness.h"
#include "support/spin.h"

#include "business/books/trade_message_manager.h"
#include "business/main/asset_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_sign_out.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"

#include "bridge/business_events.h"
#include "foundation/languages/message_tables.h"
#include "ui/navigator.h"
#include "ui/view_model_registry.h"
#include "state/session.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "app/app_context.h"
#include "ui/ui_utils.h"
#include "foundation/utils/app_utils.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/business/quote_freshness_tracker.h>
#include <ravlen_mds/business/essential_symbol_subscribe.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>
#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QLabel>

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// What one open main window leaves registered: bus listeners of the types it follows, registry
// entries, live chart subscriptions and timers on the test clock.
struct Footprint {
    int quoteListeners = 0;
    int symbolListListeners = 0;
    int accountListeners = 0;
    int textListeners = 0;
    int forceLogoutListeners = 0;
    int registryEntries = 0;
    friend bool operator==(const Footprint &, const Footprint &) = default;
};

Footprint footprint()
{
    mds::EventBus &bus = mds::businessEventBus();
    Footprint f;
    f.quoteListeners = bus.listenerCount<mds::MarketData>();
    f.symbolListListeners = bus.listenerCount<std::vector<mds::SymbolPtr>>();
    f.accountListeners = bus.listenerCount<mds::AccountInfo>();
    f.textListeners = bus.listenerCount<QString>();
    f.forceLogoutListeners = bus.listenerCount<ForceLogoutEvent>();
    f.registryEntries = ViewModelRegistry::instance().size();
    return f;
}

std::ostream &operator<<(std::ostream &out, const Footprint &f)
{
    return out << "{quotes " << f.quoteListeners << ", lists " << f.symbolListListeners << ", accounts "
               << f.accountListeners << ", texts " << f.textListeners << ", forced " << f.forceLogoutListeners
               << ", registry " << f.registryEntries << "}";
}

// The terminal's main window after a real sign-in through its sign-in form against the simulated
// server: the page opens as the sign-in page opens it, on the root navigator.
class MainWindowFlowTest : public ::testing::Test
{
protected:
    static constexpr const char *kLogin = "demo1001";
    static constexpr const char *kPassword = "demo-pass-1001";

    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        SharedViewModelStandIn::cleanedTags.clear();
        ASSERT_TRUE(terminal.openSignInPage());
    }
    void TearDown() override
    {
        mds::Clock::setInstance(nullptr);
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        server.reset();
    }

    // Signs in through the form and waits for the main window's first frame, its timers on the
    // test clock: kept at the real date, as the symbol list is asked for on it and a server day
    // that seems to have passed since then asks for the list again.
    MainIndexPage *signInAndOpenMainWindow()
    {
        if (!terminal.signInPage() && !terminal.openSignInPage())
            return nullptr;
        windowClock.setNow(std::max(windowClock.nowMs(), QDateTime::currentMSecsSinceEpoch()));
        mds::Clock::setInstance(&windowClock);
        QElapsedTimer sinceSignIn;
        sinceSignIn.start();
        // The test clock keeps pace with real time through the sign-in and stops as the main
        // window replaces the sign-in page.
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, &pace, [this] { windowClock.advance(10); });
        QObject::connect(Navigator::root(), &Navigator::topChanged, &pace, [this, &pace] {
            if (terminal.mainPage())
                pace.stop();
        });
        pace.start(10);
        auto *page = qobject_cast<MainIndexPage *>(
            terminal.signIn(testsupport::hostOf(server), QString::fromLatin1(kLogin), QString::fromLatin1(kPassword)));
        pace.stop();
        if (!page)
            return nullptr;
        firstFrameMs = sinceSignIn.elapsed();
        std::cout << "[ figure ] main window first frame " << firstFrameMs << " ms after the sign-in was sent"
                  << std::endl;
        return page;
    }
    int requestsTo(const QString &suffix) const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.path.endsWith(suffix) ? 1 : 0;
        return count;
    }
    static Navigator &navigator() { return *Navigator::root(); }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    // Outlives the sign-out: the main window's timers made on it go with the window.
    mds::ManualClock windowClock;
    QObject receiver;
    qint64 firstFrameMs = -1;
};

TEST_F(MainWindowFlowTest, OpensInOrderFeedsTheMarketWatchAndSignsOutWithoutLeftovers)
{
    // The demo market: a few hundred symbols whose prices move on every quote tick.
    simserver::DemoMarketConfig demo;
    simserver::DemoMarket market(*server, demo);
    server->setQuoteIntervalMs(50);

    std::vector<Footprint> open;
    std::vector<Footprint> closed;
    std::vector<QStringList> level1;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        mds::Clock::setInstance(nullptr);
        // The list comes with the sign-in, before any main window: it waits in the session and
        // reaches the bus only once the window has drawn.
        int listsDelivered = 0;
        QObject counter;
        auto listWatch = mds::businessEventBus().subscribe<std::vector<mds::SymbolPtr>>(
            &counter, [&](const std::vector<mds::SymbolPtr> &) { ++listsDelivered; });

        // Each round on a new sign-in page, as the sign-out opens one; the sign-out forgot the
        // host, and the form gives it again. The window's own timers run on the test clock, so
        // they can be counted.
        QPointer<MainIndexPage> main = signInAndOpenMainWindow();
        ASSERT_TRUE(main) << terminal.signInToasts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(terminal.signInToasts().isEmpty()) << terminal.signInToasts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(main->panel()->resizePending());
        windowClock.advance(ChartAndBooksPanel::kResizeDebounceMs);  // the window size reaches the model
        EXPECT_FALSE(main->panel()->resizePending());
        GlobalDataManager *global = AppContext::current()->sessionScope().current();
        ASSERT_TRUE(global);
        ASSERT_TRUE(main->dataManager());
        EXPECT_EQ(global->mainDataManager(), main->dataManager());
        EXPECT_EQ(MainDataManager::mainObserverTag, main->dataManager()->observerTag());
        EXPECT_TRUE(ViewModelRegistry::instance().contains(MainDataManager::mainObserverTag));
        // The page made the shared objects in the session's scope; the assets only where the
        // edition shows them.
        const std::vector<QObject *> madeHere = global->heldObjects();
        for (QObject *made : std::initializer_list<QObject *>{global->chartAndBooksPanelModel(), global->menuSettingsViewModel(),
                                                              global->accountPageDataManager(), global->tradeViewModelDesktop()})
            EXPECT_NE(std::find(madeHere.begin(), madeHere.end(), made), madeHere.end());
        // The book panel has the positions, orders and price-alert books listen before their
        // tabs are shown.
        for (QObject *made : std::initializer_list<QObject *>{global->positionManager(), global->orderManager(),
                                                              global->priceAlertViewModel()})
            EXPECT_NE(std::find(madeHere.begin(), madeHere.end(), made), madeHere.end());

        // Replayed once after the first frame; the empty chart took the default symbol from it.
        EXPECT_TRUE(spinUntil([&] { return listsDelivered >= 1; }));
        drainEvents();
        EXPECT_EQ(listsDelivered, 1);
        // The replay asked for the books, whose message-history reload made the account's trade
        // message store.
        const std::vector<QObject *> afterReplay = global->heldObjects();
        EXPECT_EQ(afterReplay.size(), 9u);  // and the sign-in's latency model
        EXPECT_NE(std::find(afterReplay.begin(), afterReplay.end(), global->tradeMessageManager()), afterReplay.end());
        EXPECT_FALSE(Session::instance().allSymbolInfos());
        MainDataModel *chart = main->dataManager()->dataModel();
        ASSERT_TRUE(chart);
        EXPECT_TRUE(spinUntil([&] { return !chart->charts.isEmpty(); }));
        ASSERT_TRUE(chart->charts.pane(0));
        EXPECT_FALSE(chart->charts.pane(0)->sym().isEmpty());
        EXPECT_TRUE(main->state().waiting());  // the wait stops only at its first tick

        // The market watch is fed: the column lists the rows of the symbol lists, and the
        // demo market's quotes reach the rows.
        TradeViewModelDesktop *feed = terminal.marketWatchViewModel();
        ASSERT_TRUE(feed);
        MarketWatchRowModel *column = main->panel()->marketColumn()->listPage()->rows()->rowModel();
        const auto columnSymbols = [column] {
            QStringList names = column->symbolNames();
            names.removeDuplicates();
            return names;
        };
        ASSERT_TRUE(spinUntil(
            [&] { return feed->tradeListViewModel->isLoadedFromServer && !column->symbolNames().isEmpty(); }, 10000));
        drainEvents();
        QStringList shown;
        for (const SymbolModelPtr &row : feed->usedSymbolModels())
            if (!shown.contains(row->name()))
                shown << row->name();
        EXPECT_EQ(columnSymbols(), shown);
        EXPECT_EQ(symbolMap().size(), int(market.symbols().size()));
        const QString watched = columnSymbols().value(0);
        ASSERT_TRUE(symbolMap().find(watched));
        EXPECT_TRUE(spinUntil([&] { return symbolMap().find(watched)->bidPrice.priceText() != QStringLiteral("--"); }, 10000));

        // A symbol dropped on the lower right quarter of a four-pane chart lands in pane 3.
        ChartAndBooksPanelModel *panel = main->panel()->model();
        ASSERT_GT(panel->chartHeight(), 0);
        chart->charts.setChartType(MultiChartType::quad);
        const QString dropped = columnSymbols().value(1);
        ASSERT_FALSE(dropped.isEmpty());
        const QPointF lowerRight(panel->lastScreenWidth - 40, 80 + panel->chartHeight());
        panel->symbolDragStart(dropped, {100, 200});
        panel->symbolDragEnd(dropped, lowerRight, false, [chart](const QString &symbol, QPointF point) {
            chart->changeSymbol(symbol, point);
        });
        ASSERT_TRUE(chart->charts.pane(3));
        EXPECT_EQ(chart->charts.pane(3)->sym(), dropped);

        open.push_back(footprint());
        ASSERT_TRUE(AppContext::current()->sessionScope().current());
        AccountPageDataManagerStandIn *account = AppContext::current()->sessionScope().current()->accountPageDataManager();
        ASSERT_TRUE(account);
        EXPECT_EQ(account->assets()->subscriptionCount(), 8);
        // The level-1 subscriptions the service holds for this sign-in.
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        ASSERT_TRUE(biz && biz->symbolSubscribe());
        QStringList subscribed = biz->symbolSubscribe()->dict().essentialSymList();
        const int held = int(subscribed.size());
        subscribed.removeDuplicates();
        EXPECT_EQ(int(subscribed.size()), held);
        subscribed.sort();
        level1.push_back(subscribed);
        EXPECT_FALSE(subscribed.isEmpty());

        listWatch.cancel();
        const int boSignOutsBefore = requestsTo(QStringLiteral("/logout"));
        // The sign-in page that replaces the window keeps its own timers on the system clock:
        // what is counted below is the window's.
        QObject signInWatch;
        QObject::connect(&navigator(), &Navigator::topChanged, &signInWatch, [this] {
            if (terminal.signInPage())
                mds::Clock::setInstance(nullptr);
        });
        ASSERT_TRUE(terminal.signOut());
        drainEvents();
        EXPECT_EQ(requestsTo(QStringLiteral("/logout")), boSignOutsBefore + 1);  // the back office was told
        EXPECT_TRUE(main.isNull());
        ASSERT_EQ(navigator().routes().size(), 1u);
        EXPECT_TRUE(terminal.signInPage());
        EXPECT_FALSE(testsupport::Terminal::serviceClient());
        // Only the closed socket's short wait for its close frame may still run; it ends by
        // itself, and then nothing of the window is armed.
        EXPECT_LE(windowClock.activeTimers(), 1);
        windowClock.advance(mds::HalvexClientComm::kCloseWaitMs);
        drainEvents();
        EXPECT_EQ(windowClock.activeTimers(), 0);
        // The rows and their quote times went with the account.
        EXPECT_EQ(symbolMap().size(), 0);
        EXPECT_EQ(mds::QuoteFreshnessTracker::instance().trackedCount(), 0);
        EXPECT_TRUE(Session::instance().userInfo().boToken.isEmpty());
        closed.push_back(footprint());
        EXPECT_FALSE(AppContext::current()->sessionScope().current());
    }
    // The second window holds exactly what the first held, and leaves exactly as little.
    EXPECT_EQ(open[1], open[0]) << open[0] << " then " << open[1];
    EXPECT_EQ(closed[1], closed[0]) << closed[0] << " then " << closed[1];
    EXPECT_GT(open[0].quoteListeners, closed[0].quoteListeners);
    EXPECT_GT(open[0].symbolListListeners, closed[0].symbolListListeners);
    EXPECT_EQ(SharedViewModelStandIn::cleanedTags.count(GlobalDataManager::kAccountPageTag), 2);
    // The second sign-in subscribes what the first did, once.
    EXPECT_EQ(level1[1], level1[0]);
}

// The server ends the session twice in a row: one toast, one sign-out, one way back to sign-in.
TEST_F(MainWindowFlowTest, AForcedLogoutTwiceSignsOutOnce)
{
    OverlayHost *overlay = OverlayHost::current();
    ASSERT_TRUE(overlay);
    QPointer<MainIndexPage> main = signInAndOpenMainWindow();
    ASSERT_TRUE(main);
    int toSignIn = 0;
    QObject::connect(&navigator(), &Navigator::topChanged, &receiver, [&] {
        if (navigator().topPage() && navigator().topPage() != main.data())
            ++toSignIn;
    });
    const int boSignOutsBefore = requestsTo(QStringLiteral("/logout"));

    mds::HalvexErrInfo first;
    first.code = 19;
    mds::HalvexErrInfo second;
    second.code = 7;
    second.desc = QStringLiteral("second ending");
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::forceLogout, first});
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::forceLogout, second});
    ASSERT_TRUE(spinUntil([&] { return main.isNull() && !MainSignOut::running(); }, 10000));
    drainEvents();

    // The one toast is the first event's: the second showed none of its own.
    EXPECT_EQ(overlay->toastText(), UIUtils::_toastMsgDeal(ForcedLogoutWatch::forcedLogoutText(first)));
    EXPECT_EQ(requestsTo(QStringLiteral("/logout")), boSignOutsBefore + 1);
    EXPECT_EQ(SharedViewModelStandIn::cleanedTags.count(GlobalDataManager::kAccountPageTag), 1);
    EXPECT_EQ(toSignIn, 1);
    ASSERT_EQ(navigator().routes().size(), 1u);
    EXPECT_TRUE(terminal.signInPage());
    EXPECT_FALSE(testsupport::Terminal::serviceClient());
    EXPECT_FALSE(AppContext::current()->sessionScope().current());
    EXPECT_FALSE(Session::instance().forcedLogout);  // the next sign-in starts unmarked
}

// A password changed elsewhere signs out too, and the sign-in page is told why; a forced
// logout that follows changes nothing.
TEST_F(MainWindowFlowTest, APasswordChangedElsewhereSignsOutWithItsNotice)
{
    // The composed pages, recording what the sign-in page a sign-out returns to was told.
    struct NoticePages final : Pages {
        Pages &composed = *Pages::filled();
        std::vector<bool> notices;
        QWidget *signInPage() override { return composed.signInPage(); }
        QWidget *signInPageAfterSignOut(bool userPwdChanged) override
        {
            notices.push_back(userPwdChanged);
            return composed.signInPageAfterSignOut(userPwdChanged);
        }
        QWidget *mainIndexPage() override { return composed.mainIndexPage(); }
        bool openNamedRoute(const QString &name) override { return composed.openNamedRoute(name); }
    } pages;
    const auto guard = AppContext::replaceForTest<Pages>(pages);
    const std::vector<bool> &notices = pages.notices;
    QPointer<MainIndexPage> main = signInAndOpenMainWindow();
    ASSERT_TRUE(main);

    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::userPwdChanged, std::nullopt});
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::forceLogout, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return main.isNull() && !MainSignOut::running(); }, 10000));
    drainEvents();
    EXPECT_EQ(notices, std::vector<bool>{true});
    EXPECT_TRUE(terminal.signInPage());
    EXPECT_FALSE(testsupport::Terminal::serviceClient());
}

// The texts of a forced logout.
TEST(ForcedLogoutText, PerError)
{
    mds::HalvexErrInfo wrongPassword;
    wrongPassword.code = 19;
    mds::HalvexErrInfo described;
    described.code = 5;
    described.desc = QStringLiteral("kicked");
    described.hint = QStringLiteral("hint text");
    mds::HalvexErrInfo hinted;
    hinted.code = 5;
    hinted.desc = QString();
    hinted.hint = QStringLiteral("hint text");
    mds::HalvexErrInfo silent;
    silent.code = 5;
    const struct {
        std::optional<mds::HalvexErrInfo> error;
        QString text;
    } cases[] = {
        {std::nullopt, QStringLiteral("invalid session.")},
        {wrongPassword, translate(QStringLiteral("security_invalid_login_pwd"))},
        {described, QStringLiteral("kicked")},
        {hinted, QStringLiteral("hint text")},
        {silent, QStringLiteral("invalid session.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ForcedLogoutWatch::forcedLogoutText(c.error), c.text) << c.text.toStdString();
}

TEST_F(MainWindowFlowTest, TheFullWindowChartHidesTheFrameAndTheBackKeyStays)
{
    QPointer<MainIndexPage> main = signInAndOpenMainWindow();
    ASSERT_TRUE(main);
    ChartAndBooksPanelModel *panel = main->panel()->model();
    ChartAndBooksPanel *area = main->panel();
    // The picture once the market watch column is fed.
    EXPECT_TRUE(spinUntil(
        [&] { return !area->marketColumn()->listPage()->rows()->rowModel()->symbolNames().isEmpty(); }, 10000));
    drainEvents();
    terminal.window()->grab().save(QStringLiteral("/tmp/ravlen_main_window.png"));
    EXPECT_TRUE(main->titleBarSlot()->isVisible());
    EXPECT_TRUE(main->tickerTapeSlot()->isVisible());
    EXPECT_TRUE(main->statusBarSlot()->isVisible());
    EXPECT_TRUE(area->marketColumn()->isVisible());
    EXPECT_TRUE(area->bookPanel()->isVisible());
    // The splitter between chart and books sits at the top of the books.
    EXPECT_EQ(area->chartSplitter()->geometry().bottom() + 1, area->bookPanel()->geometry().top());

    panel->isBigChart.set(true);
    drainEvents();
    terminal.window()->grab().save(QStringLiteral("/tmp/ravlen_main_window_big_chart.png"));
    EXPECT_FALSE(main->titleBarSlot()->isVisible());
    EXPECT_FALSE(main->tickerTapeSlot()->isVisible());
    EXPECT_FALSE(main->statusBarSlot()->isVisible());
    EXPECT_FALSE(area->marketColumn()->isVisible());
    EXPECT_FALSE(area->bookPanel()->isVisible());
    EXPECT_EQ(area->chartPanel()->geometry(), QRect(QPoint(0, 0), area->size()));

    panel->isBigChart.set(false);
    SettingsDataManager::instance().showTickerTape.set(false);
    drainEvents();
    EXPECT_TRUE(main->titleBarSlot()->isVisible());
    EXPECT_FALSE(main->tickerTapeSlot()->isVisible());
    EXPECT_TRUE(main->statusBarSlot()->isVisible());
    SettingsDataManager::instance().showTickerTape.set(true);

    // A back action never leaves the main window.
    EXPECT_FALSE(navigator().pop());
    EXPECT_EQ(navigator().topPage(), main.data());

    // The symbol being dragged shows its bubble 10 to the end side and 24 above the pointer.
    panel->symbolDragStart(QStringLiteral("EUR/USD"), {600, 300});
    drainEvents();
    ASSERT_TRUE(area->bubble()->isVisible());
    const QPoint inArea = area->mapFrom(area->window(), QPoint(600, 300));
    EXPECT_EQ(area->bubble()->pos(), inArea + QPoint(10, -24));
    EXPECT_TRUE(area->shield()->isVisible());
    EXPECT_FALSE(area->marketSplitter()->isVisible());
    terminal.window()->grab().save(QStringLiteral("/tmp/ravlen_main_window_drag.png"));
    panel->symbolDragCancel();
}

} // namespace
