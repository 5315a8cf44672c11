// The terminal as its start-up composes it, signed in against the simulated server through the
// sign-in form: every slot the composition lists holds something, and the places where one area
// feeds another work in the running main window, found as the user sees them.
#include "app/app_context.h"
#include "app/session_scope.h"
#include "app/trade_message_slots.h"
#include "business/book_views/book_table_model.h"
#include "business/book_views/message_page_view.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/book_views/book_panel_main_view.h"
#include "business/book_views/book_panel_tab_bar.h"
#include "business/book_views/book_panel_tab_item.h"
#include "business/book_views/common_panel_view.h"
#include "business/main/widgets/book_panel_factory.h"
#include "business/main/widgets/chart_panel_factory.h"
#include "business/chart_panel/chart_panel_widget.h"
#include "business/chart/widgets/chart_widget_wrapper.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "ui/cleanup_controller.h"
#include "app/session_scope.h"
#include "support/main_chart_aside.h"
#include "support/spin.h"
#include "support/terminal_harness.h"
#include "zadodarazude/ui/ui_test_support.h"

#include "app/app_context.h"
#include "bridge/bridge_handoffs.h"
#include "business/main/global_data_manager.h"
#include "business/chart/chart_session.h"
#include "business/place_orders/order_handoffs.h"
#include "business/place_orders/place_orders_session.h"
#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "business/place_orders/widgets/place_order_market_widget.h"
#include "business/main/chart_page_server.h"
#include "business/main/main_data_model.h"
#include "business/market_watch/state/chart_panel.h"
#include "business/main/main_view_model.h"
#include "business/place_orders/trade_detail_data_model.h"
#include "ui/view_model_registry.h"
#include "business/main/status_bar/bottom_status_bar_view_model.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/status_bar/widgets/time_map_widget.h"
#include "business/main/ticker/ticker_tape_widget.h"
#include "business/main/title_bar/widgets/top_title_bar_widget.h"
#include "business/main/title_bar/widgets/user_setting_widget.h"
#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "foundation/languages/messages_controller.h"
#include "foundation/network/qb_url.h"
#include "state/settings_data_manager.h"
#include "business/market_watch/data/depth_subscription.h"
#include "business/settings/modules/menu_settings_view_model.h"
#include "state/local_settings.h"
#include "themes/qt_theme.h"
#include "ui/overlay_host.h"

#include <simserver/chart_history.h>
#include <simserver/sim_server.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QLabel>
#include <QSet>
#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// What the market watch shows: the symbol names of every list's rows, in order.
QStringList marketWatchRows(QWidget *page)
{
    QStringList names;
    for (MarketWatchRowsView *view : page->findChildren<MarketWatchRowsView *>())
        if (view->rowModel())
            names += view->rowModel()->symbolNames();
    names.removeAll(QString());
    return names;
}

// The dialogs open over the window now.
QList<OverlayDialog *> openDialogs(QWidget *window)
{
    QList<OverlayDialog *> open;
    for (OverlayDialog *dialog : window->findChildren<OverlayDialog *>())
        if (dialog->isVisible())
            open << dialog;
    return open;
}

// The one dialog that opened since before, or null.
OverlayDialog *newDialog(QWidget *window, const QList<OverlayDialog *> &before)
{
    OverlayDialog *found = nullptr;
    for (OverlayDialog *dialog : openDialogs(window))
        if (!before.contains(dialog)) {
            if (found)
                return nullptr;
            found = dialog;
        }
    return found;
}

void closeDialogs(QWidget *window)
{
    for (OverlayDialog *dialog : openDialogs(window))
        dialog->done(0);
    drainEvents();
}

class CompositionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        ASSERT_TRUE(terminal.openSignInPage());
        page = terminal.signIn(testsupport::hostOf(*server));
        ASSERT_TRUE(page) << "the main window did not open after the sign-in";
        window = terminal.window();
        // The market watch fills its lists once the symbol list is in.
        ASSERT_TRUE(spinUntil([this] { return !marketWatchRows(page).isEmpty(); }, 10000))
            << "the market watch shows no rows";
    }

    void TearDown() override
    {
        if (window) {
            closeDialogs(window);
            // A window of its own that a test opened (the order entry's stand-in) took the
            // activation with it when it closed: a window manager hands it back to the terminal's
            // window, the offscreen platform does not, and the next test's typing would go nowhere.
            for (QDialog *dialog : window->findChildren<QDialog *>())
                if (dialog->isWindow() && dialog->isVisible())
                    dialog->close();
            drainEvents();
            if (QApplication::activeWindow() != window) {
                window->activateWindow();
                EXPECT_TRUE(spinUntil([this] { return QApplication::activeWindow() == window; }));
            }
        }
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    QWidget *page = nullptr;
    QWidget *window = nullptr;
};

