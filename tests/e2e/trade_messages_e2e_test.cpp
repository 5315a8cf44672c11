// The trade message store's history pages over the signed-in terminal's TLS links to the
// simulated trading server and back office: the offsets asked, the rows filed from the echoed
// reply, and the back office's bodies that are not a page.
#include "app/app_context.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include <simserver/sim_server.h>

#include <QObject>

#include <gtest/gtest.h>

namespace {

using testsupport::spinUntil;
using T = TradeEventType;

class TradeMessagesE2eTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        // The fixture's six reports (eight rows), then fifty fills, newest first.
        std::vector<Json> &history = server->fixtures().tradeHistory;
        ASSERT_EQ(history.size(), 6u);
        for (int i = 0; i < 50; ++i)
            history.push_back(Json{{"ActionType", 0},
                                   {"ExecRp",
                                    {{"sym", "EUR/USD"}, {"execType", "F"}, {"side", "2"}, {"ordType", "1"},
                                     {"tif", "3"}, {"ordQty", 10000}, {"lastPx", 1.1}, {"ordId", "F-" + std::to_string(i)},
                                     {"txTime", "20240131-09:00:00.000"}}}});
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(*server)));
        store = &AppContext::current()->tradeMessages();
        account = store->environment().account();
        ASSERT_FALSE(account.isEmpty());
        store->addObserver(&observer, [this](bool ok) { told.push_back(ok); });
        store->setup();
    }
    void TearDown() override
    {
        AppConfigs::instance().messagesFromBackOffice = false;
        if (store)
            store->clearAll();
        EXPECT_TRUE(terminal.signOut());
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    TradeMessageManager *store = nullptr;
    QString account;
    QObject observer;
    std::vector<bool> told;
};

TEST_F(TradeMessagesE2eTest, TheServersPagesAreFiledInOrderAndPaged)
{
    for (const bool backOffice : {false, true}) {
        SCOPED_TRACE(backOffice ? "back office" : "trading server");
        AppConfigs::instance().messagesFromBackOffice = backOffice;
        server->clearRecords();
        told.clear();
        store->refreshData();
        ASSERT_TRUE(spinUntil([&] { return store->lastReplySize(account) == 50; }, 10000));
        const TradeMessageManager::Messages &rows = store->getMessages(account);
        ASSERT_EQ(rows.size(), 52u);
        EXPECT_TRUE(store->canRequestMore(account));
        const std::vector<T> events{T::rejectEnter, T::rejectCancel, T::replace, T::cancel,
                                    T::dividend,    T::deposit,       T::enclosedMsg, T::filled};
        for (std::size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(rows[i]->tradeEventType(), events[i]) << i << " " << rows[i]->message().toStdString();
        EXPECT_EQ(rows[6]->message(), QStringLiteral("LOG margin level 120% [E-5]"));

        store->refreshData(true);
        ASSERT_TRUE(spinUntil([&] { return store->lastReplySize(account) == 6; }, 10000));
        EXPECT_EQ(store->getMessages(account).size(), 58u);
        EXPECT_FALSE(store->canRequestMore(account));
        EXPECT_EQ(store->pageCount(account), 2);
        if (backOffice) {
            std::vector<qint64> offsets;
            for (const auto &record : server->restRequests())
                if (record.path.endsWith(QLatin1String("/TradeHisReq")) && record.json.is_object())
                    offsets.push_back(record.json["TradeHisReq"].value("fetchOffset", qint64(-1)));
            EXPECT_EQ(offsets, (std::vector<qint64>{1, 51}));
        }
        EXPECT_EQ(told.size(), 2u);
    }
}

TEST_F(TradeMessagesE2eTest, ABackOfficeBodyThatIsNoPageChangesNothing)
{
    AppConfigs::instance().messagesFromBackOffice = true;
    store->refreshData();
    ASSERT_TRUE(spinUntil([&] { return store->lastReplySize(account) == 50; }, 10000));
    const std::size_t shown = store->getMessages(account).size();
    const QString path = QStringLiteral("/v1/report/account/TradeHisReq");
    const std::vector<Json> bodies{Json("maintenance"), simserver::SimServer::backOfficeReply(3, QStringLiteral("busy"), nullptr),
                                   Json{{"MT", "TradeHisReq"}, {"TradeHisReq", Json{{"fetchOffset", 51}, {"fetchCnt", 50}, {"sorting", "desc"}}},
                                        {"ExecRpAry", Json::array({Json{{"ExecRp", Json{{"ordQty", "lots"}}}}})}}};
    for (const Json &body : bodies) {
        server->setBackOfficeResponder(path, [body](const simserver::RestRecord &) { return body; });
        told.clear();
        store->refreshData(true);
        ASSERT_TRUE(spinUntil([&] { return !told.empty(); }, 10000)) << body.dump();
        EXPECT_EQ(told, std::vector<bool>{false}) << body.dump();
        EXPECT_EQ(store->getMessages(account).size(), shown) << body.dump();
        EXPECT_EQ(store->pageCount(account), 1) << body.dump();
    }
}

// A back-office page still on its way when the store is cleared, or when the account changes,
// lands on nothing: the list, the page count and the observers stay as they were.
TEST_F(TradeMessagesE2eTest, APageLateForClearAllOrAnAccountChangeChangesNothing)
{
    AppConfigs::instance().messagesFromBackOffice = true;
    server->holdAnswers([](const simserver::RestRecord &record) { return record.path.endsWith(QLatin1String("/TradeHisReq")); });
    for (const bool accountChange : {true, false}) {
        SCOPED_TRACE(accountChange ? "account change" : "clearAll");
        store->clearData();
        store->setup();
        store->addObserver(&observer, [this](bool ok) { told.push_back(ok); });
        told.clear();
        store->refreshData();
        ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
        if (accountChange)
            accountChangedEventBus().fire(QStringLiteral("accountChangedNotification"));
        else
            store->clearAll();
        testsupport::drainEvents();
        EXPECT_EQ(server->releaseHeldAnswers(), 1);
        testsupport::drainEvents();
        EXPECT_TRUE(store->getMessages(account).empty());
        EXPECT_FALSE(store->lastReplySize(account));
        EXPECT_TRUE(told.empty());
    }
    EXPECT_FALSE(store->subscribed());
    EXPECT_EQ(store->observerCount(), 0u);

    // The same held page, released to a store that still waits for it, is filed.
    store->setup();
    store->refreshData();
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 10000));
    EXPECT_EQ(server->releaseHeldAnswers(), 1);
    EXPECT_TRUE(spinUntil([&] { return store->lastReplySize(account) == 50; }, 10000));
    server->holdAnswers({});
}

} // namespace
