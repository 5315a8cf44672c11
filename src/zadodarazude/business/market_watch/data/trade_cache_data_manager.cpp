/*
 * Saves the server's symbol list and reads it back, with one box per account and display host.
 * Records travel from Symbol through CacheSymbolModel and its adapter into the box, and return the
 * same way. Saving is deferred: replaceAll only stores the newest list in _pending, and _write
 * does the work from the event loop or from flush(). Reading goes straight to the box, so a save
 * still pending is not seen.
 */
#include "business/market_watch/data/trade_cache_data_manager.h"

#include "foundation/storage/database/box.h"
#include "foundation/utils/log.h"
#include "state/session.h"

#include <ravlen_mds/business/order_enums.h>

#include <QTimer>

namespace {

// Any number but 1 and 2 reads as none, so an unexpected value does not cost the whole record.
mds::SymbolQuoteChangeType changeTypeOf(qint64 number)
{
    switch (number) {
    case 1:
        return mds::SymbolQuoteChangeType::up;
    case 2:
        return mds::SymbolQuoteChangeType::down;
    default:
        return mds::SymbolQuoteChangeType::none;
    }
}

} // namespace

// Some fields change name on the way: middleName becomes subGroup and openingBid becomes bodBid.
// toSymbol has to undo the same pairs.
CacheSymbolModel CacheSymbolModel::fromSymbol(const mds::Symbol &s)
{
    CacheSymbolModel m;
    m.index = s.index;
    m.secType = s.secType;
    m.subGroup = s.middleName;
    m.sym = s.code;
    m.baseCCY = s.baseCcy;
    m.termCCY = s.termCcy;
    m.marginedCCY = s.marginCcy;
    m.bidChangeType = s.bidChange;
    m.askChangeType = s.askChange;
    m.bid = s.bid;
    m.ask = s.ask;
    m.contractSz = s.contractSize;
    m.lotSize = s.lotSize;
    m.minimumLot = s.minimumLot;
    m.minQty = s.minQty;
    m.maxQty = s.maxQty;
    m.qtyDec = s.qtyDecimals;
    m.dec = s.priceDecimals;
    m.pip = s.pip;
    m.bodBid = s.openingBid;
    m.path = s.path;
    m.profitMode = s.profitMode;
    m.group = s.group;
    m.symbolGroup = s.symbolGroup;
    return m;
}

// Fields the record does not keep stay at the defaults of a new Symbol. Decimals, pip and profit
// mode are stored as 64-bit numbers and narrowed to int here.
mds::SymbolPtr CacheSymbolModel::toSymbol() const
{
    auto s = std::make_shared<mds::Symbol>();
    s->index = index;
    s->secType = secType;
    s->middleName = subGroup;
    s->code = sym;
    s->baseCcy = baseCCY;
    s->termCcy = termCCY;
    s->marginCcy = marginedCCY;
    s->bidChange = bidChangeType;
    s->askChange = askChangeType;
    s->bid = bid;
    s->ask = ask;
    s->contractSize = contractSz;
    s->lotSize = lotSize;
    s->minimumLot = minimumLot;
    s->minQty = minQty;
    s->maxQty = maxQty;
    s->qtyDecimals = int(qtyDec);
    s->priceDecimals = int(dec);
    s->pip = int(pip);
    s->openingBid = bodBid;
    s->path = path;
    s->profitMode = int(profitMode);
    s->group = group;
    s->symbolGroup = symbolGroup;
    return s;
}

// The values are told apart by position only, so this order and the one in read() must change
// together. A new field belongs at the end, where older records simply stop.
void CacheSymbolModelAdapter::write(BoxWriter &w, const CacheSymbolModel &m)
{
    w.writeInt(m.index);
    w.writeInt(mds::position(m.secType));
    w.writeString(m.subGroup);
    w.writeString(m.sym);
    w.writeString(m.baseCCY);
    w.writeString(m.termCCY);
    w.writeString(m.marginedCCY);
    w.writeInt(mds::position(m.bidChangeType));
    w.writeInt(mds::position(m.askChangeType));
    for (double value : {m.bid, m.ask, m.contractSz, m.lotSize, m.minimumLot, m.minQty, m.maxQty})
        w.writeDouble(value);
    w.writeInt(m.qtyDec);
    w.writeInt(m.dec);
    w.writeInt(m.pip);
    w.writeDouble(m.bodBid);
    w.writeString(m.path);
    w.writeInt(m.profitMode);
    w.writeString(m.group);
    w.writeOptionalString(m.symbolGroup);
}

