// The messages book's data over a store with its own environment: the day range on the server's
// clock, the filters, the columns of both booking modes and the measured widths.
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/books/transact_message_model.h"
#include "platform/system_utils.h"
#include "state/settings_data_manager.h"
#include "foundation/languages/message_tables.h"
#include "state/local_settings.h"
#include "support/spin.h"
#include "themes/font_faces.h"

#include <ravlen_mds/business/execution_report.h>
#include <ravlen_mds/business/trade_history_request.h>

#include <QTimeZone>

#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

namespace {

using T = TradeEventType;

// Each test gets a fresh store and page wired to one environment that reads the fixture's own
// fields, so a test steers the server offset, the account and the booking mode by assigning them.
// The clock and the settings are process-wide and are reset in the destructor.
class MessagePageDataManagerTest : public ::testing::Test
{
protected:
    MessagePageDataManagerTest()
    {
        // The members, store and page included, are already built when this body runs, so the
        // manual clock governs the calls a test makes but not their construction.
        mds::Clock::setInstance(&clock);
        SettingsDataManager::instance().tradeByLot(false);
    }
    ~MessagePageDataManagerTest() override
    {
        // The clock is a member, so the global pointer to it has to go before the members are
        // destroyed, which happens right after this body.
        mds::Clock::setInstance(nullptr);
        SettingsDataManager::instance().clear();
    }

    // The lambdas capture this rather than values: assigning account, offset or mode in a test
    // changes what the store gets at its next call. The client is null, so the paging tests feed
    // replies in by hand through file().
    TradeMessageEnvironment environment()
    {
        TradeMessageEnvironment env;
        env.account = [this] { return account; };
        env.signInName = [] { return QStringLiteral("A1"); };
        env.offsetMinutes = [this] { return offset; };
        env.client = [] { return nullptr; };
        env.fromBackOffice = [] { return false; };
        env.depositPopUp = [] { return false; };
        env.executionMode = [this] { return mode; };
        return env;
    }

    // Ids and time are the same for every trade, so the column checks can name them outright:
    // T-77, O-77 and Order#77. The symbol code is independent of the raw text, so a message on
    // another symbol needs both arguments.
    static TradeMessagePtr trade(T event, mds::OrderSide side, double quantity, const QString &raw,
                                 const QString &code = QStringLiteral("EURUSD"))
    {
        TradeMessageModel::Fields f;
        f.event = event;
        f.displaySide = side;
        f.sideWord = side == mds::OrderSide::buy ? QStringLiteral("Buy") : QStringLiteral("Sell");
        f.quantity = quantity;
        f.rawText = raw;
        f.timeText = QStringLiteral("2024.01.31 10:20:30");
        f.fullId = QStringLiteral("Order#77");
        f.orderId = QStringLiteral("O-77");
        f.ticketId = QStringLiteral("T-77");
        f.orderType = mds::OrderType::market;
        auto symbol = std::make_shared<mds::Symbol>();
        symbol->code = code;
        f.symbol = symbol;
        return std::make_shared<TradeMessageModel>(std::move(f));
    }

    // Four messages, newest first: a deposit, a sell of 5, a buy of 1000 at 1,234.5, an
    // enclosed message.
    void fill()
    {
        // Pushed oldest first, because the lists put the latest message in front. The event text
        // LOG reads as the enclosed kind, whose label is Bulk Close.
        EnclosedMsgModel enclosed;
        enclosed.msg.id = QStringLiteral("E1");
        enclosed.msg.event = QStringLiteral("LOG");
        store.pushEnclosed(enclosed, QStringLiteral("A1"));
        store.push(trade(T::filled, mds::OrderSide::buy, 1000, QStringLiteral("EURUSD at 1,234.5 on ZOZE")));
        store.push(trade(T::enter, mds::OrderSide::sell, 5, QStringLiteral("XAUUSD at 2000.5 Limit"),
                         QStringLiteral("XAUUSD")));
        store.push(std::make_shared<TransactMessageModel>(100, QStringLiteral("USD"), QStringLiteral("20240131-10:00:00"),
                                                          2));
    }

    QStringList events() const
    {
        QStringList shown;
        // The event stands in column 4 of the eight ticket columns and in column 2 of the six
        // position columns. The choice follows the fixture's mode, so mode has to match the layout
        // that page is showing.
        const std::size_t column = mode == mds::ExecutionMode::ticket ? 4 : 2;
        for (const auto &row : page.rows())
            shown << row[column].text;
        return shown;
    }

