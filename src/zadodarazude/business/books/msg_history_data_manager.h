#pragma once

#include "business/books/date_range_type.h"
#include "business/books/history_order_side.h"
#include "business/books/message_filter_type.h"
#include "business/books/time_select_type.h"
#include "business/books/trade_event_type.h"
#include "foundation/utils/observable.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace mds {
class RavlenClientBiz;
}

// The option lists of the messages and history books and the dates the user picked.
struct MessageHistoryValueDefine
{
    static const std::vector<MessageFilterType> &filterTypes();
    static const std::vector<TradeEventType> &eventTypes();
    static const std::vector<HistoryOrderSide> &sides();
    static const std::vector<DateRangeType> &dateRanges();
};

// The base of the messages book's and the history book's view models: the picked start and end
// dates, unset until a range is chosen, which end the calendar edits, and the symbols that match
// the typed symbol text. UI thread.
class MsgHistoryDataManager : public QObject
{
public:
    // client: the service client whose symbols the symbol filter offers; null when none.
    explicit MsgHistoryDataManager(std::function<mds::RavlenClientBiz *()> client = {});

    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    TimeSelectType timeSelect = TimeSelectType::start;
    Observable<QStringList> filterSymbols;

    // The codes of the service client's symbols in its dictionary's order; empty without one.
    QStringList symbols() const;
    void initFilterSymbols();
    // The symbols whose code, the code without one of "/", "." or "_", or display name holds
    // the text (case folded); a blank text keeps all.
    void filterSymbolsByInput(const QString &text);

protected:
    void onCleanup();

private:
    std::function<mds::RavlenClientBiz *()> _client;
};
