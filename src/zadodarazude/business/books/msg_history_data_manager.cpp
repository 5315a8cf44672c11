/*
 * Serves the option lists of the filter bar and works out which symbol codes match a typed text.
 * The codes are read anew from the service client at each call, and filtering starts from that
 * whole list, so deleting a letter brings symbols back. Results are published through one
 * observable, which is emptied on cleanup. The option lists are built once and handed out by
 * reference.
 */
#include "business/books/msg_history_data_manager.h"

#include "ui/search_result_utils.h"

#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_dict.h>
#include <ravlen_mds/business/symbol_display_names.h>

MsgHistoryDataManager::MsgHistoryDataManager(std::function<mds::RavlenClientBiz *()> client)
    : _client(std::move(client))
{
}

QStringList MsgHistoryDataManager::symbols() const
{
    QStringList codes;
    // Both the getter and the client it returns may be empty. Calling an empty std::function
    // throws, so it is tested first.
    mds::RavlenClientBiz *biz = _client ? _client() : nullptr;
    if (!biz || !biz->symbolDict())
        return codes;
    // The dictionary's order is kept; null entries are skipped, so the result can be shorter than
    // the dictionary.
    for (const mds::SymbolPtr &symbol : biz->symbolDict()->allSymbols())
        if (symbol)
            codes << symbol->code;
    return codes;
}

void MsgHistoryDataManager::initFilterSymbols()
{
    filterSymbols.set(symbols());
}

void MsgHistoryDataManager::filterSymbolsByInput(const QString &text)
{
    QStringList kept;
    for (const QString &code : symbols())
        if (SearchResultUtils::getSearchResultStatusByKeyword(text, code, mds::displayNameOf(code)))
            kept << code;
    filterSymbols.set(kept);
}

void MsgHistoryDataManager::onCleanup()
{
    filterSymbols.set({});
}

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
    // 17 of the 21 kinds: the three modify kinds and the fallback na are not offered. The order is
    // that of the drop-down, not of the enumeration.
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