TEST_F(CompositionTest, EverySlotTheCompositionListsIsFilledInTheSignedInTerminal)
{
    ASSERT_TRUE(AppContext::current());
    const std::vector<AppContext::SlotState> states = AppContext::current()->slotStates();
    EXPECT_FALSE(states.empty());
    for (const AppContext::SlotState &slot : states)
        if (slot.filling != AppContext::Filling::none)
            EXPECT_TRUE(slot.filled) << slot.name.toStdString() << " is empty in the running terminal";
}

// Order entry's order events and the bridge's enclosed messages, deposits and history reloads
// reach the signed-in session's trade message store, not a stand-in; an order event lands in the
// signed-in account's list, newest first.
TEST_F(CompositionTest, TheTradeMessageSlotsHoldTheStore)
{
    GlobalDataManager *session = AppContext::current()->sessionScope().current();
    ASSERT_TRUE(session);
    TradeMessageManager *store = session->tradeMessageManager();
    ASSERT_TRUE(store);
    auto *orders = dynamic_cast<TradeMessageSlots *>(OrderTradeMessages::filled());
    auto *bridge = dynamic_cast<TradeMessageSlots *>(TradeMessagesHandoff::filled());
    ASSERT_TRUE(orders);
    ASSERT_TRUE(bridge);
    EXPECT_EQ(orders->store(), store);
    EXPECT_EQ(bridge->store(), store);
    const QString account = store->environment().account();
    ASSERT_FALSE(account.isEmpty());
    OrderTradeMessage event;
    event.journal = QStringLiteral("EURUSD at 1.10000 on ZOZE");
    event.sideWord = QStringLiteral("Bought");
    event.eventLabel = QStringLiteral("Filled");
    event.quantity = 1000;
    orders->push(event, account);
    ASSERT_FALSE(store->getMessages(account).empty());
    EXPECT_EQ(store->getMessages(account).front()->tradeEventType(), TradeEventType::filled);
}

// The trade messages are the session's: the sign-out ends the store with them, an order event
// that comes while no one is signed in is filed nowhere, and the next sign-in of the same account
// starts on a new store without the previous session's messages.
TEST_F(CompositionTest, TheSignOutEndsTheTradeMessageStore)
{
    auto *orders = dynamic_cast<TradeMessageSlots *>(OrderTradeMessages::filled());
    ASSERT_TRUE(orders);
    QPointer<TradeMessageManager> first = orders->store();
    ASSERT_TRUE(first);
    const QString account = first->environment().account();
    ASSERT_FALSE(account.isEmpty());
    const auto holds = [&account](TradeMessageManager *store, const QString &journal) {
        const TradeMessageManager::Messages &rows = store->getMessages(account);
        return std::any_of(rows.begin(), rows.end(),
                           [&journal](const TradeMessagePtr &row) { return row->message().contains(journal); });
    };
    OrderTradeMessage event;
    event.journal = QStringLiteral("EURUSD at 1.10000 on the first session");
    event.sideWord = QStringLiteral("Bought");
    event.eventLabel = QStringLiteral("Filled");
    event.quantity = 1000;
    orders->push(event, account);
    ASSERT_TRUE(holds(first, event.journal));

    ASSERT_TRUE(terminal.signOut());
    drainEvents();
    EXPECT_TRUE(first.isNull()) << "the trade message store outlived the sign-out";
    EXPECT_EQ(orders->store(), nullptr);
    OrderTradeMessage between = event;
    between.journal = QStringLiteral("EURUSD at 1.10000 between the sessions");
    orders->push(between, account);

    ASSERT_TRUE(terminal.openSignInPage());
    page = terminal.signIn(testsupport::hostOf(*server));
    ASSERT_TRUE(page) << "the main window did not open after the second sign-in";
    window = terminal.window();
    TradeMessageManager *second = orders->store();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->environment().account(), account);
    EXPECT_FALSE(holds(second, event.journal)) << "the previous session's message is still shown";
    EXPECT_FALSE(holds(second, between.journal)) << "a message of no session was filed";
}

