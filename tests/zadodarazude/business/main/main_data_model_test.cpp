#include "app/app_context.h"
#include "foundation/storage/sp_utils.h"
#include "business/main/main_data_model.h"
#include "business/main/status_bar/account_preferences.h"
#include "zadodarazude/business/main/shown_market_watch.h"

#include "state/local_settings.h"
#include "state/session.h"
#include "state/settings_data_manager.h"
#include "support/main_chart_aside.h"
#include "support/spin.h"
#include "ui/frame_clock.h"

#include <ravlen_mds/business/market_data.h>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <array>

namespace {

using testsupport::paneSymbol;

class MainDataModelTest : public ::testing::Test
{
protected:
    ShownMarketWatch marketWatch{{QStringLiteral("GBP/USD"), QStringLiteral("EUR/USD")}};
    void TearDown() override
    {
        SettingsDataManager::instance().expandBuySellButtons.clear();
        SettingsDataManager::instance().showAskPrice.reset();
    }
    // A page of the layout with each pane showing its symbol.
    static void fill(MainDataModel &model, MultiChartType type, int panes)
    {
        model.charts.setChartType(type);
        for (int i = 0; i < panes; ++i)
            model.onSymbolEdited(i, QStringLiteral("S%1").arg(i));
    }
};

struct DropCase {
    const char *name;
    MultiChartType type;
    bool maximized;
    bool rightToLeft;
    QPointF point;
    int pane;
};

class PaneForDropTest : public ::testing::TestWithParam<DropCase> {};

// The chart area is 586 x 880 beside a market column 390 wide; the focused pane is 1.
TEST_P(PaneForDropTest, PicksThePaneUnderTheDropPoint)
{
    const DropCase &c = GetParam();
    MainDataModel model{nullptr, QString()};
    model.charts.setChartType(c.type);
    model.charts.setChartIndex(1);
    model.noChartMaximized.set(!c.maximized);
    EXPECT_EQ(model.paneForDrop(c.point, 586, 880, 390, c.rightToLeft), c.pane);
}

INSTANTIATE_TEST_SUITE_P(
    Main, PaneForDropTest,
    ::testing::Values(DropCase{"quadLowerRight", MultiChartType::quad, false, false, {1200, 600}, 3},
                      DropCase{"quadUpperLeft", MultiChartType::quad, false, false, {500, 100}, 0},
                      DropCase{"quadLowerLeft", MultiChartType::quad, false, false, {500, 600}, 2},
                      // (x - 390) * 2 > 880 needs x > 830: exactly 830 is still the left half.
                      DropCase{"quadMiddleLineIsLeft", MultiChartType::quad, false, false, {830, 100}, 0},
                      DropCase{"sideBySideEndHalf", MultiChartType::dualHorizontal, false, false, {900, 100}, 1},
                      DropCase{"sideBySideStartHalf", MultiChartType::dualHorizontal, false, false, {600, 100}, 0},
                      DropCase{"stackedLower", MultiChartType::dualVertical, false, false, {600, 400}, 1},
                      DropCase{"stackedUpper", MultiChartType::dualVertical, false, false, {600, 300}, 0},
                      // Right to left the chart starts 6 from the left edge.
                      DropCase{"rightToLeftEndHalf", MultiChartType::dualHorizontal, false, true, {500, 100}, 1},
                      DropCase{"singleTakesTheFocusedPane", MultiChartType::single, false, false, {1200, 600}, 1},
                      DropCase{"maximisedTakesTheFocusedPane", MultiChartType::quad, true, false, {500, 100}, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainDataModelTest, PanesTakeSymbolsOnceAndLoseThemOnRemoval)
{
    MainDataModel model{marketWatch.session, QString()};
    int changes = 0;
    QObject::connect(&model, &MainDataModel::changed, [&] { ++changes; });
    EXPECT_TRUE(model.onSymbolEdited(0, QStringLiteral("EUR/USD")));
    EXPECT_EQ(paneSymbol(model.charts, 0), QStringLiteral("EUR/USD"));
    EXPECT_EQ(model.symbolName(), QStringLiteral("EUR/USD"));
    // Unknown to the (absent) service: the pane still shows it, with empty prices.
    ASSERT_TRUE(model.symbolModels.at(0));
    EXPECT_TRUE(model.symbolModels.at(0)->value().name.isEmpty());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(model.onSymbolEdited(0, QStringLiteral("EUR/USD")));  // unchanged
    EXPECT_FALSE(model.onSymbolEdited(-1, QStringLiteral("GBP/USD")));
    EXPECT_FALSE(model.onSymbolEdited(1, QString()));
    EXPECT_EQ(model.panelSymbols.subscriptions().at(QStringLiteral("EUR/USD")), 1);
    EXPECT_TRUE(model.expandBsBtnByChart.at(0)->value());

    EXPECT_TRUE(model.chartsLoading());
    model.onSymbolDelete(0);
    EXPECT_FALSE(model.chartsLoading());
    EXPECT_TRUE(model.charts.multiChart.empty());
    EXPECT_EQ(model.expandBsBtnByChart.count(0), 0u);
    EXPECT_TRUE(model.panelSymbols.subscriptions().empty());
}

TEST_F(MainDataModelTest, DefaultSymbolFillsOnlyAnEmptyPage)
{
    MainDataModel model{marketWatch.session, QString()};
    EXPECT_TRUE(model.setDefaultSymbol());
    EXPECT_EQ(paneSymbol(model.charts, 0), QStringLiteral("EUR/USD"));
    EXPECT_FALSE(model.setDefaultSymbol(QStringLiteral("GBP/USD")));

    MainDataModel expanded{marketWatch.session, QString()};
    EXPECT_TRUE(expanded.setDefaultSymbol(QStringLiteral("GBP/USD")));
    EXPECT_EQ(paneSymbol(expanded.charts, 0), QStringLiteral("GBP/USD"));
}

TEST_F(MainDataModelTest, RemovedSymbolsLeaveThePanesAndTheViewKeepsTheirSettings)
{
    MainDataModel model{marketWatch.session, QString()};
    const auto page = testsupport::attachRecordingPage(model.charts);
    fill(model, MultiChartType::quad, 3);
    LocalSettings::instance().saveChartSettings(model.charts.pane(1)->chartConfig, 1);
    model.onSetSymbols({QStringLiteral("S1"), QStringLiteral("S0")});
    // Panes 0 and 1 gone from the view, their settings kept; pane 2 kept. While pane 2 shows a
    // symbol the page is not empty, so no default symbol refills pane 0.
    EXPECT_FALSE(model.charts.pane(0));
    EXPECT_FALSE(model.charts.pane(1));
    EXPECT_EQ(paneSymbol(model.charts, 2), QStringLiteral("S2"));
    EXPECT_EQ(model.charts.titles(), std::set<QString>{QStringLiteral("S2")});
    EXPECT_TRUE(LocalSettings::instance().chartSettings(1).has_value());
    const auto removed = page->callsOf(QStringLiteral("removeChart"));
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].argument, QStringLiteral("{\"chartIndex\":0}"));
    EXPECT_EQ(removed[1].argument, QStringLiteral("{\"chartIndex\":1}"));

    // With pane 2 gone too the page is empty and takes the default symbol.
    model.onSetSymbols({QStringLiteral("S2")});
    EXPECT_EQ(paneSymbol(model.charts, 0), QStringLiteral("EUR/USD"));
}

TEST_F(MainDataModelTest, ChartActions)
{
    MainDataModel model{marketWatch.session, QString()};
    fill(model, MultiChartType::dualHorizontal, 2);
    int changes = 0;
    QObject::connect(&model, &MainDataModel::changed, [&] { ++changes; });

    model.updateByAction(ChartAction::expandToMaximize);
    EXPECT_FALSE(model.noChartMaximized());
    model.updateByAction(ChartAction::retractFromMaximum);
    EXPECT_TRUE(model.noChartMaximized());

    model.updateByAction(ChartAction::updateBsBtnPos);
    EXPECT_EQ(changes, 1);
    model.charts.pane(1)->setChartClosed(true);
    model.updateByAction(ChartAction::updateBsBtnPos);  // pane 1 closed: nothing to place
    EXPECT_EQ(changes, 1);

    model.updateByAction(ChartAction::closeChart);  // no pane given
    EXPECT_EQ(model.charts.multiChart.size(), 2u);
    model.updateByAction(ChartAction::closeChart, {1, {}, {}});
    EXPECT_EQ(model.charts.multiChart.count(1), 0u);

    // Without a running service a template chart changes nothing.
    model.updateByAction(ChartAction::loadTemplateChart, {0, QStringLiteral("S9"), QStringLiteral("1h")});
    testsupport::drainEvents();
    EXPECT_EQ(paneSymbol(model.charts, 0), QStringLiteral("S0"));
    EXPECT_EQ(toString(ChartAction::loadTemplateChart), QStringLiteral("ChartAction.loadTemplateChart"));
}

TEST_F(MainDataModelTest, PaneGeometry)
{
    MainDataModel model{marketWatch.session, QString()};
    model.charts.setChartType(MultiChartType::quad);
    EXPECT_DOUBLE_EQ(model.getBsBtnOnChartDy(2, false, false, 400), 266);
    EXPECT_DOUBLE_EQ(model.getBsBtnOnChartDy(2, true, false, 400), 86);
    EXPECT_DOUBLE_EQ(model.getBsBtnOnChartDy(1, false, true, 400), 90);
    EXPECT_DOUBLE_EQ(model.getChartDx(3, 1000), 500);
    EXPECT_DOUBLE_EQ(model.getBsBtnOnChartDx(3, false, true, 1000), 560);
    EXPECT_DOUBLE_EQ(model.getBsBtnOnChartDx(3, true, false, 1000), 15);
    EXPECT_DOUBLE_EQ(model.getChartDy(3, 400), 200);
    EXPECT_EQ(model.getClickOnWhichChart({700, 300}, 1000, 400), 3);
    EXPECT_EQ(model.getClickOnWhichChart({100, 100}, 1000, 400), 0);
    model.charts.setChartType(MultiChartType::dualVertical);
    EXPECT_DOUBLE_EQ(model.getChartDx(1, 1000), 0);
    EXPECT_DOUBLE_EQ(model.getChartDy(1, 400), 200);
}

// The back office accepts a pane's expansion at once, and its save applies it as the settings'
// queue does once accepted.
class AcceptedChartExpansion final : public AccountPreferences
{
public:
    void save(const SettingsPreEntity &, std::function<void(bool)> done) override { done(true); }
    void saveChartExpansion(int chartIndex, bool expanded, std::function<void()> done) override
    {
        SettingsDataManager::instance().expandBuySellButtons[chartIndex] = expanded;
        done();
    }
};

TEST_F(MainDataModelTest, BuySellButtonsFollowThePageMenusAndTellOncePerChange)
{
    AcceptedChartExpansion backOffice;
    auto accepted = AppContext::replaceForTest<AccountPreferences>(backOffice);
    MainDataModel model{marketWatch.session, QString()};
    fill(model, MultiChartType::dualHorizontal, 2);
    model._onShowBSBtnOnChartChanged(true, std::nullopt, std::nullopt);
    EXPECT_TRUE(model.bsBtnVisible(0));
    EXPECT_TRUE(model.bsBtnVisible(1));
    int changes = 0;
    QObject::connect(&model, &MainDataModel::changed, [&] { ++changes; });
    model.onShowBSBtnOnChartChanged(false);  // a toolbar menu opened in a chart
    EXPECT_FALSE(model.bsBtnVisible(0));
    EXPECT_FALSE(model.bsBtnVisible(1));
    EXPECT_EQ(changes, 1);
    model.onShowBSBtnOnChartChanged(false);
    EXPECT_EQ(changes, 1);
    model.onShowBSBtnOnChartChanged(true);
    EXPECT_EQ(changes, 2);

    model.onExpandBSBtnOnChartChanged(1, false);
    EXPECT_FALSE(model.bsBtnVisible(1));
    EXPECT_FALSE(SettingsDataManager::instance().expandBuySellButtons.at(1));
    // While pane 0 is maximised only the focused pane shows its buttons.
    model.charts.setChartIndex(0);
    model.updateByAction(ChartAction::expandToMaximize);
    EXPECT_TRUE(model.bsBtnVisible(0));
}

TEST_F(MainDataModelTest, AQuoteForNoShownSymbolReachesNoPane)
{
    MainDataModel model{marketWatch.session, QString()};
    fill(model, MultiChartType::single, 1);
    int priceUpdates = 0;
    QObject::connect(&model, &MainDataModel::chartPanelMarketDataUpdated, [&] { ++priceUpdates; });
    const ChartPaneSymbol before = model.symbolModels.at(0)->value();
    mds::MarketData quote;
    quote.asks.push_back({1.1, 1, {}});
    EXPECT_TRUE(model.onMarketDataUpdated(quote));  // it carries an ask
    FrameClock::instance().runFrame();
    EXPECT_EQ(priceUpdates, 0);
    EXPECT_EQ(model.symbolModels.at(0)->value(), before);
    EXPECT_FALSE(model.charts.pane(0)->quoteBar.has_value());
}

// Quotes of symbols no pane shows are told apart by their symbol objects; a pane that takes
// such a symbol, or a symbol given a pane's name, must get its quotes from then on.
TEST_F(MainDataModelTest, QuotesReachAPaneOnceItShowsTheirSymbol)
{
    MainDataModel model{marketWatch.session, QString()};
    model.charts.setChartType(MultiChartType::single);
    model.onSymbolEdited(0, QStringLiteral("S0"));
    const auto symbolOf = [](const QString &code) {
        auto symbol = std::make_shared<mds::Symbol>();
        symbol->code = code;
        return symbol;
    };
    const mds::SymbolPtr s0 = symbolOf(QStringLiteral("S0"));
    const mds::SymbolPtr s1 = symbolOf(QStringLiteral("S1"));
    // The service's row for the pane, as initSymbolModel makes it from the dictionary.
    const auto showRow = [&](const QString &name) {
        ChartPaneSymbol row;
        row.name = name;
        row.decimals = 2;
        model.symbolModels[0] = std::make_unique<Observable<ChartPaneSymbol>>(row);
    };
    showRow(QStringLiteral("S0"));
    int priceUpdates = 0;
    QObject::connect(&model, &MainDataModel::chartPanelMarketDataUpdated, [&] { ++priceUpdates; });
    const auto quote = [&](const mds::SymbolPtr &symbol, double bid) {
        mds::MarketData data;
        data.symbol = symbol;
        data.bids.push_back({bid, 1, {}});
        return model.onMarketDataUpdated(data);
    };
    const auto bidShown = [&] { return model.symbolModels.at(0)->value().bidText; };

    struct Step {
        const char *name;
        std::function<void()> change;
        mds::SymbolPtr quoted;
        double bid;
        bool told;  // the pane's prices changed
        QString shown;
    };
    const Step steps[] = {
        {"otherSymbol", [] {}, s1, 2.0, false, QString()},
        {"otherSymbolAgain", [] {}, s1, 2.5, false, QString()},
        {"shownSymbol", [] {}, s0, 1.0, true, QStringLiteral("1.00")},
        {"paneTakesTheOther",
         [&] {
             model.onSymbolEdited(0, QStringLiteral("S1"));
             showRow(QStringLiteral("S1"));
         },
         s1, 3.0, true, QStringLiteral("3.00")},
        {"previousSymbolNoLonger", [] {}, s0, 1.5, false, QStringLiteral("3.00")},
        {"symbolRenamedToThePanes", [&] { s0->code = QStringLiteral("S1"); }, s0, 4.0, true, QStringLiteral("4.00")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        priceUpdates = 0;
        EXPECT_EQ(quote(step.quoted, step.bid), step.told);
        FrameClock::instance().runFrame();
        EXPECT_EQ(priceUpdates, step.told ? 1 : 0);
        EXPECT_EQ(bidShown(), step.shown);
    }
}

// Quotes between two frames: each moves the figures and the arrows against the quote before it,
// and the ask line and the live bar take every one; the texts, the listeners and the chart
// page's prices follow once, at the frame, with the last quote's prices and arrows (not the
// arrows of the last quote against what the previous frame showed).
TEST_F(MainDataModelTest, QuotesBetweenFramesAreShownOnceWithTheLastQuotesArrows)
{
    SettingsDataManager::instance().showAskPrice = true;
    MainDataModel model{marketWatch.session, QString()};
    const auto page = testsupport::attachRecordingPage(model.charts);
    model.charts.setChartType(MultiChartType::dualVertical);
    auto s0 = std::make_shared<mds::Symbol>();
    s0->code = QStringLiteral("S0");
    std::array<int, 2> rowsTold{};
    for (int pane = 0; pane < 2; ++pane) {
        model.onSymbolEdited(pane, s0->code);
        ChartPaneSymbol row;
        row.name = s0->code;
        row.decimals = 5;
        model.symbolModels[pane] = std::make_unique<Observable<ChartPaneSymbol>>(row);
        // The pane shows a series, so its ask line is drawn.
        model.charts.pane(pane)->updatedTag = QStringLiteral("S0@1");
        QObject::connect(model.symbolModels.at(pane).get(), &ObservableBase::changed, [&rowsTold, pane] {
            ++rowsTold[std::size_t(pane)];
        });
    }
    FrameClock::instance().runFrame();
    int priceUpdates = 0;
    QObject::connect(&model, &MainDataModel::chartPanelMarketDataUpdated, [&] { ++priceUpdates; });
    // The prices pushed to a pane of the page.
    const auto pushes = [&](int pane) {
        std::vector<Json> out;
        for (const auto &call : page->callsOf(QStringLiteral("pushABPrice"))) {
            const Json whole = Json::parse(call.argument.toStdString(), nullptr, false);
            if (whole.is_object() && whole.value("chartIndex", -1) == pane)
                out.push_back(whole["data"]);
        }
        return out;
    };
    const auto pricesPushed = [&](int pane) { return pushes(pane).size(); };
    const auto lastPricePushed = [&](int pane) { return pushes(pane).back(); };

    struct Quote {
        double bid;
        double ask;
        int bidCode;  // after this quote
        int askCode;
    };
    struct Burst {
        const char *name;
        std::vector<Quote> quotes;
        QString bidText;  // shown after the frame
        QString askText;
    };
    const Burst bursts[] = {
        // The first bid has no direction; the first ask rises from nothing.
        {"first", {{1.1, 1.1002, 2, 1}, {1.1005, 1.1003, 1, 1}, {1.1004, 1.1003, 3, 2}},
         QStringLiteral("1.10040"), QStringLiteral("1.10030")},
        // Against the frame before, the bid rose and the ask rose; against the quote before,
        // the bid fell and the ask stood still.
        {"againstTheQuoteBefore", {{1.1006, 1.1007, 1, 1}, {1.1005, 1.1007, 3, 2}},
         QStringLiteral("1.10050"), QStringLiteral("1.10070")},
        {"oneQuote", {{1.1001, 1.1002, 3, 3}}, QStringLiteral("1.10010"), QStringLiteral("1.10020")},
    };
    int frames = 0;
    for (const Burst &burst : bursts) {
        SCOPED_TRACE(burst.name);
        const ChartPaneSymbol shownBefore = model.symbolModels.at(0)->value();
        const std::size_t pushedBefore = pricesPushed(0);
        for (const Quote &q : burst.quotes) {
            mds::MarketData data;
            data.symbol = s0;
            data.bids.push_back({q.bid, 1, {}});
            data.asks.push_back({q.ask, 1, {}});
            EXPECT_TRUE(model.onMarketDataUpdated(data));
            for (int pane = 0; pane < 2; ++pane) {
                const ChartPaneSymbol &row = model.symbolModels.at(pane)->value();
                EXPECT_EQ(row.bidCode, q.bidCode);
                EXPECT_EQ(row.askCode, q.askCode);
                EXPECT_EQ(model.charts.pane(pane)->lastAskPrice, q.ask);
            }
        }
        // Every pane's quote bar took the last quote.
        for (int pane = 0; pane < 2; ++pane) {
            ASSERT_TRUE(model.charts.pane(pane)->quoteBar);
            EXPECT_EQ(model.charts.pane(pane)->quoteBar->b, burst.quotes.back().bid);
        }
        // Nothing shown before the frame.
        EXPECT_EQ(priceUpdates, frames);
        EXPECT_EQ(rowsTold, (std::array<int, 2>{frames, frames}));
        EXPECT_EQ(model.symbolModels.at(0)->value().bidText, shownBefore.bidText);
        EXPECT_EQ(model.symbolModels.at(0)->value().askText, shownBefore.askText);
        EXPECT_EQ(pricesPushed(0), pushedBefore);

        FrameClock::instance().runFrame();
        ++frames;
        EXPECT_EQ(priceUpdates, frames);
        EXPECT_EQ(rowsTold, (std::array<int, 2>{frames, frames}));
        const Quote &last = burst.quotes.back();
        for (int pane = 0; pane < 2; ++pane) {
            const ChartPaneSymbol &row = model.symbolModels.at(pane)->value();
            EXPECT_EQ(row.bidText, burst.bidText);
            EXPECT_EQ(row.askText, burst.askText);
            ASSERT_GT(pricesPushed(pane), 0u);
            EXPECT_EQ(lastPricePushed(pane), (Json{{"symbol", "S0"}, {"a", burst.askText.toStdString()},
                                                   {"as", last.askCode}, {"b", burst.bidText.toStdString()},
                                                   {"bs", last.bidCode}, {"digit", 5}}));
        }
        // A frame with no quote since tells nothing.
        FrameClock::instance().runFrame();
        EXPECT_EQ(priceUpdates, frames);
    }

    // A pane given another symbol between a quote and the frame shows its new row untouched;
    // the other pane shows the quote.
    mds::MarketData data;
    data.symbol = s0;
    data.asks.push_back({1.2, 1, {}});
    model.onMarketDataUpdated(data);
    ASSERT_TRUE(model.onSymbolEdited(0, QStringLiteral("EUR/USD")));
    FrameClock::instance().runFrame();
    EXPECT_EQ(model.symbolModels.at(0)->value(), ChartPaneSymbol{});
    EXPECT_EQ(model.symbolModels.at(1)->value().askText, QStringLiteral("1.20000"));
}

TEST_F(MainDataModelTest, TheChartPageRestoresItsSavedLayout)
{
    // The layout the chart page stored: two panes one above the other.
    QTemporaryDir prefs;
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().init(prefs.path())));
    const QString user = MultiChartDataModel::kUiKey + Session::instance().userInfo().distinguish();
    ASSERT_TRUE(QCoro::waitFor(SpUtils::instance().setListString(
        user, {QStringLiteral("dualVertical"), QStringLiteral("0"), QStringLiteral(R"({"chartIndex":0,"sym":"EUR/USD"})"),
               QStringLiteral(R"({"chartIndex":1,"sym":"GBP/USD"})")})));
    SettingsDataManager::instance().expandBuySellButtons[1] = false;
    MainDataModel model{marketWatch.session, QString()};
    model.initChart(QStringLiteral("test"));
    EXPECT_TRUE(model.charts.bigChart());
    EXPECT_EQ(model.symbolName(), QStringLiteral("EUR/USD"));
    EXPECT_EQ(model.charts.chartType(), MultiChartType::dualVertical);
    EXPECT_EQ(paneSymbol(model.charts, 1), QStringLiteral("GBP/USD"));
    EXPECT_EQ(model.charts.titles(), (std::set<QString>{QStringLiteral("EUR/USD"), QStringLiteral("GBP/USD")}));
    EXPECT_TRUE(model.expandBsBtnByChart.at(0)->value());
    EXPECT_FALSE(model.expandBsBtnByChart.at(1)->value());
    // What the chart screen's slot reads is the same layout.
    const std::optional<MultiChartDataModel::SavedLayout> saved = MultiChartDataModel::storedLayout();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->type, MultiChartType::dualVertical);
    EXPECT_EQ(saved->panes, (std::map<int, QString>{{0, QStringLiteral("EUR/USD")}, {1, QStringLiteral("GBP/USD")}}));
}

} // namespace
