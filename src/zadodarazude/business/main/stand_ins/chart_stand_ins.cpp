/*
 * Copies a symbol's code, pointer and price decimals into a new pane record; a null symbol leaves
 * the defaults.
 */
#include "business/main/stand_ins/chart_stand_ins.h"

#include <ravlen_mds/business/market_data.h>

ChartPaneSymbol ChartPaneSymbol::fromSym(const mds::SymbolPtr &symbol)
{
    ChartPaneSymbol pane;
    if (symbol) {
        pane.name = symbol->code;
        pane.symbol = symbol;
        pane.decimals = symbol->priceDecimals;
    }
    return pane;
}
