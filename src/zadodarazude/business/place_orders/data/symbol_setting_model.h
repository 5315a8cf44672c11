#pragma once

#include <ravlen_mds/util/json.h>

#include <optional>

// The back office's trading setting of one symbol, as the order forms read it: the initial
// margin (sent as "InitialMargin" or "Initial_Margin") and the lot size ("Lot_Size"). Either is
// none when the record lacks it or holds something else.
struct SymbolSettingModel
{
    std::optional<double> initialMargin;
    std::optional<int> lotSize;

    // From the reply's "data" object; its symbol record is its "Symbol" member when that is an
    // object, else the object itself.
    static SymbolSettingModel fromData(const Json &data);
};