// The session's objects live in one scope from the sign-in to the sign-out: the sign-out
// releases every one of them and drops the scope, and the next account's sign-in opens a new
// scope with new objects, which the new main window shows.
TEST_F(CompositionTest, TheSignOutEmptiesTheSessionScopeAndAnotherAccountGetsNewObjects)
{
    SessionScopeHolder &sessions = AppContext::current()->sessionScope();
    GlobalDataManager *first = sessions.current();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->mainDataManager());
    // What the main window made and shows: its panel model, the market watch, the latency model.
    ASSERT_TRUE(first->marketWatch());
    ASSERT_TRUE(first->heldAccessServerViewModel());
    ASSERT_TRUE(page->findChild<ChartAndBooksPanel *>());
    EXPECT_EQ(page->findChild<ChartAndBooksPanel *>()->model(), first->chartAndBooksPanelModel());
    std::vector<QPointer<QObject>> firstObjects;
    for (QObject *object : first->heldObjects())
        firstObjects.emplace_back(object);
    ASSERT_GE(firstObjects.size(), 5u);
    QPointer<GlobalDataManager> firstScope = first;

    ASSERT_TRUE(terminal.signOut());
    drainEvents();
    EXPECT_TRUE(firstScope.isNull()) << "the scope outlived the sign-out";
    EXPECT_EQ(sessions.current(), nullptr);
    for (const QPointer<QObject> &object : firstObjects)
        EXPECT_TRUE(object.isNull()) << "a session object outlived the sign-out";

    ASSERT_TRUE(terminal.openSignInPage());
    page = terminal.signIn(testsupport::hostOf(*server), QStringLiteral("demo1002"), QStringLiteral("demo-pass-1002"));
    ASSERT_TRUE(page) << "the second account's main window did not open";
    window = terminal.window();
    GlobalDataManager *second = sessions.current();
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->marketWatch());
    ASSERT_TRUE(page->findChild<ChartAndBooksPanel *>());
    EXPECT_EQ(page->findChild<ChartAndBooksPanel *>()->model(), second->chartAndBooksPanelModel());
    for (QObject *object : second->heldObjects()) {
        auto *controller = qobject_cast<CleanupController *>(object);
        EXPECT_TRUE(controller && !controller->isCleanedUp()) << object->metaObject()->className();
    }
    EXPECT_TRUE(spinUntil([this] { return !marketWatchRows(page).isEmpty(); }, 10000))
        << "the second account's market watch shows no rows";
}

// Order entry and the chart read the signed-in session through their slots: the session the
// sign-in opened, none after the sign-out, and the next account's after its sign-in.
TEST_F(CompositionTest, OrderEntryAndTheChartReadTheSignedInSession)
{
    PlaceOrdersSession *orders = PlaceOrdersSession::filled();
    ChartSession *chart = ChartSession::filled();
    ASSERT_TRUE(orders);
    ASSERT_TRUE(chart);
    const QString shown = marketWatchRows(page).value(0);
    ASSERT_FALSE(shown.isEmpty());

    const OrderSessionSnapshot first = orders->current();
    EXPECT_TRUE(first.client);
    EXPECT_FALSE(first.account.isEmpty());
    EXPECT_FALSE(first.token.isEmpty());
    EXPECT_TRUE(orders->canUpdate());
    EXPECT_TRUE(orders->signInComplete());
    const mds::SymbolPtr symbol = orders->symbolByName(shown);
    ASSERT_TRUE(symbol) << shown.toStdString() << " is shown in the market watch, yet order entry does not find it";
    EXPECT_EQ(orders->symbolByFullName(symbol->fullName()), symbol);
    EXPECT_EQ(orders->symbolByName(QStringLiteral("NO/SUCH")), nullptr);
    EXPECT_TRUE(chart->canUpdate());
    EXPECT_TRUE(chart->canExecuteCommands());
    // The server's sign-in reply did not announce bar updates.
    EXPECT_FALSE(chart->supportBarUpdate());
    EXPECT_EQ(chart->symbolByName(shown), symbol);

    ASSERT_TRUE(terminal.signOut());
    drainEvents();
    EXPECT_FALSE(orders->current().client);
    EXPECT_FALSE(orders->canUpdate());
    EXPECT_FALSE(orders->signInComplete());
    EXPECT_FALSE(chart->canUpdate());
    EXPECT_FALSE(chart->canExecuteCommands());

    // The next sign-in's reply announces bar updates.
    server->fixtures().loginReply["support_bar_update"] = true;
    ASSERT_TRUE(terminal.openSignInPage());
    page = terminal.signIn(testsupport::hostOf(*server), QStringLiteral("demo1002"), QStringLiteral("demo-pass-1002"));
    ASSERT_TRUE(page) << "the second account's main window did not open";
    window = terminal.window();
    EXPECT_TRUE(chart->supportBarUpdate());
    const OrderSessionSnapshot second = orders->current();
    EXPECT_TRUE(second.client);
    EXPECT_FALSE(second.account.isEmpty());
    EXPECT_NE(second.account, first.account);
    EXPECT_FALSE(first.sameAs(second));
    EXPECT_TRUE(orders->canUpdate());
    EXPECT_TRUE(chart->canExecuteCommands());
}

