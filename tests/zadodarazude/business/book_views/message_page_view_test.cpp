// The messages tab offscreen: the filter bar's buttons and lists driving the session's messages
// book, the custom range's fields and calendar, the dates it shows for a server's offset, the
// columns of both booking modes, load-more at the table's end, and the book kept across a
// panel rebuilt after the big chart.
#include "app/session_scope.h"
#include "business/book_views/book_common_function_desktop.h"
#include "business/book_views/book_panel_main_view.h"
#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_view.h"
#include "business/book_views/data_table_standard_header.h"
#include "business/book_views/message_page_view.h"
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/main/global_data_manager.h"
#include "business/main/stand_ins/shared_view_model_stand_in.h"
#include "business/market_watch_controls/widgets/book_expand_click_widget.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/calendar_selection_view.h"
#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "business/market_watch_controls/widgets/time_range_input_widget.h"
#include "business/books/date_range_type.h"
#include "business/books/message_filter_type.h"
#include "foundation/languages/message_tables.h"
#include "foundation/languages/multi_language.h"
#include "state/app_configs.h"
#include "themes/qt_theme.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "support/spin.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/trade_history_request.h>
#include <ravlen_mds/util/clock.h>

#include <QAbstractButton>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;

namespace {

using T = TradeEventType;

class MessagePageViewTest : public ::testing::Test
{
protected:
    // The member initialisers, scope among them, have run before this body, so the manual clock is
    // in force from here on and not while the scope is built.
    MessagePageViewTest()
    {
        // The clock is installed as a global pointer to a member of this fixture, so the
        // destructor has to take it out again before the member goes.
        mds::Clock::setInstance(&clock);
        clock.setNow(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
        SettingsDataManager::instance().tradeByLot(false);
        // The session outlives the test; its mode is kept here and put back at the end, since a
        // test may set another.
        oldMode = Session::instance().executionMode();
    }
    // The order matters. The view was built on the scope and goes first, then the scope's managers
    // are cleared, then the queued events run while the manual clock still stands. The globals are
    // restored last.
    ~MessagePageViewTest() override
    {
        view.reset();
        scope.clear();
        drainEvents();
        Session::instance().setExecutionMode(oldMode);
        mds::Clock::setInstance(nullptr);
        SettingsDataManager::instance().clear();
    }

    // Runs as the initialiser of scope, so it may rely only on members declared above that one.
    // The closures that capture this stay valid because the fixture outlives its own scope.
    GlobalDataManager::Makers makers()
    {
        GlobalDataManager::Makers m;
        // Gives back a factory holding its own copy of the tag, since the factory is called after
        // the reference passed in here has ended.
        const auto standIn = [](const QString &tag) {
            return [tag] { return std::make_unique<SharedViewModelStandIn>(tag); };
        };
        m.orderManager = standIn(GlobalDataManager::kOrderManagerKey);
        m.ticketManager = standIn(GlobalDataManager::kTicketManagerKey);
        m.positionManager = standIn(GlobalDataManager::kPositionManagerKey);
        m.assetsPageDataManager = standIn(GlobalDataManager::kAssetsPageTag);
        m.priceAlertViewModel = standIn(GlobalDataManager::kPriceAlertTag);
        m.accountPageDataManager = [] { return std::make_unique<AccountPageDataManagerStandIn>(); };
        // Built on each call, so a mode changed by a test shows in the next facts asked for.
        m.accountFacts = [this] { return GlobalDataManager::AccountFacts{0, mode, false}; };
        // The real store, fed by closures in place of a signed-in session. Its client is null, so
        // the tests play the server's part themselves through page() and push().
        m.tradeMessageManager = [this] {
            TradeMessageEnvironment env;
            env.account = [this] { return account; };
            env.signInName = [this] { return account; };
            env.offsetMinutes = [this] { return offset; };
            env.client = [] { return nullptr; };
            env.fromBackOffice = [] { return false; };
            env.depositPopUp = [] { return false; };
            env.executionMode = [this] { return mode; };
            return std::make_unique<TradeMessageManager>(env, BulkMessageTexts{});
        };
        return m;
    }

    // Asks the scope each time and keeps no reference, because the column test clears the scope
    // between its rounds.
    TradeMessageManager &store() { return *scope.tradeMessageManager(); }
    // Needs a view with its manager, so call it after open().
    MessagePageDataManager &book() { return *view->manager(); }

    // A limit trade with ready-made texts. The number n feeds the ids and the price text: n = 7
    // gives "Order#7", "O-7", "T-7" and "EUR/USD at 1.1007 Limit". Trades left at the default n
    // share their ids and texts and differ by event, side and quantity alone.
    static TradeMessagePtr trade(T event, mds::OrderSide side, double quantity, int n = 0)
    {
        TradeMessageModel::Fields f;
        f.event = event;
        f.displaySide = side;
        f.sideWord = side == mds::OrderSide::buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
        f.quantity = quantity;
        f.rawText = QStringLiteral("EUR/USD at 1.%1 Limit").arg(1000 + n);
        f.timeText = QStringLiteral("2024.03.10 10:20:30");
        f.fullId = QStringLiteral("Order#%1").arg(n);
        f.orderId = QStringLiteral("O-%1").arg(n);
        f.ticketId = QStringLiteral("T-%1").arg(n);
        f.orderType = mds::OrderType::limit;
        auto symbol = std::make_shared<mds::Symbol>();
        symbol->code = QStringLiteral("EUR/USD");
        f.symbol = symbol;
        return std::make_shared<TradeMessageModel>(std::move(f));
    }

    // A page of the server for the signed-in account: n reports from the offset.
    void page(int n, qint64 offsetAsked = 1)
    {
        // The request repeats what the store would have asked, and the answer goes straight into
        // the store's handler. The reports are default-built: the load-more test works with their
        // number, 50 for a full page and 20 for a short one. Offsets count from 1, so the page
        // after the first 50 starts at 51.
        mds::TradeHistoryRequest request;
        request.acctList = {account};
        request.fetchOffset = offsetAsked;
        request.fetchCnt = TradeMessageManager::kPageSize;
        store()._dealMessageData(request, std::vector<mds::ExecutionReport>(static_cast<std::size_t>(n)));
    }

    // Shows the view and waits until its window is exposed, because the tests check visibility and
    // click on widgets. The manager is checked last, as book() dereferences it.
    void open()
    {
        view = std::make_unique<MessagePageView>(scope);
        view->resize(1100, 320);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        drainEvents();
        ASSERT_TRUE(view->manager());
    }

    // Refuses a hidden widget, which no user could press. The point is in the widget's own
    // coordinates, and draining the events lets lists and layouts settle before the next check. An
    // ASSERT returns from the function it stands in without a value, so these helpers return void.
    static void click(QWidget *w)
    {
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        drainEvents();
    }
    // Opens a button's list and taps the item with that text.
    void choose(BookExpandClickWidget *button, int flag, const QString &item)
    {
        // The list is fetched after the click, since the click creates or shows it. The flag has
        // to fit the button: the tests pass 0 for the filter type, 1 for the second filter and 2
        // for the date range.
        click(button);
        BookExpandListWidget *list = view->openList(flag);
        ASSERT_TRUE(list) << "list " << flag;
        // Items are matched by key, such as "order_side", and not by the translated text. A key
        // that is not listed gives -1, which the next check stops before a row is looked up.
        const int index = int(list->shownItems().indexOf(item));
        ASSERT_GE(index, 0) << item.toStdString();
        click(list->rowFor(index));
        EXPECT_FALSE(view->openList(flag)) << "the list closes on a choice";
    }

    // The clock and the plain values stand above scope, and view stands last. Members are built
    // downwards and destroyed upwards, so what the closures read is there before the scope and
    // still there when it ends.
    mds::ManualClock clock;
    QString account = QStringLiteral("A1");
    int offset = 0;
    mds::ExecutionMode mode = mds::ExecutionMode::ticket;
    mds::ExecutionMode oldMode = mds::ExecutionMode::na;
    GlobalDataManager scope{makers()};
    std::unique_ptr<MessagePageView> view;
};

TEST_F(MessagePageViewTest, TheBarsChoicesFilterTheTable)
{
    open();
    // The three trades differ so that each filter leaves a count of its own: "Reject Enter" keeps
    // the third, "buy" the second and third, and the amount 1000 the second alone.
    store().push(trade(T::enter, mds::OrderSide::sell, 5, 1));
    store().push(trade(T::filled, mds::OrderSide::buy, 1000, 2));
    store().push(trade(T::rejectEnter, mds::OrderSide::buy, 7, 3));
    drainEvents();
    EXPECT_EQ(view->tableModel()->rowCount(), 3);
    EXPECT_EQ(view->filterTypeButton()->label()->text(), translate(QStringLiteral("event")));
    EXPECT_TRUE(view->secondFilterButton()->isVisible());
    // With the event type the second choice is a list, so the amount input is hidden; the date
    // fields and the search button stay away until the custom range is chosen.
    EXPECT_FALSE(view->valueInput()->isVisible());
    EXPECT_FALSE(view->dateFields()->isVisible());
    EXPECT_FALSE(view->searchButton()->isVisible());

    choose(view->secondFilterButton(), 1, QStringLiteral("Reject Enter"));
    EXPECT_EQ(view->tableModel()->rowCount(), 1);
    EXPECT_EQ(view->secondFilterButton()->label()->text(), translate(QStringLiteral("Reject Enter")));

    // A new type drops the event filter; its list offers the sides.
    choose(view->filterTypeButton(), 0, QStringLiteral("order_side"));
    EXPECT_EQ(view->tableModel()->rowCount(), 3);
    choose(view->secondFilterButton(), 1, QStringLiteral("buy"));
    // The buys of 1000 and 7 remain and the sell of 5 goes.
    EXPECT_EQ(view->tableModel()->rowCount(), 2);

    // Amount: the input replaces the second list and filters while typing.
    choose(view->filterTypeButton(), 0, QStringLiteral("amount"));
    EXPECT_EQ(view->tableModel()->rowCount(), 3);
    EXPECT_FALSE(view->secondFilterButton()->isVisible());
    ASSERT_TRUE(view->valueInput()->isVisible());
    view->valueInput()->setFocus();
    // "100" is a beginning of 1000 and still matches no row, so the filter compares whole amounts
    // and not prefixes. One more zero makes it 1000 and brings the one row back.
    QTest::keyClicks(view->valueInput(), QStringLiteral("100"));
    drainEvents();
    EXPECT_EQ(view->tableModel()->rowCount(), 0);
    QTest::keyClicks(view->valueInput(), QStringLiteral("0"));
    drainEvents();
    EXPECT_EQ(view->tableModel()->rowCount(), 1);

    // Symbol: the typed amount is gone, the symbol list searches.
    choose(view->filterTypeButton(), 0, QStringLiteral("order_history_symbol_title"));
    EXPECT_EQ(view->tableModel()->rowCount(), 3);
    EXPECT_EQ(view->valueInput()->text(), QString());
    // The list is opened by hand and not through choose(), as nothing is picked: a second click on
    // the same button must close it again.
    click(view->secondFilterButton());
    ASSERT_TRUE(view->openList(1));
    EXPECT_TRUE(view->openList(1)->searchField());
    click(view->secondFilterButton());
    EXPECT_FALSE(view->openList(1));

    // The same type again only closes its list.
    const int generation = book().rowsGeneration();
    choose(view->filterTypeButton(), 0, QStringLiteral("order_history_symbol_title"));
    EXPECT_EQ(book().rowsGeneration(), generation);
}

// The day range on a server's clock, shown in the custom fields as it was asked; the calendar
// opens from a field and stays hidden once a range other than custom is chosen.
TEST_F(MessagePageViewTest, TheDatesShownAreTheDatesAsked)
{
    open();
    struct Case {
        // Minutes east of UTC, read by the store through the fixture's offset field.
        int offset;
        QTime serverTime;
        QDate shown;
    };
    const QDate serverDay(2024, 3, 10);
    // The offset is cut to whole hours towards zero. For -03:30 at 23:45 the UTC time is 03:15 on
    // the 11th, and minus 3 hours makes it 00:15, still the 11th. At 00:15 the same offset gives
    // 00:45 on the 10th. Offsets of whole hours, as +08:00, keep the server's day.
    const Case cases[] = {
        // +05:30 at 00:15 counts 5 hours: 23:45 of the day before.
        {330, QTime(0, 15), QDate(2024, 3, 9)},   {330, QTime(23, 45), serverDay},
        {-210, QTime(0, 15), serverDay},          {-210, QTime(23, 45), QDate(2024, 3, 11)},
        {480, QTime(0, 15), serverDay},           {480, QTime(23, 45), serverDay},
        {0, QTime(0, 15), serverDay},             {0, QTime(23, 45), serverDay},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.serverTime.toString().toStdString());
        offset = c.offset;
        // The server's wall time is written as if it were UTC and the offset taken off to get the
        // real instant: 00:15 at +08:00 becomes 16:15 UTC on the 9th.
        clock.setNow(QDateTime(serverDay, c.serverTime, Qt::UTC).addSecs(-qint64(c.offset) * 60).toMSecsSinceEpoch());
        // Each round ends on the custom range, so in the next one "today" is a real change and is
        // worked out from the clock just set.
        choose(view->dateRangeButton(), 2, QStringLiteral("order_time_menu_today"));
        EXPECT_EQ(store().rangeStart(), QDateTime(c.shown, QTime(0, 0)));
        EXPECT_EQ(store().rangeEnd(), QDateTime(c.shown, QTime(23, 59, 59)));
        // Choosing custom asks for nothing new; the fields must open on the range last asked.
        choose(view->dateRangeButton(), 2, QStringLiteral("order_history_custom"));
        ASSERT_TRUE(view->dateFields()->isVisible());
        const QString text = c.shown.toString(QStringLiteral("MM/dd/yyyy"));
        EXPECT_EQ(view->dateFields()->startField()->text(), text);
        EXPECT_EQ(view->dateFields()->endField()->text(), text);
    }

