#pragma once

#include "business/market_watch_controls/place_orders_price.h"

class LotsQtyEditorDataModel;
class QWidget;
class SymbolModel;

// Where a chart strip's press goes: a market order of the symbol and side for the size the
// strip's editor shows (none: no editor), checked, confirmed when the account asks for it and
// sent by the order road behind it. UI thread.
class ChartStripOrders
{
public:
    virtual ~ChartStripOrders() = default;
    // False when nothing was sent (a repeat within the guard time, a refused size or user).
    virtual bool placeMarketOrder(QWidget *context, SymbolModel &symbol, TradingType side, double quantity,
                                  double lots, const LotsQtyEditorDataModel *editor) = 0;
};

// The one-click road of the market watch's price buttons: the same guard key per symbol and
// side, the same confirmation rule (the account's choice alone) and the same command.
class OneClickStripOrders final : public ChartStripOrders
{
public:
    bool placeMarketOrder(QWidget *context, SymbolModel &symbol, TradingType side, double quantity, double lots,
                          const LotsQtyEditorDataModel *editor) override;
};
