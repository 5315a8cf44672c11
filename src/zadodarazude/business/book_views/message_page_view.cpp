/*
 * Builds the trade messages tab and keeps it in step with the session's MessagePageDataManager,
 * which holds the filters, rows and dates. Clicks, typing and scrolling go to the manager; its
 * notices lead back to redraw(), which makes, updates or removes rows, lists and the calendar to
 * match. buildWidget() has to run initState() first, because the table's options and the notice
 * connections need the manager. Without a manager the widgets are still built, but redraw() leaves
 * them as they are. _replacingRows and _rangeJustChanged keep scroll bar moves caused by changing
 * rows from asking for another page.
 */
#include "business/book_views/message_page_view.h"

#include "business/book_views/book_common_function_desktop.h"
#include "business/book_views/book_table_model.h"
#include "business/book_views/book_table_row.h"
#include "business/book_views/book_table_view.h"
#include "business/book_views/data_table_standard_header.h"
#include "business/books/message_page_data_manager.h"
#include "business/books/msg_history_data_manager.h"
#include "business/books/trade_message_manager.h"
#include "business/main/global_data_manager.h"
#include "business/market_watch_controls/widgets/book_expand_click_widget.h"
#include "business/market_watch_controls/widgets/book_expand_list_widget.h"
#include "business/market_watch_controls/widgets/calendar_selection_view.h"
#include "business/market_watch_controls/widgets/filter_search_common.h"
#include "business/market_watch_controls/widgets/time_range_input_widget.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "state/settings_data_manager.h"
#include "themes/qt_theme.h"
#include "themes/text_styles.h"
#include "ui/custom_scroll_bar_theme.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Sizes before scaling. The list widths are handed to the list options as they stand, while the
// others pass through scaled() here. placeFiller() reckons the height of the rows with kRowExtent,
// so it has to agree with the height the table gives a row.
constexpr double kBarHeight = 45;
constexpr double kRowExtent = 45;
constexpr int kListWidth = 120;
constexpr int kSecondListWidth = 100;
constexpr int kCalendarWidth = 264;

QColor qc(Argb argb)
{
    // fromRgba() keeps the alpha byte; the QColor constructor that takes a QRgb would drop it and
    // give an opaque colour.
    return QColor::fromRgba(argb);
}

int scaled(double value)
{
    // Rounds to the nearest whole pixel instead of cutting off: a scaled value of 56.25 gives 56,
    // and 67.5 gives 68.
    return int(std::lround(ScaleNum::scale(value)));
}

// The filter bar's strip: its bottom line in the divider colour.
class FilterBar final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The layout made in buildFilterBar() has a bottom margin of one pixel, so the scroll area
        // leaves this line uncovered.
        p.fillRect(QRect(0, height() - 1, width(), 1), qc(QtTheme::instance().theme().dividerColor));
    }
};

// A small turning arc while a date query runs.
class BusyIndicator final : public QWidget
{
public:
    explicit BusyIndicator(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("messagesBusyIndicator"));
        // The indicator lies over the table, so pointer events have to pass through to what is
        // below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(scaled(24), scaled(24));
        _timer.setInterval(80);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // Steps of 30 degrees every 80 ms make a full turn in 12 steps, about 960 ms. The
            // remainder keeps the angle between 0 and 330 however long a query runs.
            _angle = (_angle + 30) % 360;
            update();
        });
    }

