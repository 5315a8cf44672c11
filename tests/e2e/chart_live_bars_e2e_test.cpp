// A chart pane's live bars and quote bar over TLS against the simulated server, on the test
// clock: with bar updates on, the server's minute bars follow its quotes into the pane's live
// pushes and the quote bar follows every quote; with them off (own server and MetaTrader bridge)
// only the quote bar moves; a silenced bar stream is reported once while the quotes go on; a
// reload the quotes start just after fresh bars is dropped, a later one goes out once. The page
// model's routing of history, live bars and quotes to the pane is the test's.
#include "support/log_capture.h"
#include "support/main_chart_aside.h"
#include "support/recording_page.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/chart/chart_bar_subscriber.h"
#include "business/chart/chart_command.h"
#include "business/chart/chart_data_model.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/chart/engine/bar_update_engine.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/market_data.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/live_bar_stream.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>


#include <gtest/gtest.h>

#include <memory>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

constexpr int kPane = 2;

using testsupport::LogCapture;

struct Setting {
    int kind;           // server kind
    bool barUpdates;    // the sign-in reply offers bar updates
};

class ChartLiveBarsE2E : public ::testing::TestWithParam<Setting>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        setting = GetParam();
        testsupport::SimServerOptions options;
        options.serverKind = setting.kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 4;
        options.quoteIntervalMs = 100;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        if (setting.kind == 0) {
            server->fixtures().loginReply["support_bar_update"] = setting.barUpdates;
            stream = std::make_unique<simserver::LiveBarStream>(*server, *server.market());
        }
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), setting.kind);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const bool own = setting.kind == 0;
        const QString login = own ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password = own ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password));
        ASSERT_EQ(Session::instance().supportBarUpdate, setting.barUpdates);
        // The main window's chart steps aside: its history, live bars and reloads are not the pane's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
        symbol = server.market()->symbols()[0].code;
        clock.install();

        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config, clock);
        pane->chartIndex = kPane;
        pane->setSym(symbol);
        pane->controller = page;
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
        // The page model's routing, which this test stands in for: history replies, the bar
        // engine's results and the quotes of the pane's symbol.
        histories = mds::businessEventBus().subscribe<mds::ChartData>(nullptr, [this](const mds::ChartData &data) {
            if (pane && pane->isHisReqChart(data))
                pane->updateByChartHis(data);
        });
        liveBars = mds::businessEventBus().subscribe<mds::BarIngestResult>(
            nullptr, [this](const mds::BarIngestResult &result) {
                if (pane && result.update.symbol == pane->sym())
                    pane->pushLiveBar(result.isQuote, result.minuteKey);
            });
        quotes = mds::businessEventBus().subscribe<mds::MarketData>(nullptr, [this](const mds::MarketData &quote) {
            if (!pane || !quote.symbol || quote.symbol->code != pane->sym() || quote.bids.empty())
                return;
            lastBid = quote.bids.front().price;
            ++quoteCount;
            pane->updateChartBarData(quote, 2, 2);
        });
        ledger.reconcile({{1, symbol}}, QStringLiteral("test"));
        showHistory();
    }
    void TearDown() override
    {
        histories = {};
        liveBars = {};
        quotes = {};
        ledger.releaseAll();
        if (pane)
            pane->clear();
        pane.reset();
        mds::Clock::setInstance(nullptr);
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        stream.reset();
        history.reset();
        server.reset();
        AppConfigs::instance().serverKind = 0;
    }

    ChartDataModel::MessageResult post(const char *key, const Json &value)
    {
        const Json m{{"key", key}, {"chartIndex", kPane}, {"value", value}};
        return pane->onMessageReceived(QString::fromStdString(m.dump()), m);
    }
    // The pane asks for its minute history, hands it to the page, and the page confirms it.
    void showHistory()
    {
        const std::size_t before = page->callsOf(QStringLiteral("setSymbol")).size();
        const Json value{{"type", "1"}, {"interval", "1"}, {"sym", symbol.toStdString()}, {"days", 3}, {"groupSize", 1}};
        post("LOAD_HISTORY", value);
        ASSERT_TRUE(spinUntil([&] { return page->callsOf(QStringLiteral("setSymbol")).size() > before; }, 15000));
        const std::string tag = page->callsOf(QStringLiteral("setSymbol")).back().data().at("updatedTag");
        ASSERT_TRUE(spinUntil([&] { return pane->pendingTag.toStdString() == tag; }, 5000));
        post("SET_SYMBOL_SUCCESS", {{"updateTag", tag}});
        ASSERT_EQ(pane->updatedTag.toStdString(), tag);
        ASSERT_TRUE(pane->liveBarAnchor.has_value());
    }
    std::vector<Json> barPushes() const
    {
        std::vector<Json> out;
        for (const auto &call : page->callsOf(QStringLiteral("pushChartBarUpd")))
            for (const Json &bar : call.data())
                out.push_back(bar);
        return out;
    }
    std::vector<Json> quotePushes() const
    {
        std::vector<Json> out;
        for (const auto &call : page->callsOf(QStringLiteral("pushChartData")))
            out.push_back(call.data());
        return out;
    }
    // Real time for the socket while the test clock moves in small steps, so paced pushes go.
    bool within(const std::function<bool()> &done, int ms = 15000)
    {
        return spinUntil(
            [&] {
                clock.advance(20);
                return done();
            },
            ms);
    }
    std::size_t paneRequests() const
    {
        std::size_t n = 0;
        for (const Json &r : history->requests())
            if (r.value("sym", std::string()) == symbol.toStdString())
                ++n;
        return n;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::MainChartAside aside;
    Setting setting{};
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::LiveBarStream> stream;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    QString symbol;
    std::shared_ptr<testsupport::RecordingPage> page = std::make_shared<testsupport::RecordingPage>();
    std::unique_ptr<ChartDataModel> pane;
    ChartBarSubscriber ledger;
    mds::EventBus::Subscription histories;
    mds::EventBus::Subscription liveBars;
    mds::EventBus::Subscription quotes;
    double lastBid = 0;
    int quoteCount = 0;
};

