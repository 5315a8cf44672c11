/*
 * Turns one decoded JSON message into an EnclosedMsg with its time in UTC, and such a message back
 * into JSON text. Messages of another type, or without an id or an event, give nothing.
 */
#include "ravlen_mds/business/enclosed_msg.h"

#include "ravlen_mds/business/json_literal.h"
#include "ravlen_mds/business/value_readers.h"

namespace mds {

std::optional<EnclosedMsg> EnclosedMsg::from(const Json &message, qint64 serverOffsetMinutes)
{
    if (getStr(message, "MT", {}) != QLatin1String("EnclosedMsg"))
        return std::nullopt;
    const auto inner = message.find("EnclosedMsg");
    if (inner == message.end() || !inner->is_object())
        return std::nullopt;

    EnclosedMsg msg;
    msg.account = getStr(*inner, "acct", {});
    // An inner object without an account takes the login of the outer message.
    if (msg.account.isEmpty())
        msg.account = getStr(message, "Login", {});
    msg.id = getStr(*inner, "id", {});
    msg.event = getStr(*inner, "event", {});
    msg.message = getStr(*inner, "msg", {});

    QString txTime = getStr(message, "txTime", {});
    txTime.remove(QLatin1Char('/'));
    msg.time = Util::parseTime(Json(txTime.toStdString()), true);
    // The epoch start stands for an unknown time and must stay as it is. Otherwise an offset of
    // 480 moves 08:00 back to 00:00 UTC.
    if (msg.time != Util::utc0())
        msg.time = msg.time.addSecs(-serverOffsetMinutes * 60);

    if (msg.id.isEmpty() || msg.event.isEmpty())
        return std::nullopt;
    return msg;
}

QString EnclosedMsg::toString() const
{
    return QStringLiteral("{\"acct\":") + jsonQuoted(account) + QStringLiteral(",\"id\":") + jsonQuoted(id)
        + QStringLiteral(",\"event\":") + jsonQuoted(event) + QStringLiteral(",\"msg\":") + jsonQuoted(message)
        + QStringLiteral(",\"txTime\":") + jsonQuoted(Util::formatTime(time, true)) + QLatin1Char('}');
}

} // namespace mds
