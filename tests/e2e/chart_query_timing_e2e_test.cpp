// When a chart pane's history queries reach the simulated server, on the test clock: the first
// at once, later ones debounced (a newer one replacing the waiting one), load-mores later still,
// the cancelled cases never, and rate-limit refusals holding queries back and replaying the
// newest. Also what each history message of the page makes the pane ask. Own server over TLS;
// what counts is what the server received.
#include "e2e/market_watch_session.h"
#include "support/http_barrier.h"
#include "support/log_capture.h"
#include "support/main_chart_aside.h"
#include "support/recording_page.h"

#include "business/chart/chart_command.h"
#include "business/chart/chart_data_model.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "foundation/network/net_work_utils.h"
#include "foundation/utils/log.h"
#include "state/app_configs.h"
#include "state/local_settings.h"

#include <ravlen_mds/business/basic_biz_handler.h>
#include <ravlen_mds/business/ravlen_client_biz.h>

#include <ravlen_mds/util/util.h>

#include <simserver/chart_history.h>


#include <functional>
#include <memory>

using testsupport::spinUntil;

namespace {

constexpr int kPane = 3;

using testsupport::LogCapture;

class ChartQueryTimingE2E : public mwsession::SignedInMarket
{
protected:
    void SetUp() override
    {
        start(6);
        if (HasFatalFailure())
            return;
        // The chart over the whole window: the market watch and its sparklines go, so every
        // history request from here on is the pane's.
        MainIndexPage *main = terminal.mainIndexPage();
        ASSERT_TRUE(main && main->panel() && main->panel()->model());
        main->panel()->model()->isBigChart.set(true);
        ASSERT_TRUE(spinUntil([&] { return !terminal.marketWatch() || !terminal.marketWatch()->isVisible(); }));
        // So does the main window's own chart: its panes' queries are not the test's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
        AppConfigs::instance().serverKind = 0;
        desk = std::make_unique<simserver::ChartHistoryDesk>(*server, market);
        clock.install();
        replies = std::make_unique<testsupport::HttpReplies>();
        symbol = market->symbols()[0].code;
        other = market->symbols()[1].code;
        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config, clock);
        pane->chartIndex = kPane;
        pane->setSym(symbol);
        pane->controller = page;
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
        // The page model's routing, which this test stands in for.
        routing = mds::businessEventBus().subscribe<mds::ChartData>(nullptr, [this](const mds::ChartData &data) {
            if (pane && pane->isHisReqChart(data))
                pane->updateByChartHis(data);
        });
    }
    void finishTest() override
    {
        routing = {};
        if (pane)
            pane->clear();
        pane.reset();
        replies.reset();
        desk.reset();
        if (MainIndexPage *main = terminal.mainIndexPage())
            main->panel()->model()->isBigChart.set(false);
    }

    // The history requests the server has received by now (everything the terminal sent is in).
    std::vector<Json> received()
    {
        // History requests go over HTTP: every one made so far has had its answer.
        EXPECT_TRUE(replies->settle(10000));
        return desk->requests();
    }
    std::size_t sent() { return received().size(); }
    std::size_t handOvers() const { return page->callsOf(QStringLiteral("setSymbol")).size(); }
    // Real time for the socket; the test clock stands still meanwhile.
    bool awaitHandOvers(std::size_t n) { return spinUntil([&] { return handOvers() >= n; }, 15000); }
    void step(qint64 ms)
    {
        clock.advance(ms);
        testsupport::drainEvents();
    }

