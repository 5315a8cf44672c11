#include "app/app_context.h"
#include "app/session_scope.h"
#include "support/terminal_harness.h"
#include "zadodarazude/business/sign/sign_in_fixture.h"
#include "zadodarazude/ui/registry_guard.h"

#include "business/main/asset_view_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/main_data_model.h"
#include "business/main/main_sign_out.h"
#include "business/main/main_view_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/main/widgets/main_stand_in_widgets.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"

#include "bridge/business_events.h"
#include "ui/navigator.h"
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
#include <simserver/demo_market.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QLabel>

#include <iostream>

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

// The terminal's main window after a real sign-in against the simulated server: the page opens
// through the page factory as the sign-in page opens it, on the root navigator.
class MainWindowFlowTest : public signfixture::SignInTest
{
protected:
    // The root navigator and the registered view models as found, put back in TearDown.
    ScreenTestGuard screenGuard;

    void SetUp() override
    {
        SignInTest::SetUp();
        // The sign-in runs the page's own sequence (signInAndWait below), not the fixture's.
        page.reset();
        vm.reset();
        Session::instance().mainPageReady = false;
        SharedViewModelStandIn::cleanedTags.clear();
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        Navigator::setRoot(navigator.get());
        auto *signInPage = new QWidget;
        signInPage->setObjectName(QStringLiteral("signInPage"));
        navigator->setHome(signInPage, QStringLiteral("signIn"));
        navigator->show();
    }
    void TearDown() override
    {
        mds::Clock::setInstance(nullptr);
        navigator.reset();
        signIn.reset();
        AppContext::current()->sessionScope().end();
        screenGuard.restore();
        Session::instance().mainPageReady = false;
        drainEvents();
        SignInTest::TearDown();
    }

    // The sign-in page's own sequence, with a fresh view model as a new sign-in page makes.
    ::testing::AssertionResult signInAndWait()
    {
        signIn = std::make_unique<testsupport::HeadlessSignIn>();
        return signIn->signIn(host, QString::fromLatin1(kLogin), QString::fromLatin1(kPassword));
    }

    // The sign-in page's hand-over: the main window replaces everything.
    MainIndexPage *openMainWindow()
    {
        QElapsedTimer sinceSignIn;
        sinceSignIn.start();
        auto *page = qobject_cast<MainIndexPage *>(Pages::filled()->mainIndexPage());
        if (!page)
            return nullptr;
        navigator->pushAndRemoveAll(page, QStringLiteral("MainIndexPage"));
        if (!spinUntil([] { return Session::instance().mainPageReady; }, 10000))
            return nullptr;
        firstFrameMs = sinceSignIn.elapsed();
        std::cout << "[ figure ] main window first frame " << firstFrameMs << " ms after the sign-in" << std::endl;
        drainEvents();
        return page;
    }

    // Declared before the navigator: pages still open at the end give their timers back to it.
    mds::ManualClock windowClock;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<testsupport::HeadlessSignIn> signIn;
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
        // Each round on a new sign-in view model, as the sign-out opens a new sign-in page; the
        // sign-out forgot the host, and the form gives it again.
        ASSERT_TRUE(signInAndWait());
        ASSERT_EQ(signIn->signedInCount(), 1) << signIn->toasts().join(QLatin1Char('|')).toStdString();
        // The list comes with the sign-in, before any main window: it waits in the session.
        ASSERT_TRUE(spinUntil([] { return bool(Session::instance().allSymbolInfos()); }, 10000));

        int listsDelivered = 0;
        QObject counter;
        auto listWatch = mds::businessEventBus().subscribe<std::vector<mds::SymbolPtr>>(
            &counter, [&](const std::vector<mds::SymbolPtr> &) { ++listsDelivered; });