// The main window's order ticket view model is the order ticket's own, with the window's chart
// model as its live state, registered under its tag and listening from the first frame.
TEST_F(CompositionTest, TheMainWindowsTicketViewModelIsTheOrderTicketsOwn)
{
    MainDataManager *manager = AppContext::current()->sessionScope().open().mainDataManager();
    ASSERT_TRUE(manager);
    TradeDetailDataManager *ticket = manager;
    EXPECT_TRUE(dynamic_cast<PlaceOrdersViewModel *>(ticket));
    ASSERT_TRUE(manager->dataModel());
    TradeDetailDataModel *state = ticket->tradeDetailDataModel();
    EXPECT_EQ(state, manager->dataModel());
    EXPECT_EQ(ticket->stateObject(), state);
    EXPECT_TRUE(manager->observerTag().startsWith(MainDataManager::kModule));
    EXPECT_EQ(ViewModelRegistry::instance().findObject(manager->observerTag()), state);
    EXPECT_EQ(state->listenerCount(), 6);
    EXPECT_FALSE(ticket->behaviorTypes.empty());
    EXPECT_EQ(ticket->buttonStatus().size(), ticket->behaviorTypes.size());
}

// The chart's slots answer from the main window's chart page: the stored layout, and the open
// panes' history requests that the sparklines share, once a pane has loaded its history.
TEST_F(CompositionTest, TheChartSlotsAnswerFromTheMainWindowsChartPage)
{
    // The server answers history from the next sign-in on.
    simserver::ChartHistoryDesk desk(*server, server.market(), 0);
    ASSERT_TRUE(terminal.signOut());
    drainEvents();
    ASSERT_TRUE(terminal.openSignInPage());
    page = terminal.signIn(testsupport::hostOf(*server));
    ASSERT_TRUE(page);
    window = terminal.window();
    ChartPageServer *pageServer = ChartPageServer::filled();
    ChartPanel *panel = ChartPanel::filled();
    ASSERT_TRUE(pageServer);
    ASSERT_TRUE(panel);
    for (const AppContext::SlotState &slot : AppContext::current()->slotStates())
        if (slot.name == QLatin1String("ChartPageServer"))
            EXPECT_EQ(slot.filling, AppContext::Filling::real);
    MainDataModel *model = testsupport::mainChartModel();
    ASSERT_TRUE(model);
    ASSERT_TRUE(spinUntil([&] { return !model->charts.isEmpty(); }, 10000));
    // The layout the page stored on its way up, and the symbol the trader puts into pane 1.
    const std::optional<MultiChartDataModel::SavedLayout> layout = pageServer->savedLayout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->type, model->charts.chartType());
    const QString shown = marketWatchRows(page).value(0);
    ASSERT_FALSE(shown.isEmpty());
    model->charts.setChartType(MultiChartType::quad);
    ASSERT_TRUE(model->onSymbolEdited(1, shown) || model->charts.pane(1)->sym() == shown);
    const std::optional<MultiChartDataModel::SavedLayout> edited = pageServer->savedLayout();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->type, MultiChartType::quad);
    ASSERT_TRUE(edited->panes.count(1));
    EXPECT_EQ(edited->panes.at(1), shown);

    const auto loaded = [&] {
        for (const auto &[index, pane] : model->charts.multiChart)
            if (!pane->chartData.bars.empty())
                return true;
        return false;
    };
    ASSERT_TRUE(spinUntil(loaded, 20000)) << "no pane of the main window's chart loaded its history";
    const auto requests = panel->chartRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.front().request.reqId, 0);
    const auto priority = panel->priorityCharts();
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->size(), model->charts.multiChart.size());
}

