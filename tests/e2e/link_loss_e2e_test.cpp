// The signed-in terminal while its server goes down and comes back on the same address: what the
// status bar and the market watch rows show the trader meanwhile.
#include "e2e/market_watch_session.h"

#include "bridge/business_manager.h"
#include "business/main/status_bar/widgets/bottom_status_bar_widget.h"
#include "business/main/status_bar/widgets/status_indicators.h"
#include "business/market_watch/sparkline/market_watch_sparkline_view.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch_screen/market_watch_pages.h"
#include "foundation/network/net_work_utils.h"
#include "simserver/chart_history.h"

#include <QSet>

using testsupport::spinUntil;

namespace {

class LinkLossE2E : public mwsession::SignedInMarket
{
protected:
    void SetUp() override
    {
        start(20, [this] { desk = std::make_unique<simserver::ChartHistoryDesk>(*server, market); });
        if (!HasFatalFailure())
            openLists();
    }
    void finishTest() override { desk.reset(); }

    BottomStatusBarWidget *statusBar() const
    {
        QWidget *page = terminal.mainPage();
        return page ? page->findChild<BottomStatusBarWidget *>() : nullptr;
    }
    // The latency as the status bar shows it: its text and its filled bars.
    QString latencyText() const
    {
        BottomStatusBarWidget *bar = statusBar();
        return bar ? LatencyIndicator::displayMS(bar->latency()->latencyMs()) : QString();
    }
    int latencyBars() const
    {
        BottomStatusBarWidget *bar = statusBar();
        return bar ? LatencyIndicator::signalBars(bar->latency()->latencyMs()) : -1;
    }
    // The symbols of the market watch list whose sparkline draws a line now.
    QSet<QString> rowsWithALine() const
    {
        QSet<QString> drawn;
        MarketWatchPage *column = terminal.marketWatch();
        MarketWatchSparklineView *lines = column && column->listPage() ? column->listPage()->sparklines() : nullptr;
        if (!lines || !market)
            return drawn;
        for (const simserver::DemoSymbol &s : market->symbols()) {
            const SymbolModelPtr row = symbolMap().value(s.code);
            const std::vector<mds::ChartBar> *points = row ? lines->points(row.get()) : nullptr;
            if (points && points->size() >= 2)
                drawn.insert(s.code);
        }
        return drawn;
    }
    // The symbols whose rows the market watch list shows now (their sparklines hold a lease).
    QSet<QString> rowsShown() const
    {
        QSet<QString> shown;
        MarketWatchPage *column = terminal.marketWatch();
        MarketWatchSparklineView *lines = column && column->listPage() ? column->listPage()->sparklines() : nullptr;
        if (!lines || !market)
            return shown;
        for (const simserver::DemoSymbol &s : market->symbols()) {
            const SymbolModelPtr row = symbolMap().value(s.code);
            if (row && lines->holdsLease(row.get()))
                shown.insert(s.code);
        }
        return shown;
    }
    // The server again on its address, with the same market, depth and chart history.
    void bringServerBack(quint16 port)
    {
        testsupport::SimServerOptions options;
        options.demoMarket = simserver::DemoMarketConfig{};
        options.demoMarket->symbols = 20;
        options.depthStream = true;
        options.quoteIntervalMs = 50;
        options.port = port;
        server = testsupport::startSimServer(options);
        ASSERT_TRUE(server) << "the server did not come back on port " << port;
        market = server.market();
        depthStream = server.depthStream();
        desk = std::make_unique<simserver::ChartHistoryDesk>(*server, market);
    }

    std::unique_ptr<simserver::ChartHistoryDesk> desk;
};

TEST_F(LinkLossE2E, ADeadLinkShowsNoLatencyAndTheSparklinesComeBackWithTheLink)
{
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(statusBar());
    ASSERT_TRUE(spinUntil([&] { return latencyBars() == 5; }, 15000)) << latencyText().toStdString();
    ASSERT_TRUE(spinUntil([&] { return !rowsWithALine().empty(); }, 60000));

    // A sparkline query is out, taken but not answered, when the server goes away.
    desk->setSilent([](const QString &) { return true; });
    const std::size_t asked = desk->requests().size();
    ASSERT_TRUE(spinUntil([&] { return desk->requests().size() > asked; }, 30000));

    // The server goes away: no access point answers any more.
    const quint16 port = server->port();
    desk.reset();
    depthStream = nullptr;
    market = nullptr;
    server.reset();
    ASSERT_TRUE(spinUntil([] { return !BusinessManager::instance().canExecuteCommands(); }, 20000));
    EXPECT_TRUE(spinUntil([&] { return latencyText() == QStringLiteral("n/a"); }, 15000))
        << "the latency still reads " << latencyText().toStdString();
    EXPECT_EQ(latencyBars(), 0);

    // Back on the same address: the session signs in again, the latency is measured again and
    // every row the list shows draws its line.
    bringServerBack(port);
    ASSERT_TRUE(spinUntil([] { return BusinessManager::instance().canExecuteCommands(); }, 60000))
        << "the terminal did not sign in again";
    EXPECT_TRUE(spinUntil([&] { return latencyBars() > 0; }, 15000)) << latencyText().toStdString();
    const auto allShownDrawn = [&] {
        const QSet<QString> shown = rowsShown();
        return !shown.isEmpty() && rowsWithALine().contains(shown);
    };
    EXPECT_TRUE(spinUntil(allShownDrawn, 90000))
        << "rows shown: " << QStringList(rowsShown().values()).join(',').toStdString()
        << "; with a line: " << QStringList(rowsWithALine().values()).join(',').toStdString();
}

} // namespace
