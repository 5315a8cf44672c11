#pragma once

#include "business/books/message_page_data_manager.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/calendar_selection_view.h"
#include "ui/keep_alive_page_state.h"

#include <ravlen_mds/util/event_bus.h>

#include <QPointer>

class BookExpandClickWidget;
class BookTableModel;
class DataTableStandardHeader;
class FilterSearchCommon;
class GlobalDataManager;
class QAbstractButton;
class QScrollArea;
class TimeRangeInputWidget;

// The messages tab: a filter bar (the filter type, its value as a list or an input, the date
// range, and for a custom range the two date fields and the search button) over the table of
// the signed-in account's trade messages. The lists and the calendar open under the bar; a busy
// indicator shows while a date query runs; the table's end asks for the next page. All state
// lives in the session's MessagePageDataManager, which the view makes on first use and, unless
// the big chart was used, clears when it goes. UI thread.
class MessagePageView final : public KeepAlivePageState
{
    Q_OBJECT
public:
    explicit MessagePageView(GlobalDataManager &session, QWidget *parent = nullptr);
    ~MessagePageView() override;

    // Null until the tab is first shown, and when the session has no message store.
    MessagePageDataManager *manager() const { return _manager; }

    // The parts, once built (null before, or while not shown).
    BookExpandClickWidget *filterTypeButton() const { return _filterTypeButton; }
    BookExpandClickWidget *secondFilterButton() const { return _secondFilterButton; }
    BookExpandClickWidget *dateRangeButton() const { return _dateRangeButton; }
    FilterSearchCommon *valueInput() const { return _valueInput; }
    TimeRangeInputWidget *dateFields() const { return _dateFields; }
    QAbstractButton *searchButton() const { return _searchButton; }
    // The open list of a filter-bar flag (0 filter types, 1 second filter, 2 date ranges).
    BookExpandListWidget *openList(int flag) const;
    CalendarSelectionView *calendar() const { return _calendar; }
    DataTableStandardHeader *table() const { return _table; }
    BookTableModel *tableModel() const { return _model; }
    QWidget *busyIndicator() const { return _busy; }

    // Draws the manager's state again; the manager's notices call it.
    void redraw();

protected:
    QWidget *buildWidget() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Finds the session's manager or makes and readies one; on the first show, so that an
    // unvisited tab asks the server nothing.
    void initState();
    void applyLook();
    QWidget *buildFilterBar(QWidget *parent);
    void syncList(int flag);
    void syncCalendar();
    void placeOverlays();
    void placeFiller();
    void scrollListen(int value);
    void scrollToTop();
    double overlayStart() const;

    QPointer<GlobalDataManager> _session;
    QPointer<MessagePageDataManager> _manager;
    QWidget *_body = nullptr;
    QScrollArea *_barScroll = nullptr;
    BookExpandClickWidget *_filterTypeButton = nullptr;
    BookExpandClickWidget *_secondFilterButton = nullptr;
    BookExpandClickWidget *_dateRangeButton = nullptr;
    FilterSearchCommon *_valueInput = nullptr;
    QWidget *_valueBox = nullptr;
    QWidget *_valueCard = nullptr;
    QWidget *_customBox = nullptr;
    TimeRangeInputWidget *_dateFields = nullptr;
    QAbstractButton *_searchButton = nullptr;
    QPointer<BookExpandListWidget> _lists[3];
    int _listTypes[3] = {-1, -1, -1};  // the filter type a list was made for
    QPointer<CalendarSelectionView> _calendar;
    DataTableStandardHeader *_table = nullptr;
    BookTableModel *_model = nullptr;
    QWidget *_busy = nullptr;
    int _rowsShown = -1;
    bool _replacingRows = false;
    bool _rangeJustChanged = false;  // the manager's row generation the table shows
    mds::EventBus::Subscription _settingsEvents;  // a language switch re-translates the bar
};
