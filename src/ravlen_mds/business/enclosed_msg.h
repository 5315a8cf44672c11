#pragma once

#include "ravlen_mds/util/json.h"
#include "ravlen_mds/util/util.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace mds {

// A short text message that the server or another client sends to an account
// ("EnclosedMsg" messages and history items of that type).
struct EnclosedMsg
{
    QString account;
    QString id;
    QString event;
    QString message;
    QDateTime time = Util::utc0();  // UTC

    // None unless the message is an "EnclosedMsg" with an id and an event. The server's
    // time-zone offset (minutes) is taken off a known time. Throws ReadError on a malformed
    // long "txTime".
    static std::optional<EnclosedMsg> from(const Json &message, qint64 serverOffsetMinutes);

    // {"acct":…,"id":…,"event":…,"msg":…,"txTime":…}, every text a JSON string.
    QString toString() const;
};

} // namespace mds
