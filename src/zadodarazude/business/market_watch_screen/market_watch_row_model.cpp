#include "business/market_watch_screen/market_watch_row_model.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <algorithm>
#include <utility>

MarketWatchRowModel::MarketWatchRowModel(QuoteFlashClock *clock, QObject *parent)
    : QAbstractListModel(parent), _clock(clock)
{
}

MarketWatchRowModel::~MarketWatchRowModel()
{
    disconnectAll();
}

void MarketWatchRowModel::disconnectAll()
{
    for (const QMetaObject::Connection &c : _connections)
        QObject::disconnect(c);
    _connections.clear();
}

void MarketWatchRowModel::setItems(std::vector<std::shared_ptr<TradeSymbolInterface>> items)
{
    if (items == _items) {
        for (int row = 0; row < int(_items.size()); ++row)
            take(row, false);
        if (!_items.empty())
            emit dataChanged(index(0), index(int(_items.size()) - 1));
        return;
    }
    beginResetModel();
    disconnectAll();
    _items = std::move(items);
    _shown.assign(_items.size(), Shown{});
    _rowOf.clear();
    _allRows.clear();
    _dirty.clear();
    _isDirty.assign(_items.size(), 0);
    _markedParts.assign(_items.size(), 0);
    for (int row = 0; row < int(_items.size()); ++row) {
        auto *symbol = dynamic_cast<SymbolModel *>(_items[std::size_t(row)].get());
        if (!symbol)
            continue;
        _allRows[symbol].push_back(row);
        // A symbol listed twice (favourites and its group) is told through its first row and
        // repainted in both.
        if (!_rowOf.contains(symbol)) {
            _rowOf.insert(symbol, row);
            const auto mark = [this, symbol] { markDirty(symbol); };
            _connections.push_back(connect(&symbol->bidPrice.priceText, &ObservableBase::changed, this, mark));
            _connections.push_back(connect(&symbol->askPrice.priceText, &ObservableBase::changed, this, mark));
            _connections.push_back(connect(&symbol->rateModel.priceText, &ObservableBase::changed, this, mark));
            _connections.push_back(connect(&symbol->isRemoving, &ObservableBase::changed, this, mark));
        }
        take(row, false);
    }
    endResetModel();
}

int MarketWatchRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_items.size());
}

SymbolModel *MarketWatchRowModel::symbolAt(int row) const
{
    if (row < 0 || row >= int(_items.size()))
        return nullptr;
    return dynamic_cast<SymbolModel *>(_items[std::size_t(row)].get());
}

SymbolModelPtr MarketWatchRowModel::symbolPtrAt(int row) const
{
    if (row < 0 || row >= int(_items.size()))
        return nullptr;
    return std::dynamic_pointer_cast<SymbolModel>(_items[std::size_t(row)]);
}

TradeListModelAbstract *MarketWatchRowModel::sectionAt(int row) const
{
    if (row < 0 || row >= int(_items.size()))
        return nullptr;
    return dynamic_cast<TradeListModelAbstract *>(_items[std::size_t(row)].get());
}

QStringList MarketWatchRowModel::symbolNames() const
{
    QStringList names;
    for (int row = 0; row < int(_items.size()); ++row)
        if (const SymbolModel *symbol = symbolAt(row))
            names << symbol->name();
    return names;
}

QVariant MarketWatchRowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(_items.size()))
        return {};
    const int row = index.row();
    const SymbolModel *symbol = symbolAt(row);
    const TradeListModelAbstract *section = symbol ? nullptr : sectionAt(row);
    switch (role) {
    case Qt::DisplayRole:
        if (symbol)
            return mds::displayNameOf(symbol->symbolName);
        return section ? section->title() : QString();
    case Qt::AccessibleTextRole:
        if (symbol) {
            const Shown &s = shown(row);
            // What a screen reader says of the row: name, change, bid and ask as painted.
            return QStringLiteral("%1 %2 bid %3 ask %4")
                .arg(mds::displayNameOf(symbol->symbolName), s.changeText, s.bidText, s.askText);
        }
        return section ? section->title() : QString();
    case SymbolRole:
        return QVariant::fromValue(static_cast<void *>(const_cast<SymbolModel *>(symbol)));
    case SectionRole:
        return QVariant::fromValue(static_cast<void *>(const_cast<TradeListModelAbstract *>(section)));
    case IsSectionRole:
        return section != nullptr;
    case IsExpandedRole:
        return symbol && symbol->isExpanded;
    default:
        return {};
    }
}

