#pragma once

#include "business/books/ticket_action_type.h"
#include "business/books/trade_event_type.h"

#include <QString>

#include <memory>
#include <optional>

// The kind of a message model.
enum class TradeMsgType { trade, transact, dividend, enclosedMsg };

// What the messages book reads of every trade message, whatever its source: order reports,
// enclosed server messages, deposits and withdrawals, dividends. A getter a kind does not define
// answers none. Texts are English and never translated. UI thread.
class TradeMessageInterface
{
public:
    virtual ~TradeMessageInterface() = default;

    virtual QString message() const = 0;
    // As message(), with symbols shown by their display names.
    virtual QString displayMessage() const = 0;
    // "yyyy.MM.dd HH:mm:ss" in the server's zone for every kind but dividends, which keep the
    // server's own text.
    virtual QString time() const = 0;
    virtual TradeMsgType type() const = 0;
    virtual TradeEventType tradeEventType() const = 0;
    virtual std::optional<QString> fullId() const { return std::nullopt; }
    virtual std::optional<QString> symbolName() const { return std::nullopt; }
    virtual std::optional<double> tradeQty() const { return std::nullopt; }
    virtual std::optional<TicketActionType> actionType() const { return std::nullopt; }
};

using TradeMessagePtr = std::shared_ptr<TradeMessageInterface>;
