#pragma once

#include "ravlen_mds/business/account_info.h"
#include "ravlen_mds/business/action_type.h"
#include "ravlen_mds/business/execution_report.h"
#include "ravlen_mds/business/halvex_err_info.h"
#include "ravlen_mds/business/net_position.h"
#include "ravlen_mds/business/order.h"
#include "ravlen_mds/business/ticket.h"

#include <optional>
#include <vector>

namespace mds {

// Everything an "ExecRp" push carries, as the dispatcher hands it to the service callbacks.
struct ExecutionAllData
{
    std::optional<ExecutionReport> report;
    std::optional<HalvexErrInfo> errInfo;
    std::optional<AcctValue> acctValue;
    std::optional<Order> order;
    std::optional<OrderActionType> orderActionType;
    std::optional<std::vector<Ticket>> tickets;
    std::optional<std::vector<NetTicket>> netTickets;
    std::optional<std::vector<NetPosition>> positions;
    QString login;
    QString method;  // set by the MetaTrader handlers

    // Each part is read only when its key is present. Throws ReadError on a malformed part.
    static ExecutionAllData from(const Json &message, const SymbolDict &dict, int offsetMinutes);
};

} // namespace mds
