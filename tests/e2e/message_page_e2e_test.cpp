// The messages tab over the signed-in terminal's TLS link to the simulated trading server: the
// first page of the day's messages, every offered filter over what the server sent, the next
// page at the table's end, and the dates shown in the bar as they went out in the query.
#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_view.h"
#include "business/book_views/data_table_standard_header.h"
#include "business/book_views/message_page_view.h"
#include "business/books/message_page_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/main/global_data_manager.h"
#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "business/market_watch_controls/widgets/time_range_input_widget.h"
#include "foundation/languages/message_tables.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "state/session.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include <simserver/sim_server.h>

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::spinUntil;
using T = TradeEventType;

class MessagePageE2eTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer({});
        ASSERT_TRUE(server);
        // The fixture's six reports (eight rows), then fifty fills: two pages, 50 and 6.
        std::vector<Json> &history = server->fixtures().tradeHistory;
        ASSERT_EQ(history.size(), 6u);
        for (int i = 0; i < 50; ++i)
            history.push_back(Json{{"ActionType", 0},
                                   {"ExecRp",
                                    {{"sym", "EUR/USD"}, {"execType", "F"}, {"side", i % 3 ? "2" : "1"}, {"ordType", "1"},
                                     {"tif", "3"}, {"ordQty", 10000 + (i % 2) * 5000}, {"lastPx", 1.1},
                                     {"ordId", "F-" + std::to_string(i)}, {"txTime", "20240131-09:00:00.000"}}}});
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(*server)));
        // The sign-in's own first page is asked before a test's view sets the store up, or never.
        ASSERT_TRUE(spinUntil([&] { return testsupport::openBookAsked(*server); }, 20000));
        scope = AppContext::current()->sessionScope().current();
        ASSERT_TRUE(scope);
        ASSERT_TRUE(scope->tradeMessageManager());
        account = scope->tradeMessageManager()->environment().account();
    }
    void TearDown() override
    {
        view.reset();
        testsupport::drainEvents();
        EXPECT_TRUE(terminal.signOut());
    }

    std::vector<Json> historyQueries() const
    {
        // The trading server takes the query over REST or the socket.
        std::vector<Json> asked;
        for (const auto &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", std::string()) == "TradeHisReq")
                asked.push_back(record.json.value("TradeHisReq", Json::object()));
        for (const Json &message : server->receivedOfType(QStringLiteral("TradeHisReq")))
            asked.push_back(message.value("TradeHisReq", Json::object()));
        return asked;
    }
    MessagePageDataManager &book() { return *view->manager(); }
    const TradeMessageManager::Messages &messages() { return scope->tradeMessageManager()->getMessages(account); }
    void waitLoaded(std::size_t rows)
    {
        ASSERT_TRUE(spinUntil([&] { return book().loaded.value() && book().rows().size() == rows; }, 10000))
            << book().rows().size() << " rows";
        testsupport::drainEvents();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    GlobalDataManager *scope = nullptr;
    QString account;
    std::unique_ptr<MessagePageView> view;
};

TEST_F(MessagePageE2eTest, TheTabPagesAndFiltersTheServersMessages)
{
    server->clearRecords();
    view = std::make_unique<MessagePageView>(*scope);
    view->resize(1100, 320);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    waitLoaded(52);
    EXPECT_EQ(view->tableModel()->rowCount(), 52);
    ASSERT_EQ(historyQueries().size(), 1u);
    const Json first = historyQueries().front();
    EXPECT_EQ(first.value("fetchOffset", qint64(0)), 1);
    EXPECT_EQ(first.value("fetchCnt", qint64(0)), 50);
    // The day range went out as the bar shows it: the shown day's start and end.
    const QDate shown = book().startDate->date();
    EXPECT_EQ(QString::fromStdString(first.value("startTime", std::string())),
              shown.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-00:00:00"));
    EXPECT_EQ(QString::fromStdString(first.value("endTime", std::string())),
              book().endDate->date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-23:59:59"));

    // Each offered event over the server's page: the rows are the messages of that kind.
    int kinds = 0;
    for (const QString &event : book().middleExpandListValue()) {
        book().selectSecondFilter(event);
        const T type = tradeEventTypeFrom(event);
        const auto expected = std::count_if(messages().begin(), messages().end(), [type](const TradeMessagePtr &m) {
            return type == T::allEvent || m->tradeEventType() == type;
        });
        EXPECT_EQ(qsizetype(view->tableModel()->rowCount()), qsizetype(expected)) << event.toStdString();
        kinds += expected > 0 && type != T::allEvent ? 1 : 0;
    }
    EXPECT_GE(kinds, 7) << "the page holds most kinds";

    // Sides: a buy or sell filter keeps the trade messages of that side.
    book().selectFilterType(QStringLiteral("order_side"));
    int sided = 0;
    for (const auto &[text, side] : {std::pair{QStringLiteral("buy"), mds::OrderSide::buy},
                                     std::pair{QStringLiteral("sell"), mds::OrderSide::sell}}) {
        book().selectSecondFilter(text);
        const auto expected = std::count_if(messages().begin(), messages().end(), [side](const TradeMessagePtr &m) {
            return m->type() == TradeMsgType::trade && static_cast<const TradeMessageModel &>(*m).displaySide() == side;
        });
        EXPECT_EQ(qsizetype(book().rows().size()), qsizetype(expected)) << text.toStdString();
        EXPECT_GT(expected, 0) << text.toStdString();
        sided += int(expected);
    }
    book().selectSecondFilter(translate(QStringLiteral("all")));
    EXPECT_EQ(book().rows().size(), 52u);
    EXPECT_LT(sided, 52) << "deposits and enclosed messages have no side";

    // Symbol: the symbol list searches "eurusd" without its "/"; the pick filters.
    book().selectFilterType(QStringLiteral("order_history_symbol_title"));
    book().filterSymbolsByInput(QStringLiteral("eurusd"));
    ASSERT_TRUE(book().filterSymbols.value().contains(QStringLiteral("EUR/USD")));
    book().selectSecondFilter(QStringLiteral("EUR/USD"));
    const auto eurusd = std::count_if(messages().begin(), messages().end(), [](const TradeMessagePtr &m) {
        return m->type() != TradeMsgType::transact && m->symbolName() == QLatin1String("EUR/USD");
    });
    EXPECT_GT(eurusd, 40);
    EXPECT_EQ(qsizetype(book().rows().size()), qsizetype(eurusd));
    book().selectSecondFilter(QStringLiteral("NO/SUCH"));
    EXPECT_TRUE(book().rows().empty());

    // Amount while typing in the input.
    book().selectFilterType(QStringLiteral("amount"));
    testsupport::drainEvents();
    ASSERT_TRUE(view->valueInput()->isVisible());
    view->valueInput()->setFocus();
    QTest::keyClicks(view->valueInput(), QStringLiteral("15000"));
    testsupport::drainEvents();
    const auto big = std::count_if(messages().begin(), messages().end(), [](const TradeMessagePtr &m) {
        return m->type() != TradeMsgType::transact && m->tradeQty() == 15000.0;
    });
    EXPECT_GT(big, 0);
    EXPECT_EQ(qsizetype(view->tableModel()->rowCount()), qsizetype(big));

    // The next page at the table's end, once; the short second page ends the paging.
    book().selectFilterType(QStringLiteral("event"));
    testsupport::drainEvents();
    ASSERT_EQ(view->tableModel()->rowCount(), 52);
    QScrollBar *bar = view->table()->body()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    waitLoaded(58);
    ASSERT_EQ(historyQueries().size(), 2u);
    EXPECT_EQ(historyQueries().back().value("fetchOffset", qint64(0)), 51);
    bar->setValue(0);
    bar->setValue(bar->maximum());
    testsupport::drainEvents();
    EXPECT_TRUE(book().loaded.value());
    EXPECT_EQ(historyQueries().size(), 2u) << "the last page held 6";

    // The week range: a fresh first page from the shown start day.
    book().selectDateRange(1, QStringLiteral("order_time_menu_last_week"));
    waitLoaded(52);
    ASSERT_EQ(historyQueries().size(), 3u);
    const Json week = historyQueries().back();
    EXPECT_EQ(week.value("fetchOffset", qint64(0)), 1);
    EXPECT_EQ(QString::fromStdString(week.value("startTime", std::string())),
              book().startDate->date().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("-00:00:00"));
    EXPECT_EQ(book().startDate->daysTo(*book().endDate), 7);
    // Custom shows the dates of that query in its fields.
    book().selectDateRange(3, QStringLiteral("order_history_custom"));
    testsupport::drainEvents();
    EXPECT_EQ(view->dateFields()->startField()->text(), book().startDate->date().toString(QStringLiteral("MM/dd/yyyy")));
    EXPECT_EQ(historyQueries().size(), 3u) << "custom waits for its search";
}

// A next page of the account left behind, still on its way at the switch, is dropped; the new
// account's list starts at its own first page.
TEST_F(MessagePageE2eTest, ALatePageOfTheAccountLeftIsDropped)
{
    view = std::make_unique<MessagePageView>(*scope);
    view->resize(1100, 320);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    waitLoaded(52);
    server->clearRecords();
    server->holdPushes([](const Json &push) { return push.value("MT", std::string()) == "TradeHisReq"; });
    QScrollBar *bar = view->table()->body()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(spinUntil([&] { return historyQueries().size() == 1; }, 10000));
    EXPECT_EQ(historyQueries().back().value("fetchOffset", qint64(0)), 51);

    const QString other = account + QStringLiteral("-B");
    Session::instance().userInfo().account = other;
    const std::shared_ptr<void> restore(nullptr, [this](void *) { Session::instance().userInfo().account = account; });
    accountChangedEventBus().fire(QStringLiteral("accountChangedNotification"));
    ASSERT_TRUE(spinUntil([&] { return historyQueries().size() == 2; }, 10000));
    const Json asked = historyQueries().back();
    EXPECT_EQ(asked.value("fetchOffset", qint64(0)), 1);
    EXPECT_EQ(asked.value("acctList", Json::array()), Json::array({other.toStdString()}));
    EXPECT_TRUE(book().rows().empty());
    EXPECT_FALSE(book().loaded.value());

    // Both pages go out, the late one first.
    ASSERT_TRUE(spinUntil([&] { return server->releaseHeldPushes() > 0; }, 10000));
    server->holdPushes({});
    server->releaseHeldPushes();
    waitLoaded(52);
    TradeMessageManager &store = *scope->tradeMessageManager();
    EXPECT_EQ(store.getMessages(account).size(), 52u) << "the late page was filed under the account left";
    EXPECT_EQ(store.getMessages(other).size(), 52u);
    EXPECT_EQ(store.pageCount(other), 1);
    EXPECT_TRUE(store.canRequestMore(other));
}

} // namespace