protected:
    // Tying the timer to visibility means that redraw() starts and stops the animation just by
    // showing or hiding the widget.
    void showEvent(QShowEvent *) override { _timer.start(); }
    void hideEvent(QHideEvent *) override { _timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(qc(QtTheme::instance().theme().primaryColor), 2);
        p.setPen(pen);
        const double radius = ScaleNum::scale(10);
        const QRectF box(width() / 2.0 - radius, height() / 2.0 - radius, radius * 2, radius * 2);
        // drawArc() counts in sixteenths of a degree, counter-clockwise, so the negated start
        // makes the arc turn clockwise. At _angle 30 it starts at -480 and spans 4320, which is
        // 270 degrees.
        p.drawArc(box, -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

} // namespace

MessagePageView::MessagePageView(GlobalDataManager &session, QWidget *parent)
    : KeepAlivePageState(parent), _session(&session)
{
    setObjectName(QStringLiteral("trade_message_title"));
}

void MessagePageView::initState()
{
    if (_manager || !_session)
        return;
    // The manager of an earlier panel, kept across the big chart's switch, goes on as it was.
    MessagePageDataManager *held = _session->messagePageDataManager();
    if (!held) {
        if (TradeMessageManager *store = _session->tradeMessageManager()) {
            auto made = std::make_unique<MessagePageDataManager>(*store);
            // The raw pointer is taken before the move, since made is empty afterwards. The
            // session owns the manager and already holds it when onReady() runs; a manager found
            // in the session does not get onReady() again from here.
            held = made.get();
            _session->setMessagePageDataManager(std::move(made));
            held->onReady();
        }
    }
    _manager = held;
    Log::d(QStringLiteral("MessagePageView--initState MessagePageView") + QString::number(quintptr(this)));
}

// The manager is dropped only if the session still holds the very one this view used, so one that
// has since taken its place is left alone.
MessagePageView::~MessagePageView()
{
    // Kept with its filters, rows and dates for the panel made after the big chart's switch.
    if (_session && !_session->bigChartToggled && _manager && _session->messagePageDataManager() == _manager)
        _session->dropMessagePageDataManager();
    Log::d(QStringLiteral("MessagePageView--dispose MessagePageView") + QString::number(quintptr(this)));
}

BookExpandListWidget *MessagePageView::openList(int flag) const
{
    // Null for an index outside 0 to 2 as well as for a list that is closed.
    return flag >= 0 && flag < 3 ? _lists[flag].data() : nullptr;
}

QWidget *MessagePageView::buildWidget()
{
    initState();
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("messagePageBody"));
    _body->setMinimumHeight(scaled(90));
    auto *column = new QVBoxLayout(_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildFilterBar(_body));

    _model = new BookTableModel(_body);
    DataTableStandardHeader::Options options;
    // The columns come through a callback, so the header can ask for the current sort models. The
    // widths are only a first value: redraw() hands over new ones whenever the rows change.
    options.columns = [this] {
        return _manager ? _manager->sortModels() : std::vector<ColumnSortModel>{};
    };
    options.widths = _manager ? std::optional(_manager->contentWidths()) : std::nullopt;
    options.watchWidths = true;
    options.model = _model;
    _table = new DataTableStandardHeader(std::move(options), _body);
    _table->setObjectName(QStringLiteral("messagesTable"));
    CustomScrollBarTheme::apply(_table->body());
    QScrollBar *bar = _table->body()->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) { scrollListen(value); });
    // A list that grows or shrinks moves the bar to its new end without the user scrolling; the
    // clamp follows the range change at once, and the user's next scroll comes after this turn.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        _rangeJustChanged = true;
        QTimer::singleShot(0, this, [this] { _rangeJustChanged = false; });
    });
    column->addWidget(_table, 1);

    _busy = new BusyIndicator(_body);
    // A manager kept from an earlier panel may have loaded its rows before these connections
    // existed, so redraw() is also called once by hand below. With this as context the connections
    // end with the view, even if the manager lives on in the session.
    if (_manager) {
        connect(&_manager->redraws, &ObservableBase::changed, this, [this] { redraw(); });
        connect(&_manager->loaded, &ObservableBase::changed, this, [this] { redraw(); });
    }
    redraw();
    return _body;
}