    // The order of these members matters: store is built from environment(), whose lambdas read
    // the fields above it, and page works on store. Destruction runs in reverse, so page goes
    // before store and store before the fields it reads.
    mds::ManualClock clock;
    QString account = QStringLiteral("A1");
    int offset = 0;
    mds::ExecutionMode mode = mds::ExecutionMode::ticket;
    TradeMessageManager store{environment(), BulkMessageTexts{}};
    MessagePageDataManager page{store};
};

TEST_F(MessagePageDataManagerTest, TheDayRangeIsTheServersCalendarDay)
{
    struct Case {
        int offset;
        const char *nowUtc;
        QDate day;
    };
    // At -240 the server is four hours behind: 02:00 UTC is 22:00 on the 9th and 05:00 UTC is
    // 01:00 on the 10th. At +330, with 5 hours counted, 19:00 UTC gives exactly 00:00 on the 11th,
    // the first moment of the new day.
    const Case cases[] = {
        {-240, "2024-03-10T02:00:00Z", QDate(2024, 3, 9)},
        {-240, "2024-03-10T05:00:00Z", QDate(2024, 3, 10)},
        // Whole hours only: +330 counts 5 hours, so at 18:40 UTC (00:10 on the server) the day
        // asked is still the 10th.
        {330, "2024-03-10T18:40:00Z", QDate(2024, 3, 10)},
        {330, "2024-03-10T19:00:00Z", QDate(2024, 3, 11)},
    };
    for (const Case &c : cases) {
        offset = c.offset;
        // The trailing Z makes Qt read the text as UTC, so the instant does not depend on the time
        // zone of the machine running the test.
        clock.setNow(QDateTime::fromString(QLatin1String(c.nowUtc), Qt::ISODate).toMSecsSinceEpoch());
        page.setupDate(DateRangeType::day);
        ASSERT_TRUE(page.startDate && page.endDate);
        EXPECT_EQ(page.startDate->date(), c.day) << c.offset << " " << c.nowUtc;
        EXPECT_EQ(page.labels.value()[2], QStringLiteral("order_time_menu_today"));
        // setupDate has filled the page's dates and label; this call hands the range to the store,
        // which must hold the whole day from 00:00:00 to 23:59:59.
        page.queryByDate();
        EXPECT_EQ(store.rangeStart(), QDateTime(c.day, QTime(0, 0)));
        EXPECT_EQ(store.rangeEnd(), QDateTime(c.day, QTime(23, 59, 59)));
    }
    page.setupDate(DateRangeType::week);
    // Seven days of 86,400 seconds make 604,800.
    EXPECT_EQ(page.startDate->secsTo(*page.endDate), 604800);
}

TEST_F(MessagePageDataManagerTest, QueryByDateWithoutPickedDatesDoesNothing)
{
    // A query that goes out turns loaded to false, as loadMore does further down, so a value still
    // true afterwards means that no query began. Neither onReady nor setupDate has run, which
    // leaves both dates unset.
    page.loaded.set(true);
    page.queryByDate();
    EXPECT_TRUE(page.loaded.value());
    EXPECT_FALSE(store.rangeStart());
}

TEST_F(MessagePageDataManagerTest, FiltersKeepWhatMatches)
{
    fill();
    using F = MessagePageDataManager::Filter;
    struct Case {
        const char *name;
        F filter;
        QStringList events;
    };
    // The filter's fields are event, side, amount, symbol and price, in that order, and {} leaves
    // one unset. Side buy, an amount or a symbol also drops the deposit and the enclosed message,
    // while a price keeps them because it judges trade messages alone.
    const Case cases[] = {
        {"nothing set", F{}, {"Deposit", "Enter", "Filled", "enclosedMsg"}},
        {"all events", F{T::allEvent, {}, {}, {}, {}}, {"Deposit", "Enter", "Filled", "enclosedMsg"}},
        {"filled", F{T::filled, {}, {}, {}, {}}, {"Filled"}},
        {"buy hides the rest", F{{}, HistoryOrderSide::buy, {}, {}, {}}, {"Filled"}},
        {"side all", F{{}, HistoryOrderSide::all, {}, {}, {}}, {"Deposit", "Enter", "Filled", "enclosedMsg"}},
        {"amount", F{{}, {}, QStringLiteral("5"), {}, {}}, {"Enter"}},
        {"amount not a number", F{{}, {}, QStringLiteral("abc"), {}, {}}, {}},
        {"symbol exactly", F{{}, {}, {}, QStringLiteral("XAUUSD"), {}}, {"Enter"}},
        {"symbol is no pattern", F{{}, {}, {}, QStringLiteral("XAU.*"), {}}, {}},
        {"price with its thousands comma dropped", F{{}, {}, {}, {}, QStringLiteral("1234.5")},
         {"Deposit", "Filled", "enclosedMsg"}},
        {"price of no message", F{{}, {}, {}, {}, QStringLiteral("1.2")}, {"Deposit", "enclosedMsg"}},
    };
    for (const Case &c : cases) {
        page.queryDataBy(c.filter);
        QStringList expected = c.events;
        // The expected names go through the parser and back to the label that the rows show:
        // enclosedMsg becomes Bulk Close, the others stay as written.
        for (QString &label : expected)
            label = tradeEventTypeLabel(tradeEventTypeFrom(label));
        EXPECT_EQ(events(), expected) << c.name;
    }
    // Without arguments the remembered filter holds.
    page.queryDataBy(F{T::filled, {}, {}, {}, {}});
    page.queryDataBy();
    // One row of four: a call that reset the filter would show them all.
    EXPECT_EQ(events().size(), 1);
}

TEST_F(MessagePageDataManagerTest, ColumnsOfTheTwoBookingModes)
{
    // A fresh load empties the account's list before its request goes out.
    page.onReady();
    fill();
    page.queryDataBy(MessagePageDataManager::Filter{});
    ASSERT_EQ(page.columns().size(), 8u);
    ASSERT_EQ(page.rows().size(), 4u);
    const auto &deposit = page.rows().front();
    EXPECT_EQ(deposit[0].text, QStringLiteral("A1"));
    EXPECT_EQ(deposit[3].text, QString()) << "a deposit has no action";
    EXPECT_EQ(page.rows()[2][1].text, QStringLiteral("T-77"));
    EXPECT_EQ(page.rows()[2][2].text, QStringLiteral("O-77"));
    // Row 2 is the buy of 1000, third from the newest. Its single time text, 2024.01.31 10:20:30,
    // is split over two cells and the dots of the date become slashes.
    EXPECT_EQ(page.rows()[2][6].text, QStringLiteral("2024/01/31"));
    EXPECT_EQ(page.rows()[2][7].text, QStringLiteral("10:20:30"));
    page.clear();

    // The mode is switched before the second manager is built, and that manager has its six
    // columns at once. Calling onReady on it would empty the list that fill() made, so it is only
    // given a filter.
    mode = mds::ExecutionMode::position;
    MessagePageDataManager positions{store};
    ASSERT_EQ(positions.columns().size(), 6u);
    positions.queryDataBy(MessagePageDataManager::Filter{});
    ASSERT_EQ(positions.rows().size(), 4u);
    // Position mode has one id column, cut from the full id: Order#77 becomes 77. The deposit in
    // row 0 has no order, so its cell stays empty.
    EXPECT_EQ(positions.rows()[2][1].text, QStringLiteral("77")) << "the full id without Order#";
    EXPECT_EQ(positions.rows()[0][1].text, QString());
}

TEST_F(MessagePageDataManagerTest, WidthsAreMeasuredInTheMessageFont)
{
    page.onReady();
    page.queryDataBy(MessagePageDataManager::Filter{});
    // The list is empty here, so these are the widths the columns have before any message is
    // measured.
    EXPECT_EQ(page.widths().at(BookTableTitleType::message), 60);
    EXPECT_EQ(page.widths().at(BookTableTitleType::orderId), 75);

    const QString longText = QStringLiteral("EURUSD at 1.23450 Limit SL: 1.20000 TP: 1.30000 on ZOZE GTC");
    // No query follows this push: after onReady the page observes the store and has to take the
    // new message into its widths by itself.
    store.push(trade(T::enter, mds::OrderSide::buy, 1000, longText));
    const QFont font = FontFaces::font(QStringLiteral("Trebuchet_MS"), 14);
    // The text measured is what the newest message displays, not longText, since the raw text and
    // the displayed text need not be the same.
    const double measured = SystemUtils::getTextWidth(store.getMessages(QStringLiteral("A1")).front()->displayMessage(), font);
    // The column takes the measured width plus 10, and it starts at 60. Only a text wider than 50
    // pushes it past that start, so without this guard the next check could fail for a short text
    // although the page is right.
    ASSERT_GT(measured, 50);
    EXPECT_DOUBLE_EQ(page.widths().at(BookTableTitleType::message), measured + 10);
    // The table is exactly as wide as its columns together, with nothing added between them.
    double sum = 0;
    for (const auto &[column, width] : page.widths())
        sum += width;
    EXPECT_DOUBLE_EQ(page.tableWidth(), sum);
}

// A page of n reports for an account, as the server echoes the request.
void file(TradeMessageManager &store, const QString &account, int n, qint64 offset = 1)
{
    // Offsets count from 1, so after a full page of 50 reports the next one starts at 51 and the
    // third at 101.
    mds::TradeHistoryRequest request;
    request.acctList = {account};
    request.fetchOffset = offset;
    request.fetchCnt = TradeMessageManager::kPageSize;
    // Default-built reports are enough, because the paging tests look at how many came and not at
    // what they hold. They go straight into the store's reply handling, as there is no client to
    // deliver them.
    const std::vector<mds::ExecutionReport> reports(static_cast<std::size_t>(n));
    store._dealMessageData(request, reports);
}

// The filter bar's choices: a new filter type starts its second filter at its default, drops the
// previous criterion's filter and empties the input; the same type again only closes its list.
TEST_F(MessagePageDataManagerTest, AFilterTypeReplacesThePreviousFilter)
{
    page.onReady();
    fill();
    // Leaves a filter set on the event criterion. The first case below expects all four rows,
    // which it can show only if this filter was dropped.
    page.selectSecondFilter(QStringLiteral("Filled"));
    EXPECT_EQ(events(), QStringList{QStringLiteral("Filled")});

    struct Case {
        MessageFilterType type;
        std::optional<QString> second;  // the second filter's text the bar shows, for a list
        bool dropDown;
        int rows;  // all four: the new criterion starts unfiltered
    };
    // The order matters, as each round starts from the filter the last one left: amount ends
    // narrowed to 1 row and price to 2, so the 4 rows of the next round prove the reset. Side
    // comes first because event is already chosen, and choosing it again would only close the
    // list.
    const Case cases[] = {
        {MessageFilterType::side, translate(QStringLiteral("all")), true, 4},
        {MessageFilterType::amount, std::nullopt, false, 4},
        {MessageFilterType::symbol, QString(), true, 4},
        {MessageFilterType::price, std::nullopt, false, 4},
        {MessageFilterType::event, QStringLiteral("All Events"), true, 4},
    };
    for (const Case &c : cases) {
        const QString title = messageFilterTypeTitle(c.type);
        // The input is filled and both lists are opened before each choice, so that the checks
        // below see them being reset and not merely untouched.
        page.inputText = QStringLiteral("typed");
        page.setOpenFlag(MessagePageDataManager::filterTypeList, true);
        page.setOpenFlag(MessagePageDataManager::secondFilterList, true);
        page.selectFilterType(title);
        EXPECT_EQ(page.filterType.value(), c.type) << title.toStdString();
        EXPECT_EQ(page.labels.value()[0], title);
        if (c.second)
            EXPECT_EQ(page.middleExpandInitValue(), *c.second) << title.toStdString();
        EXPECT_EQ(page.showMiddleExpand(), c.dropDown) << title.toStdString();
        EXPECT_EQ(page.inputText, QString()) << title.toStdString();
        EXPECT_EQ(page.openFlags.value(), (QList<bool>{false, false, false, false}));
        EXPECT_EQ(int(page.rows().size()), c.rows) << title.toStdString();
        // The amount of the last round's input is gone with it.
        page.inputChanged(QStringLiteral("5"));
        // As an amount, 5 matches only the sell of 5. As a price it matches neither 1234.5 nor
        // 2000.5, which leaves the deposit and the enclosed message.
        const int narrowed = int(page.rows().size());
        if (c.type == MessageFilterType::amount)
            EXPECT_EQ(narrowed, 1);
        else if (c.type == MessageFilterType::price)
            EXPECT_EQ(narrowed, 2) << "the deposit and the enclosed message are no trade messages";
        else
            EXPECT_EQ(narrowed, 4) << "typing means nothing to a drop-down criterion";
    }

    // The same type again: the list closes, nothing is queried again and the filter stays.
    page.selectSecondFilter(QStringLiteral("Enter"));
    // The generation is how the test notices a new query: rows rebuilt with the same content would
    // look equal, but the number would have moved.
    const int generation = page.rowsGeneration();
    page.setOpenFlag(MessagePageDataManager::filterTypeList, true);
    page.selectFilterType(QStringLiteral("event"));
    EXPECT_FALSE(page.openFlags.value()[0]);
    EXPECT_EQ(page.rowsGeneration(), generation);
    EXPECT_EQ(events(), QStringList{QStringLiteral("Enter")});
    // An unknown title falls back to the event criterion.
    page.selectFilterType(QStringLiteral("nonsense"));
    EXPECT_EQ(page.filterType.value(), MessageFilterType::event);
}

TEST_F(MessagePageDataManagerTest, TheSecondFiltersOptions)
{
    page.onReady();
    fill();
    // The 17 offered events, in the list's order, each one a filter.
    page.selectFilterType(QStringLiteral("event"));
    // The 21 event kinds less the four hidden ones named below leave 17.
    const QStringList offered = page.middleExpandListValue();
    ASSERT_EQ(offered.size(), 17);
    EXPECT_EQ(offered.front(), QStringLiteral("All Events"));
    EXPECT_EQ(offered.back(), QStringLiteral("Bulk Cancel"));
    for (const char *hidden : {"Modify", "Modify Confirmed", "Modify Rejected", "NA"})
        EXPECT_FALSE(offered.contains(QLatin1String(hidden))) << hidden;
    // Each choice replaces the one before it; if they added up, the counts after the first narrow
    // choice would fall to 0. Bulk Close finds the enclosed message, and the two kinds that fill()
    // did not push give empty lists.
    const std::map<QString, int> counts{{"All Events", 4}, {"Filled", 1}, {"Enter", 1}, {"Deposit", 1},
                                        {"Bulk Close", 1}, {"Withdrawal", 0}, {"Reject Enter", 0}};
    for (const auto &[event, count] : counts) {
        page.selectSecondFilter(event);
        EXPECT_EQ(int(page.rows().size()), count) << event.toStdString();
        EXPECT_EQ(page.labels.value()[1], event);
    }

    page.selectFilterType(QStringLiteral("order_side"));
    EXPECT_EQ(page.middleExpandListValue(),
              (QStringList{translate(QStringLiteral("all")), QStringLiteral("buy"), QStringLiteral("sell")}));
    // The first entry is compared in its translated form, the other two by their plain keys.
    // Choosing all lifts the filter, so the deposit and the enclosed message come back.
    const std::pair<QString, QStringList> sides[] = {
        {translate(QStringLiteral("all")), {"Deposit", "Enter", "Filled", "Bulk Close"}},
        {QStringLiteral("buy"), {"Filled"}},
        {QStringLiteral("sell"), {"Enter"}},
    };
    for (const auto &[side, shown] : sides) {
        page.selectSecondFilter(side);
        EXPECT_EQ(events(), shown) << side.toStdString();
    }

    // Without a service client there are no symbols to offer; a picked symbol still filters.
    page.selectFilterType(QStringLiteral("order_history_symbol_title"));
    EXPECT_TRUE(page.middleExpandListValue().isEmpty());
    page.selectSecondFilter(QStringLiteral("XAUUSD"));
    // The picked symbol is also written to the input text, so the bar shows the filter that is in
    // force.
    EXPECT_EQ(page.inputText, QStringLiteral("XAUUSD"));
    EXPECT_EQ(events(), QStringList{QStringLiteral("Enter")});
    EXPECT_TRUE(page.filterSymbols.value().isEmpty());
    page.selectSecondFilter(QStringLiteral("NOSUCH"));
    // An unknown symbol empties the list altogether: unlike a price, a symbol does not let the
    // deposit and the enclosed message through.
    EXPECT_TRUE(page.rows().empty());

    page.selectFilterType(QStringLiteral("amount"));
    EXPECT_TRUE(page.middleExpandListValue().isEmpty());
    // While typing: each edit filters again.
    const std::pair<const char *, int> typed[] = {{"1", 0}, {"10", 0}, {"1000", 1}, {"", 4}, {"x", 0}};
    // Amounts are compared as whole numbers: 1 and 10 find nothing although 1000 begins with them.
    // An empty input lifts the filter and shows all four, while a text that is no number matches
    // nothing.
    for (const auto &[text, count] : typed) {
        page.inputChanged(QString::fromLatin1(text));
        EXPECT_EQ(int(page.rows().size()), count) << text;
    }
    page.selectFilterType(QStringLiteral("price"));
    const std::pair<const char *, int> prices[] = {{"1", 2}, {"1234.5", 3}, {"2000.5", 3}, {"", 4}};
    // The deposit and the enclosed message are in each count. 1 matches no trade since the whole
    // price has to agree, 1234.5 adds the buy and 2000.5 adds the sell.
    for (const auto &[text, count] : prices) {
        page.inputChanged(QString::fromLatin1(text));
        EXPECT_EQ(int(page.rows().size()), count) << text;
    }
}

// Server offsets that are not whole hours count only their whole hours, as the store takes
// them: the day range of a +05:30 server at its 00:15 is still the day before, that of a
// -03:30 server at its 23:45 already the next day.
TEST_F(MessagePageDataManagerTest, RangesOnTheServersClockInWholeHours)
{
    struct Case {
        int offset;
        QTime serverTime;
        int dayShift;  // the day range's date against the server's own date
    };
    // At +330, 00:15 on the server is 18:45 UTC the day before; 5 hours later it is 23:45, still
    // that day, hence -1. At -210, 23:45 is 03:15 UTC the next day; 3 hours earlier is 00:15 of
    // that day, hence +1. The part hour is cut towards zero, since counting -4 hours would give
    // 23:15 and no shift.
    const Case cases[] = {
        {330, QTime(0, 15), -1}, {330, QTime(23, 45), 0},  {-210, QTime(0, 15), 0}, {-210, QTime(23, 45), 1},
        {480, QTime(0, 15), 0},  {480, QTime(23, 45), 0},  {0, QTime(0, 15), 0},    {0, QTime(23, 45), 0},
    };
    const QDate serverDay(2024, 3, 10);
    for (const Case &c : cases) {
        const QString name = QStringLiteral("%1 at %2").arg(c.offset).arg(c.serverTime.toString(QStringLiteral("HH:mm")));
        offset = c.offset;
        // The instant is worked out with the full offset in minutes, so the server's wall clock
        // really shows serverTime; only the code under test drops the part hour.
        const QDateTime utc = QDateTime(serverDay, c.serverTime, Qt::UTC).addSecs(-qint64(c.offset) * 60);
        clock.setNow(utc.toMSecsSinceEpoch());
        const QDate day = serverDay.addDays(c.dayShift);
        // The start lies this many days before the end, and a month is a fixed 30 days: from 10
        // March 2024 it goes back to 9 February.
        const std::pair<DateRangeType, int> ranges[] = {
            {DateRangeType::day, 0}, {DateRangeType::week, 7}, {DateRangeType::month, 30}};
        for (const auto &[range, days] : ranges) {
            // Unlike setupDate, this call also asks the store at once, so the store's range is
            // checked without a queryByDate in between.
            page.selectDateRange(int(range), dateRangeTypeLabelKey(range));
            ASSERT_TRUE(page.startDate && page.endDate) << name.toStdString();
            EXPECT_EQ(page.endDate->date(), day) << name.toStdString();
            EXPECT_EQ(page.startDate->date(), day.addDays(-days)) << name.toStdString();
            EXPECT_EQ(store.rangeStart(), QDateTime(day.addDays(-days), QTime(0, 0))) << name.toStdString();
            EXPECT_EQ(store.rangeEnd(), QDateTime(day, QTime(23, 59, 59))) << name.toStdString();
        }
    }
}

// A custom range shows its fields and waits: the days picked are asked only by the search,
// from the first day's start to the last day's end.
TEST_F(MessagePageDataManagerTest, ACustomRangeIsAskedOnlyBySearch)
{
    clock.setNow(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    page.onReady();
    // Keeps the start that the page's first load asked for, to show later that picking days leaves
    // it alone.
    const std::optional<QDateTime> asked = store.rangeStart();
    page.selectDateRange(3, QStringLiteral("order_history_custom"));
    EXPECT_TRUE(page.selectTimeCustom());
    // The tap decides which end the next picked day fills and opens the calendar; pickDay closes
    // it again.
    page.tapDateField(TimeSelectType::start);
    EXPECT_TRUE(page.openFlags.value()[MessagePageDataManager::calendar]);
    page.pickDay(QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    EXPECT_FALSE(page.openFlags.value()[MessagePageDataManager::calendar]);
    page.tapDateField(TimeSelectType::end);
    page.pickDay(QDateTime(QDate(2024, 2, 5), QTime(0, 0)));
    EXPECT_EQ(store.rangeStart(), asked) << "picking days asks nothing";
    page.search();
    EXPECT_EQ(store.rangeStart(), QDateTime(QDate(2024, 2, 1), QTime(0, 0)));
    // The end was picked as midnight of the 5th, yet the range asked runs to that day's last
    // second, so the picked day is included.
    EXPECT_EQ(store.rangeEnd(), QDateTime(QDate(2024, 2, 5), QTime(23, 59, 59)));
    EXPECT_FALSE(page.loaded.value());
    // Leaving custom hides the fields and asks the new range at once.
    page.setOpenFlag(MessagePageDataManager::calendar, true);
    EXPECT_TRUE(page.selectDateRange(0, QStringLiteral("order_time_menu_today")));
    EXPECT_FALSE(page.selectTimeCustom());
}

// The next page is asked only at a full last page and while no query runs; a page asked for
// the account left behind is dropped and the new account starts at its first page.
TEST_F(MessagePageDataManagerTest, LoadMoreAndTheAccountSwitch)
{
    page.onReady();
    EXPECT_FALSE(page.loaded.value());
    file(store, QStringLiteral("A1"), 50);
    EXPECT_TRUE(page.loaded.value());
    // Sets the state of a running query by hand, so the refusal comes from loaded alone: the last
    // page was full.
    page.loaded.set(false);
    EXPECT_FALSE(page.loadMore()) << "a query runs";
    page.loaded.set(true);
    EXPECT_TRUE(page.loadMore());
    EXPECT_FALSE(page.loaded.value());
    // This second page is one report short of full, so no further page is expected, though it
    // still counts as a page.
    file(store, QStringLiteral("A1"), 49, 51);
    EXPECT_FALSE(page.loadMore()) << "the last page held 49";
    EXPECT_EQ(store.pageCount(QStringLiteral("A1")), 2);

    account = QStringLiteral("B2");
    // The account has to change before the event is fired, because the store reads it through the
    // environment. Draining the event loop lets queued handling finish before the checks.
    accountChangedEventBus().fire(QStringLiteral("accountChangedNotification"));
    testsupport::drainEvents();
    EXPECT_TRUE(page.rows().empty());
    EXPECT_FALSE(page.loaded.value());
    // The reply names A1 while B2 is current. It must neither show rows nor set loaded, as B2's
    // own query is still waiting for its answer.
    file(store, QStringLiteral("A1"), 50, 101);
    EXPECT_TRUE(page.rows().empty()) << "A1's late page is not B2's";
    EXPECT_FALSE(page.loaded.value());
    EXPECT_EQ(store._prepareRequest(true, QStringLiteral("B2")).fetchOffset, 1) << "B2 has no page yet";
    EXPECT_EQ(page.filterType.value(), MessageFilterType::event);
    EXPECT_EQ(page.labels.value()[2], QStringLiteral("order_time_menu_today"));
}

TEST_F(MessagePageDataManagerTest, ClearDropsTheRowsAndTheBarsState)
{
    page.onReady();
    fill();
    page.queryDataBy(MessagePageDataManager::Filter{});
    ASSERT_FALSE(page.rows().empty());
    // onReady registered the page with the store once; clear() has to take that back, or later
    // pushes would still reach a cleared page.
    EXPECT_EQ(store.observerCount(), 1u);
    page.clear();
    EXPECT_TRUE(page.rows().empty());
    EXPECT_TRUE(page.columns().empty());
    EXPECT_TRUE(page.contentWidths().empty());
    // With the labels gone, an index such as 0 is out of range, which the calls after clear() have
    // to cope with.
    EXPECT_TRUE(page.labels.value().isEmpty());
    EXPECT_EQ(store.observerCount(), 0u);
    // Late calls of a cleared manager do nothing harmful.
    page.selectFilterType(QStringLiteral("amount"));
    page.setOpenFlag(0, true);
    EXPECT_FALSE(page.selectTimeCustom());
}

} // namespace
