/*
 * Keeps the rows, column widths, labels and filters of the trade messages table. A filter choice
 * or a notice goes to queryDataBy, which picks the current account's messages from the store with
 * passes and hands them to _updateData to build the rows and measure the columns. A choice of
 * dates takes a longer way: setupDate and queryByDate make the store fetch, and the store's notice
 * then leads back to queryDataBy. loaded is false from such a request until the next rebuild. The
 * columns must be set before onReady, and clear ends the subscriptions onReady made.
 */
#include "business/books/message_page_data_manager.h"

#include "business/books/dividend_message_model.h"
#include "business/books/trade_message_manager.h"
#include "business/books/trade_message_model.h"
#include "business/books/transact_message_model.h"
#include "foundation/languages/message_tables.h"
#include "foundation/utils/log.h"
#include "state/local_settings.h"
#include "state/settings_data_manager.h"
#include "themes/font_faces.h"

#include <ravlen_ams/amsInf/ravlen_ams.h>
#include <ravlen_mds/business/event_buses.h>
#include <ravlen_mds/business/ravlen_client_biz.h>
#include <ravlen_mds/business/symbol_display_names.h>
#include <ravlen_mds/util/clock.h>

#include <QFontMetricsF>

#include <algorithm>
#include <cstdlib>

namespace {

// Text that is no number counts as 0, so a filter text such as "abc" is compared as 0.
double numberOr0(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

QString rangeName(DateRangeType range)
{
    switch (range) {
    case DateRangeType::day: return QStringLiteral("DateRangeType.day");
    case DateRangeType::week: return QStringLiteral("DateRangeType.week");
    case DateRangeType::month: return QStringLiteral("DateRangeType.month");
    case DateRangeType::custom: return QStringLiteral("DateRangeType.custom");
    }
    return {};
}

} // namespace

// The store is only borrowed and has to outlive this object: the destructor still removes its
// observer from it.
MessagePageDataManager::MessagePageDataManager(TradeMessageManager &store)
    : MsgHistoryDataManager(store.environment().client), _store(store)
{
    setColumns();
}

MessagePageDataManager::~MessagePageDataManager()
{
    clear();
}

void MessagePageDataManager::setColumns()
{
    // The order built here is the order in which _updateData lists its cell texts; change both
    // together. Ticket mode has eight columns, the other modes six, without ticket and action.
    const bool ticketMode = _store.environment().executionMode() == mds::ExecutionMode::ticket;
    _columns.clear();
    _columns.push_back(BookTableTitleType::account);
    if (ticketMode)
        _columns.push_back(BookTableTitleType::ticket);
    _columns.push_back(BookTableTitleType::orderId);
    if (ticketMode)
        _columns.push_back(BookTableTitleType::action);
    for (BookTableTitleType type : {BookTableTitleType::event, BookTableTitleType::message, BookTableTitleType::date,
                                    BookTableTitleType::time})
        _columns.push_back(type);
}

void MessagePageDataManager::setLabel(int index, const QString &text)
{
    // The list is changed as a copy and set as a whole. An index the list does not have is
    // ignored, so while the list is empty, as after clear(), no label is stored.
    QStringList list = labels.value();
    if (index < 0 || index >= list.size())
        return;
    list[index] = text;
    labels.set(list);
}

void MessagePageDataManager::onReady()
{
    // Widths and sort models start afresh from _columns, which is filled by setColumns and not
    // here. After clear() has emptied it, setColumns has to run again before another onReady.
    _widths.clear();
    _sortModels.clear();
    for (BookTableTitleType column : _columns) {
        _widths[column] = bookTableTitleWidth(column);
        _sortModels.push_back(ColumnSortModel{column, ColumnSortType::none});
    }
    calTableWidth();
    if (!_settingsSub)
        _settingsSub = settingsChangedEventBus().subscribe<QString>(this, [this](const QString &event) {
            if (event == QLatin1String("settingsOrderEntryValueChanged"))
                queryDataBy();
        });
    _accountSub = accountChangedEventBus().subscribe<QString>(this, [this](const QString &event) {
        if (event != QLatin1String("accountChangedNotification"))
            return;
        // The rows of the former account go at once instead of staying until the store answers for
        // the new one.
        _updateData({});
        _requestData();
    });
    mds::RavlenClientBiz *biz = _store.environment().client();
    // Without a client, or with an ams of another type, the asset subscription is left out and the
    // rest of the setup goes on.
    auto *pools = biz ? dynamic_cast<ams::RavlenAMS *>(biz->ams()) : nullptr;
    if (pools && pools->assetDefinitionManager()) {
        _assetSub = pools->assetDefinitionManager()->subscribeAssetDefinitions(
            this, [this](const ams::AssetDefinitionList &definitions) {
                // The decimals are set on the stored messages themselves, before queryDataBy, so
                // that the rows are rebuilt from messages that already have them.
                for (const TradeMessagePtr &message : _store.getMessages(_store.environment().account())) {
                    auto *transact = dynamic_cast<TransactMessageModel *>(message.get());
                    if (!transact)
                        continue;
                    const auto match = std::find_if(definitions.begin(), definitions.end(), [transact](const auto &d) {
                        return d.asset == transact->currency();
                    });
                    if (match != definitions.end())
                        transact->setDecimals(match->qtyDecimal);
                }
                queryDataBy();
            });
    }
    _displayNamesSub = mds::businessEventBus().subscribe<mds::DisplayNamesChanged>(
        this, [this](const mds::DisplayNamesChanged &) {
            // _updateData sets loaded to true, but a change of names does not answer a request.
            // Putting the earlier value back keeps loadMore blocked while a request is still under
            // way.
            const bool kept = loaded.value();
            queryDataBy();
            loaded.set(kept);
        });
    // Added before setup() so that a notice raised during it is not missed. Each notice rebuilds
    // the rows with the filter in force, whatever its flag says.
    _store.addObserver(this, [this](bool) { queryDataBy(); });
    _store.setup();
    _requestData();
}

// Ends the callbacks that captured this object, which is why the destructor calls it too: one left
// behind would run on a destroyed object.
void MessagePageDataManager::clear()
{
    _clearValues();
    _widths.clear();
    _columns.clear();
    _sortModels.clear();
    _widthCache.clear();
    openFlags.set({});
    labels.set({});
    inputText.clear();
    _settingsSub.reset();
    _accountSub.reset();
    _assetSub.reset();
    _displayNamesSub.reset();
    _store.removeObserver(this);
    onCleanup();
}

bool MessagePageDataManager::showMiddleExpand() const
{
    // Amount and price are typed in, so they have no list to open.
    const MessageFilterType type = filterType.value();
    return type == MessageFilterType::event || type == MessageFilterType::side || type == MessageFilterType::symbol;
}

QStringList MessagePageDataManager::middleExpandListValue() const
{
    QStringList items;
    switch (filterType.value()) {
    case MessageFilterType::event:
        for (TradeEventType type : MessageHistoryValueDefine::eventTypes())
            items << tradeEventTypeLabel(type);
        break;
    case MessageFilterType::side:
        // All is listed by its translation, the other sides by their title key. The translated
        // text need not be a side's name, since historyOrderSideFromTitle gives all for a text it
        // does not know.
        for (HistoryOrderSide side : MessageHistoryValueDefine::sides())
            items << (side == HistoryOrderSide::all ? translate(QStringLiteral("all")) : historyOrderSideTitleKey(side));
        break;
    case MessageFilterType::symbol: items = symbols(); break;
    case MessageFilterType::amount:
    case MessageFilterType::price: break;
    }
    return items;
}

QString MessagePageDataManager::middleExpandInitValue() const
{
    // A label already chosen wins. Without one, event and side show the first entry of their list,
    // and the other types show nothing.
    const QStringList &list = labels.value();
    const QString chosen = list.size() > secondFilterLabel ? list[secondFilterLabel] : QString();
    if (!chosen.isEmpty())
        return chosen;
    switch (filterType.value()) {
    case MessageFilterType::event: return tradeEventTypeLabel(MessageHistoryValueDefine::eventTypes().front());
    case MessageFilterType::side: return translate(QStringLiteral("all"));
    default: return chosen;
    }
}

std::vector<double> MessagePageDataManager::contentWidths() const
{
    // Follows _columns, not the order of the map, so each width lines up with its cell. A column
    // not measured yet gets its default width.
    std::vector<double> list;
    list.reserve(_columns.size());
    for (BookTableTitleType column : _columns) {
        const auto found = _widths.find(column);
        list.push_back(found == _widths.end() ? bookTableTitleWidth(column) : found->second);
    }
    return list;
}

bool MessagePageDataManager::selectTimeCustom() const
{
    // The chosen range is not kept as a value of its own; the label's key is what tells it.
    const QStringList &list = labels.value();
    return list.size() > dateRangeLabel && list[dateRangeLabel] == dateRangeTypeLabelKey(DateRangeType::custom);
}

void MessagePageDataManager::setOpenFlag(int index, bool open)
{
    QList<bool> flags = openFlags.value();
    // Setting a flag to the value it has does nothing, so it causes no redraw.
    if (index < 0 || index >= flags.size() || flags[index] == open)
        return;
    flags[index] = open;
    openFlags.set(flags);
    redraw();
}

void MessagePageDataManager::setOpenFlags(bool open)
{
    // Sets every flag alike and does not redraw; search() does that once its query is started.
    openFlags.set(QList<bool>(openFlags.value().size(), open));
}

void MessagePageDataManager::selectFilterType(const QString &title)
{
    const QStringList &list = labels.value();
    // Choosing the title already shown skips all this and only closes the list below.
    if (list.size() > filterTypeLabel && title != list[filterTypeLabel]) {
        MessageFilterType type = MessageFilterType::event;
        for (MessageFilterType candidate : MessageHistoryValueDefine::filterTypes())
            if (messageFilterTypeTitle(candidate) == title) {
                type = candidate;
                break;
            }
        // Set before setMiddleExpandInitValue, which reads the type to choose the second label;
        // that label is then read back as the new filter's value.
        filterType.set(type);
        inputText.clear();
        QList<bool> flags = openFlags.value();
        if (flags.size() > secondFilterList)
            flags[secondFilterList] = false;
        openFlags.set(flags);
        setMiddleExpandInitValue();
        setLabel(filterTypeLabel, title);
        // Each query names only the new criterion, so the previous one's filter is dropped.
        const QString second = labels.value().value(secondFilterLabel);
        Filter filter;
        switch (type) {
        case MessageFilterType::event: filter.tradeType = tradeEventTypeFrom(second); break;
        case MessageFilterType::side: filter.side = historyOrderSideFromTitle(second); break;
        // An empty text counts in passes as no filter, so after a switch to amount, symbol or
        // price the table shows all messages until something is entered.
        case MessageFilterType::amount: filter.amount = QString(); break;
        case MessageFilterType::symbol: filter.symName = QString(); break;
        case MessageFilterType::price: filter.price = QString(); break;
        }
        queryDataBy(filter);
    }
    QList<bool> flags = openFlags.value();
    if (flags.size() > filterTypeList)
        flags[filterTypeList] = false;
    openFlags.set(flags);
    redraw();
}

void MessagePageDataManager::selectSecondFilter(const QString &text)
{
    const MessageFilterType type = filterType.value();
    // A chosen symbol also becomes the input text, and the symbol list is narrowed to it.
    if (type == MessageFilterType::symbol) {
        inputText = text;
        filterSymbolsByInput(text);
    }
    setLabel(secondFilterLabel, text);
    QList<bool> flags = openFlags.value();
    if (flags.size() > secondFilterList)
        flags[secondFilterList] = false;
    openFlags.set(flags);
    redraw();
    Filter filter;
    switch (type) {
    case MessageFilterType::event: filter.tradeType = tradeEventTypeFrom(text); break;
    case MessageFilterType::side: filter.side = historyOrderSideFromTitle(text); break;
    case MessageFilterType::symbol: filter.symName = text; break;
    // Typed criteria arrive through inputChanged, so there is nothing to query here.
    case MessageFilterType::amount:
    case MessageFilterType::price: return;
    }
    queryDataBy(filter);
}

void MessagePageDataManager::inputChanged(const QString &text)
{
    // Runs on each change of the text, and each query replaces the one before: "1" and then "10"
    // filter first by 1 and then by 10. Emptying the field lifts the filter.
    inputText = text;
    Filter filter;
    if (filterType.value() == MessageFilterType::amount)
        filter.amount = text;
    else if (filterType.value() == MessageFilterType::price)
        filter.price = text;
    else
        return;
    queryDataBy(filter);
}

// The result is true only when a request was started. The index is a position in dateRanges(); one
// outside it still sets the label and closes the list, but changes no dates.
bool MessagePageDataManager::selectDateRange(int index, const QString &label)
{
    setLabel(dateRangeLabel, label);
    QList<bool> flags = openFlags.value();
    if (flags.size() > dateRangeList)
        flags[dateRangeList] = false;
    openFlags.set(flags);
    redraw();
    const std::vector<DateRangeType> &ranges = MessageHistoryValueDefine::dateRanges();
    if (index < 0 || index >= int(ranges.size()))
        return false;
    const DateRangeType range = ranges[std::size_t(index)];
    // A custom range waits for its days and the search button.
    if (range == DateRangeType::custom)
        return false;
    setupDate(range);
    queryByDate();
    return true;
}

void MessagePageDataManager::tapDateField(TimeSelectType end)
{
    // Remembered for pickDay, which gets only a day and has to know which end of the range it
    // belongs to.
    timeSelect = end;
    QList<bool> flags = openFlags.value();
    if (flags.size() > calendar)
        flags[calendar] = true;
    openFlags.set(flags);
    redraw();
}

void MessagePageDataManager::pickDay(const QDateTime &day)
{
    QList<bool> flags = openFlags.value();
    if (flags.size() > calendar)
        flags[calendar] = false;
    openFlags.set(flags);
    // The day is only stored. The messages stay as they are until search() runs, so both ends can
    // be picked before one request is made.
    if (timeSelect == TimeSelectType::start)
        startDate = day;
    else
        endDate = day;
    redraw();
}

void MessagePageDataManager::search()
{
    setOpenFlags(false);
    queryByDate();
    redraw();
}

bool MessagePageDataManager::loadMore()
{
    // A false loaded means a request is under way, so repeated calls while scrolling start no
    // second one. The flag returns to true when the rows are rebuilt.
    if (!loaded.value() || !_store.canRequestMore(_store.environment().account()))
        return false;
    loaded.set(false);
    _store.refreshData(true);
    return true;
}

void MessagePageDataManager::_requestData()
{
    filterType.set(MessageFilterType::event);
    setLabel(0, QStringLiteral("event"));
    setLabel(1, QStringLiteral("All Events"));
    setMiddleExpandInitValue();
    // Has to come before queryByDate, which does nothing until both dates are set.
    setupDate(DateRangeType::day);
    redraw();
    queryByDate();
}

void MessagePageDataManager::setMiddleExpandInitValue()
{
    switch (filterType.value()) {
    case MessageFilterType::event:
        setLabel(1, tradeEventTypeLabel(MessageHistoryValueDefine::eventTypes().front()));
        break;
    case MessageFilterType::side: setLabel(1, translate(QStringLiteral("all"))); break;
    case MessageFilterType::symbol: setLabel(1, QString()); break;
    // The second label is left as it was: these two types take their value from the input text.
    case MessageFilterType::amount:
    case MessageFilterType::price: break;
    }
}

void MessagePageDataManager::setupDate(DateRangeType range)
{
    Log::d(QStringLiteral("MessagePageDataManager--setupDate--") + rangeName(range));
    const QDateTime now = mds::Clock::instance().nowUtc().toLocalTime();
    setLabel(2, dateRangeTypeLabelKey(range));
    QDateTime start = now;
    QDateTime end = now;
    switch (range) {
    case DateRangeType::day: break;
    // 604800 seconds are 7 days and 2592000 are 30, so a month is 30 days and not a calendar
    // month. As queryByDate takes whole days, a week asked on the 15th runs from the start of the
    // 8th to the end of the 15th.
    case DateRangeType::week: start = now.addSecs(-604800); break;
    case DateRangeType::month: start = now.addSecs(-2592000); break;
    case DateRangeType::custom:
        start = now.addSecs(-2592000);
        end = mds::Clock::instance().nowUtc().toLocalTime();
        break;
    }
    if (range != DateRangeType::custom) {
        // The server's clock, counted in whole hours of its offset.
        const int offset = _store.environment().offsetMinutes();
        // Minutes beyond a whole hour are dropped toward zero on both sides: 330 gives 5 hours and
        // a shift of 18000 seconds, -210 gives -3 hours and -10800.
        const qint64 hours = std::abs(offset) / 60;
        const qint64 shift = (offset >= 0 ? hours : -hours) * 3600;
        // The shift puts the server's wall clock into a UTC value, of which queryByDate uses only
        // the date. At 22:30 UTC with an offset of 180 the result is 01:30, so the range already
        // ends on the next day.
        start = start.toUTC().addSecs(shift);
        end = end.toUTC().addSecs(shift);
    }
    startDate = start;
    endDate = end;
}

void MessagePageDataManager::queryByDate()
{
    if (!startDate || !endDate)
        return;
    // The time of day is thrown away and the range widened to whole days, from 00:00:00 of the
    // first to 23:59:59 of the last.
    const QDateTime start(startDate->date(), QTime(0, 0));
    const QDateTime end(endDate->date(), QTime(23, 59, 59));
    // The store takes the end first and the start second; swapped, the range would be reversed
    // without a compile error.
    _store.setupDate(end, start);
    // Cleared before the call: if the store gives its notice within refreshData, clearing
    // afterwards would undo the true set by _updateData.
    loaded.set(false);
    _store.refreshData();
}

bool MessagePageDataManager::passes(const TradeMessageInterface &message) const
{
    // The criteria are joined by "and", and one that is unset, empty or set to all lets the
    // message through.
    const bool isTrade = message.type() == TradeMsgType::trade;
    const bool isTransact = message.type() == TradeMsgType::transact;
    if (_filter.tradeType && *_filter.tradeType != TradeEventType::allEvent
        && *_filter.tradeType != message.tradeEventType())
        return false;
    if (_filter.side && *_filter.side != HistoryOrderSide::all) {
        // Only trades have a side, and the cast below relies on this check.
        if (!isTrade)
            return false;
        const mds::OrderSide side = static_cast<const TradeMessageModel &>(message).displaySide();
        // Any side but buy and sell maps to all. That value cannot equal the filter here, since a
        // filter of all skips this block, so such a trade is dropped.
        const HistoryOrderSide mapped = side == mds::OrderSide::buy    ? HistoryOrderSide::buy
                                        : side == mds::OrderSide::sell ? HistoryOrderSide::sell
                                                                       : HistoryOrderSide::all;
        if (mapped != *_filter.side)
            return false;
    }
    if (_filter.amount && !_filter.amount->isEmpty()) {
        if (isTransact)
            return false;
        // A message without a quantity is dropped. The others must match as numbers, so "1000" and
        // "1000.0" find the same messages.
        const std::optional<double> quantity = message.tradeQty();
        if (!quantity || *quantity != numberOr0(*_filter.amount))
            return false;
    }
    if (_filter.symName && !_filter.symName->isEmpty()) {
        // Compared as text: a symbol filter is never a pattern.
        if (isTransact || message.symbolName() != *_filter.symName)
            return false;
    }
    if (_filter.price && !_filter.price->isEmpty() && isTrade) {
        const double price = numberOr0(*_filter.price);
        bool found = false;
        // The price is looked for among the words of the raw text, with the thousands commas
        // removed: the word "1,234.50" becomes 1234.5 and matches a filter of "1234.5". Words that
        // are no number are passed over.
        for (QString piece : static_cast<const TradeMessageModel &>(message).rawText().split(QLatin1Char(' '))) {
            piece.remove(QLatin1Char(','));
            bool ok = false;
            const double value = piece.toDouble(&ok);
            if (ok && value == price) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

void MessagePageDataManager::queryDataBy(std::optional<Filter> filter)
{
    // A given filter replaces the old one whole. A call without one, as the notices make, keeps
    // the filter in force and applies it to the store's present messages.
    if (filter)
        _filter = *filter;
    std::vector<TradeMessagePtr> kept;
    for (const TradeMessagePtr &message : _store.getMessages(_store.environment().account()))
        if (passes(*message))
            kept.push_back(message);
    _updateData(kept);
}

void MessagePageDataManager::_clearValues()
{
    for (auto &row : _rows)
        row.clear();
    _rows.clear();
    // Changes at each clearing, so a new set of rows can be told from the old one even when both
    // have the same number of rows.
    ++_rowsGeneration;
}

void MessagePageDataManager::_updateData(const std::vector<TradeMessagePtr> &messages)
{
    // Starting from the minimum keeps both columns at a usable width when the list is empty or its
    // texts are short.
    double widestMessage = kMinMessageWidth;
    double widestOrderId = kMinOrderIdWidth;
    _clearValues();
    static const QFont style = FontFaces::font(QStringLiteral("Trebuchet_MS"), kFontPixelSize);
    // SystemUtils::getTextWidth's measure, with the metrics made once for the whole pass.
    const QFontMetricsF metrics(style);
    const QString account = _store.environment().account();
    const bool ticketMode = _store.environment().executionMode() == mds::ExecutionMode::ticket;
    _rows.reserve(messages.size());
    // Shaping is most of the pass's cost: each distinct text is shaped once, a text repeated in
    // the list (the same fill of the same size) or measured by the last pass is not shaped again.
    // Every notice re-runs the pass, so only this pass's texts are kept for the next one.
    QHash<QString, double> measured;
    // Two texts are measured for each message, the shown message and the order id.
    measured.reserve(qsizetype(messages.size()) * 2);
    const auto widthOf = [&](const QString &text) {
        if (const auto seen = measured.constFind(text); seen != measured.constEnd())
            return *seen;
        const auto known = _widthCache.constFind(text);
        const double width = known != _widthCache.constEnd() ? *known : metrics.horizontalAdvance(text);
        measured.insert(text, width);
        return width;
    };
    for (const TradeMessagePtr &message : messages) {
        const QString shown = message->displayMessage();
        const QString orderId = _orderId(*message);
        widestMessage = std::max(widestMessage, widthOf(shown));
        widestOrderId = std::max(widestOrderId, widthOf(orderId));
        const auto [date, time] = _dateTime(message->time());
        // The texts must come in the order of setColumns, and a message without a ticket or an
        // action still adds an empty text. Leaving it out would put the later texts under the
        // wrong headings.
        QStringList texts{account};
        if (ticketMode)
            texts << _ticketId(*message);
        texts << orderId;
        if (ticketMode) {
            const std::optional<TicketActionType> action = message->actionType();
            texts << (action ? valueOf(*action) : QString());
        }
        texts << tradeEventTypeLabel(message->tradeEventType()) << shown << date << time;
        std::vector<DataCellTypeObj> row;
        row.reserve(_columns.size());
        // Stops at the shorter of the two lists, so when _columns is empty the rows get no cells.
        for (std::size_t i = 0; i < _columns.size() && i < std::size_t(texts.size()); ++i) {
            DataCellTypeObj cell;
            cell.width = 100;
            cell.type = _columns[i];
            cell.text = texts[qsizetype(i)];
            row.push_back(std::move(cell));
        }
        _rows.push_back(std::move(row));
    }
    // Replaced and not merged, so the texts of messages that are no longer listed leave the cache.
    _widthCache = std::move(measured);
    _widths[BookTableTitleType::message] = widestMessage + kColumnPadding;
    _widths[BookTableTitleType::orderId] = widestOrderId + kColumnPadding;
    // The total is summed from _widths, so it has to follow the two new widths above.
    calTableWidth();
    loaded.set(true);
    redraw();
}

void MessagePageDataManager::calTableWidth()
{
    // Summed anew each time rather than adjusted, so repeated passes cannot add up the same column
    // twice.
    double sum = 0;
    for (const auto &[column, width] : _widths)
        sum += width;
    _tableWidth = sum;
}

std::pair<QString, QString> MessagePageDataManager::_dateTime(const QString &text)
{
    // "2024.03.05 14:22:10" gives "2024/03/05" and "14:22:10". split returns at least one piece
    // even for an empty text, so first() and last() are valid; without a space both come from the
    // same piece.
    const QStringList pieces = text.split(QLatin1Char(' '));
    return {QString(pieces.first()).replace(QLatin1Char('.'), QLatin1Char('/')), pieces.last()};
}

QString MessagePageDataManager::_ticketId(const TradeMessageInterface &message)
{
    // The type decides which class the message is cast to, so a new message type needs its own
    // case here. Transactions and enclosed messages have no ticket and give an empty text.
    switch (message.type()) {
    case TradeMsgType::dividend: return static_cast<const DividendMessageModel &>(message).ticketNumber();
    case TradeMsgType::trade: return static_cast<const TradeMessageModel &>(message).ticketId();
    case TradeMsgType::transact:
    case TradeMsgType::enclosedMsg: break;
    }
    return {};
}

QString MessagePageDataManager::_orderId(const TradeMessageInterface &message) const
{
    if (message.type() != TradeMsgType::trade)
        return {};
    // In position mode the number is taken from the full id by removing its prefix, so "Order#123"
    // gives "123" and an absent id an empty text. The removal works on a copy, and the message
    // keeps its id.
    if (_store.environment().executionMode() == mds::ExecutionMode::position)
        return message.fullId().value_or(QString()).remove(QStringLiteral("Order#"));
    return static_cast<const TradeMessageModel &>(message).orderId();
}
