/*
 * Feeds symbols, back-office documents and quotes by hand into the market watch's view model and
 * checks the sections and rows it builds. The Lists fixture resets the shared singletons, then
 * build() passes a document and the symbols to the parser, which fills the used and unused section
 * lists, the global symbol map and the two managers. Most tests turn those lists into plain titles
 * and names with layoutOf() and compare them whole. The state is global to the process, so a test
 * that builds lists keeps its fixture alive until its last check.
 */
#include "market_watch_support.h"

#include "business/market_watch/data/trade_list_view_model.h"
#include "business/market_watch/data/trade_manager.h"
#include "business/market_watch/data/trade_symbol_storage.h"
#include "foundation/network/net_work_utils.h"
#include "bridge/business_manager.h"

#include "support/spin.h"

#include <gtest/gtest.h>

using mwtest::makeSymbol;
using mwtest::SymbolFields;

namespace {

using Layout = std::vector<std::pair<QString, QStringList>>;

// Keeps only each section's title and row names, both in their stored order, so one comparison
// covers the order of the sections, which rows each holds and the order of the rows. An empty
// section still shows as a title with an empty list.
Layout layoutOf(const std::vector<TradeListModelPtr> &sections)
{
    Layout out;
    for (const TradeListModelPtr &section : sections) {
        QStringList names;
        for (const SymbolModelPtr &row : section->symbolModels)
            names << row->name();
        out.emplace_back(section->title(), names);
    }
    return out;
}

// A view model without a service client (no requests, no subscriptions), fed by hand.
struct Lists
{
    // The start order matters: the singletons are set and emptied before the view model is made,
    // so it cannot pick up what an earlier test left. The callback counts only answers reported
    // with ok true, so ready tells how often the lists were reported built.
    explicit Lists(int serverKind = 0) : env(serverKind)
    {
        Session::instance().newLoginProcess = true;  // a fast sign-in asks nobody at start
        BusinessManager::instance().clear();  // a client another test left would be asked
        TradeSymbolStorageV2Manager::instance().reset();
        vm = std::make_unique<TradeListViewModel>([this](bool ok) { ready += ok ? 1 : 0; });
    }
    // The view model is cleared and destroyed before the singletons it filled are emptied.
    // Everything reset here outlives the test, the static section tables included, so a line
    // dropped from this list would carry rows or groups into the next test.
    ~Lists()
    {
        vm->clear();
        vm.reset();
        symbolMap().clear();
        TradeManager::instance().clear();
        TradeSymbolStorageV2Manager::instance().reset();
        Session::instance().newLoginProcess = false;
        TradeListModelMT::clear();
        TradeListModelSymGroup::clear();
        testsupport::drainEvents();
    }

    // The back-office flag must be set before the parse, because the same empty document gives
    // different lists depending on it.
    void build(const std::vector<mds::SymbolPtr> &symbols, const Json &document, bool boOk = true)
    {
        TradeManager::instance().boSymbolRet = boOk;
        vm->_parseNetworkData(document, symbols);
    }

    // Declared first, so it is made before the view model and destroyed after it; the destructor's
    // body still runs inside this environment.
    mwtest::Environment env;
    std::unique_ptr<TradeListViewModel> vm;
    int ready = 0;
};

} // namespace

TEST(SymbolLists, OwnServerSectionsPerSecurityTypeWithFavouritesFirst)
{
    Lists lists;
    using T = mds::SecurityType;
    // Given out of dictionary order: rows follow the dictionary.
    const std::vector<mds::SymbolPtr> symbols = {
        makeSymbol({.code = "E", .secType = T::CFD, .index = 4}), makeSymbol({.code = "B", .secType = T::Metals, .index = 1}),
        makeSymbol({.code = "A", .secType = T::FOR, .index = 0}), makeSymbol({.code = "C", .secType = T::Stock, .index = 2}),
        makeSymbol({.code = "D", .secType = T::na, .index = 3}),  makeSymbol({.code = "F", .secType = T::FOR, .index = 5}),
    };
    // The default list comes as an object of named groups here; x and y together show A, C, D and
    // F. E is a favourite but is not in the default list, so it appears under Favorites and also
    // among the unused CFD rows, with isUsed false.
    lists.build(symbols, Json::parse(R"({"default_symbol_list": {"x": ["A", "C"], "y": ["D", "F"]},
                                        "fav_symbol_list": ["E", "A"]})"));

    // A shown row of type na lands in the favourites section, whose type is also 0; it sorts
    // first there because it is no favourite.
    EXPECT_EQ(layoutOf(lists.vm->usedTradeList),
              (Layout{{"Favorites", {"D", "E", "A"}}, {"Forex", {"A", "F"}}, {"Metals", {}}, {"CFD", {}}, {"Stocks", {"C"}}}));
    EXPECT_EQ(layoutOf(lists.vm->unusedTradeList),
              (Layout{{"Favorites", {}}, {"Forex", {}}, {"Metals", {"B"}}, {"CFD", {"E"}}, {"Stocks", {}}}));
    EXPECT_FALSE(symbolMap().find("E")->isUsed);
    EXPECT_TRUE(symbolMap().find("A")->isUsed);
    EXPECT_EQ(symbolMap().size(), 6);
    EXPECT_EQ(lists.ready, 1);
    EXPECT_TRUE(lists.vm->isLoadedFromServer);
    // The manager holds as many sections as the used list, those without rows included.
    EXPECT_EQ(TradeManager::instance().tradeListModels.size(), 5u);
    // The grouped list was flattened before it was stored.
    EXPECT_EQ(TradeSymbolStorageV2Manager::instance().defaultSymbolArr(), QStringList({"A", "C", "D", "F"}));
    EXPECT_EQ(lists.vm->usedTradeList[1]->sortKey(), "3FX");
}

