#include "business/market_watch_screen/market_watch_row_model.h"

#include "business/market_watch/models/short_text.h"

#include <ravlen_mds/business/symbol_display_names.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Keeps a copy of a symbol's text in the row's own buffer, written in place while nothing else
// holds it: a shared buffer made the symbol's next price, which it writes into its own buffer,
// allocate a new one on every quote.
void keepCopy(QString &kept, const QString &text, bool same)
{
    if (text.isNull()) {
        kept = text;
        return;
    }
    if (same && !kept.isNull())
        return;
    if (kept.isDetached() && kept.capacity() >= text.size()) {
        // A new price mostly has as many characters as the old one; resize() is a call into Qt
        // even then.
        if (kept.size() != text.size())
            kept.resize(text.size());
        std::memcpy(kept.data(), text.constData(), std::size_t(text.size()) * sizeof(QChar));
        return;
    }
    // Room for a longer price later, so that it too is written in place.
    QString copy;
    copy.reserve(std::max<qsizetype>(text.size(), 16));
    copy.append(text.constData(), text.size());
    kept = std::move(copy);
}

} // namespace

MarketWatchRowModel::MarketWatchRowModel(QuoteFlashClock *clock, QObject *parent)
    : QAbstractListModel(parent), _clock(clock)
{
}

MarketWatchRowModel::~MarketWatchRowModel()
{
    unwatchAll();
}

void MarketWatchRowModel::unwatchAll()
{
    for (ObservableWatch &watch : _watches)
        ObservableBase::unwatch(watch);
    _watches.clear();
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
    unwatchAll();
    _items = std::move(items);
    _shown.assign(_items.size(), Shown{});
    _symbols.assign(_items.size(), nullptr);
    _nextRow.assign(_items.size(), -1);
    _rowOf.clear();
    _listedTwice = false;
    _dirty.clear();
    _isDirty.assign(_items.size(), 0);
    _markedParts.assign(_items.size(), 0);
    QHash<const SymbolModel *, int> lastRow;
    for (int row = 0; row < int(_items.size()); ++row) {
        auto *symbol = dynamic_cast<SymbolModel *>(_items[std::size_t(row)].get());
        _symbols[std::size_t(row)] = symbol;
        if (!symbol)
            continue;
        // A symbol listed twice (favourites and its group) is told through its first row and
        // repainted in both.
        if (const auto last = lastRow.find(symbol); last != lastRow.end()) {
            _nextRow[std::size_t(*last)] = row;
            *last = row;
            _listedTwice = true;
        } else {
            lastRow.insert(symbol, row);
            _rowOf.insert(symbol, row);
        }
    }
    _watches.assign(std::size_t(_rowOf.size()) * 4, ObservableWatch{});
    std::size_t next = 0;
    for (int row = 0; row < int(_items.size()); ++row) {
        SymbolModel *symbol = _symbols[std::size_t(row)];
        if (symbol && _rowOf.value(symbol) == row) {
            for (ObservableBase *source : {static_cast<ObservableBase *>(&symbol->bidPrice.priceText),
                                           static_cast<ObservableBase *>(&symbol->askPrice.priceText),
                                           static_cast<ObservableBase *>(&symbol->rateModel.priceText),
                                           static_cast<ObservableBase *>(&symbol->isRemoving)}) {
                ObservableWatch &watch = _watches[next++];
                watch.changed = &MarketWatchRowModel::markRow;
                watch.context = this;
                watch.key = row;
                source->watch(watch);
            }
        }
        take(row, false);
    }
    endResetModel();
}

int MarketWatchRowModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_items.size());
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
    const int row = _rowOf.value(symbol, -1);
    if (row >= 0)
        markDirty(row, SparklinePart);
}

void MarketWatchRowModel::markRow(void *model, int row)
{
    static_cast<MarketWatchRowModel *>(model)->markDirty(row);
}

void MarketWatchRowModel::markDirty(int row, quint8 parts)
{
    _markedParts[std::size_t(row)] |= parts;
    if (_isDirty[std::size_t(row)])
        return;
    _isDirty[std::size_t(row)] = 1;
    _dirty.push_back(row);
    armFrame();
}

void MarketWatchRowModel::armFrame()
{
    _frame.request();
}

