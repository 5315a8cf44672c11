// The chart panel of the signed-in main window against the simulated server: full screen and
// back, the market-watch column in step with the page, and the symbol pop-up of a pane.
#include "support/await_task.h"
#include "support/main_chart_aside.h"
#include "support/spin.h"
#include "support/terminal_harness.h"

#include "business/chart/multi_chart_data_model.h"
#include "business/chart_panel/chart_panel_widget.h"
#include "business/chart/widgets/chart_widget_wrapper.h"
#include "business/chart_panel/chart_place_order_widget.h"
#include "business/wrapper/web_view_windows_wrapper.h"
#include "business/main/chart_and_books_panel_model.h"
#include "business/main/main_data_model.h"
#include "business/main/widgets/chart_and_books_panel.h"
#include "business/main/widgets/main_index_page.h"
#include "business/market_watch_screen/market_watch_page.h"
#include "business/market_watch/models/trade_list_model.h"
#include "business/market_watch/state/trade_view_model_desktop.h"
#include "foundation/languages/message_tables.h"
#include "state/settings_data_manager.h"
#include "ui/list_search_widget.h"
#include "ui/toast_utils_desktop.h"

#include <simserver/chart_history.h>
#include <simserver/demo_market.h>
#include <simserver/sim_server.h>

#include <QDir>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using testsupport::drainEvents;
using testsupport::spinUntil;

namespace {

class ChartPanelE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
        server = testsupport::startSimServer();
        ASSERT_TRUE(server);
        ASSERT_TRUE(terminal.openSignInPage());
        main = qobject_cast<MainIndexPage *>(terminal.signIn(testsupport::hostOf(server)));
        ASSERT_TRUE(main) << "the main window did not open after the sign-in";
        panel = terminal.window()->findChild<ChartPanelWidget *>();
        ASSERT_TRUE(panel);
        model = testsupport::mainChartModel();
        ASSERT_TRUE(model);
        ASSERT_TRUE(spinUntil([&] { return !model->charts.isEmpty(); }, 10000));
        panelModel = main->panel()->model();
        ASSERT_TRUE(panelModel);
    }
    void TearDown() override
    {
        panel = nullptr;
        EXPECT_TRUE(terminal.signOut());
        drainEvents();
        ToastUtilsDesktop::hide();
    }

    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    testsupport::SimulatedServer server;
    MainIndexPage *main = nullptr;
    ChartPanelWidget *panel = nullptr;
    MainDataModel *model = nullptr;
    ChartAndBooksPanelModel *panelModel = nullptr;
};

// The page's full-screen request hides the title bar, the ticker and the status bar and puts
// the window in full screen; Escape brings everything back.
TEST_F(ChartPanelE2E, FullScreenHidesTheFrameAndEscapeBringsItBack)
{
    QWidget *window = terminal.window();
    ASSERT_TRUE(main->titleBarSlot()->isVisible());
    model->charts.onMessageReceived(QStringLiteral("{\"key\":\"ENTER_FULL_CHART\"}"));
    ASSERT_TRUE(spinUntil([&] { return panelModel->isBigChart() && window->isFullScreen(); }, 5000));
    drainEvents();
    EXPECT_FALSE(main->titleBarSlot()->isVisible());
    EXPECT_FALSE(main->tickerTapeSlot()->isVisible());
    EXPECT_FALSE(main->statusBarSlot()->isVisible());
    // Full screen the chart takes the whole width: no end gap.
    EXPECT_EQ(panel->chartArea().width(), panel->width());

    window->activateWindow();
    // The key reaches the window as the platform delivers it, where the terminal watches for it.
    ASSERT_TRUE(window->windowHandle());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !panelModel->isBigChart() && !window->isFullScreen(); }, 5000));
    drainEvents();
    EXPECT_TRUE(main->titleBarSlot()->isVisible());
    EXPECT_TRUE(main->statusBarSlot()->isVisible());
    EXPECT_EQ(panel->chartArea().width(), panel->width() - ChartPanelWidget::kEndGap);

    // A call without the flag only leaves full screen: outside it, nothing happens.
    panel->_openBigChart(false);
    drainEvents();
    EXPECT_FALSE(panelModel->isBigChart());
}

