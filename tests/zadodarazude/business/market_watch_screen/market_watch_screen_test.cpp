#include "support/spin.h"
#include "support/terminal_harness.h"
#include "support/socket_barrier.h"

#include <ravlen_mds/communication/halvex_client_comm.h>

#include "business/place_orders/widgets/place_order_entry_widget.h"
#include "ui/overlay_host.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "business/market_watch_controls/lots_qty_editor_data_model.h"
#include "business/market_watch_controls/widgets/place_orders_view_widget.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_delegate.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "business/market_watch_screen/one_click_order.h"
#include "state/session.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/pages.h"
#include "ui/view_model_registry.h"
#include "foundation/utils/app_utils.h"
#include "themes/skin_service.h"
#include "themes/text_styles.h"
#include "state/settings_data_manager.h"

#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/util/clock.h>
#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <set>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// The terminal's main window signed in through its sign-in form to the simulated server's demo
// market, offscreen; the market watch column is driven by mouse and keys as a user would.
class MarketWatchScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.quoteIntervalMs = 50;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        ASSERT_TRUE(terminal.openSignInPage());
        SettingsDataManager::instance().orderEntryConfirm = QStringLiteral("0");
    }
    void TearDown() override
    {
        SettingsDataManager::instance().orderEntryConfirm.reset();
        mds::Clock::setInstance(nullptr);
        if (QWidget *window = terminal.window()) {
            for (OverlayDialog *dialog : window->findChildren<OverlayDialog *>())
                if (dialog->isOpen())
                    dialog->done(0);
        }
        for (PlaceOrderEntryWidget *entry : orderEntries())
            OverlayDialog::of(entry)->done(0);
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        server.reset();
    }

    // Signs in through the form with the main window's timers on the test clock and waits for
    // the market watch's rows.
    bool open()
    {
        clockNow.setNow(QDateTime::currentMSecsSinceEpoch());
        mds::Clock::setInstance(&clockNow);
        // The test clock keeps pace with real time through the sign-in and stops as the main
        // window replaces the sign-in page.
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, &pace, [this] { clockNow.advance(10); });
        QObject::connect(Navigator::root(), &Navigator::topChanged, &pace, [this, &pace] {
            if (terminal.mainPage())
                pace.stop();
        });
        pace.start(10);
        MainIndexPage *main = qobject_cast<MainIndexPage *>(terminal.signIn(testsupport::hostOf(server)));
        pace.stop();
        if (!main)
            return false;
        clockNow.advance(ChartAndBooksPanel::kResizeDebounceMs);
        // The widest column, so that the content is not cut.
        main->panel()->model()->marketWidth.set(380);
        page = terminal.marketWatch();
        vm = terminal.marketWatchViewModel();
        if (!page || !vm)
            return false;
        rows = page->listPage()->rows();
        const bool ready = spinUntil([&] {
            return vm->tradeListViewModel && vm->tradeListViewModel->isLoadedFromServer
                   && !rows->rowModel()->symbolNames().isEmpty();
        }, 10000);
        drainEvents();
        return ready;
    }

    // Lets the server's next quotes arrive and the rows take them at their next frame.
    void pump()
    {
        const int sent = server->quotesSent();
        spinUntil([&] { return server->quotesSent() > sent; });
        serverRoundTrip();
        clockNow.advance(MarketWatchRowModel::kFrameMs);
        rows->rowModel()->flush();
        drainEvents();
    }

    // A round trip over the signed-in client's socket: what either side sent before it is in.
    static bool serverRoundTrip()
    {
        mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
        return biz && testsupport::socketRoundTrip(biz->comm());
    }

    QPoint rowPoint(MarketWatchRowsView *view, int row, double xFraction = 0.2) const
    {
        const QRect r = view->visualRect(view->rowModel()->index(row));
        return QPoint(r.left() + int(r.width() * xFraction), r.center().y());
    }
    int firstCompactRow(MarketWatchRowsView *view) const
    {
        for (int row = 0; row < view->rowModel()->rowCount(); ++row)
            if (const SymbolModel *s = view->rowModel()->symbolAt(row); s && !s->isExpanded && s->symbol
                && view->visualRect(view->rowModel()->index(row)).bottom() < view->viewport()->height())
                return row;
        return -1;
    }
    QList<PlaceOrderEntryWidget *> orderEntries() const
    {
        QList<PlaceOrderEntryWidget *> open;
        for (PlaceOrderEntryWidget *panel : terminal.window()->findChildren<PlaceOrderEntryWidget *>())
            if (OverlayDialog *dialog = OverlayDialog::of(panel); dialog && dialog->isOpen())
                open << panel;
        return open;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    // Outlives the sign-out: the main window's timers made on it go with the window.
    mds::ManualClock clockNow;
    MarketWatchPage *page = nullptr;
    TradeViewModelDesktop *vm = nullptr;
    MarketWatchRowsView *rows = nullptr;
};