        // The window's own timers run on the test clock, so they can be counted.
        // Kept at the real date: the symbol list was asked for on the system clock, and a server
        // day that seems to have passed since then asks for the list again.
        windowClock.setNow(std::max(windowClock.nowMs(), QDateTime::currentMSecsSinceEpoch()));
        mds::Clock::setInstance(&windowClock);
        QPointer<MainIndexPage> main = openMainWindow();
        ASSERT_TRUE(main);
        EXPECT_TRUE(main->panel()->resizePending());
        windowClock.advance(ChartAndBooksPanel::kResizeDebounceMs);  // the window size reaches the model
        EXPECT_FALSE(main->panel()->resizePending());
        GlobalDataManager &global = AppContext::current()->sessionScope().open();
        ASSERT_TRUE(global.mainDataManager());
        EXPECT_EQ(MainDataManager::mainObserverTag, global.mainDataManager()->observerTag());
        EXPECT_TRUE(ViewModelRegistry::instance().contains(MainDataManager::mainObserverTag));
        // The page made the shared objects in the session's scope; the assets only where the
        // edition shows them.
        const std::vector<QObject *> madeHere = global.heldObjects();
        for (QObject *made : std::initializer_list<QObject *>{global.chartAndBooksPanelModel(), global.menuSettingsViewModel(),
                                                              global.accountPageDataManager(), global.tradeViewModelDesktop()})
            EXPECT_NE(std::find(madeHere.begin(), madeHere.end(), made), madeHere.end());
        EXPECT_EQ(madeHere.size(), 5u);  // and the sign-in's latency model

        // Replayed once after the first frame; the empty chart took the default symbol from it.
        EXPECT_TRUE(spinUntil([&] { return listsDelivered >= 1; }));
        drainEvents();
        EXPECT_EQ(listsDelivered, 1);
        EXPECT_FALSE(Session::instance().allSymbolInfos());
        MainDataModel *chart = global.mainDataManager()->dataModel();
        ASSERT_TRUE(chart);
        EXPECT_TRUE(spinUntil([&] { return !chart->charts.isEmpty(); }));
        EXPECT_FALSE(chart->charts.panes.at(0).symbol.isEmpty());
        EXPECT_TRUE(main->state().waiting());  // the wait stops only at its first tick

        // The market watch is fed: the column lists the rows of the symbol lists, and the
        // demo market's quotes reach the rows.
        auto *feed = qobject_cast<TradeViewModelDesktop *>(global.tradeViewModelDesktop());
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
        ChartAndBooksPanelModel *panel = global.chartAndBooksPanelModel();
        ASSERT_GT(panel->chartHeight(), 0);
        chart->charts.type = MultiChartType::quad;
        const QString dropped = columnSymbols().value(1);
        ASSERT_FALSE(dropped.isEmpty());
        const QPointF lowerRight(panel->lastScreenWidth - 40, 80 + panel->chartHeight());
        panel->symbolDragStart(dropped, {100, 200});
        panel->symbolDragEnd(dropped, lowerRight, false, [chart](const QString &symbol, QPointF point) {
            chart->changeSymbol(symbol, point);
        });
        ASSERT_EQ(chart->charts.panes.count(3), 1u);
        EXPECT_EQ(chart->charts.panes.at(3).symbol, dropped);