// The page's market-watch button hides and shows the column; the column's own changes reach the
// page model's state, which the page address carries.
TEST_F(ChartPanelE2E, TheMarketWatchToggleKeepsTheColumnAndThePageInStep)
{
    EXPECT_EQ(model->charts.chartConfig.marketWatch, QStringLiteral("expanded"));
    ASSERT_TRUE(model->charts.toggleMarketWatch);
    model->charts.toggleMarketWatch(true);
    EXPECT_FALSE(panelModel->marketPanelVisible());
    EXPECT_EQ(model->charts.chartConfig.marketWatch, QStringLiteral("collapsed"));
    drainEvents();
    EXPECT_FALSE(main->panel()->marketColumn()->isVisible());
    model->charts.toggleMarketWatch(false);
    EXPECT_TRUE(panelModel->marketPanelVisible());
    EXPECT_EQ(model->charts.chartConfig.marketWatch, QStringLiteral("expanded"));
    panelModel->setMarketPanelVisible(false);
    EXPECT_EQ(model->charts.chartConfig.marketWatch, QStringLiteral("collapsed"));
    panelModel->setMarketPanelVisible(true);
    EXPECT_EQ(model->charts.chartConfig.marketWatch, QStringLiteral("expanded"));
}

// A pick in the pop-up puts the symbol into the pane; one pop-up at a time; a tap beside it
// closes it.
TEST_F(ChartPanelE2E, TheSymbolPopUpPutsThePickedSymbolInThePane)
{
    ASSERT_TRUE(spinUntil([&] { return ChartPanelSymbols::allSymbolNameList(terminal.marketWatchViewModel()).size() >= 2; }, 10000));
    const QStringList names = ChartPanelSymbols::allSymbolNameList(terminal.marketWatchViewModel());
    model->charts.setChartType(MultiChartType::dualHorizontal);
    QString wanted;
    for (const QString &name : names)
        if (!model->charts.pane(0) || model->charts.pane(0)->sym() != name)
            wanted = name;
    ASSERT_FALSE(wanted.isEmpty());

    ChartPosition at;
    at.chartIndex = 0;
    at.x = 40;
    at.y = 20;
    ASSERT_TRUE(model->charts.showSymbolList);
    model->charts.showSymbolList(at);
    QWidget *layer = panel->symbolPopUp();
    ASSERT_TRUE(layer);
    model->charts.showSymbolList(at);
    EXPECT_EQ(panel->symbolPopUp(), layer);
    auto *list = layer->findChild<ListSearchWidget *>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    // Outside full screen the list opens below the title bar, beside the market-watch column.
    const QPoint origin = list->mapTo(terminal.window(), QPoint(0, 0));
    EXPECT_GE(origin.y(), 30 + 20);
    EXPECT_GE(origin.x(), 15 + 40);

    int row = -1;
    for (int r = 0; r < list->model().rowCount(); ++r)
        if (list->model().itemIndex(r) == names.indexOf(wanted))
            row = r;
    ASSERT_GE(row, 0);
    QListView *view = list->list();
    const QRect rect = view->visualRect(list->model().index(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    drainEvents();
    EXPECT_FALSE(panel->symbolPopUp());
    ASSERT_TRUE(model->charts.pane(0));
    EXPECT_EQ(model->charts.pane(0)->sym(), wanted);

    // A listed name the session's dictionary does not know: the notice, and the pane keeps its
    // symbol.
    TradeViewModelDesktop *marketWatch = terminal.marketWatchViewModel();
    ASSERT_TRUE(marketWatch && !marketWatch->usedTradeList().empty());
    auto unknown = std::make_shared<SymbolModel>();
    unknown->symbolName = QStringLiteral("NOT/LISTED");
    marketWatch->usedTradeList().front()->symbolModels.push_back(unknown);
    const QStringList withUnknown = ChartPanelSymbols::allSymbolNameList(marketWatch);
    ASSERT_TRUE(withUnknown.contains(QStringLiteral("NOT/LISTED")));
    ToastUtilsDesktop::hide();
    model->charts.showSymbolList(at);
    ASSERT_TRUE(panel->symbolPopUp());
    auto *again = panel->symbolPopUp()->findChild<ListSearchWidget *>();
    ASSERT_TRUE(again);
    int unknownRow = -1;
    for (int r = 0; r < again->model().rowCount(); ++r)
        if (again->model().itemIndex(r) == withUnknown.indexOf(QStringLiteral("NOT/LISTED")))
            unknownRow = r;
    ASSERT_GE(unknownRow, 0);
    again->list()->scrollTo(again->model().index(unknownRow));
    QTest::mouseClick(again->list()->viewport(), Qt::LeftButton, {},
                      again->list()->visualRect(again->model().index(unknownRow)).center());
    drainEvents();
    EXPECT_FALSE(panel->symbolPopUp());
    EXPECT_EQ(model->charts.pane(0)->sym(), wanted);
    EXPECT_TRUE(ToastUtilsDesktop::messages().contains(translate(QStringLiteral("chart_symbol_unavailable"))))
        << ToastUtilsDesktop::messages().join(QStringLiteral(" | ")).toStdString();
    marketWatch->usedTradeList().front()->symbolModels.pop_back();

    // A tap beside the list closes it and changes nothing.
    model->charts.showSymbolList(at);
    ASSERT_TRUE(panel->symbolPopUp());
    QTest::mouseClick(panel->symbolPopUp(), Qt::LeftButton, {}, QPoint(2, 2));
    drainEvents();
    EXPECT_FALSE(panel->symbolPopUp());
    EXPECT_EQ(model->charts.pane(0)->sym(), wanted);
}

} // namespace

namespace {

QString shotDir()
{
    // Never in the working folder: the system's temporary folder unless one is named.
    const QString dir =
        qEnvironmentVariable("RAVLEN_SHOT_DIR", QDir(QDir::tempPath()).filePath(QStringLiteral("ravlen_live_look")));
    QDir().mkpath(dir);
    return dir;
}

// Pixels in rect of strong green or strong red, the colours the skin gives rising and falling
// candles (nothing else in the chart area is painted in them but the last price's label).
int candlePixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    for (int y = std::max(0, rect.top()); y < std::min(rect.bottom(), image.height()); ++y)
        for (int x = std::max(0, rect.left()); x < std::min(rect.right(), image.width()); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool green = c.green() > 140 && c.red() < c.green() / 2 && c.blue() < c.green() / 2;
            const bool red = c.red() > 140 && c.green() < c.red() / 2 && c.blue() < c.red() / 2;
            if (green || red)
                ++count;
        }
    return count;
}

// The signed-in terminal as a user sees it, with the server answering chart history: the chart
// draws the candles of the symbol a new chart gets, and a market-watch row dropped on pane 2 of
// a quad fills pane 2.
TEST(ChartPanelLook, AfterTheSignInTheChartShowsCandlesAndADroppedRowFillsItsPane)
{
    testsupport::Terminal &terminal = testsupport::Terminal::instance();
    ASSERT_TRUE(terminal.running()) << terminal.problem().toStdString();
    testsupport::SimServerOptions options;
    options.demoMarket = simserver::DemoMarketConfig{};
    testsupport::SimulatedServer server = testsupport::startSimServer(options);
    ASSERT_TRUE(server);
    simserver::ChartHistoryDesk desk(*server, server.market(), 0);
    ASSERT_TRUE(terminal.openSignInPage());
    auto *main = qobject_cast<MainIndexPage *>(terminal.signIn(testsupport::hostOf(server)));
    ASSERT_TRUE(main);
    QWidget *window = terminal.window();
    window->resize(1600, 1000);
    auto *panel = window->findChild<ChartPanelWidget *>();
    MainDataModel *model = testsupport::mainChartModel();
    ASSERT_TRUE(panel && model);
    ASSERT_TRUE(spinUntil([&] { return model->charts.pane(0) && !model->charts.pane(0)->sym().isEmpty(); }, 10000));
    EXPECT_EQ(model->charts.pane(0)->sym(),
              model->panelSymbols.defaultSymbolName(terminal.marketWatchViewModel()).isEmpty()
                  ? model->charts.pane(0)->sym()
                  : model->panelSymbols.defaultSymbolName(terminal.marketWatchViewModel()));
    const QRect area(panel->mapTo(window, QPoint(0, 0)), panel->size());
    int candles = 0;
    const bool drawn = spinUntil([&] {
        candles = candlePixels(window->grab().toImage(), area);
        return candles > 1000;
    }, 60000);
    const QString shot = QDir(shotDir()).filePath(QStringLiteral("chart_panel_signed_in.png"));
    window->grab().save(shot);
    ASSERT_TRUE(drawn) << "candle pixels in the chart area: " << candles << " (" << shot.toStdString() << ")";
    EXPECT_FALSE(panel->loadingIndicator()->isVisible());

    // A row dropped on the lower left quarter of a quad lands in pane 2: the quad chosen on the
    // page, as a trader does, so the page and the model agree on the layout.
    // The layout is stored for the next sign-in: put back as found before signing out.
    const MultiChartType layoutBefore = model->charts.chartType();
    ASSERT_TRUE(panel->wrapper() && panel->wrapper()->host() && panel->wrapper()->host()->controller());
    const auto clicked = testsupport::awaitTask(panel->wrapper()->host()->controller()->runJavaScript(QStringLiteral(
                                                    "document.querySelector('[data-layout=\"4\"]').click();")),
                                                20000);
    ASSERT_TRUE(clicked && clicked->ok) << (clicked ? clicked->error.toStdString() : std::string("timed out"));
    ASSERT_TRUE(spinUntil([&] { return model->charts.chartType() == MultiChartType::quad; }, 20000))
        << "the page's quad button did not reach the model";
    drainEvents();
    ChartAndBooksPanelModel *panelModel = main->panel()->model();
    QString dropped;
    for (const QString &name : ChartPanelSymbols::allSymbolNameList(terminal.marketWatchViewModel()))
        if (name != model->charts.pane(0)->sym())
            dropped = name;
    ASSERT_FALSE(dropped.isEmpty());
    const QPoint lowerLeft = panel->mapTo(window, QPoint(panel->width() / 4, panel->height() * 3 / 4));
    panelModel->symbolDragStart(dropped, {100, 200});
    panelModel->symbolDragEnd(dropped, lowerLeft, false,
                              [model](const QString &symbol, QPointF point) { model->changeSymbol(symbol, point); });
    ASSERT_TRUE(model->charts.pane(2));
    EXPECT_EQ(model->charts.pane(2)->sym(), dropped);
    // Pane 2 holds the dropped symbol's own history (the quad's earlier symbol had bars too).
    EXPECT_TRUE(spinUntil(
        [&] {
            const ChartDataModel *pane = model->charts.pane(2);
            return pane && pane->chartData.request.sym == dropped && !pane->chartData.bars.empty();
        },
        30000))
        << "pane 2 got no history of " << dropped.toStdString();
    drainEvents();
    // The account's settings show the buy/sell strips: one over each pane.
    model->showBsBtnBySettings.set(true);
    ASSERT_TRUE(spinUntil([&] {
        for (const auto &[index, pane] : model->charts.multiChart)
            if (!pane->sym().isEmpty() && !(panel->strip(index) && panel->strip(index)->isVisible()))
                return false;
        return true;
    }, 10000));
    drainEvents();
    window->grab().save(QDir(shotDir()).filePath(QStringLiteral("chart_panel_quad.png")));

    model->charts.setChartType(layoutBefore);
    drainEvents();
    EXPECT_TRUE(terminal.signOut());
    drainEvents();
}

} // namespace