QWidget *MessagePageView::buildFilterBar(QWidget *parent)
{
    auto *bar = new FilterBar(parent);
    bar->setObjectName(QStringLiteral("messagesFilterBar"));
    bar->setFixedHeight(scaled(kBarHeight));
    // The bar can be wider than the window, so it sits in a scroll area with both scroll bars
    // switched off. Being resizable, the row also fills a wider bar, where the stretch at its end
    // takes the spare width and keeps the filters together at the start.
    _barScroll = new QScrollArea(bar);
    _barScroll->setFrameShape(QFrame::NoFrame);
    _barScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _barScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _barScroll->setWidgetResizable(true);
    _barScroll->viewport()->setAutoFillBackground(false);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 1);
    barLayout->addWidget(_barScroll);

    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *items = new QHBoxLayout(row);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);

    // The button does not open a list itself. It sets the manager's flag, and syncList() makes or
    // removes the list when redraw() next reads that flag. The second filter and the date range
    // work the same way.
    _filterTypeButton = new BookExpandClickWidget(
        [this](bool open) {
            if (_manager)
                _manager->setOpenFlag(MessagePageDataManager::filterTypeList, open);
        },
        QString(), false, row);
    _filterTypeButton->setObjectName(QStringLiteral("messagesFilterType"));
    items->addWidget(_filterTypeButton);

    _valueBox = new QWidget(row);
    auto *valueLayout = new QHBoxLayout(_valueBox);
    // The margins and the card add up to 24 + 104 + 12 = 140, the width overlayStart() returns
    // while this box is shown. Change one without the other and the date list and calendar shift
    // away from their places.
    valueLayout->setContentsMargins(scaled(24), 0, scaled(12), 0);
    FilterSearchCommon::Options input;
    input.hintText = translate(QStringLiteral("enter"));
    input.onChanged = [this](const QString &text) {
        if (_manager)
            _manager->inputChanged(text);
    };
    // The field itself is clear: the card under it carries the card colour.
    _valueCard = new QWidget(_valueBox);
    _valueCard->setFixedSize(scaled(104), scaled(28));
    _valueCard->setAutoFillBackground(true);
    auto *cardLayout = new QHBoxLayout(_valueCard);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    _valueInput = new FilterSearchCommon(std::move(input), _valueCard);
    _valueInput->setObjectName(QStringLiteral("messagesValueInput"));
    _valueInput->setFixedSize(scaled(104), scaled(28));
    cardLayout->addWidget(_valueInput);
    valueLayout->addWidget(_valueCard);
    // themeChanged tells only of later switches, so the first colour is set by hand.
    applyLook();
    connect(&QtTheme::instance(), &QtTheme::themeChanged, this, &MessagePageView::applyLook);
    // The bar shows its choices' translations: a language switch shows them again in the new one.
    _settingsEvents = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &change) {
        if (change == QLatin1String("language"))
            redraw();
    });
    items->addWidget(_valueBox);

    _secondFilterButton = new BookExpandClickWidget(
        [this](bool open) {
            if (_manager)
                _manager->setOpenFlag(MessagePageDataManager::secondFilterList, open);
        },
        QString(), false, row);
    _secondFilterButton->setObjectName(QStringLiteral("messagesSecondFilter"));
    items->addWidget(_secondFilterButton);

    _dateRangeButton = new BookExpandClickWidget(
        [this](bool open) {
            if (_manager)
                _manager->setOpenFlag(MessagePageDataManager::dateRangeList, open);
        },
        QString(), false, row);
    _dateRangeButton->setObjectName(QStringLiteral("messagesDateRange"));
    items->addWidget(_dateRangeButton);

    // The custom range's fields and search button come and go together, with their gaps.
    _customBox = new QWidget(row);
    auto *custom = new QHBoxLayout(_customBox);
    custom->setContentsMargins(scaled(16), 0, 0, 0);
    custom->setSpacing(scaled(4));
    // The date passed by the field is ignored. Only the tapped end goes to the manager; the day
    // itself is chosen in the calendar and arrives through pickDay().
    _dateFields = new TimeRangeInputWidget(
        [this](std::optional<QDateTime>, TimeSelectType end) {
            if (_manager)
                _manager->tapDateField(end);
        },
        std::nullopt, std::nullopt, _customBox);
    _dateFields->setObjectName(QStringLiteral("messagesDateFields"));
    custom->addWidget(_dateFields);
    QAbstractButton *search = BookCommonFunctionDesktop::searchButtonWidget(_customBox, [this] {
        if (!_manager)
            return;
        // A new search starts at the top of the table, wherever the earlier result was left.
        _manager->search();
        scrollToTop();
    });
    search->setObjectName(QStringLiteral("messagesSearch"));
    _searchButton = search;
    custom->addWidget(search);
    items->addWidget(_customBox);
    items->addStretch(1);
    // The row was made without a parent, and setWidget() gives it to the scroll area, which owns
    // it from here on. Its layout must be set before this call, or the row would not become
    // visible.
    _barScroll->setWidget(row);
    return bar;
}

