#pragma once

#include "ravlen_mds/util/json.h"

#include <QString>

#include <optional>

namespace mds {

enum class ExecutionMode { na, ticket, position };
// By name regardless of case; none, empty or unknown texts give na.
ExecutionMode executionModeFrom(const std::optional<QString> &text);

// The trading server's settings: lot trading, execution mode and the time-zone offset in minutes
// that readers of orders, execution reports and enclosed messages subtract from server times.
struct ServerInfo
{
    bool lotTrading = true;
    ExecutionMode executionMode = ExecutionMode::na;
    int offsetMinutes = 0;

    ServerInfo() = default;
    // "CfgCommon" of the "GetAcctInfo" reply. Throws ReadError on a value of the wrong kind.
    explicit ServerInfo(const Json &map);
    static ServerInfo fromMT(const Json &message);
    static ServerInfo fromMT4(const Json &message);
    static ServerInfo fromMT5(const Json &message);
    void _applyMtDaylightCorrection(const Json &message);
};

} // namespace mds