// The chart area of the signed-in window is the chart panel, hosting the window's chart page in
// its web view; the market watch's chart and the page server are real.
TEST_F(CompositionTest, TheSignedInWindowShowsTheChartPanelOfTheSession)
{
    auto *area = page->findChild<ChartAndBooksPanel *>();
    ASSERT_TRUE(area);
    auto *chart = qobject_cast<ChartPanelWidget *>(area->chartPanel());
    ASSERT_TRUE(chart) << "the chart area shows " << area->chartPanel()->metaObject()->className();
    for (QObject *child : page->findChildren<QObject *>())
        EXPECT_STRNE(child->metaObject()->className(), "ChartPanelStandIn");
    EXPECT_TRUE(chart->isVisible());
    ASSERT_TRUE(chart->wrapper());
    EXPECT_TRUE(chart->wrapper()->isVisible());
    EXPECT_EQ(chart->wrapper()->width(), chart->width() - ChartPanelWidget::kEndGap);
    MainDataModel *model = testsupport::mainChartModel();
    ASSERT_TRUE(model);
    // The panel's callbacks are the page model's while it shows the page.
    EXPECT_TRUE(model->charts.openBigChart && model->charts.showSymbolList && model->charts.updateByAction
                && model->charts.toggleMarketWatch);
    for (const char *name : {"ChartPanelFactory", "ChartPanel", "ChartPageServer"}) {
        bool seen = false;
        for (const AppContext::SlotState &slot : AppContext::current()->slotStates())
            if (slot.name == QLatin1String(name)) {
                seen = true;
                EXPECT_EQ(slot.filling, AppContext::Filling::real) << name;
                EXPECT_TRUE(slot.filled) << name;
            }
        EXPECT_TRUE(seen) << name;
    }
}