void MarketWatchRowModel::markSparkline(const SymbolModel *symbol)
{
    markDirty(symbol, SparklinePart);
}

void MarketWatchRowModel::markDirty(const SymbolModel *symbol, quint8 parts)
{
    const int row = _rowOf.value(symbol, -1);
    if (row < 0)
        return;
    _markedParts[std::size_t(row)] |= parts;
    if (_isDirty[std::size_t(row)])
        return;
    _isDirty[std::size_t(row)] = 1;
    _dirty.push_back(row);
    armFrame();
}

void MarketWatchRowModel::armFrame()
{
    if (!_frame)
        _frame = mds::Clock::instance().createTimer([this] { frame(); }, true);
    if (!_frame->isActive())
        _frame->start(kFrameMs);
}

void MarketWatchRowModel::take(int row, bool flash)
{
    const SymbolModel *symbol = symbolAt(row);
    if (!symbol)
        return;
    Shown &s = _shown[std::size_t(row)];
    const qint64 now = _clock ? _clock->nowMs() : 0;
    const bool animate = flash && _clock && _clock->animationsEnabled();
    qint64 endMs = -1;
    const QString &bid = symbol->bidPrice.priceText();
    const QString &ask = symbol->askPrice.priceText();
    if (s.bidFlash.change(s.bidText, s.bid, bid, symbol->bid(), now, animate))
        endMs = s.bidFlash.startMs + QuoteFlash::kFadeMs;
    if (s.askFlash.change(s.askText, s.ask, ask, symbol->ask(), now, animate))
        endMs = std::max(endMs, s.askFlash.startMs + QuoteFlash::kFadeMs);
    quint8 changed = 0;
    // A flash starts only on a new text.
    if (s.bidText != bid)
        changed |= BidPart;
    if (s.askText != ask)
        changed |= AskPart;
    const QString &changeText = symbol->rateModel.priceText();
    const PriceType trend = symbol->rateModel.priceType;
    if (s.changeText != changeText || s.trend != trend)
        changed |= ChangePart;
    if (s.removing != symbol->isRemoving())
        changed = WholeRow;
    s.changed = changed;
    s.bidText = bid;
    s.askText = ask;
    s.bid = symbol->bid();
    s.ask = symbol->ask();
    s.changeText = changeText;
    s.trend = trend;
    s.removing = symbol->isRemoving();
    if (endMs >= 0) {
        _flashUntilMs = std::max(_flashUntilMs, endMs);
        emit flashStarted(endMs);
    }
}

void MarketWatchRowModel::frame()
{
    flush();
    if (_flashUntilMs < 0)
        return;
    emit flashFrame();
    const qint64 now = _clock ? _clock->nowMs() : 0;
    if (now >= _flashUntilMs) {
        _flashUntilMs = -1;
        return;
    }
    // Rows marked from now on wait for this frame too.
    armFrame();
}

void MarketWatchRowModel::flush()
{
    // While a flash fades the frame keeps running for its repaints.
    if (_frame && _flashUntilMs < 0)
        _frame->stop();
    if (_dirty.empty())
        return;
    std::vector<int> rows;
    rows.swap(_dirty);
    std::sort(rows.begin(), rows.end());
    // Rows of a symbol listed twice follow their first row.
    std::vector<int> all;
    all.reserve(rows.size());
    for (int row : rows) {
        _isDirty[std::size_t(row)] = 0;
        const quint8 marked = std::exchange(_markedParts[std::size_t(row)], 0);
        for (int r : _allRows.value(symbolAt(row))) {
            take(r, true);
            _shown[std::size_t(r)].changed |= marked;
            all.push_back(r);
        }
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    ++_flushes;
    _rowsTold += qint64(all.size());
    if (_flashUntilMs >= 0)
        armFrame();
    std::size_t i = 0;
    while (i < all.size()) {
        std::size_t j = i;
        while (j + 1 < all.size() && all[j + 1] == all[j] + 1)
            ++j;
        emit dataChanged(index(all[i]), index(all[j]), {ShownRole});
        i = j + 1;
    }
}