TEST_F(MarketWatchScreenTest, LiveRowsExpandOnClickAndOneClickOrdersAreHandedOnOnce)
{
    ASSERT_TRUE(open());
    // The server's list has arrived: no loading overlay is left.
    EXPECT_FALSE(page->listPage()->loadingOverlay());

    // Live prices: every shown row's accessible text says the name, change, bid and ask the
    // quotes made, and the painted cells follow the model's texts.
    ASSERT_TRUE(spinUntil([&] {
        pump();
        const int row = firstCompactRow(rows);
        return row >= 0 && rows->rowModel()->shown(row).bidText != QStringLiteral("--");
    }, 10000));
    const int row = firstCompactRow(rows);
    const SymbolModel *symbol = rows->rowModel()->symbolAt(row);
    ASSERT_TRUE(symbol);
    rows->rowModel()->flush();  // the texts as of now
    const MarketWatchRowModel::Shown &shown = rows->rowModel()->shown(row);
    EXPECT_EQ(shown.bidText, symbol->bidPrice.priceText());
    EXPECT_EQ(shown.askText, symbol->askPrice.priceText());
    EXPECT_EQ(rows->rowModel()->index(row).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("%1 %2 bid %3 ask %4")
                  .arg(mds::displayNameOf(symbol->symbolName), shown.changeText, shown.bidText, shown.askText));
    // A bid that moved arrived from the server: the price is a number, not the placeholder.
    bool isNumber = false;
    QString(shown.bidText).remove(QLatin1Char(',')).toDouble(&isNumber);
    EXPECT_TRUE(isNumber) << shown.bidText.toStdString();

    // Pixels: the bid and ask cells hold text in the row's colour over the row background.
    const QImage picture = rows->viewport()->grab().toImage();
    picture.save(QStringLiteral("/tmp/ravlen_market_watch_rows.png"));
    const auto g = MarketWatchRowDelegate::geometry(QRectF(rows->visualRect(rows->rowModel()->index(row))), false,
                                                   false, ScaleNum::scale(1.0), false);
    const QColor background = QColor::fromRgba(SkinService::instance().currentTheme().marketWatch.rowBg);
    const auto inked = [&](const QRectF &rect) {
        int count = 0;
        for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
            for (int x = int(rect.left()); x < int(rect.right()); ++x)
                if (QColor(picture.pixel(x, y)) != background)
                    ++count;
        return count;
    };
    EXPECT_GT(inked(g.bid), 20);
    EXPECT_GT(inked(g.ask), 20);
    EXPECT_GT(inked(g.name), 20);

    // The expanded row is a widget laid over its row; a click on a compact row expands it.
    ASSERT_TRUE(rows->expandedRow());
    const SymbolModelPtr clicked = rows->rowModel()->symbolPtrAt(row);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rowPoint(rows, row));
    drainEvents();
    EXPECT_EQ(vm->expandSymbol, clicked);
    auto *expanded = qobject_cast<MarketWatchSymbolDetailCell *>(rows->expandedRow());
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->model(), clicked);
    const int expandedRow = rows->rowModel()->rowOf(clicked.get());
    EXPECT_EQ(expanded->geometry(), rows->visualRect(rows->rowModel()->index(expandedRow)));
    EXPECT_TRUE(expanded->depthArea());
    EXPECT_TRUE(expanded->lotsEditor());
    terminal.window()->grab().save(QStringLiteral("/tmp/ravlen_market_watch_expanded.png"));

    // One-click: two buy clicks 300 ms apart send one order; a sell 300 ms later sends one more.
    PlaceOrdersViewWidget *buttons = expanded->priceButtons();
    ASSERT_TRUE(buttons && buttons->rightButton() && buttons->leftButton());
    const int before = OneClickOrder::sent;
    const QPoint middle(buttons->rightButton()->width() / 2, buttons->rightButton()->height() / 3);
    QTest::mouseClick(buttons->rightButton(), Qt::LeftButton, {}, middle);
    clockNow.advance(300);
    QTest::mouseClick(buttons->rightButton(), Qt::LeftButton, {}, middle);
    clockNow.advance(300);
    QTest::mouseClick(buttons->leftButton(), Qt::LeftButton, {}, middle);
    drainEvents();
    // Handed to the account's pools exactly once per side, and seen by the server exactly once each.
    EXPECT_EQ(OneClickOrder::sent, before + 2);
    EXPECT_GT(expanded->editorData()->inputRealVolume(), 0);
    const auto ordersAtServer = [&] {
        std::vector<Json> orders = server->receivedOfType(QStringLiteral("OrdReq"));
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", "") == "OrdReq")
                orders.push_back(record.json);
        return orders;
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return ordersAtServer().size() >= 2; }, 10000))
        << "orders at the server: " << ordersAtServer().size();
    ASSERT_TRUE(serverRoundTrip()) << "a third order would be at the server by now";
    const std::vector<Json> orders = ordersAtServer();
    ASSERT_EQ(orders.size(), 2u);
    // The two orders travel independently; one buy (1) and one sell (2), whichever lands first.
    std::multiset<std::string> sides;
    for (const Json &order : orders)
        sides.insert(order["OrdReq"].value("side", std::string()));
    EXPECT_EQ(sides, (std::multiset<std::string>{"1", "2"}));

    // With no confirmation preference received yet, a click sends nothing before the user agrees.
    SettingsDataManager::instance().orderEntryConfirm.reset();
    clockNow.advance(600);
    QTest::mouseClick(buttons->rightButton(), Qt::LeftButton, {}, middle);
    ASSERT_TRUE(serverRoundTrip());
    EXPECT_EQ(OneClickOrder::sent, before + 2);
    MovableAlertDialog *question = nullptr;
    for (MovableAlertDialog *alert : terminal.window()->findChildren<MovableAlertDialog *>())
        if (OverlayDialog::of(alert) && OverlayDialog::of(alert)->isOpen())
            question = alert;
    ASSERT_TRUE(question) << "the confirmation is shown";
    EXPECT_TRUE(question->message().contains(mds::displayNameOf(expanded->model()->symbolName)));
    ASSERT_TRUE(question->findChild<QWidget *>(QStringLiteral("alertCancel")));
    // Agreeing sends the order once.
    OverlayDialog::of(question)->done(1);
    ASSERT_TRUE(spinUntil([&] { return ordersAtServer().size() >= 3; }, 10000));
    EXPECT_EQ(OneClickOrder::sent, before + 3);
    EXPECT_EQ(ordersAtServer().back()["OrdReq"].value("side", std::string()), "1");
}

