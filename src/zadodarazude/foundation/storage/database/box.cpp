/*
 * Stores typed binary records in a single SQLite table per file, encrypted when the box has a key.
 * Box::open() checks its arguments, creates the table and prepares the statements that later calls
 * reuse. A write turns a record into bytes through its adapter and reaches insert(), which checks
 * the kind, seals the payload and runs the upsert; a read passes through unseal() and back to the
 * adapter. Because the statements are shared between calls, each use ends with a reset. The
 * registry is held by plain pointer, so it must outlive the box.
 */
#include "box.h"
#include "foundation/utils/aes_utils.h"
#include "foundation/utils/log.h"

#include <QDir>
#include <QRegularExpression>

#include <sqlite3.h>

namespace {

constexpr int kMaxTypeId = 255;  // stored as one byte inside nested records

struct StatementFree {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

bool bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because utf8 is gone before
    // the statement runs.
    return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

QString columnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its length: sqlite3_column_text() may convert the value, and the
    // byte count has to describe the converted form.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

QByteArray columnBlob(sqlite3_stmt *statement, int column)
{
    // The bytes are copied out, since SQLite's pointer is valid only until the statement is
    // stepped or reset. An empty blob comes as null with length 0 and gives an empty array.
    const auto *blob = static_cast<const char *>(sqlite3_column_blob(statement, column));
    return QByteArray(blob, sqlite3_column_bytes(statement, column));
}

// Leaves a prepared statement ready for its next use, whatever happened in this one.
struct ResetOnExit {
    sqlite3_stmt *statement;
    ~ResetOnExit()
    {
        // The reset also ends the read a SELECT holds open, and clearing the bindings lets go of
        // the copied key and value. A fail() call must come before this, while the connection
        // still has the error text.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

} // namespace

bool RecordTypeRegistry::add(int typeId, const QString &name)
{
    if (typeId < 0 || typeId > kMaxTypeId || contains(typeId))
        return false;
    _entries.emplace_back(typeId, name);
    return true;
}

// A linear search over a vector, which keeps the registration order that order() reports.
bool RecordTypeRegistry::contains(int typeId) const
{
    for (const auto &entry : _entries) {
        if (entry.first == typeId)
            return true;
    }
    return false;
}

QString RecordTypeRegistry::nameOf(int typeId) const
{
    for (const auto &entry : _entries) {
        if (entry.first == typeId)
            return entry.second;
    }
    return {};
}

std::vector<int> RecordTypeRegistry::order() const
{
    std::vector<int> ids;
    for (const auto &entry : _entries)
        ids.push_back(entry.first);
    return ids;
}

struct Box::Statements {
    Statement upsert;
    Statement select;
    Statement selectAll;
    Statement remove;
    Statement count;
};

QString Box::filePath(const QString &dir, const QString &name)
{
    return dir + QLatin1Char('/') + name + QStringLiteral(".sqlite");
}

// Letters, digits and "_" leave no room for a dot or a slash, so filePath() stays inside the given
// folder.
bool Box::isValidName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return pattern.match(name).hasMatch();
}

// The arguments are checked before the folder or file is touched, so a refused name or key leaves
// nothing on disk.
std::shared_ptr<Box> Box::open(const QString &dir, const QString &name,
                               const RecordTypeRegistry *registry, std::optional<int> typeId,
                               std::optional<QByteArray> boxKey)
{
    if (!isValidName(name) || !registry) {
        Log::w(QStringLiteral("Box: refused to open a box with an invalid name"));
        return nullptr;
    }
    if (boxKey && boxKey->size() != AESUtils::kGcmKeyBytes) {
        Log::w(QStringLiteral("Box: refused a box key of the wrong length for ") + name);
        return nullptr;
    }
    if (!QDir().mkpath(dir)) {
        Log::w(QStringLiteral("Box: cannot create the database folder"));
        return nullptr;
    }
    sqlite3 *db = nullptr;
    const QByteArray path = filePath(dir, name).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        Log::w(QStringLiteral("Box: cannot open ") + name + QStringLiteral(": ")
               + QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // From here the box owns the connection, so the early returns below close it through the
    // destructor.
    std::shared_ptr<Box> box(new Box(name, db, registry, typeId, std::move(boxKey)));
    // WAL: a put commits without waiting for the disk; close() folds the log back.
    if (!box->exec("PRAGMA journal_mode=WAL") || !box->exec("PRAGMA synchronous=NORMAL")
        || !box->exec("CREATE TABLE IF NOT EXISTS records (key TEXT PRIMARY KEY NOT NULL, "
                      "type_id INTEGER NOT NULL, value BLOB NOT NULL)")) {
        return nullptr;
    }
    auto prepare = [db](const char *sql, Statement &out) {
        sqlite3_stmt *statement = nullptr;
        const bool ok = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                           nullptr) == SQLITE_OK;
        // Ownership is taken whether or not preparing succeeded; on an error the pointer is null
        // and nothing is freed.
        out.reset(statement);
        return ok;
    };
    auto &s = *box->_statements;
    // The upsert makes a put on an existing key overwrite both type and value, so within one batch
    // the last record for a key wins.
    if (!prepare("INSERT INTO records (key, type_id, value) VALUES (?1, ?2, ?3) ON CONFLICT(key) "
                 "DO UPDATE SET type_id = excluded.type_id, value = excluded.value",
                 s.upsert)
        || !prepare("SELECT type_id, value FROM records WHERE key = ?1", s.select)
        || !prepare("SELECT key, type_id, value FROM records ORDER BY key", s.selectAll)
        || !prepare("DELETE FROM records WHERE key = ?1", s.remove)
        || !prepare("SELECT COUNT(*) FROM records", s.count)) {
        box->fail("prepare");
        return nullptr;
    }
    return box;
}

Box::Box(QString name, sqlite3 *db, const RecordTypeRegistry *registry, std::optional<int> typeId,
         std::optional<QByteArray> boxKey)
    : _name(std::move(name)), _db(db), _statements(std::make_unique<Statements>()),
      _registry(registry), _typeId(typeId), _boxKey(std::move(boxKey))
{
}

Box::~Box()
{
    close();
}

void Box::close()
{
    if (!_db)
        return;
    // SQLite refuses to close a connection that still has prepared statements. An empty set is put
    // in place, so the pointer itself stays valid, and the _db check at the top makes a second
    // close harmless.
    _statements = std::make_unique<Statements>();  // finalised before the connection closes
    sqlite3_close(_db);
    _db = nullptr;
}

void Box::fail(const char *what)
{
    Log::w(QStringLiteral("Box ") + _name + QStringLiteral(": ") + QLatin1String(what)
           + QStringLiteral(" failed: ")
           + QString::fromUtf8(_db ? sqlite3_errmsg(_db) : "box closed"));
}

// On a closed box this returns false without logging, which clear() relies on as its own closed
// check.
bool Box::exec(const char *sql)
{
    if (!_db)
        return false;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(sql);
        return false;
    }
    return true;
}

// Asked at each insert, so a kind registered after open() is accepted as well. A box opened with a
// type id takes that kind alone, and it must still be registered.
bool Box::accepts(int typeId) const
{
    if (_typeId && *_typeId != typeId)
        return false;
    return _registry->contains(typeId);
}

QByteArray Box::associatedData(const QString &key, int typeId) const
{
    // Binds a sealed record to its place, so records cannot be swapped between keys or boxes.
    return _name.toUtf8() + '\0' + key.toUtf8() + '\0' + QByteArray::number(typeId);
}

std::optional<QByteArray> Box::seal(const StoredRecord &record) const
{
    if (!_boxKey)
        return record.payload;
    QByteArray sealed =
        AESUtils::encryptGcm(*_boxKey, record.payload, associatedData(record.key, record.typeId));
    // An empty result is taken as failure, and the record is then not stored at all rather than
    // stored in the clear.
    if (sealed.isEmpty())
        return std::nullopt;
    return sealed;
}

std::optional<Box::StoredRecord> Box::unseal(QString key, int typeId,
                                             const QByteArray &stored) const
{
    if (!_boxKey)
        return StoredRecord{std::move(key), typeId, stored};
    // The key and type id come from the row itself, so a row whose key or type was altered fails
    // here just as damaged bytes do.
    auto plain = AESUtils::decryptGcm(*_boxKey, stored, associatedData(key, typeId));
    if (!plain)
        return std::nullopt;
    return StoredRecord{std::move(key), typeId, std::move(*plain)};
}

// Does not check _db; putRaw() and the batch methods do that first. It opens no transaction
// either, so the batch methods can call it inside theirs.
bool Box::insert(const StoredRecord &record)
{
    if (!accepts(record.typeId)) {
        Log::w(QStringLiteral("Box ") + _name + QStringLiteral(": record type ")
               + QString::number(record.typeId) + QStringLiteral(" not accepted"));
        return false;
    }
    const auto value = seal(record);
    if (!value) {
        fail("encrypt");
        return false;
    }
    sqlite3_stmt *statement = _statements->upsert.get();
    ResetOnExit reset{statement};
    if (!bindText(statement, 1, record.key) || sqlite3_bind_int(statement, 2, record.typeId)
        || sqlite3_bind_blob(statement, 3, value->constData(), int(value->size()),
                             SQLITE_TRANSIENT)
        || sqlite3_step(statement) != SQLITE_DONE) {
        fail("put");
        return false;
    }
    return true;
}

bool Box::putRaw(const StoredRecord &record)
{
    return _db && insert(record);
}

bool Box::putAllRaw(const std::vector<StoredRecord> &records)
{
    // IMMEDIATE takes the write lock at the start, so a lock conflict shows up here and not
    // halfway through the records.
    if (!_db || !exec("BEGIN IMMEDIATE"))
        return false;
    for (const StoredRecord &record : records) {
        if (!insert(record)) {
            exec("ROLLBACK");
            return false;
        }
    }
    if (!exec("COMMIT")) {
        // A COMMIT that fails, for instance because the database is busy, can leave the
        // transaction open, and the next BEGIN would then fail.
        exec("ROLLBACK");
        return false;
    }
    return true;
}

bool Box::replaceAllRaw(const std::vector<StoredRecord> &records)
{
    if (!_db || !exec("BEGIN IMMEDIATE"))
        return false;
    // The delete shares the transaction with the inserts, so a rollback brings the old records
    // back. An empty list simply empties the box.
    if (!exec("DELETE FROM records")) {
        exec("ROLLBACK");
        return false;
    }
    for (const StoredRecord &record : records) {
        if (!insert(record)) {
            exec("ROLLBACK");
            return false;
        }
    }
    if (!exec("COMMIT")) {
        exec("ROLLBACK");
        return false;
    }
    return true;
}

std::optional<Box::StoredRecord> Box::getRaw(const QString &key)
{
    if (!_db)
        return std::nullopt;
    sqlite3_stmt *statement = _statements->select.get();
    ResetOnExit reset{statement};
    if (!bindText(statement, 1, key))
        return std::nullopt;
    const int step = sqlite3_step(statement);
    if (step != SQLITE_ROW) {
        // SQLITE_DONE means the key is absent, which is an ordinary none and is not logged.
        if (step != SQLITE_DONE)
            fail("get");
        return std::nullopt;
    }
    const int typeId = sqlite3_column_int(statement, 0);
    auto record = unseal(key, typeId, columnBlob(statement, 1));
    if (!record)
        Log::w(QStringLiteral("Box ") + _name + QStringLiteral(": a record failed to decrypt"));
    return record;
}

std::vector<Box::StoredRecord> Box::allRaw()
{
    std::vector<StoredRecord> out;
    if (!_db)
        return out;
    sqlite3_stmt *statement = _statements->selectAll.get();
    ResetOnExit reset{statement};
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        auto record = unseal(columnText(statement, 0), sqlite3_column_int(statement, 1),
                             columnBlob(statement, 2));
        if (record)
            out.push_back(std::move(*record));
    }
    // The loop ends on anything but a row. After a read error the records gathered so far are
    // still returned.
    if (step != SQLITE_DONE)
        fail("read all");
    return out;
}

// True also when the key was not there, since a DELETE that matches no row still finishes with
// SQLITE_DONE.
bool Box::remove(const QString &key)
{
    if (!_db)
        return false;
    sqlite3_stmt *statement = _statements->remove.get();
    ResetOnExit reset{statement};
    if (!bindText(statement, 1, key) || sqlite3_step(statement) != SQLITE_DONE) {
        fail("delete");
        return false;
    }
    return true;
}

bool Box::clear()
{
    return exec("DELETE FROM records");
}

int Box::count()
{
    if (!_db)
        return 0;
    sqlite3_stmt *statement = _statements->count.get();
    ResetOnExit reset{statement};
    // The value is read before reset runs at the end of the scope. This counts rows without
    // decrypting them, so it can exceed the size of keys().
    return sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
}

QStringList Box::keys()
{
    QStringList out;
    // Goes through allRaw(), so it decrypts the whole box and leaves out the keys of records that
    // do not decrypt.
    for (const StoredRecord &record : allRaw())
        out << record.key;
    return out;
}
