#include "business/main/main_data_model.h"
#include "zadodarazude/business/main/shown_market_watch.h"

#include "support/main_chart_aside.h"

#include <gtest/gtest.h>

namespace {

SymbolModelPtr row(const QString &name)
{
    auto made = std::make_shared<SymbolModel>();
    made->symbolName = name;
    return made;
}

TradeListModelPtr listOf(const QStringList &names)
{
    auto list = std::make_shared<TradeListModel>();
    for (const QString &name : names)
        list->symbolModels.push_back(row(name));
    return list;
}

// The symbol of a new chart, from the lists the market watch shows and then those it does not.
TEST(ChartPanelSymbols, ANewChartTakesEurUsdWhenListedElseTheFirstShownRow)
{
    struct Case {
        const char *name;
        std::vector<QStringList> used;
        std::vector<QStringList> unused;
        bool expanded;
        QString symbol;
    };
    const Case cases[] = {
        {"EUR/USD in a later list", {{"GBP/USD"}, {"XAU/USD", "EUR/USD"}}, {}, false, "EUR/USD"},
        {"first shown row", {{"GBP/USD", "USD/JPY"}, {"XAU/USD"}}, {{"EUR/USD"}}, false, "GBP/USD"},
        {"empty lists skipped", {{}, {"US30"}}, {}, false, "US30"},
        {"only the hidden lists", {{}}, {{"AUD/USD"}, {"EUR/USD"}}, false, "EUR/USD"},
        {"nothing anywhere", {}, {}, false, ""},
        {"an expanded row", {{"EUR/USD", "GBP/USD"}}, {}, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShownMarketWatch shown({});
        auto &lists = *shown.viewModel->tradeListViewModel;
        lists.usedTradeList.clear();
        for (const QStringList &names : c.used)
            lists.usedTradeList.push_back(listOf(names));
        for (const QStringList &names : c.unused)
            lists.unusedTradeList.push_back(listOf(names));
        if (c.expanded)
            shown.viewModel->expandSymbol = lists.usedTradeList.front()->symbolModels.back();
        ChartPanelSymbols symbols;
        EXPECT_EQ(symbols.defaultSymbolName(shown.viewModel), c.symbol);
        shown.viewModel->expandSymbol.reset();
    }
}

// Every name of the shown lists once, in the order first met.
TEST(ChartPanelSymbols, AllSymbolNamesAreTheShownRowsOnce)
{
    ShownMarketWatch shown({});
    auto &lists = *shown.viewModel->tradeListViewModel;
    lists.usedTradeList = {listOf({"EUR/USD", "GBP/USD"}), listOf({"US30", "EUR/USD"})};
    lists.unusedTradeList = {listOf({"AUD/USD"})};
    EXPECT_EQ(ChartPanelSymbols::allSymbolNameList(shown.viewModel),
              (QStringList{"EUR/USD", "GBP/USD", "US30"}));
    EXPECT_TRUE(ChartPanelSymbols::allSymbolNameList(nullptr).isEmpty());
}

// A symbol's chart subscription lasts while some pane shows it: editing a pane moves it when no
// other pane shows the old one, deleting the last pane that shows it releases it.
TEST(ChartPanelSymbols, SubscriptionsFollowTheLastPaneThatShowsTheSymbol)
{
    ShownMarketWatch shown({QStringLiteral("EUR/USD"), QStringLiteral("GBP/USD")});
    MainDataModel model{shown.session, QString()};
    model.charts.setChartType(MultiChartType::quad);
    ASSERT_TRUE(model.onSymbolEdited(0, QStringLiteral("EUR/USD")));
    ASSERT_TRUE(model.onSymbolEdited(1, QStringLiteral("EUR/USD")));
    ASSERT_TRUE(model.onSymbolEdited(2, QStringLiteral("GBP/USD")));
    // The pane's own symbol again: nothing changes.
    EXPECT_FALSE(model.panelSymbols.onEdit(2, QStringLiteral("GBP/USD"), model.charts));
    const auto subscribed = [&] {
        QStringList names;
        for (const auto &[name, count] : model.panelSymbols.subscriptions())
            names << name;
        return names;
    };
    EXPECT_EQ(subscribed(), (QStringList{"EUR/USD", "GBP/USD"}));

    // One of two panes of EUR/USD goes: kept.
    EXPECT_EQ(model.panelSymbols.onDelete(1, model.charts), QStringLiteral("EUR/USD"));
    EXPECT_EQ(subscribed(), (QStringList{"EUR/USD", "GBP/USD"}));
    // The last one goes: released.
    EXPECT_EQ(model.panelSymbols.onDelete(0, model.charts), QStringLiteral("EUR/USD"));
    EXPECT_EQ(subscribed(), (QStringList{"GBP/USD"}));
    // Pane 2 alone shows GBP/USD: editing it moves the subscription.
    EXPECT_TRUE(model.panelSymbols.onEdit(2, QStringLiteral("US30"), model.charts));
    EXPECT_EQ(subscribed(), (QStringList{"US30"}));
    // No pane there: nothing to take out.
    EXPECT_EQ(model.panelSymbols.onDelete(3, model.charts), QString());
}

} // namespace