TEST_P(ChartLiveBarsE2E, TheLastCandleFollowsTheServersBarsAndTheQuoteBarFollowsItsQuotes)
{
    if (HasFatalFailure())
        return;
    // The quote bar: the server's quotes, with this year's server time, reach the page.
    ASSERT_TRUE(within([&] {
        const std::vector<Json> q = quotePushes();
        return q.size() >= 3 && q.back().at("symbol") == symbol.toStdString()
               && q.back().at("b").get<double>() == lastBid;
    })) << quotePushes().size() << " quote bars of " << quoteCount << " quotes";
    for (const Json &q : quotePushes()) {
        EXPECT_EQ(q.at("i"), "1");
        EXPECT_GE(q.at("time").get<qint64>(), 1'735'689'600'000) << q.dump();
    }

    if (!setting.barUpdates) {
        within([] { return false; }, 1500);
        EXPECT_TRUE(barPushes().empty());
        if (stream) {
            EXPECT_EQ(stream->subscribes(), 0);
        }
        return;
    }
    ASSERT_EQ(stream->symbols().count(symbol), 1u);
    // The server's running minute bar and the last live bar on the page agree.
    ASSERT_TRUE(within([&] {
        const std::vector<Json> pushed = barPushes();
        const std::optional<Json> running = stream->currentBar(symbol);
        if (pushed.size() < 3 || !running)
            return false;
        const Json &bar = running->at("BarUpd").at("bars").at(0);
        const Json &last = pushed.back();
        return last.at("c").get<double>() == bar.at("c").get<double>()
               && last.at("h").get<double>() >= bar.at("h").get<double>()
               && last.at("l").get<double>() <= bar.at("l").get<double>();
    })) << barPushes().size() << " live bars";
    for (const Json &bar : barPushes()) {
        EXPECT_EQ(bar.at("symbol"), symbol.toStdString());
        EXPECT_EQ(bar.at("updatedTag"), pane->updatedTag.toStdString());
        EXPECT_EQ(bar.at("time").get<qint64>() % 60000, 0) << bar.dump();
    }
    // A late bar for a passed minute is reported, never drawn.
    LogCapture log;
    const std::size_t before = barPushes().size();
    const qint64 anchor = pane->liveBarAnchor->bar.time.toMSecsSinceEpoch();
    stream->sendLateBar(symbol, anchor - 10 * 60000, 1, 1, 1, 1);
    within([] { return false; }, 1000);  // the late bar and a few running ones come in
    for (std::size_t i = before; i < barPushes().size(); ++i)
        EXPECT_GE(barPushes()[i].at("time").get<qint64>(), anchor) << barPushes()[i].dump();
    EXPECT_EQ(log.logged().count("late bar for a passed bucket"), 1);
}

