/*
 * Maps the two action enumerations to and from their wire numbers and gives their text names.
 */
#include "ravlen_mds/business/action_type.h"

namespace mds {

// Relies on the enumerators' order: neutral is 0, so order gives 0, ticket 1 and neutral -1.
// Reordering the enum would change the wire numbers.
int idx(ActionType type) { return int(type) - 1; }

int idx(OrderActionType type) { return int(type) - 1; }

ActionType actionTypeFrom(qint64 number)
{
    return number == 0 ? ActionType::order : number == 1 ? ActionType::ticket : ActionType::neutral;
}

OrderActionType orderActionTypeFrom(qint64 number)
{
    return number == 0 ? OrderActionType::open : number == 1 ? OrderActionType::close : OrderActionType::neutral;
}

QString toString(ActionType type)
{
    switch (type) {
    // Neutral shares the final return with values outside the enumeration. Without a default
    // label, compilers can warn about an enumerator that has no case.
    case ActionType::neutral: break;
    case ActionType::order: return QStringLiteral("ActionType.order");
    case ActionType::ticket: return QStringLiteral("ActionType.ticket");
    }
    return QStringLiteral("ActionType.neutral");
}

QString toString(OrderActionType type)
{
    switch (type) {
    case OrderActionType::neutral: break;
    case OrderActionType::open: return QStringLiteral("OrderActionType.open");
    case OrderActionType::close: return QStringLiteral("OrderActionType.close");
    }
    return QStringLiteral("OrderActionType.neutral");
}

} // namespace mds