void MarketWatchRowModel::take(int row, bool flash)
{
    const SymbolModel *symbol = symbolAt(row);
    if (!symbol)
        return;
    Shown &s = _shown[std::size_t(row)];
    qint64 endMs = -1;
    const QString &bid = symbol->bidPrice.priceText();
    const QString &ask = symbol->askPrice.priceText();
    // A flash starts only on a new text (change() tells none for the same one).
    const bool sameBid = sameShortText(s.bidText, bid);
    const bool sameAsk = sameShortText(s.askText, ask);
    if (!sameBid || !sameAsk) {
        const qint64 now = _clock ? _clock->nowMs() : 0;
        const bool animate = flash && _clock && _clock->animationsEnabled();
        if (!sameBid && s.bidFlash.change(s.bidText, s.bid, bid, symbol->bid(), now, animate))
            endMs = s.bidFlash.startMs + QuoteFlash::kFadeMs;
        if (!sameAsk && s.askFlash.change(s.askText, s.ask, ask, symbol->ask(), now, animate))
            endMs = std::max(endMs, s.askFlash.startMs + QuoteFlash::kFadeMs);
    }
    quint8 changed = 0;
    if (!sameBid)
        changed |= BidPart;
    if (!sameAsk)
        changed |= AskPart;
    const QString &changeText = symbol->rateModel.priceText();
    const PriceType trend = symbol->rateModel.priceType;
    const bool sameChange = sameShortText(s.changeText, changeText);
    if (!sameChange || s.trend != trend)
        changed |= ChangePart;
    if (s.removing != symbol->isRemoving())
        changed = WholeRow;
    s.changed = changed;
    keepCopy(s.bidText, bid, sameBid);
    keepCopy(s.askText, ask, sameAsk);
    s.bid = symbol->bid();
    s.ask = symbol->ask();
    keepCopy(s.changeText, changeText, sameChange);
    s.trend = trend;
    s.removing = symbol->isRemoving();
    if (endMs >= 0) {
        _flashUntilMs = std::max(_flashUntilMs, endMs);
        emit flashStarted(endMs);
    }
}

void MarketWatchRowModel::frame()
{
    const bool told = tellRows();
    if (_flashUntilMs >= 0) {
        emit flashFrame();
        const qint64 now = _clock ? _clock->nowMs() : 0;
        if (now >= _flashUntilMs)
            _flashUntilMs = -1;
        else
            armFrame();  // rows marked from now on wait for this frame too
    } else if (!told) {
        return;
    }
    emit frameTold();
}

void MarketWatchRowModel::flush()
{
    if (tellRows())
        emit frameTold();
}

bool MarketWatchRowModel::tellRows()
{
    // While a flash fades the frame keeps running for its repaints.
    if (_flashUntilMs < 0)
        _frame.cancel();
    if (_dirty.empty())
        return false;
    // Taken out while in use, so that a listener flushing again finds vectors of its own; they
    // are given back for their capacity.
    std::vector<int> rows;
    rows.swap(_dirty);
    _dirty.swap(_spareDirty);
    std::sort(rows.begin(), rows.end());
    // Rows of a symbol listed twice follow their first row.
    std::vector<int> all;
    all.swap(_spareTold);
    for (int row : rows) {
        _isDirty[std::size_t(row)] = 0;
        const quint8 marked = std::exchange(_markedParts[std::size_t(row)], 0);
        for (int r = row; r >= 0; r = _nextRow[std::size_t(r)]) {
            take(r, true);
            _shown[std::size_t(r)].changed |= marked;
            all.push_back(r);
        }
    }
    rows.clear();
    _spareDirty.swap(rows);
    // The marked rows are each a symbol's first row, sorted above, and told in that order while
    // no symbol is listed twice. Callgrind, BM_MarketWatchListLiveQuotes, instructions per frame
    // against sorting them again: 165,145 -> 157,758.
    if (_listedTwice) {
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
    }
    ++_flushes;
    _rowsTold += qint64(all.size());
    if (_flashUntilMs >= 0)
        armFrame();
    static const QList<int> roles{ShownRole};
    std::size_t i = 0;
    while (i < all.size()) {
        std::size_t j = i;
        while (j + 1 < all.size() && all[j + 1] == all[j] + 1)
            ++j;
        emit dataChanged(index(all[i]), index(all[j]), roles);
        i = j + 1;
    }
    all.clear();
    _spareTold.swap(all);
    return true;
}
