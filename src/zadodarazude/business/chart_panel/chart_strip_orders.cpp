/*
 * Hands a strip's press with its arguments unchanged to OneClickOrder::place and returns that
 * call's answer as its own.
 */
#include "business/chart_panel/chart_strip_orders.h"

#include "business/market_watch_screen/one_click_order.h"

bool OneClickStripOrders::placeMarketOrder(QWidget *context, SymbolModel &symbol, TradingType side, double quantity,
                                           double lots, const LotsQtyEditorDataModel *editor)
{
    return OneClickOrder::place(context, symbol, side, quantity, lots, editor);
}
