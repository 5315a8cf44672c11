/*
 * Turns an enclosed server message into text by trying the bulk-close marker first, then the
 * bulk-cancel marker, then the plain "event message [id]" form. The same path serves the plain and
 * the display text; only the function that maps symbol codes differs.
 */
#include "business/books/enclosed_message_model.h"

#include <ravlen_mds/business/bulk_close_marker.h>
#include <ravlen_mds/business/symbol_display_names.h>

namespace {

const QString kBulkClose = QStringLiteral("BulkClose");
const QString kBulkCancel = QStringLiteral("BulkCancel");

} // namespace

// The time is read from _model, since the parameter has been moved from by then; _model must
// therefore stay declared before _time. An offset of 120 turns 22:30 UTC into 00:30 of the next
// day.
EnclosedMessageModel::EnclosedMessageModel(EnclosedMsgModel model, int offsetMinutes,
                                           std::shared_ptr<const BulkMessageTexts> texts)
    : _model(std::move(model)),
      _time(_model.msg.time.toUTC().addSecs(qint64(offsetMinutes) * 60).toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"))),
      _texts(std::move(texts))
{
}

QString EnclosedMessageModel::text(bool displayNames) const
{
    const BulkMessageTexts::DisplaySymbol display =
        displayNames ? BulkMessageTexts::DisplaySymbol([](const QString &code) { return mds::displayNameOf(code); })
                     : BulkMessageTexts::DisplaySymbol([](const QString &code) { return code; });
    // A marker whose wording function is missing drops through to the plain form below.
    if (const std::optional<mds::BulkCloseMarker> marker = mds::BulkCloseMarker::of(_model.msg)) {
        if (_texts && _texts->bulkClose)
            return _texts->bulkClose(marker->scope(), marker->tickets(), display);
    } else if (const std::optional<EnclosedMsgModel::BulkCancel> cancel = _model.bulkCancel()) {
        if (_texts && _texts->bulkCancel)
            return _texts->bulkCancel(cancel->ids, cancel->scope, display);
    }
    QString out = _model.msg.event;
    if (!_model.msg.message.isEmpty())
        out += QLatin1Char(' ') + _model.msg.message;
    out += QStringLiteral(" [") + _model.msg.id + QLatin1Char(']');
    return out;
}

TradeEventType EnclosedMessageModel::tradeEventType() const
{
    return _model.msg.event == kBulkCancel ? TradeEventType::bulkCancel : TradeEventType::enclosedMsg;
}

std::optional<QString> EnclosedMessageModel::fullId() const
{
    // Goes by the event name alone, so a marker has no id here even when text() fell back to the
    // form that prints it.
    if (_model.msg.event == kBulkClose || _model.msg.event == kBulkCancel)
        return std::nullopt;
    return _model.msg.id;
}