void MessagePageView::applyLook()
{
    if (!_valueCard)
        return;
    // The Window role is what autoFillBackground paints with, so changing the palette is enough to
    // recolour the card.
    QPalette palette = _valueCard->palette();
    palette.setColor(QPalette::Window, qc(QtTheme::instance().theme().cardColor));
    _valueCard->setPalette(palette);
}

double MessagePageView::overlayStart() const
{
    // Width counted for the middle filter: 133 for the second filter's button, 140 for the input
    // box. placeOverlays() adds it to the x of the things that open to its right.
    return _manager && _manager->showMiddleExpand() ? 133 : 140;
}

void MessagePageView::redraw()
{
    if (!_body || !_manager)
        return;
    MessagePageDataManager &m = *_manager;
    const QStringList labels = m.labels.value();
    const QList<bool> flags = m.openFlags.value();
    // Both helpers fall back to a default past the end of their list, closed for a flag and an
    // empty string for a label, so a short list cannot be read out of range.
    const auto flag = [&flags](int i) { return i < flags.size() && flags[i]; };
    const auto label = [&labels](int i) { return labels.value(i); };

    _filterTypeButton->setState(translate(label(MessagePageDataManager::filterTypeLabel)),
                                flag(MessagePageDataManager::filterTypeList));
    const bool middleExpand = m.showMiddleExpand();
    _valueBox->setVisible(!middleExpand);
    // Typed text that the manager has taken over is equal here, so it is not written back into the
    // field the user is typing in.
    if (_valueInput->text() != m.inputText)
        _valueInput->setOwnerText(m.inputText);
    _secondFilterButton->setVisible(middleExpand);
    const QString second = m.middleExpandInitValue();
    // Symbols are codes with a display name of their own, while the choices of the other filter
    // types are language keys.
    _secondFilterButton->setState(m.filterType.value() == MessageFilterType::symbol ? mds::displayNameOf(second)
                                                                                     : translate(second),
                                  flag(MessagePageDataManager::secondFilterList));
    _dateRangeButton->setState(translate(label(MessagePageDataManager::dateRangeLabel)),
                               flag(MessagePageDataManager::dateRangeList));
    const bool custom = m.selectTimeCustom();
    _customBox->setVisible(custom);
    if (custom)
        _dateFields->setDates(m.startDate, m.endDate);

    // The rows are built again only when their generation has changed, so a redraw for an opened
    // list or a new label leaves the table alone. The starting value -1 stands for no rows shown
    // yet.
    if (_rowsShown != m.rowsGeneration()) {
        _rowsShown = m.rowsGeneration();
        std::vector<BookTableRow> rows;
        rows.reserve(m.rows().size());
        for (const auto &cells : m.rows())
            rows.push_back(BookTableRow{cells, false, false});
        // Keeps the place in the list when a next page is added below it.
        // A new list moves the scroll bar without the user scrolling: that is no call for more.
        _replacingRows = true;
        // setValue() clamps to the bar's range, so restoring the offset after a shorter list ends
        // at that list's last position.
        const int offset = _table->body()->verticalScrollBar()->value();
        _model->setColumns(m.columns());
        _model->setRows(std::move(rows));
        _table->setWidths(m.contentWidths());
        _table->body()->verticalScrollBar()->setValue(offset);
        _replacingRows = false;
    }

    // The order matters from here on: placeOverlays() positions the lists and calendar that these
    // calls have just made, and placeFiller() counts the rows set above.
    for (int i = 0; i < 3; ++i)
        syncList(i);
    syncCalendar();
    _busy->setVisible(!m.loaded.value());
    placeFiller();
    placeOverlays();
}

