#pragma once

#include "business/books/book_table_title_type.h"
#include "business/books/column_sort_model.h"
#include "business/books/data_cell_type_obj.h"
#include "business/books/msg_history_data_manager.h"
#include "business/books/trade_message_interface.h"
#include "foundation/utils/observable.h"

#include <ravlen_mds/util/event_bus.h>

#include <QHash>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <vector>

class TradeMessageManager;

// The messages tab's data: the signed-in account's trade messages of the picked dates, filtered
// by one kind of condition at a time and turned into rows of text cells with measured column
// widths. The view draws the rows and calls the operations; the store keeps the messages.
// UI thread.
class MessagePageDataManager final : public MsgHistoryDataManager
{
public:
    // The remembered filter; an unset member lets everything through.
    struct Filter
    {
        std::optional<TradeEventType> tradeType;
        std::optional<HistoryOrderSide> side;
        std::optional<QString> amount;
        std::optional<QString> symName;
        std::optional<QString> price;
    };

    static constexpr double kFontPixelSize = 14;
    static constexpr double kMinMessageWidth = 50;
    static constexpr double kMinOrderIdWidth = 65;
    static constexpr double kColumnPadding = 10;

    explicit MessagePageDataManager(TradeMessageManager &store);
    ~MessagePageDataManager() override;

    // The open lists of the filter bar: the filter types, the second filter, the date ranges
    // and the calendar.
    enum OpenFlag { filterTypeList = 0, secondFilterList = 1, dateRangeList = 2, calendar = 3 };
    // What the filter bar's buttons show: the filter type's title key, the second filter's
    // value (event title, side text or symbol code) and the date range's label key.
    enum Label { filterTypeLabel = 0, secondFilterLabel = 1, dateRangeLabel = 2 };

    Observable<MessageFilterType> filterType{MessageFilterType::event};
    Observable<QList<bool>> openFlags{QList<bool>(4, false)};
    Observable<QStringList> labels{QStringList(4)};
    // The amount or price typed, or the symbol last picked; emptied by a change of filter type.
    QString inputText;
    Observable<bool> loaded{false};
    // Counts the redraws asked of the view.
    Observable<int> redraws{0};

    void onReady();
    void queryByDate();
    void setupDate(DateRangeType range);
    void setMiddleExpandInitValue();
    // With a filter, it replaces the remembered one; without, the remembered one is used again.
    void queryDataBy(std::optional<Filter> filter = std::nullopt);
    void calTableWidth();
    // Ends the subscriptions, leaves the store's observers and drops the rows, the columns and
    // the filter bar's state; the manager is not used again.
    void clear();

    // The second filter is a drop-down list (event, side, symbol), else a text input.
    bool showMiddleExpand() const;
    // The second list's items: the 17 offered event titles, the side texts, or the symbols.
    QStringList middleExpandListValue() const;
    // The second filter's text as the bar shows it, with the defaults of an empty choice.
    QString middleExpandInitValue() const;
    // The column widths in column order.
    std::vector<double> contentWidths() const;
    bool selectTimeCustom() const;

    void setOpenFlag(int index, bool open);
    // The filter bar's choices, as the view reports them.
    void selectFilterType(const QString &title);
    void selectSecondFilter(const QString &text);
    // An edit of the amount or price input.
    void inputChanged(const QString &text);
    // True when a query ran (the view scrolls its table to the top).
    bool selectDateRange(int index, const QString &label);
    void tapDateField(TimeSelectType end);
    void pickDay(const QDateTime &day);
    // The custom range's search.
    void search();
    // The table's end was reached: the next page is asked when the last one was full and no
    // query runs. True when it was asked.
    bool loadMore();

    const std::vector<BookTableTitleType> &columns() const { return _columns; }
    const std::vector<ColumnSortModel> &sortModels() const { return _sortModels; }
    const std::map<BookTableTitleType, double> &widths() const { return _widths; }
    double tableWidth() const { return _tableWidth; }
    const std::vector<std::vector<DataCellTypeObj>> &rows() const { return _rows; }
    // Bumped whenever the rows are built anew, so a view copies them only then.
    int rowsGeneration() const { return _rowsGeneration; }
    const Filter &filter() const { return _filter; }
    TradeMessageManager &store() const { return _store; }

    void _requestData();
    void _updateData(const std::vector<TradeMessagePtr> &messages);
    void _clearValues();
    static std::pair<QString, QString> _dateTime(const QString &text);
    static QString _ticketId(const TradeMessageInterface &message);
    QString _orderId(const TradeMessageInterface &message) const;
    // Whether the message passes the remembered filter.
    bool passes(const TradeMessageInterface &message) const;

private:
    void setColumns();
    void setLabel(int index, const QString &text);
    void redraw() { redraws.set(redraws.value() + 1); }

    void setOpenFlags(bool open);

    TradeMessageManager &_store;
    Filter _filter;
    std::vector<BookTableTitleType> _columns;
    std::vector<ColumnSortModel> _sortModels;
    std::map<BookTableTitleType, double> _widths;
    double _tableWidth = 0;
    std::vector<std::vector<DataCellTypeObj>> _rows;
    int _rowsGeneration = 0;
    QHash<QString, double> _widthCache;  // text -> measured width, of the last pass
    std::optional<mds::EventBus::Subscription> _settingsSub;
    std::optional<mds::EventBus::Subscription> _accountSub;
    std::optional<mds::EventBus::Subscription> _assetSub;
    std::optional<mds::EventBus::Subscription> _displayNamesSub;
};
