// The trade message store's history pages over the signed-in terminal's TLS links to the
// simulated trading server and back office: the offsets asked, the rows filed from the echoed
// reply, and the back office's bodies that are not a page.
#include "app/app_context.h"
#include "app/session_scope.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "state/app_configs.h"
#include "state/local_settings.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include <simserver/sim_server.h>

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/mt_trade_record.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>

#include "ui/toast_utils_desktop.h"
#include "state/settings_data_manager.h"

#include <QCoro/QCoroTask>

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::spinUntil;
using T = TradeEventType;

class TradeMessagesE2eTest : public ::testing::Test
{
protected:
    void SetUp() override { start(0); }
    // kind 0: the own server; 4 or 5: a MetaTrader bridge of that version.
    void start(int kind)
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.serverKind = kind;
        server = testsupport::startSimServer(options);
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
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        if (kind == 0)
            ASSERT_TRUE(terminal.signIn(testsupport::hostOf(*server)));
        else
            ASSERT_TRUE(terminal.signIn(testsupport::hostOf(*server), simserver::MtMode::kLogin,
                                        simserver::MtMode::kPassword));
        ASSERT_TRUE(AppContext::current()->sessionScope().current());
        store = AppContext::current()->sessionScope().current()->tradeMessageManager();
        ASSERT_TRUE(store);
        account = store->environment().account();
        ASSERT_FALSE(account.isEmpty());
        // The symbol list's arrival, which may come after the main window is up, asks for the
        // open book and for a first page of messages; until the store is set up that page is not
        // asked, and a test's own pages must not race it.
        if (kind == 0)
            ASSERT_TRUE(spinUntil([&] { return askedOwnServer("OpenOrdReq"); }, 20000));
        store->addObserver(&observer, [this](bool ok) { told.push_back(ok); });
        store->setup();
    }
    bool askedOwnServer(const char *mt) const
    {
        for (const simserver::RestRecord &record : server->restRequests())
            if (record.json.is_object() && record.json.value("MT", std::string()) == mt)
                return true;
        return false;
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

void expectOwnServerPages(TradeMessageManager *store, const QString &account, testsupport::SimulatedServer &server,
                          std::vector<bool> &told)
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
        // Told once a page; the main window's own reload of the history may land in between.
        EXPECT_GE(told.size(), 2u);
        EXPECT_EQ(std::count(told.begin(), told.end(), false), 0);
    }
}

class TradeMessagesPerKind : public TradeMessagesE2eTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override { start(GetParam()); }
};

// The own server pages the history 50 a page from the asked offset. A bridge has no pages: its
// query names the login, a number of days and the end, and its answer is a trade record of the
// period's closed deals, which goes to the history book as a bridge history and files no
// messages, so the store stays as the fresh load left it, with nothing more to ask.
TEST_P(TradeMessagesPerKind, HistoryPagesOfEachServerKind)
{
    const int kind = GetParam();
    if (kind == 0) {
        expectOwnServerPages(store, account, server, told);
        return;
    }
    ASSERT_NE(server.bridge(), nullptr);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Json closed = {{"order", 60001},          {"login", simserver::MtMode::kLogin.toStdString()},
                   {"symbol", "EURUSD"},      {"cmd", 0},
                   {"volume", kind == 4 ? 100 : 10000}, {"open_price", 1.08},
                   {"open_time", now - 7200}, {"close_time", now - 3600},
                   {"close_price", 1.09},     {"profit", 1000.0},
                   {"conv_rates1", 1.0}};
    if (kind == 5) {
        closed["recordflag"] = "Deal";
        closed["deal"] = 90500;
        closed["position"] = 60001;
        closed["entry"] = 1;
    }
    Json old = closed;
    old["close_time"] = now - 40 * 86400; // outside the asked 30 days
    server.bridge()->closedRecords() = {old, closed};
    // The sign-in asks the open trades in the same form; only the history's queries count here.
    const auto closedQueries = [&] {
        std::vector<Json> queries;
        for (const Json &query : server.bridge()->historyQueries())
            if (query.value("TradeHisReq", Json::object()).value("query_criteria", std::string()) == "closed")
                queries.push_back(query);
        return queries;
    };
    std::vector<std::size_t> deliveries;
    const mds::EventBus::Subscription histories = mds::businessEventBus().subscribe<mds::MtTradeHistory>(
        nullptr, [&](const mds::MtTradeHistory &history) { deliveries.push_back(history.deals.size()); });

    for (const bool loadMore : {false, true}) {
        SCOPED_TRACE(loadMore ? "load more" : "fresh load");
        deliveries.clear();
        told.clear();
        store->refreshData(loadMore);
        ASSERT_TRUE(spinUntil([&] { return !deliveries.empty(); }, 10000));
        EXPECT_EQ(deliveries, std::vector<std::size_t>{1});
        ASSERT_FALSE(closedQueries().empty());
        const Json query = closedQueries().back();
        const Json &asked = query["TradeHisReq"];
        EXPECT_EQ(asked.value("login", qint64(0)), simserver::MtMode::kLogin.toLongLong()) << asked.dump();
        EXPECT_EQ(asked.value("days", qint64(0)), 32); // thirty whole days and two
        EXPECT_FALSE(asked.contains("fetchOffset")) << asked.dump();
        EXPECT_TRUE(store->getMessages(account).empty());
        EXPECT_FALSE(store->lastReplySize(account).has_value());
        EXPECT_FALSE(store->canRequestMore(account));
        EXPECT_EQ(store->pageCount(account), 0);
        EXPECT_TRUE(told.empty());
    }
    EXPECT_EQ(closedQueries().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, TradeMessagesPerKind, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("OwnServer")
                                                    : "MetaTrader" + std::to_string(info.param);
                         });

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
        // Written to the client if its connection is still there, dropped by the server if the
        // cancel closed it: either way the page comes too late.
        server->releaseHeldAnswers();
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

