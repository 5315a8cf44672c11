// A chart page model of four panes over TLS against the simulated server, with the main window's
// own chart set aside: the live-bar subscriptions follow the open panes that show a symbol (seen
// as subscribe and unsubscribe messages at the server) and move whole to the book of a new
// sign-in; panes that show one symbol at one interval share one history request, and panes of
// four symbols send four, spaced by the page's scheduler as the server receives them.
#include "support/main_chart_aside.h"
#include "support/recording_page.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/chart/chart_bar_subscriber.h"
#include "business/chart/chart_command.h"
#include "business/chart/multi_chart_data_model.h"
#include "state/app_configs.h"
#include "state/session.h"

#include <ravlen_mds/business/chart/chart_bar_subscribe.h>
#include <ravlen_mds/business/event_buses.h>

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/live_bar_stream.h>
#include <simserver/sim_server.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

class MultiChartE2E : public ::testing::Test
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
        server->fixtures().loginReply["support_bar_update"] = true;
        stream = std::make_unique<simserver::LiveBarStream>(*server, *server.market());
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), 0);
        AppConfigs::instance().serverKind = 0;
        signIn();
        if (HasFatalFailure())
            return;
        for (const simserver::DemoSymbol &s : server.market()->symbols())
            symbols << s.code;
        ASSERT_EQ(symbols.size(), 4);
        charts = std::make_unique<MultiChartDataModel>();
        charts->setChartType(MultiChartType::quad);
        page = testsupport::attachRecordingPage(*charts);
        // The observer's routing of history replies to its page, which this test stands in for.
        routing = mds::businessEventBus().subscribe<mds::ChartData>(nullptr, [this](const mds::ChartData &data) {
            if (charts)
                charts->updateByChartHis(data);
        });
    }
    void TearDown() override
    {
        routing = {};
        if (charts)
            charts->clear();
        charts.reset();
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        history.reset();
        stream.reset();
        server.reset();
        AppConfigs::instance().serverKind = 0;
    }
    void signIn()
    {
        ASSERT_TRUE(terminal.openSignInPage());
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server)));
        ASSERT_TRUE(Session::instance().supportBarUpdate);
        ASSERT_TRUE(aside.setAside());
    }
    // The test's symbols the server streams live bars of now (the market watch may hold others).
    std::set<QString> streamed(const std::set<QString> &ours) const
    {
        std::set<QString> out;
        for (const QString &code : stream->symbols())
            if (ours.count(code))
                out.insert(code);
        return out;
    }
    // The view requests of a symbol the server received (the sparklines ask for hour bars).
    // from: the first request to look at; no symbol: every symbol's.
    std::vector<std::size_t> viewRequests(const QString &sym, std::size_t from) const
    {
        std::vector<std::size_t> out;
        const std::vector<Json> &all = history->requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if ((sym.isEmpty() || all[i].value("sym", std::string()) == sym.toStdString())
                && all[i].value("interval", std::string()) != "60")
                out.push_back(i);
        return out;
    }
    bool paneLoaded(int index) const
    {
        const ChartDataModel *pane = charts->pane(index);
        return pane && !pane->chartData.bars.empty();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::MainChartAside aside;
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::LiveBarStream> stream;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    QStringList symbols;
    std::unique_ptr<MultiChartDataModel> charts;
    std::shared_ptr<testsupport::RecordingPage> page;
    mds::EventBus::Subscription routing;
};