namespace {

// A tap on a pane's toggle folds its strip away and keeps the choice; another brings it back.
TEST_F(ChartPanelE2E, TheToggleFoldsAndUnfoldsThePanesStrip)
{
    const int index = model->charts.multiChart.begin()->first;
    model->showBsBtnBySettings.set(true);
    ASSERT_TRUE(spinUntil([&] { return panel->strip(index) != nullptr; }, 10000));
    QWidget *toggle = panel->stripToggle(index);
    ASSERT_TRUE(toggle && toggle->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
    ASSERT_TRUE(spinUntil([&] { return panel->strip(index) == nullptr; }, 5000));
    EXPECT_FALSE(model->expandBsBtnByChart.at(index)->value());
    EXPECT_EQ(SettingsDataManager::instance().expandBuySellButtons.at(index), false);
    EXPECT_TRUE(panel->stripToggle(index)->isVisible());
    QTest::mouseClick(panel->stripToggle(index), Qt::LeftButton, {}, panel->stripToggle(index)->rect().center());
    ASSERT_TRUE(spinUntil([&] { return panel->strip(index) != nullptr; }, 5000));
    EXPECT_TRUE(model->expandBsBtnByChart.at(index)->value());
    // Hidden by the settings: no toggle, no strip.
    model->showBsBtnBySettings.set(false);
    drainEvents();
    EXPECT_FALSE(panel->strip(index));
    EXPECT_FALSE(panel->stripColumn(index)->isVisible());
}

} // namespace