TEST(SymbolLists, OwnServerSymbolGroupsFollowTheUsersOrder)
{
    Lists lists;
    const std::vector<mds::SymbolPtr> symbols = {
        makeSymbol({.code = "US30", .symbolGroup = "Indices", .index = 0}),
        makeSymbol({.code = "EURUSD", .symbolGroup = "Forex", .index = 1}),
        makeSymbol({.code = "GBPUSD", .symbolGroup = "Forex", .index = 2}),
        makeSymbol({.code = "USDJPY", .symbolGroup = "Forex", .index = 3}),
        makeSymbol({.code = "BTCUSD", .symbolGroup = "Crypto", .index = 4}),
    };
    // Sections follow the first symbol of each group in the dictionary: Indices, Forex, Crypto.
    // Within Forex the user's order names USDJPY and GBPUSD, so these lead, and EURUSD, which it
    // leaves out, comes after them. BTCUSD is only a favourite, so Crypto stays in the used list
    // without rows.
    lists.build(symbols, Json::parse(R"({"default_symbol_list": ["US30", "EURUSD", "GBPUSD", "USDJPY"],
                                        "fav_symbol_list": ["BTCUSD"],
                                        "user_symbol_order": {"Forex": ["USDJPY", "GBPUSD"]}})"));
    EXPECT_EQ(layoutOf(lists.vm->usedTradeList),
              (Layout{{"Favorites", {"BTCUSD"}}, {"Indices", {"US30"}}, {"Forex", {"USDJPY", "GBPUSD", "EURUSD"}},
                      {"Crypto", {}}}));
    EXPECT_EQ(layoutOf(lists.vm->unusedTradeList),
              (Layout{{"Indices", {}}, {"Forex", {}}, {"Crypto", {"BTCUSD"}}}));
    EXPECT_EQ(symbolMap().find("GBPUSD")->symbolGroupIndex, 2);
}

TEST(SymbolLists, MetaTraderPathGroupsPutForexRightAfterTheFavourites)
{
    for (int kind : {4, 5}) {
        SCOPED_TRACE(kind);
        Lists lists(kind);
        const std::vector<mds::SymbolPtr> symbols = {
            makeSymbol({.code = "US30", .group = "Indices", .index = 0}),
            makeSymbol({.code = "XAUUSD", .group = "Metals", .index = 1}),
            makeSymbol({.code = "EURUSD", .group = "Forex", .index = 2}),
            makeSymbol({.code = "GER40", .group = "Indices", .index = 3}),
        };
        lists.build(symbols, Json::parse(R"({"default_symbol_list": ["US30", "XAUUSD", "EURUSD", "GER40"],
                                            "fav_symbol_list": ["GER40", "EURUSD"]})"));
        // The groups are first met as Indices, Metals, Forex. Forex moves up to place 1, Metals
        // stays in place 2 and Indices ends in place 3. Favourites keep the order of their own
        // list, GER40 before EURUSD, not that of the dictionary.
        EXPECT_EQ(layoutOf(lists.vm->usedTradeList),
                  (Layout{{"Favorites", {"GER40", "EURUSD"}}, {"Forex", {"EURUSD"}}, {"Metals", {"XAUUSD"}},
                          {"Indices", {"US30", "GER40"}}}));
        const TradeListModelPtr &forex = lists.vm->usedTradeList[1];
        EXPECT_EQ(forex->index(), 1);
        EXPECT_EQ(forex->sortKey(), "3");  // the key keeps the first-seen number
        // The row's secType also holds 3, not the place 1 at which its section is shown.
        EXPECT_EQ(symbolMap().find("EURUSD")->secType, 3);
    }
}

