#pragma once

#include "business/market_watch/data/depth_subscription.h"
#include "business/market_watch/models/symbol_model.h"

#include <ravlen_mds/business/market_data.h>

#include <memory>
#include <vector>

// The depth view's tests drive it as the terminal does: the subscription follows the row's
// symbol, and each book arrives through the subscription's own level-2 update.
namespace depthtest {

// The book's symbol: five price decimals, whole sizes.
inline mds::SymbolPtr eurusd()
{
    auto symbol = std::make_shared<mds::Symbol>();
    symbol->code = QStringLiteral("EURUSD");
    symbol->priceDecimals = 5;
    symbol->qtyDecimals = 0;
    return symbol;
}

// The row of symbol, with the depth subscription following it from a fresh start.
inline SymbolModelPtr followedRow(const mds::SymbolPtr &symbol)
{
    auto row = std::make_shared<SymbolModel>();
    row->symbolName = symbol->code;
    row->symbol = symbol;
    DesktopDepthSubscription &depth = DesktopDepthSubscription::instance();
    depth.clear();
    depth.marketController = std::make_unique<MarketController>();
    depth.marketController->symbolName = symbol->code;
    return row;
}

// A book of the given sizes around 1.1 / 1.1001, one tick a level, moved by shift.
inline void sendBook(const mds::SymbolPtr &symbol, const std::vector<double> &bids, const std::vector<double> &asks,
                     double shift = 0)
{
    mds::MarketData data;
    data.symbol = symbol;
    for (size_t i = 0; i < bids.size(); ++i)
        data.bids.push_back({1.1 + shift - 0.0001 * double(i), bids[i], {}});
    for (size_t i = 0; i < asks.size(); ++i)
        data.asks.push_back({1.1001 + shift + 0.0001 * double(i), asks[i], {}});
    DesktopDepthSubscription::instance().updateSubscribeBs(data);
}

} // namespace depthtest
