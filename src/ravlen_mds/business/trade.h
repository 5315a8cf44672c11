#pragma once

#include "ravlen_mds/business/order_enums.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <optional>

namespace mds {

// A MetaTrader trade that the server asks the client to confirm ("ReqConfirm", and the
// "RequestInfo" of an order reject). Every field is optional as the bridge sends it.
struct Trade
{
    std::optional<QString> symbol;
    std::optional<qint64> orderBy;
    std::optional<qint64> type;
    std::optional<qint64> volume;
    std::optional<qint64> crc;
    std::optional<double> price;
    std::optional<double> sl;
    std::optional<QString> comment;
    std::optional<qint64> expiration;
    std::optional<qint64> cmd;
    std::optional<double> tp;
    std::optional<qint64> ieDeviation;
    std::optional<qint64> order;
    TimeInForce tif = TimeInForce::GTC;  // GTC without an expiration, na with one

    // Throws ReadError on a wrong kind under a text or integer key.
    static Trade fromJson(const Json &map);
    // "tif" carries the time in force as its FIX position number.
    Json toJson() const;
};

} // namespace mds
