#pragma once

#include "business/place_orders/data/place_orders_data_model.h"
#include "business/place_orders/place_orders_session.h"
#include "ui/trading_guard.h"

#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/request_result.h>
#include <ravlen_mds/business/symbol.h>

#include <QString>

#include <functional>
#include <optional>

class SymbolModel;

namespace mds {
class QuoteFreshnessTracker;
}

// What the caller of an order hears once its press has ended in a send or in nothing sent. Only
// ok() is a success: a refusal, a time-out or an order that was never sent all read as failures.
struct PlaceOrdersCallBackModel {
    // The pools' answer; none when nothing went out (no service client, a session changed behind
    // the confirmation, pools that sent nothing).
    std::optional<mds::RequestResult> result;
    bool sent = false;

    bool ok() const { return result && result->ok; }
};

using PlaceOrdersCallBack = std::function<void(const PlaceOrdersCallBackModel &)>;

// The named arguments of placeOrderBy with their defaults.
struct PlaceOrderOptions {
    mds::ExecInst execInst = mds::ExecInst::PartialFill;
    double limitPrice = 0;
    double lowerBound = 0;
    std::function<void(double)> minQtyCallback;
    bool needDiaLog = false;
    PlaceOrdersCallBack placeOrdersCallBack;
    double sl = 0;
    double slippage = 0;
    double stopPrice = 0;
    mds::TimeInForce tif = mds::TimeInForce::GTC;
    double tp = 0;
    double upperBound = 0;
    // The type of the form the order came from, when a slippage made a limit order of a market
    // ticket: the stale-quote check belongs to the market ticket it was.
    std::optional<mds::OrderType> formOrderType;
    // Run as the order is handed to the pools, before their answer; not for an order that went
    // nowhere.
    std::function<void()> onSending;
};

// One order as it was checked, sent as it stands.
struct CheckedOrder {
    mds::OrderType orderType = mds::OrderType::market;
    mds::OrderSide side = mds::OrderSide::buy;
    mds::SymbolPtr symbol;
    QString symbolName;
    double quantity = 0;
    double lots = 0;
    PlaceOrderOptions options;
};

// The checked size of an order: quantity in units and lots.
struct _PreparedOrderInput {
    double quantity = 0;
    double lots = 0;
};

// Turns an order form or a price button's press into a new order: reads the form, checks the
// permission, symbol, size, prices, stop loss and take profit, asks for confirmation when the
// account wants it or the quote may be stale, and sends through the pools of the session it
// captured at the check. Holds nothing between orders; every outcome is shown to the user.
// UI thread.
class PlaceOrdersCommand final
{
public:
    // The session and guard are the composition's; tests may hand in a quote tracker (null: the
    // application's).
    explicit PlaceOrdersCommand(PlaceOrdersSession *session = PlaceOrdersSession::filled(),
                                TradingGuard *guard = TradingGuard::filled(),
                                mds::QuoteFreshnessTracker *tracker = nullptr);

    // Reads the form's items of its behaviour and order type and places the order.
    void placeOrderByDataModel(const PlaceOrdersDataModel &dataModel, const QString &symbolName,
                               mds::OrderSide side, PlaceOrdersCallBack placeOrdersCallBack = {});
    // Checks, confirms and sends.
    void placeOrderBy(const QString &symbolName, mds::OrderType orderType, mds::OrderSide side, double quantity,
                      double lots, PlaceOrderOptions options = {});
    // Sends under the captured session without further checks.
    static void executePlaceOrderInterFace(const CheckedOrder &order, const OrderSessionSnapshot &captured);

    // The log tag of a server kind: "RVORD", "MT4ORD", "MT5ORD".
    static QString logTag(int serverKind);

    // Asked once more as a confirmation's "yes" is pressed, after the session check: a ticket
    // whose rules depend on the quote (the marketable-order guard) decides again on the quote
    // of that moment. False sends nothing; the gate has told the user why.
    using ConfirmGate = std::function<bool(const CheckedOrder &)>;
    void setConfirmGate(ConfirmGate gate) { _confirmGate = std::move(gate); }

private:
    ConfirmGate _confirmGate;
    PlaceOrdersSession *_session;
    TradingGuard *_guard;
    mds::QuoteFreshnessTracker *_tracker;
};

// The size check: none when refused (the message has been shown).
std::optional<_PreparedOrderInput> prepareLotsQty(const SymbolModel &symbolModel, bool tradeByLots,
                                                  const std::function<void(double)> &minQtyCallback,
                                                  double quantity, double lots);
// The confirmation text of an order.
QString buildConfirmMessage(bool tradeByLots, mds::OrderType orderType, mds::OrderSide side, const QString &symbolName,
                            double limitPrice, double lowerBound, double quantity, double lots, double stopPrice,
                            double upperBound);
// Shows the confirmation, with the stale-quote warning when the quote of symbolName (given for
// market orders only) may be stale now; yes runs action, no or a tap outside runs nothing.
void confirmAndExecute(std::function<void()> action, const std::optional<QString> &symbolName, const QString &content,
                       mds::QuoteFreshnessTracker *tracker = nullptr);