std::optional<CacheSymbolModel> CacheSymbolModelAdapter::read(BoxReader &r)
{
    CacheSymbolModel m;
    m.index = r.readInt();
    m.secType = mds::securityTypeFromNumber(r.readInt());
    m.subGroup = r.readString();
    m.sym = r.readString();
    m.baseCCY = r.readString();
    m.termCCY = r.readString();
    m.marginedCCY = r.readString();
    m.bidChangeType = changeTypeOf(r.readInt());
    m.askChangeType = changeTypeOf(r.readInt());
    m.bid = r.readDouble();
    m.ask = r.readDouble();
    m.contractSz = r.readDouble();
    m.lotSize = r.readDouble();
    m.minimumLot = r.readDouble();
    m.minQty = r.readDouble();
    m.maxQty = r.readDouble();
    m.qtyDec = r.readInt();
    m.dec = r.readInt();
    m.pip = r.readInt();
    m.bodBid = r.readDouble();
    m.path = r.readString();
    m.profitMode = r.readInt();
    m.group = r.readString();
    // One test after 23 reads relies on ok() still reporting a failure from any of them.
    if (!r.ok())
        return std::nullopt;
    // Records of earlier versions end here; a last value that is no text means no group.
    if (!r.atEnd()) {
        // An unset group is stored as null; skipping it consumes the value and leaves symbolGroup
        // unset.
        if (r.peekKind() == BoxValueKind::text)
            m.symbolGroup = r.readString();
        else
            r.skipValue();
    }
    if (!r.ok())
        return std::nullopt;
    return m;
}

TradeCacheDataManager &TradeCacheDataManager::instance()
{
    static TradeCacheDataManager manager;
    return manager;
}

// Worked out from the session at each call, so after an account switch it means the new user's
// box.
std::shared_ptr<Box> TradeCacheDataManager::box()
{
    const UserInfo &user = Session::instance().userInfo();
    return DatabaseManager::symbolListBox(user.account, user.displayHost);
}

std::vector<CacheSymbolModel> TradeCacheDataManager::readAll()
{
    std::vector<CacheSymbolModel> records;
    const std::shared_ptr<Box> target = box();
    if (!target)
        return records;
    for (const Box::StoredRecord &raw : target->allRaw()) {
        std::optional<CacheSymbolModel> record;
        // A record with another type id stays empty here and is logged and skipped like a damaged
        // one, while the rest of the list still loads.
        if (raw.typeId == CacheSymbolModelAdapter::typeId) {
            BoxReader reader(raw.payload);
            record = CacheSymbolModelAdapter::read(reader);
            if (!reader.ok())
                record.reset();
        }
        if (!record) {
            Log::w(QStringLiteral("TradeCacheDataManager: skipped a symbol-list record that does not read, key ")
                   + raw.key);
            continue;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

// The box is read when the timer fires, for the account signed in at that moment. If context is
// destroyed first, Qt drops the call and done never runs.
void TradeCacheDataManager::findAllModels(QObject *context, std::function<void(std::vector<CacheSymbolModel>)> done)
{
    QTimer::singleShot(0, context, [done = std::move(done)] { done(readAll()); });
}

void TradeCacheDataManager::replaceAll(std::vector<CacheSymbolModel> records)
{
    const UserInfo &user = Session::instance().userInfo();
    // A save still waiting for another account's box goes there first.
    if (_pending && (_pending->account != user.account || _pending->displayHost != user.displayHost))
        _write();
    // Replaces a list still waiting for the same box: three calls before the event loop runs lead
    // to one write, holding the third list.
    _pending = Pending{user.account, user.displayHost, std::move(records)};
    if (_scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] { _write(); });
}

void TradeCacheDataManager::flush()
{
    _write();
}

void TradeCacheDataManager::_write()
{
    // Cleared even when nothing is pending, so the next replaceAll can schedule again.
    _scheduled = false;
    if (!_pending)
        return;
    Pending pending = std::move(*_pending);
    // A moved-from optional still holds a value; without the reset savePending() would stay true
    // and the next call would save the leftovers.
    _pending.reset();
    std::vector<CacheSymbolModel> &records = pending.records;
    // Opened by the account stored with the records, not by the session, which may have changed
    // since.
    const std::shared_ptr<Box> target = DatabaseManager::symbolListBox(pending.account, pending.displayHost);
    if (!target) {
        Log::w(QStringLiteral("TradeCacheDataManager: the symbol-list box cannot be opened; nothing saved"));
        // The records were already taken out of _pending, so they are dropped and not tried again.
        return;
    }
    std::vector<std::pair<QString, CacheSymbolModel>> keyed;
    keyed.reserve(records.size());
    for (CacheSymbolModel &record : records) {
        // The key is copied first, because moving the record takes sym along.
        QString key = record.sym;
        keyed.emplace_back(std::move(key), std::move(record));
    }
    if (target->replaceAll<CacheSymbolModelAdapter>(keyed))
        ++_savesWritten;
    else
        Log::w(QStringLiteral("TradeCacheDataManager: saving the symbol list failed; the previous list is kept"));
}

// False when no box can be opened, as well as when clearing it fails.
bool TradeCacheDataManager::deleteAll()
{
    const std::shared_ptr<Box> target = box();
    return target && target->clear();
}
