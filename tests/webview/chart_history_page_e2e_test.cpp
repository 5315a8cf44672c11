// A chart pane's history from the simulated server over TLS into the built chart page in the
// browser engine, on the own server and both bridges: the page asks, the pane model queries, the
// server's replies are handed to the page, which draws them and confirms; a scroll to the left
// edge brings older bars; the interval buttons bring the daily and weekly history, as the server
// received the requests. The terminal signed in through its form; the page model's routing of
// messages and replies to the pane is the test's.
#include "support/main_chart_aside.h"
#include "support/chart_page_driver.h"
#include "support/terminal_harness.h"

#include "business/chart/chart_command.h"
#include "business/chart/chart_data_model.h"
#include "state/app_configs.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/util.h>

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <gtest/gtest.h>

#include <memory>

using testsupport::spinUntil;

namespace {

class ChartHistoryPageE2E : public testsupport::ChartPageFixture, public ::testing::WithParamInterface<int>
{
protected:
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
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), kind);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password =
            kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password));
        // The main window's chart steps aside: its own requests are not the test's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
        symbol = server.market()->symbols()[3].code;

        ChartPageFixture::SetUp();
        if (HasFatalFailure())
            return;
        ChartConfig config = ChartConfig::from();
        config.initByInterval(QStringLiteral("1"), true);
        pane = std::make_unique<ChartDataModel>(config);
        pane->chartIndex = 0;
        pane->setSym(symbol);
        // The page model's routing, which this test stands in for.
        routing = mds::businessEventBus().subscribe<mds::ChartData>(nullptr, [this](const mds::ChartData &data) {
            if (pane && pane->isHisReqChart(data))
                pane->updateByChartHis(data);
        });
    }
    void TearDown() override
    {
        routing = {};
        if (pane)
            pane->clear();
        pane.reset();
        EXPECT_TRUE(terminal.signOut());
        testsupport::drainEvents();
        history.reset();
        server.reset();
        AppConfigs::instance().serverKind = 0;
        if (driver)
            ChartPageFixture::TearDown();
    }

    // The page opened, its pane's messages going to the pane model from now on.
    void openPage()
    {
        open();
        ASSERT_FALSE(HasFatalFailure());
        pane->controller = driver->controller;
        pane->setWrapperLoaded(true);
        pane->setChartReady(true);
    }
    // Hands the page's pane messages that came since the last call to the pane model.
    void pump()
    {
        for (; forwarded < driver->messages.size(); ++forwarded) {
            const testsupport::ChartPageDriver::Message &m = driver->messages[forwarded];
            if (m.chartIndex() != 0)
                continue;
            pane->onMessageReceived(m.raw, Json::parse(m.raw.toStdString(), nullptr, false));
        }
    }
    // Until the page drew the pane model's newest history of this interval and confirmed it.
    bool shown(const QString &interval)
    {
        return spinUntil(
            [&] {
                pump();
                if (pane->chartData.request.interval != interval || pane->chartData.bars.empty()
                    || pane->updatedTag.isEmpty() || !pane->pendingTag.isEmpty())
                    return false;
                const QJsonObject p = driver->pane(0);
                return p.value(QStringLiteral("updatedTag")).toString() == pane->updatedTag
                       && p.value(QStringLiteral("interval")).toString() == interval
                       && p.value(QStringLiteral("bars")).toInt() == int(pane->chartData.bars.size());
            },
            30000);
    }
    // The pane's requests as the server received them.
    std::vector<Json> paneRequests() const
    {
        std::vector<Json> out;
        for (const Json &r : history->requests())
            if (r.value("sym", std::string()) == symbol.toStdString())
                out.push_back(r);
        return out;
    }
    // A number of a request, which the wire form may carry as a text.
    static std::string textOf(const Json &value) { return value.is_string() ? value.get<std::string>() : value.dump(); }
    static double firstBarTime(const QJsonObject &pane)
    {
        return pane.value(QStringLiteral("firstBar")).toObject().value(QStringLiteral("time")).toDouble();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::MainChartAside aside;
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    int kind = 0;
    QString symbol;
    std::unique_ptr<ChartDataModel> pane;
    mds::EventBus::Subscription routing;
    std::size_t forwarded = 0;
};

TEST_P(ChartHistoryPageE2E, MinuteAndDailyHistoryAreDrawnAndTheLeftEdgeBringsOlderBars)
{
    openPage();
    ASSERT_TRUE(shown(QStringLiteral("1")));
    QJsonObject drawn = driver->pane(0);
    EXPECT_EQ(drawn.value(QStringLiteral("symbol")).toString(), symbol);
    ASSERT_TRUE(drawn.value(QStringLiteral("hasMore")).toBool());
    const int bars = drawn.value(QStringLiteral("bars")).toInt();
    const double first = firstBarTime(drawn);
    ASSERT_EQ(paneRequests().size(), 1u);

    // The user scrolls to the oldest bar: the page asks, older bars come in front.
    const std::size_t from = driver->mark();
    driver->evaluate(QStringLiteral("window.__ravlenChartPage.scrollBars(0, -%1)").arg(bars + 200));
    ASSERT_TRUE(driver->waitFor(QStringLiteral("LOAD_MORE"), 0, from));
    ASSERT_TRUE(spinUntil(
        [&] {
            pump();
            const QJsonObject p = driver->pane(0);
            return p.value(QStringLiteral("bars")).toInt() > bars && pane->pendingTag.isEmpty()
                   && p.value(QStringLiteral("updatedTag")).toString() == pane->updatedTag;
        },
        30000));
    drawn = driver->pane(0);
    EXPECT_LT(firstBarTime(drawn), first);
    EXPECT_EQ(drawn.value(QStringLiteral("bars")).toInt(), int(pane->chartData.bars.size()));
    std::vector<Json> sent = paneRequests();
    ASSERT_EQ(sent.size(), 2u);
    if (kind != 0)
        EXPECT_TRUE(sent[1].contains("ref_pos")) << sent[1].dump();

    // The daily button.
    clickSelector(QStringLiteral("[data-pane=\"0\"] [data-interval=\"1D\"]"));
    ASSERT_TRUE(shown(QStringLiteral("1D")));
    sent = paneRequests();
    ASSERT_EQ(sent.size(), 3u);
    if (kind == 0)
        EXPECT_EQ(sent[2].value("type", std::string()), "0") << sent[2].dump();
    else
        EXPECT_EQ(textOf(sent[2].value("period", Json())), "1440") << sent[2].dump();
}

TEST_P(ChartHistoryPageE2E, TheWeeklyButtonAsksFrom1990OnlyOnTheOwnServer)
{
    openPage();
    ASSERT_TRUE(shown(QStringLiteral("1")));
    clickSelector(QStringLiteral("[data-pane=\"0\"] [data-interval=\"1W\"]"));
    ASSERT_TRUE(shown(QStringLiteral("1W")));
    const std::vector<Json> sent = paneRequests();
    ASSERT_EQ(sent.size(), 2u);
    if (kind == 0)
        EXPECT_EQ(mds::Util::parseTime(sent[1].at("startTime"), true),
                  QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC))
            << sent[1].dump();
    else
        EXPECT_FALSE(sent[1].contains("startTime")) << sent[1].dump();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChartHistoryPageE2E, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("OwnServer")
                                                    : "MetaTrader" + std::to_string(info.param);
                         });

} // namespace