// The history handed to the page again, with no new history asked: with bar updates the live
// bars newer than the history go with it; without them the page gets the history as it came.
TEST_P(ChartLiveBarsE2E, AHandOverOfTheHeldHistoryCarriesTheLiveBarsNewerThanIt)
{
    if (HasFatalFailure())
        return;
    const mds::ChartBar historyLast = pane->chartData.bars.back();
    const std::optional<qint64> covered = pane->chartData.request.endTime.toMSecsSinceEpoch();
    // The bar engine has moved past what the history holds.
    std::vector<mds::ChartBar> tail;
    if (setting.barUpdates)
        ASSERT_TRUE(within([&] {
            tail = pane->liveTail(historyLast, covered);
            return !tail.empty();
        }));
    else
        within([] { return false; }, 1500);
    const std::size_t handOvers = page->callsOf(QStringLiteral("setSymbol")).size();
    pane->historyHeldForReady = true;
    pane->_setSymbol(QStringLiteral("test"), false);
    ASSERT_EQ(page->callsOf(QStringLiteral("setSymbol")).size(), handOvers + 1);
    const Json handed = page->callsOf(QStringLiteral("setSymbol")).back().data().at("history");
    ASSERT_FALSE(handed.empty());
    const Json &last = handed.back();
    if (!setting.barUpdates) {
        EXPECT_EQ(handed.size(), pane->chartData.bars.size());
        EXPECT_EQ(last.at("time").get<qint64>(), historyLast.time.toMSecsSinceEpoch());
        EXPECT_EQ(last.at("close").get<double>(), historyLast.close);
        return;
    }
    // Nothing came in between: the hand-over took the same tail.
    EXPECT_EQ(last.at("time").get<qint64>(), tail.back().time.toMSecsSinceEpoch()) << last.dump();
    EXPECT_EQ(last.at("close").get<double>(), tail.back().close) << last.dump();
    for (std::size_t i = 1; i < handed.size(); ++i)
        EXPECT_LT(handed[i - 1].at("time").get<qint64>(), handed[i].at("time").get<qint64>());
}

TEST_P(ChartLiveBarsE2E, ASilencedBarStreamIsReportedOnceAndTheChartMovesOnQuotes)
{
    if (HasFatalFailure())
        return;
    const LogCapture log;
    if (stream)
        stream->silence(true);
    within([] { return false; }, 500);  // bars already on their way are in
    const int subscribedBefore = stream ? stream->subscribes() : 0;
    const std::size_t quotesBefore = quotePushes().size();
    clock.advance(31'000);
    ASSERT_TRUE(within([&] { return quotePushes().size() >= quotesBefore + 5; }));
    EXPECT_EQ(pane->liveBarStreamBroken(), setting.barUpdates);
    // A gap the page reports: the next quote reloads once.
    const std::size_t requests = paneRequests();
    post("CHART_BARS_MISSING", {{"symbol", symbol.toStdString()}, {"interval", "1"}});
    ASSERT_TRUE(within([&] { return !pane->reloadRequested; }));
    ASSERT_TRUE(within([&] { return paneRequests() == requests + 1; }));
    within([] { return false; }, 1500);
    EXPECT_EQ(paneRequests(), requests + 1);

    const QByteArray text = log.logged();
    EXPECT_EQ(text.count("live bar stream broken: quotes are arriving but no ChartBarUpd for "),
              setting.barUpdates ? 1 : 0)
        << text.right(3000).constData();
    if (stream) {
        EXPECT_EQ(stream->subscribes(), subscribedBefore);
    }
}

TEST_P(ChartLiveBarsE2E, AReloadTheQuotesStartJustAfterFreshBarsIsDropped)
{
    if (HasFatalFailure())
        return;
    const LogCapture log;
    // Nothing else may answer the pane meanwhile: a history reply or a live bar landing between
    // the page's report and the quote settles the reload before the quote can take it.
    if (stream)
        stream->silence(true);
    spinUntil([] { return false; }, 300);  // bars already on their way are in; the test clock stands
    ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
    const std::size_t requests = paneRequests();
    // Fresh bars were handed over at this very test-clock time; the page reports a gap.
    post("CHART_BARS_MISSING", {{"symbol", symbol.toStdString()}, {"interval", "1"}});
    // The next quote took it: the reload waits out its delay.
    ASSERT_TRUE(spinUntil([&] { return !pane->reloadRequested && pane->queryDelayTimer; }, 15000));
    clock.advance(1000);  // the reload's debounce ends within a second of the fresh bars
    drainEvents();
    EXPECT_FALSE(pane->queryDelayTimer) << "the delayed reload did not run";
    within([] { return false; }, 1000);
    EXPECT_EQ(paneRequests(), requests);
    EXPECT_TRUE(log.logged().contains("queryChartCommandCL365==="));
}

INSTANTIATE_TEST_SUITE_P(Servers, ChartLiveBarsE2E,
                         ::testing::Values(Setting{0, true}, Setting{0, false}, Setting{4, false}),
                         [](const ::testing::TestParamInfo<Setting> &info) {
                             if (info.param.kind != 0)
                                 return "MetaTrader" + std::to_string(info.param.kind);
                             return std::string(info.param.barUpdates ? "OwnServerWithBarUpdates"
                                                                      : "OwnServerWithoutBarUpdates");
                         });

} // namespace
