#pragma once

#include "business/books/trade_message_interface.h"

// One deposit (amount 0 or more) or withdrawal (below 0). The decimals are those of the
// currency's asset definition, refreshed by the messages book when the definitions change.
class TransactMessageModel final : public TradeMessageInterface
{
public:
    TransactMessageModel(double amount, QString currency, QString txTime, std::optional<int> decimals)
        : _amount(amount), _currency(std::move(currency)), _txTime(std::move(txTime)), _decimals(decimals)
    {
    }

    QString message() const override;
    QString displayMessage() const override { return message(); }
    QString time() const override;
    TradeMsgType type() const override { return TradeMsgType::transact; }
    TradeEventType tradeEventType() const override;

    double amount() const { return _amount; }
    const QString &currency() const { return _currency; }
    std::optional<int> decimals() const { return _decimals; }
    void setDecimals(std::optional<int> decimals) { _decimals = decimals; }

private:
    double _amount;
    QString _currency;
    QString _txTime;
    std::optional<int> _decimals;
};
