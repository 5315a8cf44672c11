#pragma once

#include <ravlen_mds/business/order_enums.h>

// The flags one order-ticket tab's content height follows: what the tab shows now of its
// optional rows. The panel takes the selected tab's height, so a row that opens or closes
// grows or shrinks the panel instead of scrolling the tab. UI thread.
class PlaceOrderViewHeightModel final
{
public:
    explicit PlaceOrderViewHeightModel(mds::OrderType orderType, bool showMarginRow = true)
        : orderType(orderType), showMarginRow(showMarginRow)
    {
    }

    mds::OrderType orderType;
    bool showMarginRow = true;
    bool stopLossEntered = false;
    bool takeProfitEntered = false;
    bool slTpOpen = true;
    bool optionsOpen = false;

    // The tab's content height on a server of serverKind (0: the platform's own server, whose
    // tabs have options and a margin row; else a MetaTrader bridge).
    int height(int serverKind) const;
};