    ChartDataModel::MessageResult post(const char *key, const Json &value)
    {
        const Json m{{"key", key}, {"chartIndex", kPane}, {"value", value}};
        return pane->onMessageReceived(QString::fromStdString(m.dump()), m);
    }
    Json historyValue(const char *interval, const QString &sym, bool refresh = false) const
    {
        const ChartConfig::IntervalRow *row = ChartConfig::rowOf(QString::fromLatin1(interval));
        Json value{{"type", row->type == mds::ChartType::daily ? "0" : "1"},
                   {"interval", interval},
                   {"sym", sym.toStdString()},
                   {"days", row->days},
                   {"groupSize", row->groupSize}};
        if (refresh)
            value["refresh"] = true;
        return value;
    }
    // The pane shows the minute history of its symbol, loaded by its first request.
    void loaded()
    {
        EXPECT_EQ(post("LOAD_HISTORY", historyValue("1", symbol)).second, true);
        ASSERT_TRUE(awaitHandOvers(1));
        ASSERT_EQ(sent(), 1u);
    }
    ChartQuery query(const QString &from) const
    {
        ChartQuery q;
        q.sym = symbol;
        q.days = pane->chartConfig.days;
        q.groupSize = pane->chartConfig.groupSize;
        q.type = pane->chartConfig.type;
        q.from = from;
        return q;
    }
    // A reload of the shown series as the quote path asks it (it replaces the bars).
    ChartQuery quoteReload(int days = 0) const
    {
        ChartQuery q = query(QStringLiteral("chart-3@updateChartBarData"));
        q.reloadBars = true;
        q.resetCache = true;
        if (days)
            q.days = days;
        return q;
    }
    // A number of the request, which the wire form may carry as a text.
    static int numberOf(const Json &request, const char *key)
    {
        const Json &value = request.at(key);
        return value.is_string() ? QString::fromStdString(value.get<std::string>()).toInt() : value.get<int>();
    }
    static qint64 endOf(const Json &request)
    {
        return mds::Util::parseTime(request.at("endTime"), true).toMSecsSinceEpoch();
    }

    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    testsupport::MainChartAside aside;
    std::unique_ptr<simserver::ChartHistoryDesk> desk;
    std::unique_ptr<testsupport::HttpReplies> replies;
    QString symbol;
    QString other;
    std::shared_ptr<testsupport::RecordingPage> page = std::make_shared<testsupport::RecordingPage>();
    std::unique_ptr<ChartDataModel> pane;
    mds::EventBus::Subscription routing;
};

TEST_F(ChartQueryTimingE2E, TheFirstQueryGoesAtOnceTheNextWaitsASecondAndTheNewestWaitingOneWins)
{
    if (HasFatalFailure())
        return;
    loaded();  // sent without moving the clock

    step(200);
    post("LOAD_HISTORY", historyValue("1", symbol, true));  // a refresh within a second: waits
    step(300);
    EXPECT_EQ(sent(), 1u);
    post("LOAD_HISTORY", historyValue("5", symbol));  // replaces the waiting refresh
    step(999);
    EXPECT_EQ(sent(), 1u);
    step(1);
    std::vector<Json> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].value("interval", std::string()), "5");
    EXPECT_EQ(numberOf(got[1], "groupSize"), 5);
    ASSERT_TRUE(awaitHandOvers(2));
    step(5000);
    EXPECT_EQ(sent(), 2u) << "the replaced refresh never went";

    // More than a second after the newest request: at once again.
    post("LOAD_HISTORY", historyValue("15", symbol));
    EXPECT_EQ(sent(), 3u);
}

TEST_F(ChartQueryTimingE2E, ALoadMoreWaitsTwoSecondsAfterTheNewestRequestAndGoesAtOnceLater)
{
    if (HasFatalFailure())
        return;
    loaded();
    const qint64 first = pane->chartData.bars.front().time.toMSecsSinceEpoch();
    // As the page sends it: an object; later as a bare number.
    post("LOAD_MORE", {{"symbol", symbol.toStdString()}, {"interval", "1"}, {"begin", first}});
    step(1999);
    EXPECT_EQ(sent(), 1u);
    step(1);
    std::vector<Json> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(endOf(got[1]), first);
    ASSERT_TRUE(awaitHandOvers(2));
    const qint64 older = pane->chartData.bars.front().time.toMSecsSinceEpoch();
    ASSERT_LT(older, first);

    step(2001);
    post("LOAD_MORE", older);  // the bare number of "begin"
    got = received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(endOf(got[2]), older);
    ASSERT_TRUE(awaitHandOvers(3));
}

