/*
 * Splits one push message into optional parts, so a receiver can tell a part that did not come
 * from one that came with default values. A malformed part throws and no partial result is
 * returned.
 */
#include "execution_all_data.h"

#include "ravlen_mds/business/record_readers.h"

namespace mds {

ExecutionAllData ExecutionAllData::from(const Json &message, const SymbolDict &dict, int offsetMinutes)
{
    using namespace records;
    ExecutionAllData data;
    data.login = text(message, "Login");
    // Takes the whole message, not the nested map, because the report also reads "ActionType",
    // "Comment", "DIVIDEND" and "Deposit" from beside "ExecRp".
    if (valueAt(message, "ExecRp")) data.report = ExecutionReport::from(message, dict, offsetMinutes);
    if (const Json *errInfo = optionalMap(message, "ErrInfo")) data.errInfo = HalvexErrInfo::fromHalvex6(*errInfo);
    if (const Json *order = optionalMap(message, "OrdInfo")) data.order = Order::from(*order, dict, offsetMinutes);
    if (valueAt(message, "NetTicketAry")) data.netTickets = NetTicket::fromList(message, dict);
    if (valueAt(message, "TicketAry")) data.tickets = Ticket::fromList(message, dict);
    if (valueAt(message, "PositionAry")) data.positions = NetPosition::fromList(message, dict);
    if (const Json *value = optionalMap(message, "AcctVal")) data.acctValue = AcctValue(*value);
    if (auto action = optionalInteger(message, "ActionType")) data.orderActionType = orderActionTypeFrom(*action);
    return data;
}

} // namespace mds