// The book panel below the chart is the real one, of the signed-in session, with the tab set of
// the account's server (the demo account books by tickets); it opens on the tickets.
TEST_F(CompositionTest, TheSignedInWindowShowsTheBookPanelOfTheSession)
{
    ASSERT_TRUE(BookPanelFactory::filled());
    auto *area = page->findChild<ChartAndBooksPanel *>();
    ASSERT_TRUE(area);
    auto *books = qobject_cast<BookPanelMainView *>(area->bookPanel());
    ASSERT_TRUE(books) << "the book area shows " << area->bookPanel()->metaObject()->className();
    EXPECT_TRUE(books->isVisible());
    EXPECT_GT(books->height(), 50);
    const std::vector<BookPanelTitleType> tabs{BookPanelTitleType::order,   BookPanelTitleType::ticket,
                                               BookPanelTitleType::position, BookPanelTitleType::message,
                                               BookPanelTitleType::account, BookPanelTitleType::history,
                                               BookPanelTitleType::priceAlert, BookPanelTitleType::news,
                                               BookPanelTitleType::economic};
    EXPECT_EQ(books->viewModel().titleTypes, tabs);
    GlobalDataManager *scope = AppContext::current()->sessionScope().current();
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->bookPanelTitleType, BookPanelTitleType::ticket);
    EXPECT_EQ(books->panel()->currentPage(), 1);
    // A tap on the positions tab, as the user does, reaches the session.
    BookPanelTabItem *positions = books->panel()->tabBar()->item(2);
    ASSERT_TRUE(positions && positions->isVisible());
    uitest::clickAt(window, positions->mapTo(window, positions->rect().center()));
    drainEvents();
    EXPECT_EQ(scope->bookPanelTitleType, BookPanelTitleType::position);
    EXPECT_EQ(books->panel()->currentPage(), 2);

    // The messages tab is the real view, over the session's trade message store.
    auto *messages = qobject_cast<MessagePageView *>(books->page(BookPanelTitleType::message));
    ASSERT_TRUE(messages) << "the messages tab shows "
                          << books->page(BookPanelTitleType::message)->metaObject()->className();
    BookPanelTabItem *messageTab = books->panel()->tabBar()->item(3);
    ASSERT_TRUE(messageTab && messageTab->isVisible());
    uitest::clickAt(window, messageTab->mapTo(window, messageTab->rect().center()));
    drainEvents();
    EXPECT_TRUE(messages->isVisible());
    ASSERT_TRUE(messages->manager());
    EXPECT_EQ(scope->messagePageDataManager(), messages->manager());
    EXPECT_EQ(&messages->manager()->store(), scope->tradeMessageManager());
    ASSERT_TRUE(messages->table());
    EXPECT_EQ(messages->tableModel()->columnCount(), 8) << "ticket booking shows ticket and action";

    // Pictures of the signed-in window, light and dark, in Arabic, where asked for.
    const QString shots = qEnvironmentVariable("RAVLEN_BOOK_PANEL_SHOTS");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    const bool dark = LocalSettings::instance().isDarkMode();
    MessagesController controller;
    QCoro::waitFor(controller.changeLanguage(QStringLiteral("ar"), QStringLiteral("AE")));
    drainEvents();
    for (const bool mode : {false, true}) {
        QtTheme::instance().setDarkMode(mode);
        drainEvents();
        spinUntil([] { return false; }, 300);
        window->grab().save(QDir(shots).filePath(mode ? QStringLiteral("ar_dark.png") : QStringLiteral("ar_light.png")));
    }
    QCoro::waitFor(controller.changeLanguage(QStringLiteral("en"), QStringLiteral("US")));
    QtTheme::instance().setDarkMode(dark);
    drainEvents();
    spinUntil([] { return false; }, 300);
    window->grab().save(QDir(shots).filePath(QStringLiteral("en.png")));
}

TEST_F(CompositionTest, OrderEntryReceivesTheBridgesOrderMessagesAndPendingOrders)
{
    // The real hand-overs, not stand-ins: the execution reports reach order entry's notices.
    EXPECT_NE(dynamic_cast<PlaceOrdersOrderMessages *>(OrderMessageHandoff::filled()), nullptr);
    EXPECT_NE(dynamic_cast<PlaceOrdersPendingOrders *>(PendingOrdersHandoff::filled()), nullptr);
}

TEST_F(CompositionTest, TheTickerTapeShowsTheMarketWatchsSymbols)
{
    auto *tape = page->findChild<TickerTapeWidget *>();
    ASSERT_TRUE(tape) << "no ticker tape in the main window";
    const QStringList rows = marketWatchRows(page);
    QStringList onTape;
    for (const SymbolModelPtr &symbol : tape->strip()->symbols())
        if (symbol)
            onTape << symbol->symbolName.value_or(QString());
    EXPECT_FALSE(onTape.isEmpty()) << "the tape is empty while the market watch shows " << rows.size() << " rows";
    // Each symbol once, every one the market watch shows, and none it does not.
    EXPECT_EQ(QSet<QString>(onTape.begin(), onTape.end()).size(), onTape.size());
    for (const QString &row : rows)
        EXPECT_TRUE(onTape.contains(row)) << row.toStdString() << " is shown in the market watch, not on the tape";
    for (const QString &symbol : onTape)
        EXPECT_TRUE(rows.contains(symbol)) << symbol.toStdString() << " is on the tape, not in the market watch";
}