TEST_F(ChartQueryTimingE2E, CancelledQueriesSendNothing)
{
    if (HasFatalFailure())
        return;
    loaded();
    step(3000);  // no debounce left: what is not cancelled would go at once
    ASSERT_TRUE(pane->detector.chartBarsLocalTime.has_value());
    const qint64 viewId = pane->chartData.request.reqId;

    struct Case {
        const char *name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"the service cannot take commands",
         [&] {
             connectedStatusCode().setValue(ConnectedStatusCode::broken);
             pane->queryChartCommand(quoteReload());
             connectedStatusCode().setValue(ConnectedStatusCode::linked);
         }},
        {"no symbol",
         [&] {
             ChartQuery q = quoteReload();
             q.sym.reset();
             pane->queryChartCommand(q);
         }},
        {"an empty symbol",
         [&] {
             ChartQuery q = quoteReload();
             q.sym = QString();
             pane->queryChartCommand(q);
         }},
        {"a load-more without its end", [&] { post("LOAD_MORE", {{"symbol", symbol.toStdString()}, {"interval", "1"}}); }},
        {"a load-more ending at 0", [&] { post("LOAD_MORE", 0); }},
        {"a reload of the unchanged view",
         [&] {
             ChartQuery q = query(QStringLiteral("chart-3@reload"));
             q.reloadBars = true;
             pane->queryChartCommand(q);
         }},
        {"the shown view again", [&] { EXPECT_FALSE(post("LOAD_HISTORY", historyValue("1", symbol)).second); }},
        {"a load-more during a reconnect",
         [&] {
             pane->detector.reconnectWs = true;
             post("LOAD_MORE", pane->chartData.bars.front().time.toMSecsSinceEpoch());
             pane->detector.reconnectWs = false;
         }},
    };
    for (const Case &c : cases) {
        c.ask();
        step(3000);
        EXPECT_EQ(sent(), 1u) << c.name;
        EXPECT_EQ(pane->chartData.request.reqId, viewId) << c.name;
        EXPECT_EQ(pane->loadMoreReqId, 0) << c.name;
    }

    // The quote path's reload within the debounce after the last hand-over: cancelled when its
    // timer fires.
    pane->queryChartCommand(quoteReload(4));  // at once: the last request is 3 s old
    ASSERT_EQ(sent(), 2u);
    ASSERT_TRUE(awaitHandOvers(2));
    pane->queryChartCommand(quoteReload(5));  // waits a second; the hand-over was just now
    step(1000);
    EXPECT_EQ(sent(), 2u);

    // The same trace text again within 5 s of the last request's end: cancelled; later it goes.
    step(500);
    pane->queryChartCommand(quoteReload(4));
    EXPECT_EQ(sent(), 2u);
    step(4000);
    pane->queryChartCommand(quoteReload(4));
    EXPECT_EQ(sent(), 3u);
    ASSERT_TRUE(awaitHandOvers(3));
}

TEST_F(ChartQueryTimingE2E, DuringABackOffTheNewestViewQueryAndTheLoadMoreReplayAndAViewChangeCancelsThem)
{
    if (HasFatalFailure())
        return;
    loaded();
    const qint64 first = pane->chartData.bars.front().time.toMSecsSinceEpoch();

    // Refused as too frequent: a 6 s back-off.
    desk->refuseNext(1);
    step(3000);
    pane->queryChartCommand(quoteReload(4));
    ASSERT_TRUE(spinUntil([&] { return pane->detector.isInBackoff(); }, 15000));
    EXPECT_EQ(pane->detector.backoffRemainingMs(), 6000);
    ASSERT_EQ(sent(), 2u);

    // Held: two reloads (the newer replaces the older) and a load-more.
    ChartQuery older = quoteReload(4);
    older.from = QStringLiteral("chart-3@held-first@updateChartBarData");
    pane->queryChartCommand(older);
    ChartQuery newer = quoteReload(4);
    newer.from = QStringLiteral("chart-3@held-second@updateChartBarData");
    pane->queryChartCommand(newer);
    post("LOAD_MORE", first);
    step(5999);
    EXPECT_EQ(sent(), 2u);
    step(1);
    std::vector<Json> got = received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(pane->lastQueryFrom, newer.from + QStringLiteral("@backoff-replay"));
    EXPECT_EQ(numberOf(got[2], "days"), 4);
    // The held load-more follows the replayed view after its own wait.
    step(2000);
    got = received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(endOf(got[3]), first);
    EXPECT_TRUE(pane->lastQueryFrom->endsWith(QStringLiteral("@loadMore-defer-retry")));
    ASSERT_TRUE(awaitHandOvers(3));

    // A success resets the count: the next refusal backs off 6 s again, not 12.
    desk->refuseNext(1);
    step(3000);
    pane->queryChartCommand(quoteReload(5));
    ASSERT_TRUE(spinUntil([&] { return pane->detector.isInBackoff(); }, 15000));
    EXPECT_EQ(pane->detector.backoffRemainingMs(), 6000);
    const std::size_t before = sent();

    // Both held again, then a user's view change (a refresh) cancels the back-off and drops them.
    pane->queryChartCommand(newer);
    post("LOAD_MORE", pane->chartData.bars.front().time.toMSecsSinceEpoch());
    post("LOAD_HISTORY", historyValue("1", symbol, true));
    EXPECT_FALSE(pane->detector.isInBackoff());
    step(1000);
    EXPECT_EQ(sent(), before + 1);  // the refresh
    step(30000);
    EXPECT_EQ(sent(), before + 1);
}

