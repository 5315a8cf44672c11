#include "business/books/msg_history_data_manager.h"

const std::vector<MessageFilterType> &MessageHistoryValueDefine::filterTypes()
{
    static const std::vector<MessageFilterType> list{MessageFilterType::event, MessageFilterType::side,
                                                     MessageFilterType::amount, MessageFilterType::symbol,
                                                     MessageFilterType::price};
    return list;
}

const std::vector<TradeEventType> &MessageHistoryValueDefine::eventTypes()
{
    using T = TradeEventType;
    static const std::vector<T> list{T::allEvent,   T::enter,       T::filled,      T::rejectEnter, T::cancel,
                                     T::rejectCancel, T::x,         T::replace,     T::rejectReplace, T::dividend,
                                     T::deposit,    T::withdrawal,  T::distributed, T::allocated,   T::merged,
                                     T::enclosedMsg, T::bulkCancel};
    return list;
}

const std::vector<HistoryOrderSide> &MessageHistoryValueDefine::sides()
{
    static const std::vector<HistoryOrderSide> list{HistoryOrderSide::all, HistoryOrderSide::buy,
                                                    HistoryOrderSide::sell};
    return list;
}

const std::vector<DateRangeType> &MessageHistoryValueDefine::dateRanges()
{
    static const std::vector<DateRangeType> list{DateRangeType::day, DateRangeType::week, DateRangeType::month,
                                                 DateRangeType::custom};
    return list;
}