        open.push_back(footprint());
        auto *account = qobject_cast<AccountPageDataManagerStandIn *>(global.accountPageDataManager());
        ASSERT_TRUE(account);
        EXPECT_EQ(account->assets()->subscriptionCount(), 8);
        // The level-1 subscriptions the service holds for this sign-in.
        mds::RavlenClientBiz *biz = BusinessManager::instance().biz();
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
        MainSignOut::logoutTo(main);
        ASSERT_TRUE(spinUntil([&] { return !MainSignOut::running(); }, 10000));
        drainEvents();
        EXPECT_EQ(requestsTo(QStringLiteral("/logout")), boSignOutsBefore + 1);  // the back office was told
        EXPECT_TRUE(main.isNull());
        ASSERT_EQ(navigator->routes().size(), 1u);
        EXPECT_EQ(navigator->topPage()->objectName(), QStringLiteral("signInPage"));
        EXPECT_FALSE(BusinessManager::instance().biz());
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
    auto *overlay = new OverlayHost(navigator.get());
    ASSERT_EQ(OverlayHost::current(), overlay);
    ASSERT_TRUE(signInAndWait());
    QPointer<MainIndexPage> main = openMainWindow();
    ASSERT_TRUE(main);
    int toSignIn = 0;
    QObject::connect(navigator.get(), &Navigator::topChanged, &receiver, [&] {
        if (navigator->topPage() && navigator->topPage() != main.data())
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
    ASSERT_EQ(navigator->routes().size(), 1u);
    EXPECT_EQ(navigator->topPage()->objectName(), QStringLiteral("signInPage"));
    EXPECT_FALSE(BusinessManager::instance().biz());
    EXPECT_FALSE(AppContext::current()->sessionScope().current());
    EXPECT_FALSE(Session::instance().forcedLogout);  // the next sign-in starts unmarked
}

// A password changed elsewhere signs out too, and the sign-in page is told why; a forced
// logout that follows changes nothing.
TEST_F(MainWindowFlowTest, APasswordChangedElsewhereSignsOutWithItsNotice)
{
    // The composed pages, but the sign-in page a sign-out returns to is a named one that
    // records what it was told.
    struct NoticePages final : Pages {
        Pages &composed = *Pages::filled();
        std::vector<bool> notices;
        QWidget *signInPage() override { return composed.signInPage(); }
        QWidget *signInPageAfterSignOut(bool userPwdChanged) override
        {
            notices.push_back(userPwdChanged);
            auto *signIn = new QWidget;
            signIn->setObjectName(QStringLiteral("signInPage"));
            return signIn;
        }
        QWidget *mainIndexPage() override { return composed.mainIndexPage(); }
        bool openNamedRoute(const QString &name) override { return composed.openNamedRoute(name); }
    } pages;
    const auto guard = AppContext::replaceForTest<Pages>(pages);
    const std::vector<bool> &notices = pages.notices;
    ASSERT_TRUE(signInAndWait());
    QPointer<MainIndexPage> main = openMainWindow();
    ASSERT_TRUE(main);

    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::userPwdChanged, std::nullopt});
    mds::businessEventBus().fire(ForceLogoutEvent{WSMsgType::forceLogout, std::nullopt});
    ASSERT_TRUE(spinUntil([&] { return main.isNull() && !MainSignOut::running(); }, 10000));
    drainEvents();
    EXPECT_EQ(notices, std::vector<bool>{true});
    EXPECT_EQ(navigator->topPage()->objectName(), QStringLiteral("signInPage"));
    EXPECT_FALSE(BusinessManager::instance().biz());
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
    ASSERT_TRUE(signInAndWait());
    QPointer<MainIndexPage> main = openMainWindow();
    ASSERT_TRUE(main);
    ChartAndBooksPanelModel *panel = AppContext::current()->sessionScope().open().chartAndBooksPanelModel();
    ChartAndBooksPanel *area = main->panel();
    // The picture once the market watch column is fed.
    EXPECT_TRUE(spinUntil(
        [&] { return !area->marketColumn()->listPage()->rows()->rowModel()->symbolNames().isEmpty(); }, 10000));
    drainEvents();
    navigator->grab().save(QStringLiteral("/tmp/ravlen_main_window.png"));
    EXPECT_TRUE(main->titleBarSlot()->isVisible());
    EXPECT_TRUE(main->tickerTapeSlot()->isVisible());
    EXPECT_TRUE(main->statusBarSlot()->isVisible());
    EXPECT_TRUE(area->marketColumn()->isVisible());
    EXPECT_TRUE(area->bookPanel()->isVisible());
    // The splitter between chart and books sits at the top of the books.
    EXPECT_EQ(area->chartSplitter()->geometry().bottom() + 1, area->bookPanel()->geometry().top());

    panel->isBigChart.set(true);
    drainEvents();
    navigator->grab().save(QStringLiteral("/tmp/ravlen_main_window_big_chart.png"));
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
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(navigator->topPage(), main.data());

    // The symbol being dragged shows its bubble 10 to the end side and 24 above the pointer.
    panel->symbolDragStart(QStringLiteral("EUR/USD"), {600, 300});
    drainEvents();
    ASSERT_TRUE(area->bubble()->isVisible());
    const QPoint inArea = area->mapFrom(area->window(), QPoint(600, 300));
    EXPECT_EQ(area->bubble()->pos(), inArea + QPoint(10, -24));
    EXPECT_TRUE(area->shield()->isVisible());
    EXPECT_FALSE(area->marketSplitter()->isVisible());
    navigator->grab().save(QStringLiteral("/tmp/ravlen_main_window_drag.png"));
    panel->symbolDragCancel();
}

} // namespace
