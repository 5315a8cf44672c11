#pragma once

#include "foundation/storage/database/box_codec.h"
#include "foundation/storage/database/database_manager.h"

#include <ravlen_mds/business/symbol.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Box;

// The stored copy of one symbol of the server's list, for showing the market watch before the
// server has sent the current list. Previous close, subtype, margins, sessions and the lot
// multiplier are not kept.
struct CacheSymbolModel
{
    qint64 index = -1;
    mds::SecurityType secType = mds::SecurityType::na;
    QString subGroup;
    QString sym;
    QString baseCCY;
    QString termCCY;
    QString marginedCCY;
    mds::SymbolQuoteChangeType bidChangeType = mds::SymbolQuoteChangeType::none;
    mds::SymbolQuoteChangeType askChangeType = mds::SymbolQuoteChangeType::none;
    double bid = 0;
    double ask = 0;
    double contractSz = 0;
    double lotSize = 0;
    double minimumLot = 0;
    double minQty = 0;
    double maxQty = 0;
    qint64 qtyDec = 0;
    qint64 dec = 0;
    qint64 pip = 0;
    double bodBid = 0;
    QString path;
    qint64 profitMode = 0;
    QString group;
    std::optional<QString> symbolGroup;

    static CacheSymbolModel fromSymbol(const mds::Symbol &symbol);
    mds::SymbolPtr toSymbol() const;
};

// The record format of type id 4: the 24 fields in order, the last a text or null; records
// written before the last field existed end after 23 and read with no symbol group.
struct CacheSymbolModelAdapter
{
    using Record = CacheSymbolModel;
    static constexpr int typeId = DatabaseManager::kCacheSymbolTypeId;
    static void write(BoxWriter &writer, const CacheSymbolModel &record);
    static std::optional<CacheSymbolModel> read(BoxReader &reader);
};

// The signed-in user's symbol-list box. A save replaces the whole box in one transaction; saves
// asked for before the last one ran are folded into it, so the newest list wins and two saves
// never interleave. UI thread.
class TradeCacheDataManager final : public QObject
{
    Q_OBJECT
public:
    static TradeCacheDataManager &instance();

    // The box of the signed-in account on its display host; none when the database is closed.
    static std::shared_ptr<Box> box();

    // Every record that reads back, in key order; a record that does not read is logged and
    // skipped. Empty when the box cannot be opened.
    static std::vector<CacheSymbolModel> readAll();
    // readAll from the event loop, after the caller has returned.
    void findAllModels(QObject *context, std::function<void(std::vector<CacheSymbolModel>)> done);
    // Schedules the replacement of the box by these records.
    void replaceAll(std::vector<CacheSymbolModel> records);
    // Runs a scheduled save now (tests, shutdown).
    void flush();
    static bool deleteAll();
    bool savePending() const { return _pending.has_value(); }
    int savesWritten() const { return _savesWritten; }

private:
    TradeCacheDataManager() = default;
    void _write();

    // The records and the box they belong to, fixed when the save was asked for.
    struct Pending {
        QString account;
        QString displayHost;
        std::vector<CacheSymbolModel> records;
    };
    std::optional<Pending> _pending;
    bool _scheduled = false;
    int _savesWritten = 0;
};
