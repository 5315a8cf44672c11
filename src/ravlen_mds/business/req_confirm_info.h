#pragma once

#include "ravlen_mds/business/trade.h"
#include "ravlen_mds/util/json.h"

#include <QString>

#include <optional>

namespace mds {

// A "ReqConfirm" of a MetaTrader bridge: the trade to confirm and the account figures sent with it.
struct ReqConfirmInfo
{
    Trade trade;
    std::optional<double> balance;
    std::optional<qint64> manager;
    std::optional<qint64> id;
    std::optional<qint64> time;
    std::optional<double> credit;
    std::optional<qint64> login;
    std::optional<double> prices0;
    std::optional<QString> group;
    std::optional<double> prices1;

    // Throws ReadError when "trade" is not a map or a text or integer key holds another kind.
    static ReqConfirmInfo fromJson(const Json &map);
    Json toJson() const;

    // The reals of the bridge: numbers as they are, anything else the real its text holds.
    static std::optional<double> _toDouble(const Json &value);
};

} // namespace mds