TEST_F(CompositionTest, AdvanceOrderFallsBackToTheMarketWatchsFirstShownRow)
{
    TopTitleBarWidget *bar = terminal.titleBar();
    ASSERT_TRUE(bar);
    const QStringList rows = marketWatchRows(page);
    ASSERT_FALSE(rows.isEmpty());
    // The page's symbol is one the symbol list no longer holds (delisted since it was picked) and
    // every chart pane is emptied (the stored layout may show several, and the focus may be on
    // any of them): no symbol of the chart to trade.
    MainDataManager *manager = AppContext::current()->sessionScope().open().mainDataManager();
    ASSERT_TRUE(manager && manager->dataModel());
    const QString delisted = QStringLiteral("DELISTED");
    manager->onSymbolChanged(delisted);
    for (int pane = 0; pane < manager->dataModel()->charts.paneCount(); ++pane)
        manager->dataModel()->onSymbolDelete(pane);
    drainEvents();
    ASSERT_FALSE(symbolMap().find(delisted));
    QString charted = manager->dataModel()->charts.title().value_or(QString());
    if (charted.isEmpty())
        charted = manager->title();
    ASSERT_FALSE(symbolMap().find(charted)) << "the chart still shows " << charted.toStdString();
    const auto orderEntries = [&] {
        QList<PlaceOrderEntryWidget *> open;
        for (PlaceOrderEntryWidget *panel : window->findChildren<PlaceOrderEntryWidget *>())
            if (OverlayDialog *dialog = OverlayDialog::of(panel); dialog && dialog->isOpen())
                open << panel;
        return open;
    };
    const qsizetype before = orderEntries().size();

    // As the user does: the advance-order button, then the menu's one row.
    bar->_placeOrder();
    drainEvents();
    UserSettingWidget *menu = bar->advanceOrderMenu();
    ASSERT_TRUE(menu);
    ASSERT_FALSE(menu->items().empty());
    EXPECT_EQ(menu->items().front().title, QStringLiteral("advance_order"));
    uitest::clickAt(window, menu->mapTo(window, menu->rowRect(0).center()));
    drainEvents();

    // No symbol of the chart to trade: the order ticket opens on the first row the market watch
    // shows, with its market tab built for that symbol.
    const QList<PlaceOrderEntryWidget *> entries = orderEntries();
    ASSERT_EQ(entries.size(), before + 1) << "no order entry opened";
    PlaceOrderEntryWidget *entry = entries.last();
    EXPECT_EQ(entry->symbol(), rows.first());
    ASSERT_TRUE(entry->marketPage());
    EXPECT_EQ(entry->marketPage()->shownSymbol(), rows.first());
    OverlayDialog::of(entry)->done(0);
    drainEvents();
}

TEST_F(CompositionTest, TheCityPickedOnTheStatusBarMapIsSaved)
{
    auto *statusBar = page->findChild<BottomStatusBarWidget *>();
    ASSERT_TRUE(statusBar);
    QTest::mouseClick(statusBar->arrowButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return statusBar->timeMap() && statusBar->timeMap()->isVisible(); }))
        << "the arrow did not open the world map";
    TimeMapWidget *map = statusBar->timeMap();

    // A city other than the one shown now.
    const std::optional<TimeMapModel> shown = statusBar->viewModel()->selectedCity();
    const std::vector<TimeMapModel> &cities = BottomStatusBarViewModel::timeMapModels();
    const auto other = std::find_if(cities.begin(), cities.end(), [&](const TimeMapModel &city) {
        return !shown || city.timeZone != shown->timeZone;
    });
    ASSERT_NE(other, cities.end());
    const TimeMapModel picked = *other;
    QTest::mouseClick(map, Qt::LeftButton, {}, map->dotCenter(picked).toPoint());

    ASSERT_TRUE(spinUntil([&] { return SettingsDataManager::instance().timeZone == picked.timeZoneShort; }, 10000))
        << "the account's time-zone preference does not hold " << picked.timeZoneShort.toStdString();
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<TimeMapModel> now = statusBar->viewModel()->selectedCity();
        return now && now->timeZone == picked.timeZone;
    })) << "the bar does not show the picked city";
    EXPECT_EQ(BottomStatusBarViewModel::getTimeModel().value_or(TimeMapModel()).timeZone, picked.timeZone)
        << "the preference read back names another city";

    // The slot holds the session's save queue, not a stand-in: the pick is stored at the back
    // office under the account, beside what the account held there.
    const std::vector<AppContext::SlotState> states = AppContext::current()->slotStates();
    const auto slot = std::find_if(states.begin(), states.end(),
                                   [](const AppContext::SlotState &state) { return state.name == "AccountPreferences"; });
    ASSERT_NE(slot, states.end());
    EXPECT_EQ(slot->filling, AppContext::Filling::real);
    const QString account = QBUrl::boDefaultLogin();
    const std::optional<Json> stored = server->preferenceDesk().stored(account);
    ASSERT_TRUE(stored) << "nothing stored for " << account.toStdString();
    EXPECT_EQ(stored->value("timeZone", ""), picked.timeZoneShort.toStdString());
    const std::vector<simserver::AccountPreferenceDesk::Logged> puts = server->preferenceDesk().puts(account);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts.front().contentType, "application/json");
}

