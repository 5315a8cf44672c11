#pragma once

#include <QString>

// The date ranges the messages and history books offer. Each book turns a range into its own
// start and end.
enum class DateRangeType { day, week, month, custom };

// The language key of the range's label.
inline QString dateRangeTypeLabelKey(DateRangeType type)
{
    switch (type) {
    case DateRangeType::day: return QStringLiteral("order_time_menu_today");
    case DateRangeType::week: return QStringLiteral("order_time_menu_last_week");
    case DateRangeType::month: return QStringLiteral("order_time_menu_last_month");
    case DateRangeType::custom: return QStringLiteral("order_history_custom");
    }
    return {};
}