TEST_F(ChartQueryTimingE2E, ASplitReloadRefusedAsTooFrequentRetriesAfterOneAndAHalfSeconds)
{
    if (HasFatalFailure())
        return;
    loaded();
    step(3000);
    desk->refuseNext(1);
    const QString from = QStringLiteral("chart-3@onCorpActionApplied@split@") + symbol;
    pane->reloadChartBars(from);
    ASSERT_EQ(sent(), 2u);
    ASSERT_TRUE(spinUntil([&] { return pane->detector.isInBackoff(); }, 15000));
    EXPECT_EQ(pane->detector.backoffRemainingMs(), 1500);
    step(1499);
    EXPECT_EQ(sent(), 2u);
    step(1);
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(pane->lastQueryFrom, from + QStringLiteral("@_onQueryChartRep rate-limit retry"));
    ASSERT_TRUE(awaitHandOvers(2));
    EXPECT_FALSE(pane->reloadRequested);
}

TEST_F(ChartQueryTimingE2E, WhatEachHistoryMessageOfThePageAsks)
{
    if (HasFatalFailure())
        return;
    loaded();
    step(3000);

    // The shown view with "refresh": the same view again, its bars replaced; no layout change.
    EXPECT_EQ(post("LOAD_HISTORY", historyValue("1", symbol, true)), (ChartDataModel::MessageResult{true, false}));
    std::vector<Json> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].value("sym", std::string()), symbol.toStdString());
    EXPECT_EQ(numberOf(got[1], "groupSize"), 1);
    ASSERT_TRUE(awaitHandOvers(2));

    // A new interval: stored for the pane, and its history asked.
    step(3000);
    EXPECT_EQ(post("LOAD_HISTORY", historyValue("60", symbol)), (ChartDataModel::MessageResult{true, true}));
    EXPECT_EQ(pane->chartConfig.interval, QStringLiteral("60"));
    const std::optional<Json> stored = LocalSettings::instance().chartSettings(kPane);
    ASSERT_TRUE(stored.has_value());
    EXPECT_NE(stored->dump().find("\"60\""), std::string::npos) << stored->dump();
    got = received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(numberOf(got[2], "groupSize"), 60);
    ASSERT_TRUE(awaitHandOvers(3));

    // The pane took another symbol while the page still names the old one: that symbol's
    // history, and the page is told to switch.
    step(3000);
    pane->setSym(other);
    page->clear();
    EXPECT_EQ(post("LOAD_HISTORY", historyValue("60", symbol)), (ChartDataModel::MessageResult{true, true}));
    got = received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].value("sym", std::string()), other.toStdString());
    ASSERT_FALSE(page->callsOf(QStringLiteral("switchSymbol")).empty());
    EXPECT_EQ(page->callsOf(QStringLiteral("switchSymbol")).back().data(), other.toStdString());
    ASSERT_TRUE(spinUntil([&] { return handOvers() == 1; }, 15000));
    EXPECT_EQ(page->callsOf(QStringLiteral("setSymbol")).back().data().at("symbol"), other.toStdString());
}

