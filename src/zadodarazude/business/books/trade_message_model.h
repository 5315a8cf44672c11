#pragma once

#include "business/books/trade_message_interface.h"

#include <ravlen_mds/business/action_type.h>
#include <ravlen_mds/business/order_enums.h>
#include <ravlen_mds/business/order_tag_type.h>
#include <ravlen_mds/business/server_info.h>
#include <ravlen_mds/business/symbol.h>

// One message of an execution report, live or from a history page. The texts are composed when
// read: the lots mode and the display names may change while the message is kept.
class TradeMessageModel final : public TradeMessageInterface
{
public:
    struct Fields
    {
        QString rawText;  // the report's message line
        QString timeText; // "yyyy.MM.dd HH:mm:ss" in the server's zone
        QString sideWord; // "Bought", "Sold", "Buy", "Sell"
        mds::OrderSide displaySide = mds::OrderSide::na;
        double quantity = 0;
        std::optional<QString> fullId;
        mds::SymbolPtr symbol;
        std::optional<QString> errorText;
        TradeEventType event = TradeEventType::na;
        QString ticketId;
        QString orderId;
        mds::OrderType orderType = mds::OrderType::na;
        mds::ActionType reportActionType = mds::ActionType::neutral;
        mds::OrderTagType tag = mds::OrderTagType::na;
    };

    explicit TradeMessageModel(Fields fields) : _f(std::move(fields)) {}

    QString message() const override { return compose(_f.rawText); }
    QString displayMessage() const override;
    QString time() const override { return _f.timeText; }
    TradeMsgType type() const override { return TradeMsgType::trade; }
    TradeEventType tradeEventType() const override { return _f.event; }
    std::optional<QString> fullId() const override { return _f.fullId; }
    std::optional<QString> symbolName() const override;
    std::optional<double> tradeQty() const override { return _f.quantity; }
    std::optional<TicketActionType> actionType() const override;

    const Fields &fields() const { return _f; }
    const QString &rawText() const { return _f.rawText; }
    const QString &ticketId() const { return _f.ticketId; }
    const QString &orderId() const { return _f.orderId; }
    mds::OrderSide displaySide() const { return _f.displaySide; }

    // The side word, the lots with their word in lots mode, the quantity, then the text.
    QString compose(const QString &text) const;
    // Trailing zeros of the fraction dropped, and the point with them when nothing is left.
    static QString _valueAfterRemoveExcessZero(const QString &text);
    // The action column's kind in the given booking mode.
    TicketActionType actionTypeIn(mds::ExecutionMode mode) const;

private:
    Fields _f;
};
