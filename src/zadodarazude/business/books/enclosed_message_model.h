#pragma once

#include "business/books/trade_message_interface.h"
#include "bridge/bridge_handoffs.h"

#include <QStringList>

#include <functional>

// The texts of the bulk markers, which order entry words; the composition hands them in (the
// books cannot reach order entry). An empty function falls back to the plain form.
struct BulkMessageTexts
{
    using DisplaySymbol = std::function<QString(const QString &)>;
    std::function<QString(const QString &scope, const QStringList &ticketIds, const DisplaySymbol &)> bulkClose;
    std::function<QString(const QStringList &orderIds, const QString &scope, const DisplaySymbol &)> bulkCancel;
};

// One enclosed server message as a trade message: a bulk-close or bulk-cancel marker in words,
// any other as its event, text and id. The time is fixed when made, in the server's zone then.
class EnclosedMessageModel final : public TradeMessageInterface
{
public:
    EnclosedMessageModel(EnclosedMsgModel model, int offsetMinutes, std::shared_ptr<const BulkMessageTexts> texts);

    QString message() const override { return text(false); }
    QString displayMessage() const override { return text(true); }
    QString time() const override { return _time; }
    TradeMsgType type() const override { return TradeMsgType::enclosedMsg; }
    TradeEventType tradeEventType() const override;
    std::optional<QString> fullId() const override;

    const EnclosedMsgModel &model() const { return _model; }

private:
    QString text(bool displayNames) const;

    EnclosedMsgModel _model;
    QString _time;
    std::shared_ptr<const BulkMessageTexts> _texts;
};