TEST_F(MarketWatchScreenTest, EditModeTakesNoTapButDoubleClickOpensOrderEntryUnlessViewOnly)
{
    ASSERT_TRUE(open());
    MarketWatchEditHeader *header = page->listPage()->header();
    QTest::mouseClick(header->editEntry(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::edit);
    EXPECT_EQ(header->shownMode(), TradeEditMode::edit);
    EXPECT_FALSE(rows->expandedRow());
    // Only sections that hold symbols; each open one is followed by its rows.
    MarketWatchRowModel *model = rows->rowModel();
    int sections = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        if (TradeListModelAbstract *section = model->sectionAt(r)) {
            ++sections;
            EXPECT_FALSE(section->symbolModels.empty());
            if (section->isExpanded)
                EXPECT_TRUE(model->symbolAt(r + 1)) << section->title().toStdString();
        }
    EXPECT_GT(sections, 0);
    terminal.window()->grab().save(QStringLiteral("/tmp/ravlen_market_watch_edit.png"));

    const SymbolModelPtr expandedBefore = vm->expandSymbol;
    const int row = firstCompactRow(rows);
    ASSERT_GE(row, 0);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rowPoint(rows, row));
    drainEvents();
    EXPECT_EQ(vm->expandSymbol, expandedBefore);

    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rowPoint(rows, row));
    drainEvents();
    QList<PlaceOrderEntryWidget *> entries = orderEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front()->symbol(), model->symbolAt(row)->name());
    OverlayDialog::of(entries.front())->done(0);
    drainEvents();

    Session::instance().userInfo().viewOnlyPassword = true;
    QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, rowPoint(rows, row));
    drainEvents();
    EXPECT_TRUE(orderEntries().isEmpty());
}

