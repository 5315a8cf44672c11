#pragma once

#include "bridge/bridge_handoffs.h"
#include "business/place_orders/order_trade_messages.h"

class TradeMessageManager;

// Where order entry and the bridge hand their trade messages to the store: order events,
// enclosed messages, deposits and withdrawals, and the history reload after the socket signs in.
class TradeMessageSlots final : public OrderTradeMessages, public TradeMessagesHandoff
{
public:
    explicit TradeMessageSlots(TradeMessageManager &store) : _store(store) {}

    TradeMessageManager &store() const { return _store; }

    void push(const OrderTradeMessage &message, const QString &login) override;
    void depositWithdrawn(const QString &currency, const QString &time, const QString &account, int kind,
                          double amount) override;
    void refreshMessageHistory() override;
    void enclosedMessage(const EnclosedMsgModel &model, const QString &login) override;

private:
    TradeMessageManager &_store;
};