TEST_F(ChartQueryTimingE2E, AChunkWithPricesThatAreNoNumbersIsLoggedAndTheOthersMakeTheHistory)
{
    if (HasFatalFailure())
        return;
    const LogCapture log;

    const qint64 t = (clock.nowMs() / 60'000 - 10) * 60'000;
    Json bars = Json::array();
    for (int i = 0; i < 6; ++i)
        bars.push_back(simserver::ChartHistoryDesk::bar(t + i * 60'000, 1.1, 1.2, 1.0, 1.15));
    bars[3]["o"] = "1.1x";
    desk->setBars(bars);
    desk->setChunkSize(2);  // the bad bar goes in the second chunk
    post("LOAD_HISTORY", historyValue("1", symbol));
    ASSERT_TRUE(awaitHandOvers(1));
    std::vector<qint64> times;
    for (const mds::ChartBar &bar : pane->chartData.bars)
        times.push_back(bar.time.toMSecsSinceEpoch());
    EXPECT_EQ(times, (std::vector<qint64>{t, t + 60'000, t + 4 * 60'000, t + 5 * 60'000}));

    const QByteArray logged = log.logged();
    EXPECT_TRUE(logged.contains("is not a number") && logged.contains("1.1x")) << logged.right(2000).constData();
}

// "Data loading..." never comes from the server: the request API answers it itself, sending
// nothing, while its session signs in again. A query decided before the re-login meets it when
// its debounce ends; the pane then waits for the next quote to reload, without a back-off or a
// warning.
TEST_F(ChartQueryTimingE2E, ADataLoadingAnswerDuringAReLoginIsSilentAndLeavesAReloadForTheNextQuote)
{
    if (HasFatalFailure())
        return;
    loaded();
    const LogCapture log;
    step(200);
    pane->queryChartCommand(quoteReload(4));  // waits a second
    mds::BasicBizHandler *basic = testsupport::Terminal::serviceClient()->basicBiz();
    basic->setStatus(mds::ConnectionStatus::loginInProgress);
    step(1000);
    basic->setStatus(mds::ConnectionStatus::loginDone);
    EXPECT_TRUE(spinUntil([&] { return pane->reloadRequested; }, 10000));
    EXPECT_EQ(sent(), 1u);
    EXPECT_FALSE(pane->detector.isInBackoff());
    EXPECT_FALSE(pane->detector.rateLimit);
    const QByteArray logged = log.logged();
    EXPECT_TRUE(logged.contains("queryChartCommandCL351===")) << "the query's own line, so the log was written";
    EXPECT_FALSE(logged.contains("Unexpected queryChart response")) << logged.right(2000).constData();
}

// The page server restarted while the pane holds no bars: a request that went out less than five
// seconds ago over a link that can carry it is still on its way, so the pane waits for its
// answer; an older one, or one the link can no longer carry, is asked again.
TEST_F(ChartQueryTimingE2E, APageServerRestartWaitsForARequestUnderFiveSecondsOldAndReloadsAnOlderOne)
{
    if (HasFatalFailure())
        return;
    pane->_dataCommand = std::make_unique<ChartCommand>();
    ASSERT_TRUE(pane->_dataCommand->canExecuteCommands());
    pane->chartData.bars.clear();
    pane->chartData.request.sym = symbol;
    pane->chartData.request.endTime = QDateTime::fromMSecsSinceEpoch(clock.nowMs());
    struct Step {
        qint64 age;
        bool reload;
    };
    for (const Step &s : {Step{0, false}, Step{4999, false}, Step{5000, true}, Step{60'000, true}}) {
        clock.setNow(pane->chartData.request.endTime.toMSecsSinceEpoch() + s.age);
        EXPECT_EQ(pane->onRestartWebServer(), s.reload) << s.age << " ms after the request";
        EXPECT_EQ(pane->reloadRequested, s.reload) << s.age << " ms after the request";
    }
    // Fresh, but the session is signing in again meanwhile: nothing is on its way any more.
    clock.setNow(pane->chartData.request.endTime.toMSecsSinceEpoch() + 1000);
    mds::BasicBizHandler *basic = testsupport::Terminal::serviceClient()->basicBiz();
    basic->setStatus(mds::ConnectionStatus::loginInProgress);
    EXPECT_TRUE(pane->onRestartWebServer());
    basic->setStatus(mds::ConnectionStatus::loginDone);
}

} // namespace
