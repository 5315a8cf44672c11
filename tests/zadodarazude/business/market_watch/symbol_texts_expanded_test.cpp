#include "market_watch_support.h"

#include "business/market_watch/models/symbol_model.h"
#include "business/market_watch_screen/market_watch_detail_cell.h"
#include "themes/skin_service.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

mds::MarketData quote(double bid, double ask, double high, double low)
{
    mds::MarketData data;
    data.type = mds::MarketDataType::L1;
    data.bids.push_back({bid, 0, {}});
    data.asks.push_back({ask, 0, {}});
    data.dayHigh = high;
    data.dayLow = low;
    return data;
}

} // namespace

// A symbol's change, low and high texts are left unmade while no view follows them. Expanding
// its row after a run of quotes must show the texts of the last one, and the next quote must
// reach the expanded row as before.
TEST(SymbolTextsExpanded, ARowExpandedAfterQuotesShowsTheTextsOfTheLastQuote)
{
    mwtest::Environment env;
    SkinService::instance().initFromWhiteLabel({{"ravlen", "electric", "neon"}, "ravlen"}, {});
    auto symbol = mwtest::makeSymbol(
        {.code = "EURUSD", .dec = 5, .pip = 4, .bid = 1.1001, .ask = 1.1003, .prevClose = 1.1});
    auto row = SymbolModel::fromSym(symbol);
    row->applyQuote(quote(1.1005, 1.1007, 1.1010, 1.0995));
    row->applyQuote(quote(1.1012, 1.1014, 1.1020, 1.0990));

    QWidget window;
    auto *cell = new MarketWatchSymbolDetailCell(row, {}, false, true, &window);
    const auto label = [cell](const char *name) { return cell->findChild<QLabel *>(QLatin1String(name))->text(); };
    EXPECT_EQ(label("expandedTrend"), "+0.00120 (+0.11%)");
    EXPECT_EQ(label("expandedLow"), "L:1.09900");
    EXPECT_EQ(label("expandedHigh"), "H:1.10200");

    // Without the list's frames the cell takes a change at once.
    row->applyQuote(quote(1.1020, 1.1022, 1.1030, 1.0980));
    EXPECT_EQ(label("expandedTrend"), "+0.00200 (+0.18%)");
    EXPECT_EQ(label("expandedLow"), "L:1.09800");
    EXPECT_EQ(label("expandedHigh"), "H:1.10300");
    EXPECT_EQ(row->priceDifferenceText(), "2.0");
}