    // Custom: a start day from the calendar, asked by the search only.
    const std::optional<QDateTime> asked = store().rangeStart();
    click(view->dateFields()->startField());
    ASSERT_TRUE(view->calendar());
    EXPECT_TRUE(view->calendar()->isVisible());
    // The day is taken from the month on show, so that it has a cell. An empty rectangle would
    // mean there is nothing to click.
    const QDate day = view->calendar()->shownMonth().addDays(2);
    const QRect cell = view->calendar()->dayRect(day);
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(view->calendar(), Qt::LeftButton, {}, cell.center());
    drainEvents();
    EXPECT_FALSE(view->calendar());
    EXPECT_EQ(view->dateFields()->startField()->text(), day.toString(QStringLiteral("MM/dd/yyyy")));
    // Picking a day fills the field and closes the calendar but leaves the asked range as it was,
    // until the search button is pressed.
    EXPECT_EQ(store().rangeStart(), asked);
    click(view->searchButton());
    EXPECT_EQ(store().rangeStart(), QDateTime(day, QTime(0, 0)));
    // No page is handed in after this search, so the query stays open and the indicator with it.
    EXPECT_FALSE(view->busyIndicator()->isHidden()) << "the query runs";

    // The calendar open, then a range other than custom: the calendar stays hidden.
    click(view->dateFields()->endField());
    ASSERT_TRUE(view->calendar());
    // The list is opened through the book's flag and not by its button, which puts it on screen
    // together with the calendar.
    book().setOpenFlag(MessagePageDataManager::dateRangeList, true);
    drainEvents();
    // The second entry is the week: from 10 March on the server's clock it starts seven days
    // earlier, on 3 March.
    click(view->openList(2)->rowFor(1));
    // The calendar's flag is still set although no calendar shows. The view needs both the flag
    // and the custom range to show it, so code that reads the flag alone would be misled.
    EXPECT_TRUE(book().openFlags.value()[MessagePageDataManager::calendar]);
    EXPECT_FALSE(view->calendar());
    EXPECT_FALSE(view->dateFields()->isVisible());
    EXPECT_EQ(store().rangeStart()->date(), QDate(2024, 3, 3));
}

// Runs the view once for each booking mode. The mode is set and the old book dropped before
// open(), so that the new view meets a book made under the mode of its round.
TEST_F(MessagePageViewTest, ColumnsOfTheBookingModes)
{
    const std::pair<mds::ExecutionMode, int> cases[] = {{mds::ExecutionMode::position, 6},
                                                         {mds::ExecutionMode::ticket, 8}};
    for (const auto &[m, columns] : cases) {
        mode = m;
        scope.dropMessagePageDataManager();
        open();
        store().push(trade(T::filled, mds::OrderSide::buy, 1000));
        drainEvents();
        EXPECT_EQ(view->tableModel()->columnCount(), columns);
        // The header strip and the table model must agree on the number of columns, or titles and
        // cells would drift apart.
        EXPECT_EQ(int(view->table()->strip()->columnTypes().size()), columns);
        view.reset();
        scope.clear();
        drainEvents();
    }
}

// The bar's buttons and lists show their keys' texts: a key missing from a language shows as
// the key itself.
TEST(MessagePageViewTexts, TheBarsKeysAreTranslatedInEveryLanguage)
{
    QStringList keys{QStringLiteral("all")};
    for (const DateRangeType range : {DateRangeType::day, DateRangeType::week, DateRangeType::month, DateRangeType::custom})
        keys << dateRangeTypeLabelKey(range);
    for (const MessageFilterType type : {MessageFilterType::event, MessageFilterType::side, MessageFilterType::amount,
                                         MessageFilterType::symbol, MessageFilterType::price})
        keys << messageFilterTypeTitle(type);
    // Each table is loaded and read directly. translate() would hand back the key for a missing
    // text, which is not empty and would hide the gap.
    for (const MultiLanguage language : MultiLanguage::values()) {
        const MessageTable table = language.loadLocalization();
        for (const QString &key : keys)
            EXPECT_FALSE(table.value(key).isEmpty()) << language.code().toStdString() << " " << key.toStdString();
    }
}

// The filter bars' search button: 96 by its height inside its margin, on the card colour, its
// title or the translation of "search", and a tap runs its action.
TEST(BookSearchButton, SizeTitleColourAndTap)
{
    int taps = 0;
    // The host is declared before the two owning pointers, so the buttons are deleted first and
    // leave their parent; in the other order the host would delete them as its children as well.
    QWidget host;
    std::unique_ptr<QAbstractButton> plain(
        BookCommonFunctionDesktop::searchButtonWidget(&host, [&] { ++taps; }));
    EXPECT_EQ(plain->size(), QSize(96, 34));
    EXPECT_EQ(plain->text(), translate(QStringLiteral("search")));
    std::unique_ptr<QAbstractButton> titled(BookCommonFunctionDesktop::searchButtonWidget(
        &host, {}, 30, QMargins(8, 2, 0, 8), QStringLiteral("Download")));
    // Width 96 + 8 + 0 = 104 and height 30 + 2 + 8 = 40, so the margins count in the size of the
    // widget.
    EXPECT_EQ(titled->size(), QSize(104, 40));
    EXPECT_EQ(titled->text(), QStringLiteral("Download"));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::mouseClick(plain.get(), Qt::LeftButton, {}, plain->rect().center());
    QTest::mouseClick(titled.get(), Qt::LeftButton, {}, titled->rect().center());
    // Both buttons were clicked, but the titled one was given an empty action, which must be
    // harmless; the one tap comes from the plain button.
    EXPECT_EQ(taps, 1);
    const QImage shot = plain->grab().toImage();
    // Compared through rgb(), which leaves alpha out, so the check is on the colour alone.
    EXPECT_EQ(shot.pixelColor(6, 6).rgb(), QColor::fromRgba(QtTheme::instance().theme().cardColor).rgb());
}

// A language switch shows the bar's choices and the column titles in the new language.
TEST_F(MessagePageViewTest, ALanguageSwitchShowsTheBarAndTitlesInTheNewLanguage)
{
    open();
    // Reads the label inside the button by its object name, which is the text on screen; a missing
    // label gives an empty text and fails the comparison.
    const auto shown = [](BookExpandClickWidget *button) {
        auto *text = button->findChild<QLabel *>(QStringLiteral("bookExpandClickText"));
        return text ? text->text() : QString();
    };
    const QString before = MessageTables::instance().locale();
    // Runs when the test body is left, also through a failed ASSERT, and before the fixture's
    // destructor, so the view is still there to hear the change back.
    const auto restore = qScopeGuard([&] {
        MessageTables::instance().setLocale(before);
        settingsChangedEventBus().fire(QStringLiteral("language"));
        drainEvents();
    });
    const MultiLanguage japanese(MultiLanguage::jaJP);
    if (!MessageTables::instance().holds(japanese.code()))
        MessageTables::instance().add(japanese.code(), japanese.loadLocalization());
    // The locale is switched before the event is fired, because the listeners fetch their texts
    // when they hear it.
    MessageTables::instance().setLocale(japanese.code());
    settingsChangedEventBus().fire(QStringLiteral("language"));
    drainEvents();
    EXPECT_EQ(shown(view->filterTypeButton()), translate(QStringLiteral("event")));
    // Makes sure the Japanese text differs from the English one; otherwise the check before it
    // would pass without any switch.
    EXPECT_NE(translate(QStringLiteral("event")), QStringLiteral("Event"));
    const QString range = view->manager()->labels.value().value(MessagePageDataManager::dateRangeLabel);
    // The label holds a key, translated here. Two leading characters are compared, so a text
    // shortened at its end still passes.
    EXPECT_EQ(shown(view->dateRangeButton()).left(2), translate(range).left(2)) << range.toStdString();
    ASSERT_FALSE(view->table()->strip()->cells().empty());
    EXPECT_EQ(view->table()->strip()->cells().front().text, translate(QStringLiteral("account_title")));
}

// An empty table wider than a narrow frame keeps the frame's height under its titles, less the
// bar's 35 and the filler's own 10; a row takes it away.
TEST_F(MessagePageViewTest, AnEmptyWideTableKeepsTheFramesHeightUnderItsTitles)
{
    open();
    // At 400 the table's columns no longer fit the frame, which is the case under test; open()
    // makes the view 1100 wide.
    view->resize(400, 320);
    drainEvents();
    QWidget *filler = view->table()->filler();
    ASSERT_TRUE(filler);
    EXPECT_TRUE(filler->isVisible());
    // That is 275 for a frame of 320, and 375 once the frame grows to 420, so the filler follows
    // the resize.
    EXPECT_EQ(filler->height(), 320 - 35 - 10);
    view->resize(400, 420);
    drainEvents();
    EXPECT_EQ(filler->height(), 420 - 35 - 10);
    store().push(trade(T::filled, mds::OrderSide::buy, 1000));
    drainEvents();
    EXPECT_FALSE(filler->isVisible());
}

// The next page is asked at the table's end only after a full page and while no query runs.
TEST_F(MessagePageViewTest, TheTablesEndAsksTheNextPage)
{
    open();
    store().setup();
    // Answers with a full page, which tells the store that more may follow. The 60 trades pushed
    // after it make the table taller than its body, so that there is an end to scroll to.
    page(50);
    for (int i = 0; i < 60; ++i)
        store().push(trade(T::filled, mds::OrderSide::buy, 1000 + i, i));
    drainEvents();
    ASSERT_TRUE(book().loaded.value());
    QScrollBar *bar = view->table()->body()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Halfway down must ask nothing, which shows that the position counts and not the mere fact of
    // scrolling.
    bar->setValue(bar->maximum() / 2);
    drainEvents();
    EXPECT_TRUE(book().loaded.value()) << "not at the end yet";
    bar->setValue(bar->maximum());
    drainEvents();
    EXPECT_FALSE(book().loaded.value()) << "the next page is asked";
    EXPECT_TRUE(view->busyIndicator()->isVisible());

    // The short last page: the end asks nothing more.
    page(20, 51);
    drainEvents();
    ASSERT_TRUE(book().loaded.value());
    // A scroll bar reports a change only when its value changes, so it is moved to the top first;
    // setting the end again where it already stands might raise no signal.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    drainEvents();
    EXPECT_TRUE(book().loaded.value());
    EXPECT_FALSE(view->busyIndicator()->isVisible());
}

// The panel made anew after the big chart finds the messages book with its filter and rows;
// without the big chart the panel's end clears the book and the next one starts afresh.
TEST_F(MessagePageViewTest, APanelRebuiltAfterTheBigChartKeepsTheBook)
{
    // The session's mode is set to the fixture's own; the destructor puts the former one back.
    Session::instance().setExecutionMode(mode);
    for (const bool bigChart : {true, false}) {
        SCOPED_TRACE(bigChart ? "big chart" : "no big chart");
        scope.bigChartToggled = bigChart;
        auto panel = std::make_unique<BookPanelMainView>(scope, 300);
        auto *first = qobject_cast<MessagePageView *>(panel->page(BookPanelTitleType::message));
        ASSERT_TRUE(first);
        // The panel is never shown in this test, so the page is built by a direct call.
        first->build();
        // This local pointer hides the fixture's book(), which could not serve here anyway, as the
        // fixture's view stays null.
        MessagePageDataManager *book = first->manager();
        ASSERT_TRUE(book);
        store().push(trade(T::filled, mds::OrderSide::buy, 1000));
        store().push(trade(T::enter, mds::OrderSide::sell, 5));
        // The amount 5 matches the second trade and not the 1000, so one row of two is left. That
        // makes a kept filter easy to tell from a fresh book.
        book->selectFilterType(QStringLiteral("amount"));
        book->inputChanged(QStringLiteral("5"));
        ASSERT_EQ(book->rows().size(), 1u);
        // Turns null when the book is destroyed. The raw pointer cannot show that, since a new
        // book might be given the same address.
        QPointer<MessagePageDataManager> watched(book);
        panel.reset();
        drainEvents();

        panel = std::make_unique<BookPanelMainView>(scope, 300);
        auto *second = qobject_cast<MessagePageView *>(panel->page(BookPanelTitleType::message));
        second->build();
        if (bigChart) {
            // The same object must come back, with its filter type, its row and the typed text,
            // which the new view's input has to take over from the book.
            EXPECT_EQ(second->manager(), book);
            EXPECT_EQ(second->manager()->filterType.value(), MessageFilterType::amount);
            EXPECT_EQ(second->manager()->rows().size(), 1u);
            EXPECT_EQ(second->valueInput()->text(), QStringLiteral("5"));
        } else {
            EXPECT_TRUE(watched.isNull()) << "the book outlived its panel";
            ASSERT_TRUE(second->manager());
            EXPECT_EQ(second->manager()->filterType.value(), MessageFilterType::event);
            EXPECT_EQ(second->manager()->rows().size(), 0u) << "a fresh load empties the list";
            // One observer means that the old book has left the store and the new one alone
            // listens.
            EXPECT_EQ(store().observerCount(), 1u);
        }
        // The panel goes while the flag still has the round's value, and a book kept by the big
        // chart is then dropped by hand. Without this the second round would start with the first
        // one's filter and trades.
        panel.reset();
        scope.bigChartToggled = false;
        scope.dropMessagePageDataManager();
        store().clearData();
        drainEvents();
    }
}

} // namespace
