// A one-minute pane in the built chart page against the simulated server over TLS with bar
// updates on: the page's last candle follows the server's minute bars and its quotes; with the
// server's bar stream silenced the candle keeps moving on the quotes and the silent stream is
// logged once. The terminal signed in through its form; the page model's routing of page
// messages, history, live bars and quotes to the pane is the test's. The pane runs on a test
// clock that follows the wall clock, so a jump of it stands for half a minute of silence.
#include "support/main_chart_aside.h"
#include "support/chart_page_driver.h"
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
#include <simserver/sim_server.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using testsupport::spinUntil;

namespace {

class ChartLiveBarsPageE2E : public testsupport::ChartPageFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 4;
        options.quoteIntervalMs = 150;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        server->fixtures().loginReply["support_bar_update"] = true;
        stream = std::make_unique<simserver::LiveBarStream>(*server, *server.market());
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), 0);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), QString::fromLatin1(testsupport::kDemoLogin),
                                    QString::fromLatin1(testsupport::kDemoPassword)));
        ASSERT_TRUE(Session::instance().supportBarUpdate);
        // The main window's chart steps aside: its own requests are not the test's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
        symbol = server.market()->symbols()[0].code;

        ChartPageFixture::SetUp();
        if (HasFatalFailure())
            return;
        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config, clock);
        pane->chartIndex = 0;
        pane->setSym(symbol);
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
            pane->updateChartBarData(quote, 2, 2);
        });
        ledger.reconcile({{1, symbol}}, QStringLiteral("test"));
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
        EXPECT_TRUE(terminal.signOut());
        testsupport::drainEvents();
        stream.reset();
        history.reset();
        server.reset();
        AppConfigs::instance().serverKind = 0;
        if (driver)
            ChartPageFixture::TearDown();
    }

    void openPage()
    {
        open();
        ASSERT_FALSE(HasFatalFailure());
        pane->controller = driver->controller;
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
    }
    // The test clock catches up with the wall clock (plus the jumps), then the page's messages
    // go to the pane.
    void pump()
    {
        const qint64 due = QDateTime::currentMSecsSinceEpoch() + jumped;
        if (due > clock.nowMs())
            clock.advance(due - clock.nowMs());
        for (; forwarded < driver->messages.size(); ++forwarded) {
            const testsupport::ChartPageDriver::Message &m = driver->messages[forwarded];
            if (m.chartIndex() == 0)
                pane->onMessageReceived(m.raw, Json::parse(m.raw.toStdString(), nullptr, false));
        }
    }
    bool until(const std::function<bool()> &done, int ms = 30000)
    {
        return spinUntil(
            [&] {
                pump();
                return done();
            },
            ms);
    }
    bool shownLive()
    {
        return until([&] {
            if (pane->chartData.bars.empty() || pane->updatedTag.isEmpty() || !pane->liveBarAnchor)
                return false;
            const QJsonObject p = driver->pane(0);
            return p.value(QStringLiteral("updatedTag")).toString() == pane->updatedTag
                   && p.value(QStringLiteral("live")).toBool();
        });
    }
    // The page's refusals of calls.
    int skipped() const
    {
        int n = 0;
        for (const auto &m : driver->messages)
            n += m.raw.contains(QStringLiteral("OPERATION_SKIPPED"));
        return n;
    }
    QJsonObject lastCandle() { return driver->pane(0).value(QStringLiteral("lastBar")).toObject(); }
    static bool same(double x, double y) { return std::abs(x - y) < 1e-9; }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::MainChartAside aside;
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::LiveBarStream> stream;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    mds::ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    qint64 jumped = 0;
    QString symbol;
    std::unique_ptr<ChartDataModel> pane;
    ChartBarSubscriber ledger;
    mds::EventBus::Subscription histories;
    mds::EventBus::Subscription liveBars;
    mds::EventBus::Subscription quotes;
    std::size_t forwarded = 0;
    double lastBid = 0;
};

TEST_F(ChartLiveBarsPageE2E, TheLastCandleFollowsTheServersBarsAndQuotesAndKeepsMovingOnQuotesAlone)
{
    openPage();
    ASSERT_TRUE(shownLive());
    ASSERT_EQ(stream->symbols().count(symbol), 1u);

    // The server's running minute bar is the page's last candle.
    int agreed = 0;
    double previous = 0;
    ASSERT_TRUE(until([&] {
        const std::optional<Json> running = stream->currentBar(symbol);
        if (!running)
            return false;
        const Json &bar = running->at("BarUpd").at("bars").at(0);
        const QJsonObject candle = lastCandle();
        const QDateTime minute = QDateTime::fromString(QString::fromStdString(bar.at("t").get<std::string>()),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (qint64(candle.value(QStringLiteral("time")).toDouble()) != QDateTime(minute.date(), minute.time(), Qt::UTC).toSecsSinceEpoch())
            return false;
        const double close = candle.value(QStringLiteral("close")).toDouble();
        if (same(close, bar.at("c").get<double>()) && !same(close, previous)) {
            previous = close;
            ++agreed;
        }
        return agreed >= 3;
    })) << "the candle agreed with the server's bar " << agreed << " times";
    EXPECT_EQ(skipped(), 0);
    const int barsBefore = stream->barsSent();

    // The bar stream goes silent; the quotes go on and the candle follows them.
    QTemporaryDir dir;
    Log::drain();
    const bool saved = Log::saveLogs();
    Log::setSaveLogs(true);
    Log::init(dir.path());
    const QString logPath = Log::logFilePath();
    stream->silence(true);
    int moved = 0;
    previous = 0;
    ASSERT_TRUE(until([&] {
        const double close = lastCandle().value(QStringLiteral("close")).toDouble();
        if (same(close, lastBid) && !same(close, previous)) {
            previous = close;
            ++moved;
        }
        return moved >= 3;
    })) << "the candle followed the quotes " << moved << " times";
    EXPECT_LE(stream->barsSent(), barsBefore + 2);  // at most what was on its way

    // Half a minute without a bar update: logged once, however many quotes follow.
    const qint64 after = clock.nowMs() + 31'000;
    jumped += 31'000;
    ASSERT_TRUE(until([&] { return pane->detector.lastBarPushAt && *pane->detector.lastBarPushAt > after + 1000; }));
    EXPECT_EQ(skipped(), 0);
    EXPECT_TRUE(pane->liveBarStreamBroken());
    Log::drain();
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    Log::setSaveLogs(saved);
    EXPECT_EQ(text.count("live bar stream broken: quotes are arriving but no ChartBarUpd for " + symbol.toUtf8()), 1)
        << text.right(2000).constData();
}

} // namespace
