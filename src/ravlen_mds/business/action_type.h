#pragma once

#include <QString>

namespace mds {

// What an execution report acts on; idx is its wire number.
enum class ActionType { neutral, order, ticket };
// What an execution message acts on; idx is its wire number.
enum class OrderActionType { neutral, open, close };

int idx(ActionType type);       // -1, 0, 1
int idx(OrderActionType type);  // -1, 0, 1

// From the message's integer "ActionType": 0 and 1 as idx, anything else neutral.
ActionType actionTypeFrom(qint64 number);
OrderActionType orderActionTypeFrom(qint64 number);

QString toString(ActionType type);       // "ActionType.ticket"
QString toString(OrderActionType type);  // "OrderActionType.close"

} // namespace mds
