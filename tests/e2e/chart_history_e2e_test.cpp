// A chart pane's history over TLS against the simulated server, as each server kind answers it:
// the page's history messages become requests, the replies come back in chunks and are handed
// to the page, a load-more brings older bars, weekly views start in 1990 only on the own server,
// and refusals as too frequent back off and replay the newest view query.
#include "support/main_chart_aside.h"
#include "support/recording_page.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/chart/chart_command.h"
#include "business/chart/chart_data_model.h"
#include "state/app_configs.h"

#include <ravlen_mds/business/event_buses.h>

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <gtest/gtest.h>

#include <memory>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

// Drives one ChartDataModel through its page messages for each server kind and checks the
// requests, the bars it holds and what it hands to a recording page. A message posted to the pane
// becomes a request, the ChartHistoryDesk answers it, and the reply travels over the business
// event bus to the routing lambda, which gives it to the pane. The pane then calls setSymbol on
// the page, and the tests wait for that call. SetUp has to sign in and quiet the main window's
// chart before the pane exists, since the request counts rest on that.
class ChartHistoryE2E : public ::testing::TestWithParam<int>
{
protected:
    // A fatal assertion here skips the test body but not TearDown, which therefore has to cope
    // with a fixture that is only partly built.
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = GetParam();
        testsupport::SimServerOptions options;
        options.serverKind = kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 4;
        options.quoteIntervalMs = 200;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        // The desk is in place before the sign-in, because the main window's own chart may ask for
        // history as soon as it opens.
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), kind);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password =
            kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password));
        // The main window's chart and the market watch's sparklines step aside and what they
        // had on the wire is answered, so every request from here on is the pane's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
        symbol = server.market()->symbols()[0].code;
        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config);
        // The same index goes into every message the tests post, so the two have to change
        // together.
        pane->chartIndex = 3;
        pane->setSym(symbol);
        pane->controller = page;
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
        // The page model's routing, which this test stands in for.
        routing = mds::businessEventBus().subscribe<mds::ChartData>(nullptr, [this](const mds::ChartData &data) {
            // The bus carries the history replies of any chart, so the pane is asked whether the
            // reply is its own before it takes it.
            if (pane && pane->isHisReqChart(data))
                pane->updateByChartHis(data);
        });
    }
    void TearDown() override
    {
        // The subscription goes first, so no reply is routed to the pane while it is being
        // cleared.
        routing = {};
        if (pane)
            pane->clear();
        pane.reset();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        // The desk was built on a reference to the server, so it is destroyed before it.
        history.reset();
        server.reset();
        AppConfigs::instance().serverKind = 0;
    }

    // The pane's own requests as the server received them.
    std::vector<Json> paneRequests() const
    {
        std::vector<Json> out;
        // No test here asks for interval 60, so such a request is not counted even for the same
        // symbol. A request with no interval reads as an empty string and is kept.
        for (const Json &r : history->requests())
            if (r.value("sym", std::string()) == symbol.toStdString() && r.value("interval", std::string()) != "60")
                out.push_back(r);
        return out;
    }
    // Posts the message a page would send, with days and group size taken from the interval's own
    // row. An unknown interval ends only this helper, and the caller then fails in its wait for a
    // result.
    void loadHistory(const char *interval, bool refresh = false)
    {
        const ChartConfig::IntervalRow *row = ChartConfig::rowOf(QString::fromLatin1(interval));
        ASSERT_TRUE(row);
        Json value{{"type", row->type == mds::ChartType::daily ? "0" : "1"},
                   {"interval", interval},
                   {"sym", symbol.toStdString()},
                   {"days", row->days},
                   {"groupSize", row->groupSize}};
        if (refresh)
            value["refresh"] = true;
        const Json m{{"key", "LOAD_HISTORY"}, {"chartIndex", 3}, {"value", value}};
        pane->onMessageReceived(QString::fromStdString(m.dump()), m);
    }
    // The count runs from the start of the test, as each test gets a new page, so successive loads
    // are awaited as 1, 2 and 3.
    std::size_t handOvers() const { return page->callsOf(QStringLiteral("setSymbol")).size(); }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::MainChartAside aside;
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    int kind = 0;
    QString symbol;
    std::shared_ptr<testsupport::RecordingPage> page = std::make_shared<testsupport::RecordingPage>();
    std::unique_ptr<ChartDataModel> pane;
    mds::EventBus::Subscription routing;
};

