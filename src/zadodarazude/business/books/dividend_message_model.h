/*
 * Holds one dividend record and answers the trade message interface from it. The message texts are
 * put together on each call, so the lot setting in force at that moment decides how the quantity
 * reads.
 */
#pragma once

#include "business/books/trade_message_interface.h"

#include <ravlen_mds/business/execution_report.h>

// One dividend booked on the account, as the server reported it; the time is the server's own
// text with "." between the date's parts.
class DividendMessageModel final : public TradeMessageInterface
{
public:
    DividendMessageModel(mds::DividendModel dividend, QString txTime, mds::SymbolPtr symbol)
        : _d(std::move(dividend)), _txTime(std::move(txTime)), _symbol(std::move(symbol))
    {
    }

    QString message() const override { return compose(_d.symbol); }
    QString displayMessage() const override;
    // The replacement works on a copy, so the stored text keeps its slashes: "2024/01/05" is
    // returned as "2024.01.05".
    QString time() const override { return QString(_txTime).replace(QLatin1Char('/'), QLatin1Char('.')); }
    TradeMsgType type() const override { return TradeMsgType::dividend; }
    TradeEventType tradeEventType() const override { return TradeEventType::dividend; }
    std::optional<QString> fullId() const override { return QStringLiteral("Ticket#") + _d.ticketNumber; }
    std::optional<QString> symbolName() const override { return _d.symbol; }
    std::optional<double> tradeQty() const override;

    const QString &ticketNumber() const { return _d.ticketNumber; }

private:
    QString compose(const QString &symbolText) const;

    mds::DividendModel _d;
    QString _txTime;
    // May be null: the lot size then counts as 1 and the display name comes from the code.
    mds::SymbolPtr _symbol;
};
