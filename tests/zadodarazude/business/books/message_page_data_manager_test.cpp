// The messages book's data over a store with its own environment: the day range on the server's
// clock, the filters, the columns of both booking modes and the measured widths.
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/books/transact_message_model.h"
#include "platform/system_utils.h"
#include "state/settings_data_manager.h"
#include "themes/font_faces.h"

#include <ravlen_mds/util/clock.h>

#include <gtest/gtest.h>

namespace {

using T = TradeEventType;

class MessagePageDataManagerTest : public ::testing::Test
{
protected:
    MessagePageDataManagerTest()
    {
        mds::Clock::setInstance(&clock);
        SettingsDataManager::instance().isTradeByLots = false;
    }
    ~MessagePageDataManagerTest() override
    {
        mds::Clock::setInstance(nullptr);
        SettingsDataManager::instance().clear();
    }

    TradeMessageEnvironment environment()
    {
        TradeMessageEnvironment env;
        env.account = [] { return QStringLiteral("A1"); };
        env.signInName = [] { return QStringLiteral("A1"); };
        env.offsetMinutes = [this] { return offset; };
        env.client = [] { return nullptr; };
        env.fromBackOffice = [] { return false; };
        env.depositPopUp = [] { return false; };
        env.executionMode = [this] { return mode; };
        return env;
    }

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
        const std::size_t column = mode == mds::ExecutionMode::ticket ? 4 : 2;
        for (const auto &row : page.rows())
            shown << row[column].text;
        return shown;
    }

    mds::ManualClock clock;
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
        clock.setNow(QDateTime::fromString(QLatin1String(c.nowUtc), Qt::ISODate).toMSecsSinceEpoch());
        page.setupDate(DateRangeType::day);
        ASSERT_TRUE(page.startDate && page.endDate);
        EXPECT_EQ(page.startDate->date(), c.day) << c.offset << " " << c.nowUtc;
        EXPECT_EQ(page.labels.value()[2], QStringLiteral("order_time_menu_today"));
        page.queryByDate();
        EXPECT_EQ(store.rangeStart(), QDateTime(c.day, QTime(0, 0)));
        EXPECT_EQ(store.rangeEnd(), QDateTime(c.day, QTime(23, 59, 59)));
    }
    page.setupDate(DateRangeType::week);
    EXPECT_EQ(page.startDate->secsTo(*page.endDate), 604800);
}

TEST_F(MessagePageDataManagerTest, QueryByDateWithoutPickedDatesDoesNothing)
{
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
        for (QString &label : expected)
            label = tradeEventTypeLabel(tradeEventTypeFrom(label));
        EXPECT_EQ(events(), expected) << c.name;
    }
    // Without arguments the remembered filter holds.
    page.queryDataBy(F{T::filled, {}, {}, {}, {}});
    page.queryDataBy();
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
    EXPECT_EQ(page.rows()[2][6].text, QStringLiteral("2024/01/31"));
    EXPECT_EQ(page.rows()[2][7].text, QStringLiteral("10:20:30"));
    page.clear();

    mode = mds::ExecutionMode::position;
    MessagePageDataManager positions{store};
    ASSERT_EQ(positions.columns().size(), 6u);
    positions.queryDataBy(MessagePageDataManager::Filter{});
    ASSERT_EQ(positions.rows().size(), 4u);
    EXPECT_EQ(positions.rows()[2][1].text, QStringLiteral("77")) << "the full id without Order#";
    EXPECT_EQ(positions.rows()[0][1].text, QString());
}

TEST_F(MessagePageDataManagerTest, WidthsAreMeasuredInTheMessageFont)
{
    page.onReady();
    page.queryDataBy(MessagePageDataManager::Filter{});
    EXPECT_EQ(page.widths().at(BookTableTitleType::message), 60);
    EXPECT_EQ(page.widths().at(BookTableTitleType::orderId), 75);

    const QString longText = QStringLiteral("EURUSD at 1.23450 Limit SL: 1.20000 TP: 1.30000 on ZOZE GTC");
    store.push(trade(T::enter, mds::OrderSide::buy, 1000, longText));
    const QFont font = FontFaces::font(QStringLiteral("Trebuchet_MS"), 14);
    const double measured = SystemUtils::getTextWidth(store.getMessages(QStringLiteral("A1")).front()->displayMessage(), font);
    ASSERT_GT(measured, 50);
    EXPECT_DOUBLE_EQ(page.widths().at(BookTableTitleType::message), measured + 10);
    double sum = 0;
    for (const auto &[column, width] : page.widths())
        sum += width;
    EXPECT_DOUBLE_EQ(page.tableWidth(), sum);
}

} // namespace
