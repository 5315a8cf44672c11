// The market watch rows of each demo market as the trader reads them, signed in through the
// sign-in form: every row in view shows its change over the day and draws the line of its last
// day. The server speaks in the form of its kind: the own server's quotes and lists, or a
// MetaTrader bridge's, with chart history as each kind sends it.
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "business/market_watch_screen/market_watch_row_model.h"
#include "business/market_watch_screen/market_watch_rows_view.h"
#include "state/app_configs.h"

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/mt_mode.h>
#include <simserver/sim_server.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

class MarketWatchRowsPerKind : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        kind = GetParam();
        testsupport::SimServerOptions options;
        options.serverKind = kind;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 6;  // the lines load paced, one symbol a time
        options.quoteIntervalMs = 100;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server);
        // The demo's chart history, as the simulated server's demo market serves it.
        history = std::make_unique<simserver::ChartHistoryDesk>(*server, server.market(), kind);
        AppConfigs::instance().serverKind = 0;
        ASSERT_TRUE(terminal.openSignInPage());
        const QString login = kind == 0 ? QString::fromLatin1(testsupport::kDemoLogin) : simserver::MtMode::kLogin;
        const QString password =
            kind == 0 ? QString::fromLatin1(testsupport::kDemoPassword) : simserver::MtMode::kPassword;
        ASSERT_TRUE(terminal.signIn(testsupport::hostOf(server), login, password))
            << "the main window did not open after the sign-in";
    }

    void TearDown() override
    {
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        history.reset();
        server.reset();
        AppConfigs::instance().serverKind = 0;
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    std::unique_ptr<simserver::ChartHistoryDesk> history;
    int kind = 0;
};

} // namespace

TEST_P(MarketWatchRowsPerKind, EveryRowInViewShowsItsDailyChangeAndItsLineOfTheDay)
{
    MarketWatchPage *page = terminal.marketWatch();
    ASSERT_TRUE(page) << "the main window shows no market watch";
    MarketWatchListPage *list = page->listPage();
    MarketWatchRowsView *rows = list->rows();
    MarketWatchRowModel *model = rows->rowModel();
    ASSERT_TRUE(spinUntil([&] { return !model->symbolNames().isEmpty(); }, 10000));

    // A row's change reads as its percentage over the day, "--" when it has nothing to go by.
    const QRegularExpression change(QStringLiteral("^[+-]?\\d+\\.\\d\\d%$"));
    QStringList missing;
    const auto look = [&] {
        missing.clear();
        const auto [first, last] = rows->visibleRows();
        for (int r = std::max(first, 0); r <= last; ++r) {
            const SymbolModel *symbol = model->symbolAt(r);
            if (!symbol)
                continue;
            const std::vector<mds::ChartBar> *line = list->sparklines()->points(symbol);
            const QString text = model->shown(r).changeText;
            if (!change.match(text).hasMatch() || !line || line->size() < 2)
                missing << symbol->name() + QStringLiteral(": change '") + text + QStringLiteral("', line of ")
                               + QString::number(line ? int(line->size()) : 0);
        }
        return first >= 0 && missing.isEmpty();
    };
    // The lines load one symbol a time, paced as the server asks.
    EXPECT_TRUE(spinUntil(look, 60000)) << missing.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, MarketWatchRowsPerKind, ::testing::Values(0, 4, 5),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("OwnServer")
                                                    : "MetaTrader" + std::to_string(info.param);
                         });