TEST_F(MarketWatchScreenTest, SearchReorderFavouritesAndTabsKeepTheirState)
{
    ASSERT_TRUE(open());
    MarketWatchListPage *list = page->listPage();
    MarketWatchRowModel *model = rows->rowModel();
    const int allSections = [&] {
        int n = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            n += model->sectionAt(r) ? 1 : 0;
        return n;
    }();

    // Search on the list page: the code is also matched without its "/"; headers stay.
    QTest::mouseClick(list->header()->searchEntry(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(list->header()->shownMode(), TradeEditMode::search);
    QTest::keyClicks(list->header()->searchField(), QStringLiteral("eurusd"));
    drainEvents();
    EXPECT_TRUE(model->symbolNames().contains(QStringLiteral("EUR/USD"))) << model->symbolNames().join(' ').toStdString();
    for (const QString &name : model->symbolNames()) {
        const bool found = QString(name).remove('/').contains(QStringLiteral("EURUSD"), Qt::CaseInsensitive)
                           || QString(name).remove('.').contains(QStringLiteral("EURUSD"), Qt::CaseInsensitive)
                           || QString(name).remove('_').contains(QStringLiteral("EURUSD"), Qt::CaseInsensitive)
                           || mds::displayNameOf(name).contains(QStringLiteral("eurusd"), Qt::CaseInsensitive);
        EXPECT_TRUE(found) << name.toStdString();
    }
    // Spaces only keep every symbol of the search list.
    list->header()->searchField()->clear();
    QTest::keyClicks(list->header()->searchField(), QStringLiteral("  "));
    drainEvents();
    const int everySymbol = int(model->symbolNames().size());
    EXPECT_GT(everySymbol, 1);
    // Deleting the text returns to the sections.
    QTest::keyClick(list->header()->searchField(), Qt::Key_Backspace);
    QTest::keyClick(list->header()->searchField(), Qt::Key_Backspace);
    drainEvents();
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::normal);
    EXPECT_FALSE(vm->listSearchText);

    // Favourites: two symbols starred (each goes first), then the favourites page's search
    // tests the code as it is.
    QStringList picks;
    const QStringList starred = TradeSymbolStorageV2Manager::instance().favoritesArr();
    for (const SymbolModelPtr &symbol : vm->usedSymbolModels())
        if (symbol->name().contains('/') && !starred.contains(symbol->name()) && !picks.contains(symbol->name())
            && picks.size() < 2)
            picks << symbol->name();
    ASSERT_EQ(picks.size(), 2);
    vm->collectionSymbolModel(picks[0]);
    vm->collectionSymbolModel(picks[1]);
    drainEvents();
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(1).center());
    drainEvents();
    EXPECT_EQ(page->selectedTab(), 1);
    MarketWatchFavoritePage *favorites = page->favoritePage();
    MarketWatchRowsView *favoriteRows = favorites->rows();
    ASSERT_TRUE(spinUntil([&] { return favoriteRows->rowModel()->rowCount() >= 2; }, 5000));
    EXPECT_EQ(favoriteRows->rowModel()->symbolNames().mid(0, 2), QStringList({picks[1], picks[0]}));
    favorites->searchAction(QString(picks[0]).remove('/').toLower());
    drainEvents();
    EXPECT_FALSE(favoriteRows->rowModel()->symbolNames().contains(picks[0]));
    favorites->searchAction(picks[0].toLower());
    drainEvents();
    EXPECT_TRUE(favoriteRows->rowModel()->symbolNames().contains(picks[0]));
    favorites->cancelSearchMode();
    drainEvents();

    // Favourites reorder: dragging the first below the second stores the order under "0".
    QTest::mouseClick(favorites->header()->editEntry(), Qt::LeftButton);
    drainEvents();
    ASSERT_EQ(vm->favoriteEditMode(), TradeEditMode::edit);
    QWidget *fv = favoriteRows->viewport();
    QTest::mousePress(fv, Qt::LeftButton, {}, rowPoint(favoriteRows, 0, 0.5));
    QTest::mouseMove(fv, rowPoint(favoriteRows, 0, 0.5) + QPoint(0, 8));
    QTest::mouseMove(fv, rowPoint(favoriteRows, 1, 0.5));
    QTest::mouseRelease(fv, Qt::LeftButton, {}, rowPoint(favoriteRows, 1, 0.5));
    drainEvents();
    // The favourites' own list keeps their order.
    EXPECT_EQ(TradeSymbolStorageV2Manager::instance().favoritesArr().mid(0, 2), QStringList({picks[0], picks[1]}));
    EXPECT_EQ(favoriteRows->rowModel()->symbolNames().mid(0, 2), QStringList({picks[0], picks[1]}));
    favorites->cancelEditMode();

    // Back on the list page, in edit mode: the first of three rows dragged to the third place
    // gives second, third, first, stored under its section.
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(0).center());
    drainEvents();
    list->startEditMode();
    drainEvents();
    int first = -1;
    TradeListModelAbstract *section = nullptr;
    for (int r = 0; r < model->rowCount() && first < 0; ++r)
        if (TradeListModelAbstract *s = model->sectionAt(r); s && s->isExpanded && s->symbolModels.size() >= 3
                                                             && s->sortKey() != QStringLiteral("0")) {
            section = s;
            first = r + 1;
        }
    ASSERT_TRUE(section);
    rows->scrollTo(model->index(first), QAbstractItemView::PositionAtTop);
    drainEvents();
    const QStringList was = {section->symbolModels[0]->name(), section->symbolModels[1]->name(),
                             section->symbolModels[2]->name()};
    QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, rowPoint(rows, first, 0.5));
    QTest::mouseMove(rows->viewport(), rowPoint(rows, first + 1, 0.5));
    QTest::mouseMove(rows->viewport(), rowPoint(rows, first + 2, 0.5));
    QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, rowPoint(rows, first + 2, 0.5));
    drainEvents();
    const QStringList now = {section->symbolModels[0]->name(), section->symbolModels[1]->name(),
                             section->symbolModels[2]->name()};
    EXPECT_EQ(now, QStringList({was[1], was[2], was[0]}));
    EXPECT_EQ(TradeSymbolStorageV2Manager::instance().userSymbolOrder().value(section->title()).mid(0, 3), now);
    list->cancelEditMode();
    drainEvents();

    // A tab switch keeps the list page's mode, search text and scroll position.
    EXPECT_EQ(allSections, [&] {
        int n = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            n += model->sectionAt(r) ? 1 : 0;
        return n;
    }());
    rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() / 2);
    const int scrolled = rows->verticalScrollBar()->value();
    EXPECT_GT(scrolled, 0);
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(1).center());
    drainEvents();
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(0).center());
    drainEvents();
    EXPECT_EQ(page->selectedTab(), 0);
    EXPECT_EQ(rows->verticalScrollBar()->value(), scrolled);
    list->searchAction(QStringLiteral("usd"));
    page->selectTab(1);
    page->selectTab(0);
    drainEvents();
    EXPECT_EQ(vm->listEditMode(), TradeEditMode::search);
    EXPECT_EQ(vm->listSearchText.value_or(QString()), QStringLiteral("usd"));
    EXPECT_EQ(list->header()->shownMode(), TradeEditMode::search);
}

} // namespace

