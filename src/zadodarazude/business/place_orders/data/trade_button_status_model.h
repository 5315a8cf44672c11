#pragma once

// The state a form keeps per behaviour for its two side buttons, sell on the left and buy on
// the right; both on at first.
struct TradeButtonStatusModel
{
    bool leftEnabled = true;
    bool rightEnabled = true;
    friend bool operator==(const TradeButtonStatusModel &, const TradeButtonStatusModel &) = default;
};