// The live sources: an order the terminal places gives one message once filled, an enclosed
// message of another account is filed under that account, and a withdrawal of the signed-in
// account (kind 1) shows its toast and row while kind 2 is left out.
TEST_F(TradeMessagesE2eTest, LiveMessagesAreFiledUnderTheirAccounts)
{
    store->clearData();
    mds::RavlenClientBiz *biz = testsupport::Terminal::serviceClient();
    ASSERT_TRUE(biz);
    auto *pools = dynamic_cast<ams::RavlenAMS *>(biz->ams());
    ASSERT_TRUE(pools);
    const mds::SymbolPtr symbol = biz->symbolDict()->findSymByName(QStringLiteral("EUR/USD"));
    ASSERT_TRUE(symbol);
    const ams::OrderResult placed = QCoro::waitFor(pools->placeMarketOrder(
        account, account, mds::OrderSide::buy, symbol, mds::TimeInForce::IOC, 10000, 0, 0, 0, mds::ExecInst::PartialFill));
    (void)placed;
    ASSERT_TRUE(spinUntil([&] {
        for (const TradeMessagePtr &message : store->getMessages(account))
            if (message->tradeEventType() == T::filled)
                return true;
        return false;
    }, 10000)) << "no message for the filled order";
    int filledRows = 0;
    for (const TradeMessagePtr &message : store->getMessages(account))
        filledRows += message->tradeEventType() == T::filled;
    EXPECT_EQ(filledRows, 1);

    server->pushToAll(Json{{"MT", "EnclosedMsg"},
                           {"EnclosedMsg", {{"acct", "OTHER9"}, {"id", "E9"}, {"event", "LOG"}, {"msg", "hello"},
                                            {"txTime", "20240131-10:00:00.000"}}}});
    ASSERT_TRUE(spinUntil([&] { return !store->getMessages(QStringLiteral("OTHER9")).empty(); }, 10000));
    EXPECT_EQ(store->getMessages(QStringLiteral("OTHER9")).front()->message(), QStringLiteral("LOG hello [E9]"));

    const std::size_t before = store->getMessages(account).size();
    for (const char *kind : {"2", "1"})
        server->pushToAll(Json{{"MT", "DepoWthd"},
                               {"AcctVal", Json::object()},
                               {"DepoWthd", {{"val", "-20"}, {"cur", "USD"}, {"txTime", "20240131-10:00:00"},
                                             {"acct", account.toStdString()}, {"type", kind}}}});
    ASSERT_TRUE(spinUntil([&] { return store->getMessages(account).size() > before; }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(store->getMessages(account).size(), before + 1) << "kind 2 was filed";
    EXPECT_EQ(store->getMessages(account).front()->tradeEventType(), T::withdrawal);
    const QString row = store->getMessages(account).front()->message();
    EXPECT_TRUE(row.startsWith(QLatin1String("USD 20.0"))) << row.toStdString();
    EXPECT_TRUE(ToastUtilsDesktop::messages().contains(QStringLiteral("Withdrawal ") + row))
        << ToastUtilsDesktop::messages().join(QStringLiteral(" | ")).toStdString();
}

} // namespace