TEST_F(MarketWatchScreenTest, SparklinesAreHeldForTheVisibleRowsOfTheShownPageOnly)
{
    ASSERT_TRUE(open());
    MarketWatchListPage *list = page->listPage();
    ASSERT_TRUE(list->sparklines()) << "the view model's sparkline loader reaches the list";
    MarketWatchRowModel *model = rows->rowModel();
    const auto [first, last] = rows->visibleRows();
    ASSERT_GE(first, 0);
    int held = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const SymbolModel *symbol = model->symbolAt(r);
        if (!symbol)
            continue;
        const bool inView = r >= first && r <= last;
        held += inView ? 1 : 0;
        EXPECT_EQ(list->sparklines()->holdsLease(symbol), inView) << symbol->name().toStdString() << " row " << r;
    }
    EXPECT_GT(held, 0);
    ASSERT_GT(model->rowCount(), last + 1) << "the demo market has rows below the view";

    // Scrolling to the end moves the leases with the rows.
    rows->scrollToBottom();
    drainEvents();
    const auto [newFirst, newLast] = rows->visibleRows();
    ASSERT_GT(newFirst, first);
    for (int r = 0; r < model->rowCount(); ++r)
        if (const SymbolModel *symbol = model->symbolAt(r))
            EXPECT_EQ(list->sparklines()->holdsLease(symbol), r >= newFirst && r <= newLast) << " row " << r;

    // A page behind the other tab holds none.
    page->selectTab(1);
    drainEvents();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const SymbolModel *symbol = model->symbolAt(r))
            EXPECT_FALSE(list->sparklines()->holdsLease(symbol)) << " row " << r;
}