// Keeps a list in existence just while its flag is set; one that is already open and still fits is
// left untouched. The index must be 0 to 2, and _manager must be set, which redraw() has checked.
void MessagePageView::syncList(int flagIndex)
{
    MessagePageDataManager &m = *_manager;
    const QList<bool> flags = m.openFlags.value();
    const bool open = flagIndex < flags.size() && flags[flagIndex];
    const int type = int(m.filterType.value());
    // The second filter's items depend on the filter type. If its list was made for another type
    // it is removed even though its flag is still set, and a new one is made below.
    if (_lists[flagIndex] && (!open || (flagIndex == MessagePageDataManager::secondFilterList && _listTypes[flagIndex] != type))) {
        // A selection inside the list can lead to this very call, so the list is not deleted on
        // the spot. It is hidden at once and freed later by the event loop; clearing the pointer
        // now lets the code below make its successor.
        _lists[flagIndex]->hide();
        _lists[flagIndex]->deleteLater();
        _lists[flagIndex] = nullptr;
    }
    if (!open || _lists[flagIndex])
        return;
    const QStringList labels = m.labels.value();
    BookExpandListWidget::Options options;
    options.width = flagIndex == MessagePageDataManager::secondFilterList ? kSecondListWidth : kListWidth;
    // The callbacks hold a guarded pointer because a list may still call them when the view is
    // going away; each checks the view and its manager before use.
    QPointer<MessagePageView> self(this);
    switch (flagIndex) {
    case MessagePageDataManager::filterTypeList:
        for (MessageFilterType t : MessageHistoryValueDefine::filterTypes())
            options.items << messageFilterTypeTitle(t);
        options.selectedValue = labels.value(MessagePageDataManager::filterTypeLabel);
        options.onSelected = [self](int, const QString &item) {
            if (self && self->_manager)
                self->_manager->selectFilterType(item);
        };
        break;
    case MessagePageDataManager::secondFilterList: {
        const bool symbols = m.filterType.value() == MessageFilterType::symbol;
        options.items = m.middleExpandListValue();
        // For symbols the chosen value is the manager's input text, the same text the input box
        // shows for other types; the remaining lists mark the choice by its label.
        options.selectedValue = symbols ? m.inputText : labels.value(MessagePageDataManager::secondFilterLabel);
        options.searchable = symbols;
        if (symbols)
            options.displayName = [](const QString &item, bool withCode) { return mds::displayNameOf(item, withCode); };
        options.onSelected = [self](int, const QString &item) {
            if (self && self->_manager)
                self->_manager->selectSecondFilter(item);
        };
        break;
    }
    case MessagePageDataManager::dateRangeList:
        for (DateRangeType range : MessageHistoryValueDefine::dateRanges())
            options.items << dateRangeTypeLabelKey(range);
        options.selectedValue = labels.value(MessagePageDataManager::dateRangeLabel);
        options.onSelected = [self](int index, const QString &item) {
            // The table goes back to the top only if selectDateRange() returns true; otherwise the
            // place in the list stays.
            if (self && self->_manager && self->_manager->selectDateRange(index, item))
                self->scrollToTop();
        };
        break;
    default: return;
    }
    auto *list = new BookExpandListWidget(std::move(options), _body);
    list->setObjectName(QStringLiteral("messagesList%1").arg(flagIndex));
    _lists[flagIndex] = list;
    _listTypes[flagIndex] = type;
    list->show();
    list->raise();
}