TEST(SymbolLists, SectionsMissingFromTheTablesSortLastAsUnknown)
{
    mwtest::Environment env;
    TradeListModel own;
    own.type = 42;
    TradeListModelMT mt;
    mt.type = 7;
    // The table is static, so groups from an earlier test could give type 7 a title; it has to be
    // empty for the unknown case.
    TradeListModelMT::clear();
    for (const TradeListModelAbstract *section : std::initializer_list<const TradeListModelAbstract *>{&own, &mt}) {
        EXPECT_EQ(section->title(), "unkonwn");
        EXPECT_EQ(section->index(), 99);
        EXPECT_EQ(section->sortKey(), "unkonwn");
    }
}

TEST(SymbolLists, WhatTheBackOfficeAnswerMeansForTheRows)
{
    const std::vector<mds::SymbolPtr> symbols = {makeSymbol({.code = "A", .index = 0}), makeSymbol({.code = "B", .index = 1})};
    {
        SCOPED_TRACE("the back office failed: every symbol shown, no favourites");
        Lists lists;
        lists.build(symbols, Json::object(), false);
        EXPECT_EQ(layoutOf(lists.vm->usedTradeList), (Layout{{"Favorites", {}}, {"Forex", {"A", "B"}}}));
        EXPECT_TRUE(TradeSymbolStorageV2Manager::instance().favoritesArr().isEmpty());
    }
    {
        SCOPED_TRACE("the back office holds an empty document: nothing shown");
        Lists lists;
        // The same empty document as in the block above; only the flag differs. Now the rows go to
        // the unused list and the used section stays as an empty title.
        lists.build(symbols, Json::object(), true);
        EXPECT_EQ(layoutOf(lists.vm->usedTradeList), (Layout{{"Favorites", {}}, {"Forex", {}}}));
        EXPECT_EQ(layoutOf(lists.vm->unusedTradeList), (Layout{{"Forex", {"A", "B"}}}));
    }
    {
        SCOPED_TRACE("no document or no symbols: nothing is built");
        Lists lists;
        // Either input missing stops the parse before the callback, so ready stays 0 as well.
        lists.vm->_parseNetworkData(std::nullopt, symbols);
        lists.vm->_parseNetworkData(Json::object(), {});
        EXPECT_TRUE(lists.vm->usedTradeList.empty());
        EXPECT_EQ(lists.ready, 0);
    }
}

TEST(SymbolLists, EachQuoteUpdatesExactlyItsRow)
{
    Lists lists;
    const mds::SymbolPtr a = makeSymbol({.code = "A", .index = 0, .bid = 1.1, .ask = 1.1002});
    const mds::SymbolPtr b = makeSymbol({.code = "B", .index = 1, .bid = 1.3, .ask = 1.3002});
    lists.build({a, b}, Json::parse(R"({"default_symbol_list": ["A", "B"]})"));
    // Set to broken first, so that linked below can only come from the quote.
    connectedStatusCode().setValue(ConnectedStatusCode::broken);

    mds::MarketData quote;
    quote.symbol = a;
    quote.bids = {{1.1005, 0, {}}};
    quote.asks = {{1.1007, 0, {}}};
    lists.vm->onMarketData(quote);
    EXPECT_EQ(symbolMap().find("A")->bidPrice.priceText(), "1.10050");
    EXPECT_EQ(symbolMap().find("B")->bidPrice.priceText(), "1.30000");
    EXPECT_EQ(connectedStatusCode().value(), ConnectedStatusCode::linked);

    // A symbol without a row, and a quote whose code the dictionary did not know.
    mds::MarketData stranger = quote;
    stranger.symbol = makeSymbol({.code = "ZZZ"});
    lists.vm->onMarketData(stranger);
    stranger.symbol = nullptr;
    lists.vm->onMarketData(stranger);
    EXPECT_EQ(symbolMap().size(), 2);
    EXPECT_EQ(symbolMap().find("A")->bidPrice.priceText(), "1.10050");
}

TEST(SymbolLists, AnEmptyServerListEmptiesTheSectionsAndStillReportsReady)
{
    Lists lists;
    lists.build({makeSymbol({.code = "A"})}, Json::parse(R"({"default_symbol_list": ["A"]})"));
    ASSERT_EQ(lists.ready, 1);
    // An empty list from the server is an answer, unlike the empty symbols handed to the parser
    // above: it clears what was built, calls the callback again and counts as having a symbol
    // list. The earlier check that ready is 1 makes the 2 below this call's own report.
    lists.vm->onSymbolList({});
    EXPECT_TRUE(lists.vm->usedTradeList.empty());
    EXPECT_TRUE(lists.vm->isSymbolListEmpty);
    EXPECT_TRUE(lists.vm->hasSymbolList());
    EXPECT_TRUE(symbolMap().isEmpty());
    EXPECT_EQ(lists.ready, 2);
}
