#pragma once

#include "bridge/bridge_handoffs.h"
#include "business/place_orders/order_trade_messages.h"

class SessionScopeHolder;
class TradeMessageManager;

// Where order entry and the bridge hand their trade messages to the signed-in session's store:
// order events, enclosed messages, deposits and withdrawals, and the history reload after the
// socket signs in. Between a sign-out and the next sign-in there is no store, and what arrives
// then is dropped (the next session loads its history afresh).
class TradeMessageSlots final : public OrderTradeMessages, public TradeMessagesHandoff
{
public:
    explicit TradeMessageSlots(SessionScopeHolder &sessions) : _sessions(sessions) {}

    // The open session's store; null when no session is open.
    TradeMessageManager *store() const;

    void push(const OrderTradeMessage &message, const QString &login) override;
    void depositWithdrawn(const QString &currency, const QString &time, const QString &account, int kind,
                          double amount) override;
    void refreshMessageHistory() override;
    void enclosedMessage(const EnclosedMsgModel &model, const QString &login) override;

private:
    // The store, or null with a debug line naming what found no session.
    TradeMessageManager *storeFor(const char *what) const;

    SessionScopeHolder &_sessions;
};