// A read of the account's preferences that changes the depth levels has the market watch's depth
// figures worked out again over the new count; a read that leaves them asks for nothing.
TEST_F(CompositionTest, APreferenceReadChangingTheDepthLevelsRefreshesTheDepthFigures)
{
    MenuSettingsViewModel *preferences = AppContext::current()->sessionScope().open().menuSettingsViewModel();
    ASSERT_TRUE(preferences);
    std::unique_ptr<MarketController> &depth = DesktopDepthSubscription::instance().marketController;
    const bool hadDepth = depth != nullptr;
    if (!hadDepth)
        depth = std::make_unique<MarketController>();
    int told = 0;
    QObject context;
    QObject::connect(&depth->market, &ObservableBase::changed, &context, [&told] { ++told; });
    const QString account = QBUrl::boDefaultLogin();
    const auto readWith = [&](int levels) {
        Json stored = server->preferenceDesk().stored(account).value_or(Json::object());
        stored["market_depth"] = std::to_string(levels);
        server->preferenceDesk().store(account, stored);
        bool done = false;
        MenuSettingsViewModel::ReadOptions options;
        options.onComplete = [&done] { done = true; };
        preferences->getAccountPreference({}, std::move(options));
        return spinUntil([&] { return done; }, 10000);
    };
    const int other = SettingsDataManager::instance().marketDepthOrDefault() == 5 ? 7 : 5;
    ASSERT_TRUE(readWith(other));
    EXPECT_EQ(SettingsDataManager::instance().marketDepthOrDefault(), other);
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(readWith(other));
    EXPECT_EQ(told, 1);
    if (!hadDepth)
        depth.reset();
}

TEST_F(CompositionTest, TheMarketWatchHeadersSettingsControlOpensTheSettings)
{
    // What the title bar's settings entry opens.
    TopTitleBarWidget *bar = terminal.titleBar();
    ASSERT_TRUE(bar);
    QList<OverlayDialog *> before = openDialogs(window);
    bar->_openSettings();
    drainEvents();
    UserSettingWidget *menu = bar->settingsMenu();
    ASSERT_TRUE(menu);
    int settingsRow = -1;
    for (std::size_t i = 0; i < menu->items().size(); ++i)
        if (menu->items()[i].title == QLatin1String("main_tab_settings"))
            settingsRow = int(i);
    ASSERT_GE(settingsRow, 0) << "no settings row in the title bar's menu";
    uitest::clickAt(window, menu->mapTo(window, menu->rowRect(settingsRow).center()));
    drainEvents();
    OverlayDialog *fromTitleBar = newDialog(window, before);
    ASSERT_TRUE(fromTitleBar) << "the title bar's settings entry opened nothing";
    const QString settingsName = fromTitleBar->content() ? fromTitleBar->content()->objectName() : QString();
    closeDialogs(window);

    // The same from the market watch header's control.
    MarketWatchEditHeader *header = nullptr;
    for (MarketWatchEditHeader *candidate : page->findChildren<MarketWatchEditHeader *>())
        if (candidate->isVisible() && candidate->settingsEntry() && candidate->settingsEntry()->isVisible())
            header = candidate;
    ASSERT_TRUE(header) << "no market watch header with its settings control";
    before = openDialogs(window);
    QTest::mouseClick(header->settingsEntry(), Qt::LeftButton);
    drainEvents();
    OverlayDialog *fromHeader = newDialog(window, before);
    ASSERT_TRUE(fromHeader) << "the market watch header's settings control opened nothing";
    ASSERT_TRUE(fromHeader->content());
    EXPECT_EQ(fromHeader->content()->objectName(), settingsName)
        << "the header opens something else than the title bar's settings entry";
}

} // namespace
