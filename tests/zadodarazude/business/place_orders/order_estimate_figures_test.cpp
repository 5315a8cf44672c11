#include "business/place_orders/order_estimate_figures.h"

#include <ravlen_mds/business/symbol.h>

#include <gtest/gtest.h>

#include <limits>

// The estimate's quantity: lots × lot size at the quantity decimals, a lot of 1 when the
// symbol has no lot size.
TEST(OrderEstimateFigures, QuantityIsLotsTimesLotSize)
{
    struct Case {
        const char *name;
        double lots;
        double lotSize;
        int qtyDecimals;
        double quantity;
    };
    const Case cases[] = {
        {"half a lot of 100,000", 0.5, 100000, 0, 50000},
        {"no lot size counts 1", 2.5, 0, 2, 2.5},
        {"rounded to the quantity decimals", 0.333, 10, 1, 3.3},
        {"no lots", 0, 100000, 0, 0},
    };
    for (const Case &c : cases) {
        mds::Symbol symbol;
        symbol.lotSize = c.lotSize;
        symbol.qtyDecimals = c.qtyDecimals;
        EXPECT_DOUBLE_EQ(OrderEstimateFigures::quantityOf(c.lots, symbol), c.quantity) << c.name;
    }
}

// Two decimals grouped from 1000; what the pools could not value reads 0.00.
TEST(OrderEstimateFigures, FigureTextNeverShowsNanOrInfinity)
{
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {0, "0.00"},
        {-60, "-60.00"},
        {1234.567, "1,234.57"},
        {999.994, "999.99"},
        {std::numeric_limits<double>::quiet_NaN(), "0.00"},
        {std::numeric_limits<double>::infinity(), "0.00"},
        {-std::numeric_limits<double>::infinity(), "0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderEstimateFigures::figureText(c.value), QString::fromLatin1(c.text)) << c.value;
}