TEST_P(ChartHistoryE2E, MinuteAndDailyHistoryLoadAndALoadMoreBringsOlderBars)
{
    loadHistory("1");
    ASSERT_TRUE(spinUntil([&] { return handOvers() == 1; }, 15000));
    ASSERT_FALSE(pane->chartData.bars.empty());
    const qint64 first = pane->chartData.bars.front().time.toMSecsSinceEpoch();
    const std::size_t count = pane->chartData.bars.size();

    // The oldest bar held, in milliseconds, marks where the older bars should end.
    const Json more{{"key", "LOAD_MORE"}, {"chartIndex", 3},
                    {"value", {{"symbol", symbol.toStdString()}, {"interval", "1"}, {"begin", first}}}};
    pane->onMessageReceived(QString::fromStdString(more.dump()), more);
    ASSERT_TRUE(spinUntil([&] { return handOvers() == 2; }, 15000));
    // More bars alone could come from newer ones, so the front bar must also have moved back in
    // time.
    EXPECT_GT(pane->chartData.bars.size(), count);
    EXPECT_LT(pane->chartData.bars.front().time.toMSecsSinceEpoch(), first);
    const std::vector<Json> sent = paneRequests();
    // One request for the first load and one for the load-more, so sent[1] below is the load-more.
    ASSERT_EQ(sent.size(), 2u);
    if (kind != 0) {
        EXPECT_TRUE(sent[1].contains("ref_pos")) << sent[1].dump();
        EXPECT_TRUE(sent[1].contains("period") && sent[1].contains("amount")) << sent[1].dump();
    }

    loadHistory("1D");
    ASSERT_TRUE(spinUntil([&] { return handOvers() == 3; }, 15000));
    EXPECT_FALSE(pane->chartData.bars.empty());
    EXPECT_EQ(page->callsOf(QStringLiteral("setSymbol")).back().data().at("interval"), "1D");
}

TEST_P(ChartHistoryE2E, AWeeklyViewStartsIn1990OnlyOnTheOwnServer)
{
    loadHistory("1W");
    ASSERT_TRUE(spinUntil([&] { return handOvers() == 1; }, 15000));
    const std::vector<Json> sent = paneRequests();
    ASSERT_EQ(sent.size(), 1u);
    // Only the first eight characters, the date, are compared. A missing startTime gives an empty
    // string and fails the comparison instead of throwing.
    if (kind == 0)
        EXPECT_EQ(sent[0].value("startTime", std::string()).substr(0, 8), "19900101") << sent[0].dump();
    else
        EXPECT_FALSE(sent[0].contains("startTime")) << sent[0].dump();
}

TEST_P(ChartHistoryE2E, ChunksAreJoinedAndARepeatedChunkIsDropped)
{
    if (kind != 0)
        GTEST_SKIP() << "the bridges send one message per reply";
    history->setChunkSize(50);
    history->repeatChunk(1);
    loadHistory("1");
    ASSERT_TRUE(spinUntil([&] { return handOvers() == 1; }, 15000));
    const std::vector<mds::ChartBar> &bars = pane->chartData.bars;
    // With chunks of 50, more than 100 bars means at least three chunks were joined.
    ASSERT_GT(bars.size(), 100u);
    // Strictly rising times show both faults: a chunk joined twice would repeat or step back in
    // time, and so would chunks in the wrong order.
    for (std::size_t i = 1; i < bars.size(); ++i)
        ASSERT_LT(bars[i - 1].time, bars[i].time) << i;
}

TEST_P(ChartHistoryE2E, RefusalsAsTooFrequentBackOffAndOtherRefusalsOnlyAskForAReload)
{
    history->refuseNext(1, QStringLiteral("request is too frequent"));
    loadHistory("1");
    // The server counts its refusal before the pane has read it, so both sides are awaited.
    ASSERT_TRUE(spinUntil([&] { return history->refused() == 1 && pane->detector.isInBackoff(); }, 15000));
    EXPECT_TRUE(pane->detector.rateLimit);
    EXPECT_EQ(pane->detector.backoffRemainingMs() > 5000, true);

    history->refuseNext(1, QStringLiteral("something else"), 8);
    // Ends the first back-off by hand, so that one found at the end could only come from the
    // second refusal.
    pane->detector.cancelBackoff();
    loadHistory("1", true);
    ASSERT_TRUE(spinUntil([&] { return history->refused() == 2; }, 15000));
    // The other refusal reached the pane when its rate-limit flag is down again.
    EXPECT_TRUE(spinUntil([&] { return !pane->detector.rateLimit; }, 5000));
    // On failure: what the server got, to tell whose request took a refusal.
    std::string sent;
    for (const Json &r : history->requests())
        sent += r.dump() + "\n";
    // This fixture routes no quotes to the pane, and a requested reload is taken up by a quote, so
    // the flag can still be read here.
    EXPECT_TRUE(pane->reloadRequested) << sent;
    EXPECT_FALSE(pane->detector.isInBackoff()) << pane->detector.backoffRemainingMs();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChartHistoryE2E, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             // The kind becomes the test's name suffix: 0 gives OwnServer, 4 gives
                             // MetaTrader4.
                             return info.param == 0 ? std::string("OwnServer")
                                                    : "MetaTrader" + std::to_string(info.param);
                         });

} // namespace
