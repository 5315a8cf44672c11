#include "app/trade_message_slots.h"

#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"

void TradeMessageSlots::push(const OrderTradeMessage &message, const QString &login)
{
    TradeMessageModel::Fields fields;
    fields.rawText = message.journal;
    fields.timeText = message.time;
    fields.sideWord = message.sideWord;
    fields.displaySide = message.side;
    fields.quantity = message.quantity;
    if (!message.identity.isEmpty())
        fields.fullId = message.identity;
    fields.symbol = message.symbol;
    if (!message.errorText.isEmpty())
        fields.errorText = message.errorText;
    fields.event = tradeEventTypeFrom(message.eventLabel);
    fields.ticketId = message.ticketId;
    fields.orderId = message.clOrdId;
    fields.orderType = message.orderType;
    fields.reportActionType = message.actionType;
    fields.tag = message.tag;
    _store.push(std::make_shared<TradeMessageModel>(std::move(fields)),
                login.isEmpty() ? std::nullopt : std::optional<QString>(login));
}

void TradeMessageSlots::depositWithdrawn(const QString &currency, const QString &time, const QString &account,
                                         int kind, double amount)
{
    _store.dealDepositedWithdrawn(currency, time, account, kind, amount);
}

void TradeMessageSlots::refreshMessageHistory()
{
    _store.refreshData();
}

void TradeMessageSlots::enclosedMessage(const EnclosedMsgModel &model, const QString &login)
{
    _store.pushEnclosed(model, login);
}
