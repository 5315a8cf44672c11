#pragma once

#include "business/books/date_range_type.h"
#include "business/books/history_order_side.h"
#include "business/books/message_filter_type.h"
#include "business/books/trade_event_type.h"

#include <QDateTime>
#include <QObject>

#include <optional>
#include <vector>

// The option lists of the messages and history books and the dates the user picked.
struct MessageHistoryValueDefine
{
    static const std::vector<MessageFilterType> &filterTypes();
    static const std::vector<TradeEventType> &eventTypes();
    static const std::vector<HistoryOrderSide> &sides();
    static const std::vector<DateRangeType> &dateRanges();
};

// The base of the messages book's and the history book's view models: the picked start and end
// dates, unset until a range is chosen. UI thread.
class MsgHistoryDataManager : public QObject
{
public:
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
};
