/*
 * Forwards each trade message to the store of the session open at that moment, or drops it with a
 * debug line. Each entry point asks storeFor afresh and keeps no pointer, so a sign-out or sign-in
 * between two calls needs no re-wiring here. push converts its input into a TradeMessageModel; the
 * others pass their arguments on unchanged.
 */
#include "app/trade_message_slots.h"

#include "app/session_scope.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "foundation/utils/log.h"

TradeMessageManager *TradeMessageSlots::store() const
{
    GlobalDataManager *scope = _sessions.current();
    return scope ? scope->tradeMessageManager() : nullptr;
}

TradeMessageManager *TradeMessageSlots::storeFor(const char *what) const
{
    TradeMessageManager *found = store();
    if (!found)
        Log::d(QStringLiteral("TradeMessageSlots---%1---no session, dropped").arg(QLatin1String(what)));
    return found;
}

void TradeMessageSlots::push(const OrderTradeMessage &message, const QString &login)
{
    TradeMessageManager *store = storeFor("push");
    if (!store)
        return;
    TradeMessageModel::Fields fields;
    fields.rawText = message.journal;
    fields.timeText = message.time;
    fields.sideWord = message.sideWord;
    fields.displaySide = message.side;
    fields.quantity = message.quantity;
    // An empty identity leaves fullId untouched instead of storing an empty string, so "not given"
    // stays distinguishable; errorText follows the same rule below.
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
    // An empty login becomes nullopt, the form in which the store is told that no login was named.
    // enclosedMessage does no such conversion and hands over its login even when it is empty.
    store->push(std::make_shared<TradeMessageModel>(std::move(fields)),
                login.isEmpty() ? std::nullopt : std::optional<QString>(login));
}

void TradeMessageSlots::depositWithdrawn(const QString &currency, const QString &time, const QString &account,
                                         int kind, double amount)
{
    if (TradeMessageManager *store = storeFor("depositWithdrawn"))
        store->dealDepositedWithdrawn(currency, time, account, kind, amount);
}

void TradeMessageSlots::refreshMessageHistory()
{
    if (TradeMessageManager *store = storeFor("refreshMessageHistory"))
        store->refreshData();
}

void TradeMessageSlots::enclosedMessage(const EnclosedMsgModel &model, const QString &login)
{
    if (TradeMessageManager *store = storeFor("enclosedMessage"))
        store->pushEnclosed(model, login);
}