void MessagePageView::syncCalendar()
{
    MessagePageDataManager &m = *_manager;
    const QList<bool> flags = m.openFlags.value();
    // A calendar flag left set has no effect once the range is no longer custom: the calendar is
    // then removed like a closed one.
    const bool open = flags.size() > MessagePageDataManager::calendar && flags[MessagePageDataManager::calendar]
                      && m.selectTimeCustom();
    const std::optional<QDateTime> selected = m.timeSelect == TimeSelectType::start ? m.startDate : m.endDate;
    if (!open) {
        if (_calendar) {
            _calendar->hide();
            _calendar->deleteLater();
            _calendar = nullptr;
        }
        return;
    }
    // An open calendar is kept and only given the date of the end now being edited, so going from
    // the start field to the end field does not build a new one.
    if (_calendar) {
        _calendar->setSelectedDate(selected);
        return;
    }
    QPointer<MessagePageView> self(this);
    _calendar = new CalendarSelectionView(selected, scaled(kCalendarWidth),
                                          [self](const QDateTime &day) {
                                              if (self && self->_manager)
                                                  self->_manager->pickDay(day);
                                          },
                                          _body);
    _calendar->setObjectName(QStringLiteral("messagesCalendar"));
    _calendar->show();
    _calendar->raise();
}

void MessagePageView::placeOverlays()
{
    if (!_body)
        return;
    const double start = overlayStart();
    const bool symbols = _manager && _manager->filterType.value() == MessageFilterType::symbol;
    const auto place = [this](QWidget *w, double x, double y) {
        if (!w)
            return;
        w->adjustSize();
        const int left = scaled(x);
        // In a right-to-left layout x counts from the right edge. At scale 1, a 120 wide list with
        // x 8 in an 800 wide body lands at 800 - 8 - 120 = 672.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        w->move(rtl ? _body->width() - left - w->width() : left, scaled(y));
        w->raise();
    };
    // Unscaled places below the bar. With the input box shown, the date list is at 140 + 141 = 281
    // and the calendar at 140 + 282 = 422; with the second filter's button they are at 274 and
    // 415.
    place(_lists[0], 8, 44);
    place(_lists[1], 141, symbols ? 36 : 44);
    place(_lists[2], start + 141, 44);
    place(_calendar, start + 282, 36);
    if (_busy) {
        _busy->move((_body->width() - _busy->width()) / 2, (_body->height() - _busy->height()) / 2);
        _busy->raise();
    }
}

void MessagePageView::resizeEvent(QResizeEvent *event)
{
    KeepAlivePageState::resizeEvent(event);
    placeFiller();
    placeOverlays();
}

void MessagePageView::placeFiller()
{
    // The filler takes the height the rows leave over. At scale 1 a view 400 high with 3 rows gets
    // 400 - 35 - 135 = 230; with 10 rows the result is negative, -85.
    if (_table)
        _table->setFillerHeight(height() - scaled(35) - double(scaled(kRowExtent)) * _model->rowCount());
}

void MessagePageView::scrollListen(int value)
{
    QScrollBar *bar = _table ? _table->body()->verticalScrollBar() : nullptr;
    // Only a user's scroll that reaches the very end asks for more. Moves made while rows are
    // being replaced, or in the same turn as a range change, would otherwise load page after page
    // unasked.
    if (!bar || !_manager || _replacingRows || _rangeJustChanged || value < bar->maximum())
        return;
    _manager->loadMore();
}

void MessagePageView::scrollToTop()
{
    if (_table)
        _table->body()->verticalScrollBar()->setValue(0);
}