TEST_F(MultiChartE2E, LiveBarHoldsFollowTheOpenPanesAndMoveToTheNextSignInsBook)
{
    // Symbols nothing else holds: the market watch keeps the daily change of one of its own.
    spinUntil([] { return false; }, 500);
    QStringList free;
    for (const QString &code : symbols)
        if (!stream->symbols().count(code))
            free << code;
    ASSERT_GE(free.size(), 3) << QStringList(stream->symbols().begin(), stream->symbols().end()).join(',').toStdString();
    const QString a = free[0], b = free[1], c = free[2];
    const std::set<QString> ours{a, b, c};
    charts->addNewSymbol(0, a, QStringLiteral("test"), false);
    charts->addNewSymbol(1, b, QStringLiteral("test"), false);
    charts->addNewSymbol(2, QStringLiteral("--"), QStringLiteral("test"), false);
    charts->addNewSymbol(3, c, QStringLiteral("test"), false);
    charts->pane(3)->setChartClosed(true);  // closed: it holds nothing
    ASSERT_TRUE(spinUntil([&] { return streamed(ours) == std::set<QString>{a, b}; }, 10000));
    EXPECT_EQ(charts->barSubscriber.heldCount({1, a}), 1);
    EXPECT_EQ(charts->barSubscriber.heldCount({1, c}), 0);

    // A second pane of a: a second hold on the book, which keeps one subscription.
    charts->addNewSymbol(2, a, QStringLiteral("test"), false);
    EXPECT_EQ(charts->barSubscriber.heldCount({1, a}), 2);
    ASSERT_TRUE(ChartBarSubscriber::_subs());
    EXPECT_EQ(ChartBarSubscriber::_subs()->holdersFor(a), 2);
    // b leaves: the server is told.
    charts->takePane(1);
    charts->removeChartSymbol(1, b, true);
    ASSERT_TRUE(spinUntil([&] { return streamed(ours) == std::set<QString>{a}; }, 10000))
        << QStringList(stream->symbols().begin(), stream->symbols().end()).join(',').toStdString() << " of "
        << symbols.join(',').toStdString();

    // A new sign-in: its book gets every hold; nothing of the old one is released on it.
    ASSERT_TRUE(terminal.signOut());
    drainEvents();
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    charts->reFire(QStringLiteral("test@signIn"));
    // (The new session's market watch may hold a symbol of its own, also one of these.)
    ASSERT_TRUE(spinUntil([&] { return stream->symbols().count(a) == 1; }, 10000));
    mds::ChartBarSubscribe *book = ChartBarSubscriber::_subs();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->holdersFor(a), 2);
    EXPECT_EQ(book->holdersFor(b), 0);
    // Released on the new book, a hold of the old one would have left fewer than the two panes'.
    EXPECT_EQ(charts->barSubscriber.heldCount({1, a}), 2);
    drainEvents();
    EXPECT_EQ(book->holdersFor(a), 2);

    charts->clear();
    EXPECT_EQ(book->holdersFor(a), 0);
}

TEST_F(MultiChartE2E, FourPanesOfOneViewShareOneRequestAndFourSymbolsArePaced)
{
    const std::size_t before = history->requests().size();
    for (int i = 0; i < 4; ++i)
        charts->addNewSymbol(i, symbols[0], QStringLiteral("test"), true);
    ASSERT_TRUE(spinUntil([&] { return paneLoaded(0) && paneLoaded(1) && paneLoaded(2) && paneLoaded(3); }, 20000));
    drainEvents();
    EXPECT_EQ(viewRequests(symbols[0], before).size(), 1u);
    // Every pane handed its history to the page.
    std::set<int> handed;
    for (const auto &call : page->callsOf(QStringLiteral("setSymbol"))) {
        const Json whole = Json::parse(call.argument.toStdString(), nullptr, false);
        handed.insert(whole.value("chartIndex", -1));
    }
    EXPECT_EQ(handed, (std::set<int>{0, 1, 2, 3}));

    // Four symbols: four requests, at least the scheduler's gap apart when the server gets them.
    charts->clear();
    charts = std::make_unique<MultiChartDataModel>();
    charts->setChartType(MultiChartType::quad);
    page = testsupport::attachRecordingPage(*charts);
    const std::size_t first = history->requests().size();
    for (int i = 0; i < 4; ++i)
        charts->changeChartSymbol(i, symbols[i], QStringLiteral("test"), QStringLiteral("5"));
    ASSERT_TRUE(spinUntil([&] { return paneLoaded(0) && paneLoaded(1) && paneLoaded(2) && paneLoaded(3); }, 20000));
    const std::vector<std::size_t> sent = viewRequests(QString(), first);
    ASSERT_EQ(sent.size(), 4u);
    // A request's id is the terminal's clock in whole milliseconds (x 1000) when the scheduler let
    // it go, which a coarse timer may do a little early; arrival times at the server would also
    // carry the loopback's delays under load.
    const std::vector<Json> &all = history->requests();
    const auto releasedMs = [&](std::size_t i) {
        const Json &id = all[sent[i]].at("reqId");
        return (id.is_string() ? std::stoll(id.get<std::string>()) : id.get<qint64>()) / 1000;
    };
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(releasedMs(i) - releasedMs(i - 1), MultiChartDataModel::kMinQueryGapMs - 5) << i;
}

} // namespace
