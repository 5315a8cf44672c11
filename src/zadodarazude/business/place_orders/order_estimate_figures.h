#pragma once

#include <QString>

class PlaceOrdersSession;

namespace ams {
class RavlenAMS;
}
namespace mds {
struct Symbol;
}

// The pieces every estimate of order entry shares: the order's quantity, the account's
// currency and the way a figure is written. UI thread.
class OrderEstimateFigures final
{
public:
    OrderEstimateFigures() = delete;

    // lots × the symbol's lot size (1 when the symbol has none) at its quantity decimals.
    static double quantityOf(double lots, const mds::Symbol &symbol);
    // The signed-in account's settlement currency; "USD" without a client, an account or a
    // currency.
    static QString accountCurrency(const PlaceOrdersSession *session);
    // Two decimals, grouped from 1000 up, "0.00" for 0. A figure the pools could not value
    // (not finite) reads "0.00" too: an estimate never shows "nan" or "inf".
    static QString figureText(double value);
    // The pools of the session's client; null without a session or a client.
    static ams::RavlenAMS *pools(const PlaceOrdersSession *session);
};
