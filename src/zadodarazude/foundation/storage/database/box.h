#pragma once

#include "foundation/storage/database/box_codec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The record kinds the database knows, by their fixed type ids, in registration order. A box
// stores and reads only kinds registered here.
class RecordTypeRegistry final
{
public:
    // False when the id is taken or out of range.
    bool add(int typeId, const QString &name);
    bool contains(int typeId) const;
    QString nameOf(int typeId) const;
    std::vector<int> order() const;
    void clear() { _entries.clear(); }

private:
    std::vector<std::pair<int, QString>> _entries;
};

// One box of the local database: a SQLite file of records under text keys, each stored with
// its record type id. A box with a key encrypts every record with AES-256-GCM, bound to the box,
// the record's key and its type id. Failures come back as false or none and are logged. Used on
// the UI thread; a closed box (after DatabaseManager::clear) answers every call as a failure.
class Box final
{
public:
    struct StoredRecord {
        QString key;
        int typeId = 0;
        QByteArray payload;  // the adapter's bytes, in the clear
    };

    // Opens or creates <dir>/<name>.sqlite. typeId, when given, is the one kind the box holds;
    // boxKey, when given, must be 32 bytes. None on failure.
    static std::shared_ptr<Box> open(const QString &dir, const QString &name,
                                     const RecordTypeRegistry *registry,
                                     std::optional<int> typeId = std::nullopt,
                                     std::optional<QByteArray> boxKey = std::nullopt);
    static QString filePath(const QString &dir, const QString &name);
    // Box names reach the file system: fixed texts and MD5 hex only.
    static bool isValidName(const QString &name);

    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    QString name() const { return _name; }
    bool isOpen() const { return _db != nullptr; }
    bool isEncrypted() const { return _boxKey.has_value(); }
    void close();

    bool putRaw(const StoredRecord &record);
    // All or nothing, in one transaction.
    bool putAllRaw(const std::vector<StoredRecord> &records);
    // Empties the box and puts the records, all in one transaction: a failure keeps the old records.
    bool replaceAllRaw(const std::vector<StoredRecord> &records);
    std::optional<StoredRecord> getRaw(const QString &key);
    // In key order; records that cannot be decrypted are left out.
    std::vector<StoredRecord> allRaw();
    bool remove(const QString &key);
    bool clear();
    int count();
    QStringList keys();

    template <class Adapter>
    bool put(const QString &key, const typename Adapter::Record &record)
    {
        return putRaw(encode<Adapter>(key, record));
    }
    template <class Adapter>
    bool putAll(const std::vector<std::pair<QString, typename Adapter::Record>> &records)
    {
        std::vector<StoredRecord> raw;
        raw.reserve(records.size());
        for (const auto &[key, record] : records)
            raw.push_back(encode<Adapter>(key, record));
        return putAllRaw(raw);
    }
    template <class Adapter>
    bool replaceAll(const std::vector<std::pair<QString, typename Adapter::Record>> &records)
    {
        std::vector<StoredRecord> raw;
        raw.reserve(records.size());
        for (const auto &[key, record] : records)
            raw.push_back(encode<Adapter>(key, record));
        return replaceAllRaw(raw);
    }
    template <class Adapter>
    std::optional<typename Adapter::Record> get(const QString &key)
    {
        const auto raw = getRaw(key);
        return raw ? decode<Adapter>(*raw) : std::nullopt;
    }
    // The records of that kind that read back, in key order.
    template <class Adapter>
    std::vector<typename Adapter::Record> values()
    {
        std::vector<typename Adapter::Record> out;
        for (const StoredRecord &raw : allRaw()) {
            if (auto record = decode<Adapter>(raw))
                out.push_back(std::move(*record));
        }
        return out;
    }

private:
    struct Statements;
    Box(QString name, sqlite3 *db, const RecordTypeRegistry *registry, std::optional<int> typeId,
        std::optional<QByteArray> boxKey);

    template <class Adapter>
    static StoredRecord encode(const QString &key, const typename Adapter::Record &record)
    {
        BoxWriter writer;
        Adapter::write(writer, record);
        return StoredRecord{key, Adapter::typeId, writer.data()};
    }
    template <class Adapter>
    static std::optional<typename Adapter::Record> decode(const StoredRecord &raw)
    {
        if (raw.typeId != Adapter::typeId)
            return std::nullopt;
        BoxReader reader(raw.payload);
        auto record = Adapter::read(reader);
        if (!reader.ok())
            return std::nullopt;
        return record;
    }

    bool accepts(int typeId) const;
    QByteArray associatedData(const QString &key, int typeId) const;
    std::optional<QByteArray> seal(const StoredRecord &record) const;
    std::optional<StoredRecord> unseal(QString key, int typeId, const QByteArray &stored) const;
    bool insert(const StoredRecord &record);
    bool exec(const char *sql);
    void fail(const char *what);

    QString _name;
    sqlite3 *_db = nullptr;
    std::unique_ptr<Statements> _statements;
    const RecordTypeRegistry *_registry = nullptr;
    std::optional<int> _typeId;
    std::optional<QByteArray> _boxKey;
};
