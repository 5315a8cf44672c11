#include "support/terminal_harness.h"
#include "simserver/demo_market.h"
#include "simserver/mt_mode.h"
#include "simserver/sim_server.h"
#include "support/spin.h"

#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/models/decimal_formats.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "foundation/network/http_utils.h"
#include "foundation/network/qb_url.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/halvex_client_api.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/communication/halvex_client_comm.h>
#include <ravlen_mds/util/clock.h>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <functional>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using testsupport::spinUntil;

namespace {

struct Kind {
    int serverKind;
    const char *name;
};

// The terminal signed in through its sign-in form to the simulated server's demo market over
// TLS: the real service client, the application's handler, the back office, and the market
// watch's view model the main window made after the sign-in.
class MarketWatchE2E : public ::testing::Test
{
protected:
    // beforeSignIn runs once the server is up and before the form is sent: what the server must
    // answer the main window's first requests with.
    void start(int serverKind, const std::function<void()> &beforeSignIn = {})
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        login = serverKind == 0 ? QStringLiteral("demo1001") : simserver::MtMode::kLogin;
        password = serverKind == 0 ? QStringLiteral("demo-pass-1001") : simserver::MtMode::kPassword;
        testsupport::SimServerOptions options;
        options.serverKind = serverKind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.quoteIntervalMs = 50;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        market = server.market();
        ASSERT_TRUE(terminal.openSignInPage());
        // The kind is known before the sign-in, as the start-up's stored server kind makes it.
        AppConfigs::instance().serverKind = serverKind;
        QObject::connect(&HttpUtils::instance(), &HttpUtils::toastRequested, &receiver,
                         [this](const QString &message) {
                             // The market watch's: from the main window on.
                             if (terminal.mainPage())
                                 toasts << message;
                         });
        if (beforeSignIn)
            beforeSignIn();
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password))
            << "the main window did not open after the sign-in: "
            << terminal.signInToasts().join(QLatin1Char('|')).toStdString();
        // The account the server knows the sign-in by, as the back office keeps its lists.
        account = Session::instance().userInfo().account;
    }

    // The symbol lists of the main window's market watch, once it has them.
    void openMarketWatch()
    {
        TradeViewModelDesktop *shown = terminal.marketWatchViewModel();
        ASSERT_TRUE(shown) << "the main window shows no market watch";
        ASSERT_TRUE(testsupport::spinUntil([shown] { return bool(shown->tradeListViewModel); }, 10000));
        vm = shown->tradeListViewModel.get();
    }

    void TearDown() override
    {
        vm = nullptr;
        // A reply held back by the test would hold the sign-out's own requests too.
        if (server)
            server->setReplyDelayMs(0);
        mds::Clock::setInstance(nullptr);
        EXPECT_TRUE(terminal.signOut());
        QObject::disconnect(&HttpUtils::instance(), nullptr, &receiver, nullptr);
        testsupport::drainEvents();
        AppConfigs::instance().serverKind = 0;
        market = nullptr;
        server.reset();
    }

    QStringList titles() const
    {
        QStringList out;
        for (const TradeListModelPtr &section : vm->usedTradeList)
            out << section->title();
        return out;
    }
    QSet<QString> subscribedLevel1() const
    {
        QSet<QString> names;
        std::vector<Json> requests = server->receivedOfType(QStringLiteral("QReq"));
        for (const simserver::RestRecord &record : server->restRequests()) {
            if (record.json.is_object() && record.json.value("MT", "") == "QReq")
                requests.push_back(record.json);
        }
        for (const Json &message : requests) {
            const Json request = message.value("QReq", Json::object());
            if (request.value("sub_type", 0) != 1 || request.value("quote_type", 0) != 1)
                continue;
            for (const Json &sym : request.value("sym", Json::array()))
                names.insert(QString::fromStdString(sym.get<std::string>()));
        }
        return names;
    }
    int requestsTo(const QString &suffix) const
    {
        int count = 0;
        for (const auto &record : server->restRequests())
            count += record.path.endsWith(suffix) ? 1 : 0;
        return count;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    QString login;
    QString password;
    QString account;
    testsupport::SimulatedServer server;
    simserver::DemoMarket *market = nullptr;
    TradeListViewModel *vm = nullptr;
    // Outlives the sign-out: the main window's timers made on it go with the window.
    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    QObject receiver;
    QStringList toasts;
};

