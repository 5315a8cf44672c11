// The chart page wrapper's history watchdog with the terminal signed in to the simulated server
// over TLS and the built page in the browser engine: of two panes, the one whose symbol the
// server leaves without history is asked again when the watchdog runs, the one that got its
// history is found in order. The watchdog runs on the test clock; everything else on the system's.
#include "support/main_chart_aside.h"
#include "support/terminal_harness.h"

#include "business/chart/chart_command.h"
#include "business/chart/multi_chart_data_model.h"
#include "business/chart/server/local_web_server.h"
#include "business/chart/widgets/chart_widget_wrapper.h"
#include "foundation/utils/app_utils.h"
#include "state/app_configs.h"
#include "support/await_task.h"
#include "support/log_capture.h"

#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/util/clock.h>

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using testsupport::spinUntil;

namespace {

class ChartWidgetWrapperE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 4;
        options.quoteIntervalMs = 200;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), 0);
        shown = server.market()->symbols()[2].code;
        silent = server.market()->symbols()[3].code;
        history->setSilent([this](const QString &symbol) { return symbol == silent; });
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), QString::fromLatin1(testsupport::kDemoLogin),
                                    QString::fromLatin1(testsupport::kDemoPassword)));
        // The main window's chart steps aside: its own requests are not the test's.
        ASSERT_TRUE(aside.setAside());
        ASSERT_TRUE(spinUntil([] { return ChartCommand::inFlightCount() == 0; }, 15000));
        const std::optional<QString> started =
            testsupport::awaitTask(LocalWebServerManager::_instance().start(), 20000);
        ASSERT_TRUE(started.has_value());
        AppUtils::instance().chartServerBaseUrl = *started;

        model = std::make_unique<MultiChartDataModel>();
        model->setChartType(MultiChartType::dualVertical);
        model->addNewSymbol(0, shown, QStringLiteral("test"), false);
        model->addNewSymbol(1, silent, QStringLiteral("test"), false);
        // The main data model's routing of history replies, which this test stands in for.
        routing = mds::businessEventBus().subscribe<mds::ChartData>(
            nullptr, [this](const mds::ChartData &data) { model->updateByChartHis(data); });
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        new QVBoxLayout(window.get());
        window->show();
        wrapper = new ChartWidgetWrapper(*model, nullptr, window.get(), watchdogClock);
        window->layout()->addWidget(wrapper);
    }
    void TearDown() override
    {
        routing = {};
        window.reset();
        testsupport::drainEvents();
        if (model)
            model->clear();
        model.reset();
        EXPECT_TRUE(terminal.signOut());
        testsupport::drainEvents();
        LocalWebServerManager::_instance().stopServer(true);
        history.reset();
        server.reset();
    }
    std::size_t requestsOf(const QString &symbol) const
    {
        std::size_t n = 0;
        for (const Json &r : history->requests())
            if (r.value("sym", std::string()) == symbol.toStdString())
                ++n;
        return n;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::MainChartAside aside;
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    QString shown;
    QString silent;
    mds::ManualClock watchdogClock;
    std::unique_ptr<MultiChartDataModel> model;
    mds::EventBus::Subscription routing;
    std::unique_ptr<QWidget> window;
    ChartWidgetWrapper *wrapper = nullptr;
};

TEST_F(ChartWidgetWrapperE2E, OnlyThePaneWithoutHistoryIsAskedAgain)
{
    ASSERT_TRUE(spinUntil([&] { return model->chartReady() && model->wrapperLoaded(); }, 30000));
    // The page asked for both panes' history; one came and was handed over.
    ASSERT_TRUE(spinUntil(
        [&] {
            const ChartDataModel *p = model->pane(0);
            return p && p->detector.chartBarsLocalTime.has_value() && !p->chartData.bars.empty()
                   && requestsOf(silent) >= 1;
        },
        30000));
    testsupport::LogCapture log;
    const std::size_t silentBefore = requestsOf(silent);
    EXPECT_TRUE(model->pane(1)->chartData.bars.empty());

    // The silent pane's request is acknowledged but never answered; until the acknowledgement is
    // in, the pane is still asking and the watchdog rightly leaves it be.
    ASSERT_TRUE(spinUntil([&] { return model->canExecuteCommands(1); }, 15000));
    ASSERT_TRUE(wrapper->watchdogActive());
    watchdogClock.advance(ChartWidgetWrapper::kWatchdogFirstMs);
    ASSERT_TRUE(spinUntil([&] { return requestsOf(silent) > silentBefore; }, 15000))
        << "the silent pane is asked again";
    EXPECT_EQ(wrapper->watchdogRetries(), 1);
    EXPECT_EQ(wrapper->watchdogIntervalMs(), ChartWidgetWrapper::kWatchdogRetryMs);
    testsupport::drainEvents();
    const QString logged = log.loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("queryChartCommandTerminator chart-1 ") + silent + QLatin1Char(':')));
    EXPECT_FALSE(logged.contains(QStringLiteral("queryChartCommandTerminator chart-0 ") + shown + QLatin1Char(':')))
        << "the pane with its history is left alone";
    EXPECT_TRUE(logged.contains(QStringLiteral("queryChartCommandTerminator chart-0 in order")));
}

} // namespace