class MarketWatchPerKind : public MarketWatchE2E, public ::testing::WithParamInterface<Kind>
{
};

} // namespace

TEST_P(MarketWatchPerKind, SectionsSubscriptionsLiveQuotesAndFavouritesUpload)
{
    start(GetParam().serverKind);
    if (HasFatalFailure())
        return;
    openMarketWatch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(spinUntil([&] { return TradeManager::instance().boSymbolRet == true && vm->hasSymbolList()
                                       && !vm->usedTradeList.empty() && vm->isLoadedFromServer; }, 10000));
    ASSERT_TRUE(spinUntil([&] { return symbolMap().size() == int(market->symbols().size()); }));

    // Sections: the own server's symbol groups in list order; MetaTrader path groups with
    // Forex moved up to sit right after the favourites.
    const QStringList ownGroups = {"Favorites", "Indices", "Metals", "Forex", "Crypto", "Stocks", "Energies",
                                   "Futures", "Options", "NDF", "Physical FX", "FX Swaps", "FX Forwards", "Bonds"};
    QStringList mtGroups = ownGroups;
    mtGroups.swapItemsAt(1, 3);  // Forex takes index 1, Indices its old place
    EXPECT_EQ(titles(), GetParam().serverKind == 0 ? ownGroups : mtGroups);

    // Favourites first, each also in its own section.
    const Json starter = market->starterDocument();
    const TradeListModelPtr &favourites = vm->usedTradeList.front();
    ASSERT_EQ(favourites->symbolModels.size(), starter["fav_symbol_list"].size());
    for (const SymbolModelPtr &row : favourites->symbolModels) {
        int sections = 0;
        for (const TradeListModelPtr &section : vm->usedTradeList)
            sections += std::count(section->symbolModels.begin(), section->symbolModels.end(), row) ? 1 : 0;
        EXPECT_EQ(sections, 2) << row->name().toStdString();
    }

    // On the wire: shown, favourite and settlement-currency symbols are subscribed, others not.
    QSet<QString> expected;
    for (const Json &name : starter["default_symbol_list"])
        expected.insert(QString::fromStdString(name.get<std::string>()));
    for (const Json &name : starter["fav_symbol_list"])
        expected.insert(QString::fromStdString(name.get<std::string>()));
    SymbolModel *usdOnly = nullptr;
    SymbolModel *silent = nullptr;
    for (const simserver::DemoSymbol &s : market->symbols()) {
        SymbolModel *row = symbolMap().find(s.code);
        ASSERT_NE(row, nullptr);
        const bool usd = s.code.toLower().contains("usd");
        if (usd)
            expected.insert(s.code);
        if (!expected.contains(s.code) && !usd && !silent)
            silent = row;
        if (usd && !row->isUsed && !usdOnly)
            usdOnly = row;
    }
    ASSERT_TRUE(usdOnly && silent);
    ASSERT_TRUE(spinUntil([&] { return subscribedLevel1().contains(expected); }, 10000))
        << "missing: " << QStringList((expected - subscribedLevel1()).values()).join(',').toStdString();
    EXPECT_FALSE(subscribedLevel1().contains(silent->name()));

    // Live quotes move the shown rows with the row's exact texts; an unsubscribed row stays.
    SymbolModel *shown = favourites->symbolModels.front().get();
    const QString silentBid = silent->bidPrice.priceText();
    const QString firstBid = shown->bidPrice.priceText();
    ASSERT_TRUE(spinUntil([&] { return shown->bidPrice.priceText() != firstBid; }, 10000));
    EXPECT_EQ(shown->bidPrice.priceText(), DecimalFormats::instance().get(shown->dec).format(shown->bid()));
    EXPECT_EQ(shown->askPrice.priceText(), DecimalFormats::instance().get(shown->dec).format(shown->ask()));
    EXPECT_TRUE(shown->highText().startsWith("H:"));
    EXPECT_NE(shown->trendText(), "--");
    EXPECT_EQ(silent->bidPrice.priceText(), silentBid);

    // A new favourite goes up as the normalised document.
    TradeManager::instance().addFavoritesArr({silent->name()});
    ASSERT_TRUE(spinUntil([&] { return !market->storedDocument(account).is_null() && !TradeManager::instance().needUpload; }));
    EXPECT_EQ(market->storedDocument(account), TradeManager::instance().symbolJson());
    EXPECT_EQ(TradeManager::instance().favoritesArr().front(), silent->name());
    EXPECT_FALSE(TradeManager::instance().needUpload);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ServerKinds, MarketWatchPerKind,
                         ::testing::Values(Kind{0, "own"}, Kind{4, "mt4"}, Kind{5, "mt5"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MarketWatchE2E, BackOfficeFailuresShowEverySymbolAndKeepAFailedUploadQuietly)
{
    int gets = 0;
    bool refuse = true;
    start(0, [&] {
        server->setBackOfficeResponder("/v1/users/accountSymbolList", [&](const simserver::RestRecord &record) {
            if (record.method == "GET")
                ++gets;
            if (refuse)
                return std::optional<Json>(simserver::SimServer::backOfficeReply(1001, "unavailable", nullptr));
            market->setStoredDocument(account, record.json);
            return std::optional<Json>(simserver::SimServer::backOfficeReply(0, {}, nullptr));
        });
    });
    if (HasFatalFailure())
        return;
    openMarketWatch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(spinUntil([&] { return TradeManager::instance().boSymbolRet == false && !vm->usedTradeList.empty(); },
                          10000));
    testsupport::drainEvents();
    EXPECT_EQ(gets, 3);
    int shown = 0;
    for (const TradeListModelPtr &section : vm->usedTradeList)
        shown += int(section->symbolModels.size());
    EXPECT_EQ(shown, int(market->symbols().size()));
    EXPECT_TRUE(vm->usedTradeList.front()->symbolModels.empty());
    EXPECT_TRUE(TradeManager::instance().favoritesArr().isEmpty());

    // The upload is refused: kept for later, no toast; the next one carries it.
    std::optional<bool> heard;
    TradeManager::instance().addFavoritesArr({"US30"}, false);
    QCoro::waitFor(TradeManager::instance().uploadData(std::nullopt, [&](bool ok) { heard = ok; }));
    EXPECT_EQ(heard, false);
    EXPECT_TRUE(TradeManager::instance().needUpload);
    refuse = false;
    heard.reset();
    QCoro::waitFor(TradeManager::instance().uploadData(std::nullopt, [&](bool ok) { heard = ok; }));
    EXPECT_EQ(heard, true);
    EXPECT_EQ(market->storedDocument(account), TradeManager::instance().symbolJson());
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('|').toStdString();
}

TEST_F(MarketWatchE2E, BackOfficeTimeOutsAreRetriedThreeTimes)
{
    // On the test clock from before the sign-in, so that the list's requests start their
    // time-outs on it; it keeps pace with real time until the back office has the first one.
    QTimer pace;
    start(0, [&] {
        clock.install();
        QObject::connect(&pace, &QTimer::timeout, &receiver, [this] { clock.advance(10); });
        pace.start(10);
        // The back office's list is answered after two minutes, and so is everything after it.
        server->setBackOfficeResponder("/v1/users/accountSymbolList", [this, &pace](const simserver::RestRecord &) {
            pace.stop();
            server->setReplyDelayMs(120000);
            return std::optional<Json>(simserver::SimServer::backOfficeReply(0, {}, nullptr));
        });
    });
    pace.stop();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(&mds::Clock::instance(), &clock);
    openMarketWatch();
    ASSERT_FALSE(HasFatalFailure());
    for (int request = 1; request <= 3; ++request) {
        // At the server, so its time-out, started on the test clock before it left, is running.
        ASSERT_TRUE(spinUntil([&] { return requestsTo("/v1/users/accountSymbolList") == request; }, 10000)) << request;
        clock.advance(30001);
    }
    ASSERT_TRUE(spinUntil([&] { return TradeManager::instance().boSymbolRet == false; }, 10000));
    EXPECT_EQ(requestsTo("/v1/users/accountSymbolList"), 3);
    ASSERT_TRUE(spinUntil([&] { return !vm->usedTradeList.empty(); }));
    EXPECT_TRUE(vm->usedTradeList.front()->symbolModels.empty());
    server->setReplyDelayMs(0);
}
