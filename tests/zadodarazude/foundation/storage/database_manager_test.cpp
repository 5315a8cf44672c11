/*
 * Drives the storage stack from the bottom up: the tagged codec of BoxWriter and BoxReader,
 * AES-GCM sealing, one Box over a SQLite file, and the static DatabaseManager that hands out
 * boxes. Small adapters turn records into codec calls and carry the type id a box checks against
 * its RecordTypeRegistry. Several tests close a box and open it again, so what they read back came
 * from disk. DatabaseManager keeps process-wide state, so its fixture drains it before and after
 * each test and gives it key storage in memory. It hands out boxes only after initDatabase, and
 * clear() closes them even while a caller holds one.
 */
#include "foundation/storage/database/database_manager.h"
#include "foundation/utils/aes_utils.h"

#include <ravlen_mds/util/clock.h>

#include "support/spin.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

namespace {

// A record of the shape the symbol cache stores, enough to exercise the box.
struct Row {
    qint64 index = 0;
    QString sym;
    double bid = 0;
    std::optional<QString> group;
    // The double is compared exactly, so the codec has to give back the very value it was given,
    // without rounding.
    friend bool operator==(const Row &, const Row &) = default;
};

struct RowAdapter {
    using Record = Row;
    // With this id the rows also fit the symbol list box that DatabaseManager opens, whose
    // registry is not the one of BoxTest.
    static constexpr int typeId = DatabaseManager::kCacheSymbolTypeId;
    static void write(BoxWriter &w, const Row &r)
    {
        w.writeInt(r.index);
        w.writeString(r.sym);
        w.writeDouble(r.bid);
        w.writeOptionalString(r.group);
    }
    static std::optional<Row> read(BoxReader &r)
    {
        Row row;
        // The calls pass no field names, so the order here has to mirror write(); a reader that
        // meets another kind than it asks for fails.
        row.index = r.readInt();
        row.sym = r.readString();
        row.bid = r.readDouble();
        row.group = r.readOptionalString();
        // A failed read leaves the reader failed, so one check after the last field covers all of
        // them.
        return r.ok() ? std::optional<Row>(row) : std::nullopt;
    }
};

struct Cert {
    QString host;
    QByteArray data;
    friend bool operator==(const Cert &, const Cert &) = default;
};

struct CertAdapter {
    using Record = Cert;
    // The certificate box is opened for this id alone, which is why it takes Cert and refuses Row.
    static constexpr int typeId = DatabaseManager::kPfxTypeId;
    static void write(BoxWriter &w, const Cert &c)
    {
        w.writeString(c.host);
        w.writeBytes(c.data);
    }
    static std::optional<Cert> read(BoxReader &r)
    {
        // Braces evaluate their initializers from left to right, so the host is read before the
        // bytes, as written. Parentheses in a function call would not promise that order.
        Cert c{r.readString(), r.readBytes()};
        return r.ok() ? std::optional<Cert>(c) : std::nullopt;
    }
};

struct Outer {
    QString name;
    Row row;
};

struct OuterAdapter {
    using Record = Outer;
    // The codec test uses no registry: a nested record is matched only by comparing this id with
    // the one stored in the data.
    static constexpr int typeId = 2;
    static void write(BoxWriter &w, const Outer &o)
    {
        w.writeString(o.name);
        w.writeRecord<RowAdapter>(o.row);
    }
    static std::optional<Outer> read(BoxReader &r)
    {
        Outer o;
        o.name = r.readString();
        // A failed nested read gives no row to dereference, and it also marks the reader failed,
        // so the check below turns the whole Outer into nullopt.
        if (auto row = r.readRecord<RowAdapter>())
            o.row = *row;
        return r.ok() ? std::optional<Outer>(o) : std::nullopt;
    }
};

// No record kind has the id 5.
struct Unregistered : RowAdapter {
    // Hides the inherited id while write() and read() stay those of RowAdapter, so a refusal can
    // only come from the id.
    static constexpr int typeId = 5;
};

// Writes one value of each kind, reads them back in the same order, then repeats the reading on
// every shorter piece of the same bytes.
TEST(BoxCodec, RoundTripsEveryKindAndRejectsEveryCutOrWrongKind)
{
    BoxWriter w;
    w.writeByte(7);
    w.writeNull();
    w.writeBool(true);
    w.writeInt(-1234567890123);
    w.writeDouble(1.08512);
    w.writeString(QStringLiteral("日本 EURUSD"));
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the array would end there and be empty.
    w.writeBytes(QByteArray("\0\1\2", 3));
    // A record inside a record, with an empty optional at the end, so the last bytes of the data
    // belong to the innermost field.
    w.writeRecord<OuterAdapter>(Outer{"o", Row{3, "X", 1.5, std::nullopt}});
    const QByteArray data = w.data();

    struct Values {
        quint8 byte = 0;
        bool flag = false;
        qint64 integer = 0;
        double real = 0;
        QString text;
        QByteArray bytes;
        std::optional<Outer> outer;
    };
    // Reads on after a failure without checking, which is what the cut inputs below need: later
    // reads on a failed reader have to return quietly.
    auto readAll = [](BoxReader &r) {
        Values v;
        v.byte = r.readByte();
        r.readNull();
        v.flag = r.readBool();
        v.integer = r.readInt();
        v.real = r.readDouble();
        v.text = r.readString();
        v.bytes = r.readBytes();
        v.outer = r.readRecord<OuterAdapter>();
        return v;
    };
    BoxReader whole(data);
    const Values v = readAll(whole);
    ASSERT_TRUE(whole.ok());
    // Being ok is not enough: bytes left over would mean that a writer and its reader disagree on
    // a length.
    EXPECT_TRUE(whole.atEnd());
    EXPECT_EQ(v.byte, 7);
    EXPECT_TRUE(v.flag);
    EXPECT_EQ(v.integer, -1234567890123);
    EXPECT_EQ(v.real, 1.08512);
    EXPECT_EQ(v.text, QStringLiteral("日本 EURUSD"));
    EXPECT_EQ(v.bytes, QByteArray("\0\1\2", 3));
    ASSERT_TRUE(v.outer);
    EXPECT_EQ(v.outer->name, "o");
    EXPECT_EQ(v.outer->row, (Row{3, "X", 1.5, std::nullopt}));

    // Runs from the empty input up to one byte short of the whole. Even the last cut has to fail,
    // so no value may be accepted with its final byte missing.
    for (qsizetype cut = 0; cut < data.size(); ++cut) {
        BoxReader reader(data.left(cut));
        readAll(reader);
        EXPECT_FALSE(reader.ok()) << "cut at " << cut;
    }

    // Takes the byte properly, then asks for an int where the null lies. The mismatch fails the
    // reader for good, and a later string read gives an empty string.
    BoxReader wrongKind(data);
    wrongKind.readByte();
    wrongKind.readInt();  // a null is stored here
    EXPECT_FALSE(wrongKind.ok());
    EXPECT_EQ(wrongKind.readString(), QString());  // stays failed

    // The stored type id is that of Row, so asking for a Cert gives nothing and fails the reader,
    // rather than decoding the fields as another shape.
    BoxWriter nested;
    nested.writeRecord<RowAdapter>(Row{});
    BoxReader otherType(nested.data());
    EXPECT_FALSE(otherType.readRecord<CertAdapter>());
    EXPECT_FALSE(otherType.ok());
}

TEST(AESUtils, SealsAndRefusesTamperingWrongKeysAndOtherPlaces)
{
    const QByteArray key = AESUtils::secureRandomBytes(32);
    ASSERT_EQ(key.size(), 32);
    const QByteArray sealed = AESUtils::encryptGcm(key, "certificate", "box\0key");
    // A 12-byte nonce, 11 bytes of ciphertext for the 11 letters of the plaintext, and a 16-byte
    // tag: 39 bytes in all.
    ASSERT_EQ(sealed.size(), 12 + 11 + 16);
    EXPECT_FALSE(sealed.contains("certificate"));
    EXPECT_EQ(AESUtils::decryptGcm(key, sealed, "box\0key"), QByteArray("certificate"));
    EXPECT_NE(AESUtils::encryptGcm(key, "certificate", "box\0key"), sealed);  // fresh nonce

    QByteArray tampered = sealed;
    // One flipped bit is enough, since the tag covers the whole message.
    tampered[14] = char(tampered[14] ^ 1);
    EXPECT_FALSE(AESUtils::decryptGcm(key, tampered, "box\0key"));
    EXPECT_FALSE(AESUtils::decryptGcm(AESUtils::secureRandomBytes(32), sealed, "box\0key"));
    // The third argument is authenticated but not stored in the result, so the reader has to
    // supply the same text again. A different one fails even with the right key.
    EXPECT_FALSE(AESUtils::decryptGcm(key, sealed, "other"));
    // 20 bytes are fewer than the 28 that nonce and tag take together, so this cannot be a whole
    // message.
    EXPECT_FALSE(AESUtils::decryptGcm(key, sealed.left(20)));
    // Only 32-byte keys are taken; a 16-byte one gives an empty result instead of a weaker cipher.
    EXPECT_TRUE(AESUtils::encryptGcm(key.left(16), "x").isEmpty());
    // An empty plaintext is valid input: it seals to nonce and tag and opens to an empty array.
    EXPECT_EQ(AESUtils::decryptGcm(key, AESUtils::encryptGcm(key, {})), QByteArray());
}

// Gives each test an empty folder and a registry that knows just Row and Cert. The boxes get a
// pointer to the registry; they are locals of the test bodies, so they are gone before it is
// destroyed.
class BoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        _registry.add(RowAdapter::typeId, "Row");
        _registry.add(CertAdapter::typeId, "Cert");
    }
    QTemporaryDir _dir;
    RecordTypeRegistry _registry;
};

TEST_F(BoxTest, StoresReadsReplacesAndDeletesOnDisk)
{
    auto box = Box::open(_dir.path(), "symbols", &_registry);
    ASSERT_TRUE(box);
    // Breaks out of a quoted SQL literal if keys are ever pasted into a statement; bound as a
    // parameter it is an ordinary key.
    const QString hostile = "x'); DROP TABLE records;--";
    EXPECT_TRUE(box->put<RowAdapter>("EURUSD", Row{1, "EURUSD", 1.1, "fx"}));
    EXPECT_TRUE(box->put<RowAdapter>(hostile, Row{2, hostile, 2.2, std::nullopt}));
    // The same key again replaces the value, so the count below is 2 and not 3.
    EXPECT_TRUE(box->put<RowAdapter>("EURUSD", Row{1, "EURUSD", 1.2, "fx"}));
    EXPECT_EQ(box->count(), 2);
    box->close();
    EXPECT_FALSE(box->put<RowAdapter>("late", Row{}));  // closed boxes fail, never crash

    // A new Box on the same name has nothing in memory, so the values below must have been written
    // to the file.
    box = Box::open(_dir.path(), "symbols", &_registry);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->get<RowAdapter>("EURUSD"), (Row{1, "EURUSD", 1.2, "fx"}));
    EXPECT_EQ(box->get<RowAdapter>(hostile)->sym, hostile);
    EXPECT_FALSE(box->get<RowAdapter>("missing"));
    EXPECT_FALSE(box->get<CertAdapter>("EURUSD"));  // another kind under that key
    EXPECT_EQ(box->values<RowAdapter>().size(), 2u);
    EXPECT_EQ(box->keys(), (QStringList{"EURUSD", hostile}));
    EXPECT_TRUE(box->remove(hostile));
    EXPECT_EQ(box->count(), 1);
    EXPECT_TRUE(box->clear());
    EXPECT_EQ(box->count(), 0);
}

TEST_F(BoxTest, RefusesUnregisteredKindsForeignKindsAndUnsafeNames)
{
    auto box = Box::open(_dir.path(), "mixed", &_registry);
    ASSERT_TRUE(box);
    // Id 5 is not in the registry, and put() refuses it although the box itself has no fixed kind.
    EXPECT_FALSE(box->put<Unregistered>("a", Row{}));
    EXPECT_TRUE(box->put<CertAdapter>("c", Cert{"h", "d"}));  // untyped box takes any known kind

    // A type id passed to open() narrows the box to that kind: Row is registered, yet it is
    // refused here.
    auto typed = Box::open(_dir.path(), "typed", &_registry, CertAdapter::typeId);
    ASSERT_TRUE(typed);
    EXPECT_FALSE(typed->put<RowAdapter>("a", Row{}));

    // The name becomes a file name, so separators, dots, spaces and an empty name are turned down
    // before any file is made.
    for (const char *name : {"../escape", "a/b", "", "x.sqlite", "name with space"})
        EXPECT_FALSE(Box::open(_dir.path(), name, &_registry)) << name;
    EXPECT_FALSE(QFile::exists(_dir.path() + "/../escape.sqlite"));
}

TEST_F(BoxTest, PutAllIsOneTransactionAllOrNothing)
{
    auto box = Box::open(_dir.path(), "bulk", &_registry);
    ASSERT_TRUE(box);
    std::vector<std::pair<QString, Row>> rows;
    // The index is padded to five digits, S00000 to S04999, so the 5000 keys are distinct and the
    // count equals the number of rows.
    for (int i = 0; i < 5000; ++i)
        rows.emplace_back(QString("S%1").arg(i, 5, 10, QChar('0')), Row{i, "S", i * 0.5, {}});
    EXPECT_TRUE(box->putAll<RowAdapter>(rows));
    EXPECT_EQ(box->count(), 5000);

    // The first record is acceptable and the second is not. That order matters: it shows that a
    // record ahead of the bad one is not left behind.
    std::vector<Box::StoredRecord> mixed = {{"new1", RowAdapter::typeId, {}},
                                            {"bad", 5, {}}};
    EXPECT_FALSE(box->putAllRaw(mixed));
    EXPECT_EQ(box->count(), 5000);
    EXPECT_FALSE(box->getRaw("new1"));
    EXPECT_TRUE(box->put<RowAdapter>("after", Row{}));  // the box still works after a rollback
}

// The stored value column of one record, read past the box.
QByteArray storedValue(const QString &path, const QString &key)
{
    sqlite3 *db = nullptr;
    QByteArray value;
    // If the file cannot be opened the result stays empty, so callers have to check for that
    // before they conclude anything from what the value does not contain.
    if (sqlite3_open_v2(path.toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM records WHERE key = ?1", -1, &st, nullptr);
        const QByteArray k = key.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the key bytes.
        sqlite3_bind_text(st, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            value = QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 0)),
                               sqlite3_column_bytes(st, 0));
        // The blob pointer is valid only as long as the statement, so the bytes were copied into
        // the QByteArray before this.
        sqlite3_finalize(st);
    }
    // Also needed after a failed open, since SQLite usually hands back a handle even then.
    sqlite3_close(db);
    return value;
}

TEST_F(BoxTest, EncryptedBoxSealsEachRecordToItsKeyAndBox)
{
    const QByteArray key = AESUtils::secureRandomBytes(32);
    auto box = Box::open(_dir.path(), "vault", &_registry, CertAdapter::typeId, key);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->put<CertAdapter>("h_a", Cert{"host-a", "SECRET-PFX-A"}));
    EXPECT_TRUE(box->put<CertAdapter>("h_b", Cert{"host-b", "SECRET-PFX-B"}));
    box->close();

    const QString path = Box::filePath(_dir.path(), "vault");
    const QByteArray sealedA = storedValue(path, "h_a");
    ASSERT_FALSE(sealedA.isEmpty());
    // The host is checked as well as the payload, because the whole encoded record is sealed and
    // not just its data field.
    EXPECT_FALSE(sealedA.contains("SECRET-PFX-A"));
    EXPECT_FALSE(sealedA.contains("host-a"));

    box = Box::open(_dir.path(), "vault", &_registry, CertAdapter::typeId, key);
    EXPECT_EQ(box->get<CertAdapter>("h_a"), (Cert{"host-a", "SECRET-PFX-A"}));
    box->close();

    // Opening with another key still gives a box; the mismatch shows only on reading. get()
    // returns nothing, and values() leaves out what it cannot open.
    auto wrongKey = Box::open(_dir.path(), "vault", &_registry, CertAdapter::typeId,
                              AESUtils::secureRandomBytes(32));
    EXPECT_FALSE(wrongKey->get<CertAdapter>("h_a"));
    EXPECT_TRUE(wrongKey->values<CertAdapter>().empty());
    wrongKey->close();

    // A record copied under another key does not open there.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8(), &db), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE records SET value = ?1 WHERE key = 'h_b'", -1, &st, nullptr);
    // Puts the sealed bytes of h_a under h_b, in the same box and with the same encryption key.
    // Only the record key differs, so the failed read below shows that it is part of what is
    // authenticated.
    sqlite3_bind_blob(st, 1, sealedA.constData(), int(sealedA.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
    box = Box::open(_dir.path(), "vault", &_registry, CertAdapter::typeId, key);
    EXPECT_FALSE(box->get<CertAdapter>("h_b"));
    EXPECT_TRUE(box->get<CertAdapter>("h_a"));

    // The length of the key is checked at open, so a short key never gets as far as sealing a
    // record.
    EXPECT_FALSE(Box::open(_dir.path(), "short", &_registry, CertAdapter::typeId, key.left(16)));
}

// The preference store's encrypted entries, in memory; reads may take clock time.
struct FakePreferences {
    std::map<QString, QString> values;
    // Counts attempts, including those that failWrites turns into failures.
    int writes = 0;
    bool failWrites = false;
    // False plays a store that cannot be reached, where an empty read does not prove that the
    // entry is missing.
    bool storeAnswers = true;
    qint64 readDelayMs = 0;

    // The callbacks point back to this object, so it has to outlive their use by DatabaseManager;
    // the fixture drains the manager before its members go.
    DatabaseManager::SecretPreferences hooks()
    {
        // A lambda coroutine reaches its captures through the lambda object, so the returned
        // callbacks must be kept alive until their tasks finish. Key and value are taken by value
        // and live in the coroutine itself.
        return {[this](QString key) -> QCoro::Task<QString> {
                    if (readDelayMs > 0)
                        co_await mds::Clock::instance().delay(readDelayMs);
                    // An unknown key reads as an empty string, because operator[] inserts one.
                    co_return QString(values[key]);  // a copy: QCoro moves from lvalues
                },
                [this](QString key, QString value) -> QCoro::Task<bool> {
                    ++writes;
                    if (failWrites)
                        co_return false;
                    values[key] = value;
                    co_return true;
                },
                [this] { return storeAnswers; }};
    }
};

// DatabaseManager is static, so a database left open by one test would be seen by the next. Both
// folders lie under the temporary folder and do not exist until something creates them.
class DatabaseManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // A terminal signed in by an earlier suite of this process keeps its database open.
        DatabaseManager::drain();
    }
    // Runs while _prefs and _dir still exist, so the hooks and the open files are let go before
    // what they refer to.
    void TearDown() override { DatabaseManager::drain(); }

    QString support() const { return _dir.path() + "/support"; }
    QString legacy() const { return _dir.path() + "/documents/App/db"; }

    static std::shared_ptr<Box> pfxBox()
    {
        // Blocks in an event loop until the task ends, so it does not suit a test that has to move
        // a manual clock meanwhile.
        return QCoro::waitFor(DatabaseManager::pfxDataBox());
    }

    QTemporaryDir _dir;
    FakePreferences _prefs;
};

// Creates the parent folders first, since opening a file does not. The assertion leaves only this
// helper, so the calling test carries on after a failure here.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST_F(DatabaseManagerTest, RegistersTheRecordKindsInTheirFixedOrder)
{
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), {}, _prefs.hooks()));
    // The list is compared in order, not as a set: 6 comes before 2, so sorting the registrations
    // by number would fail.
    EXPECT_EQ(DatabaseManager::registry().order(), (std::vector<int>{0, 1, 6, 2, 3, 4}));
    EXPECT_EQ(DatabaseManager::directory(), support() + "/db");
    EXPECT_FALSE(DatabaseManager::registry().contains(5));
}

TEST_F(DatabaseManagerTest, CarriesTheLegacyFolderOverOnceAndLeavesItInPlace)
{
    writeFile(legacy() + "/top.box", "top");
    writeFile(legacy() + "/sub/inner.box", "inner");
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), legacy(), _prefs.hooks()));
    QFile top(support() + "/db/top.box");
    ASSERT_TRUE(top.open(QIODevice::ReadOnly));
    EXPECT_EQ(top.readAll(), "top");
    EXPECT_TRUE(QFile::exists(support() + "/db/sub/inner.box"));
    EXPECT_TRUE(QFile::exists(legacy() + "/top.box"));
    EXPECT_TRUE(QFile::exists(legacy() + "/sub/inner.box"));

    // Drained so that the next initDatabase starts over; the target folder now exists, and the
    // file added to the old one must stay behind.
    DatabaseManager::drain();
    writeFile(legacy() + "/later.box", "later");
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), legacy(), _prefs.hooks()));
    EXPECT_FALSE(QFile::exists(support() + "/db/later.box"));

    // A missing older folder is no error.
    DatabaseManager::migrateLegacyDirectory(_dir.path() + "/nowhere", _dir.path() + "/target");
    EXPECT_FALSE(QDir(_dir.path() + "/target").exists());
}

TEST_F(DatabaseManagerTest, DeletesTheEarlierCertificateBoxAtStart)
{
    writeFile(support() + "/db/pfxDataBox01.sqlite", "old");
    // The write-ahead log belongs to the database file, so it has to go along with it.
    writeFile(support() + "/db/pfxDataBox01.sqlite-wal", "old");
    writeFile(support() + "/db/keep.sqlite", "keep");
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), {}, _prefs.hooks()));
    EXPECT_FALSE(QFile::exists(support() + "/db/pfxDataBox01.sqlite"));
    EXPECT_FALSE(QFile::exists(support() + "/db/pfxDataBox01.sqlite-wal"));
    EXPECT_TRUE(QFile::exists(support() + "/db/keep.sqlite"));
    // Box names, without the extension. One holds a path and the other matches no file; neither
    // may disturb the box that is kept.
    DatabaseManager::deleteBox({"../keep", "missing"});
    EXPECT_TRUE(QFile::exists(support() + "/db/keep.sqlite"));
}

TEST_F(DatabaseManagerTest, SymbolListBoxIsNamedPerAccountAndHost)
{
    const QString name = DatabaseManager::symbolListBoxName("1001", "demo.example.com");
    // Account, host and a fixed ending are hashed together into 32 hex digits, so the dots of a
    // host never reach the file name.
    EXPECT_EQ(name, QCryptographicHash::hash("1001demo.example.comsymbolListBox_v3",
                                             QCryptographicHash::Md5)
                        .toHex());
    EXPECT_EQ(name, DatabaseManager::symbolListBoxName("1001", "demo.example.com"));
    EXPECT_NE(name, DatabaseManager::symbolListBoxName("1001", "live.example.com"));
    EXPECT_NE(name, DatabaseManager::symbolListBoxName("1002", "demo.example.com"));

    EXPECT_FALSE(DatabaseManager::symbolListBox("1001", "demo.example.com"));  // not open yet
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), {}, _prefs.hooks()));
    auto box = DatabaseManager::symbolListBox("1001", "demo.example.com");
    ASSERT_TRUE(box);
    // Asking twice gives the same object, so callers share one open box per name.
    EXPECT_EQ(box, DatabaseManager::symbolListBox("1001", "demo.example.com"));
    EXPECT_TRUE(box->put<RowAdapter>("EURUSD", Row{1, "EURUSD", 1.1, {}}));
    EXPECT_TRUE(QFile::exists(support() + "/db/" + name + ".sqlite"));

    DatabaseManager::clear();  // switching accounts
    // The caller's pointer is still valid after clear(), but the box behind it is closed and its
    // writes fail.
    EXPECT_FALSE(box->isOpen());
    EXPECT_FALSE(box->put<RowAdapter>("GBPUSD", Row{}));
    auto other = DatabaseManager::symbolListBox("1002", "demo.example.com");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->count(), 0);
    // Clearing closed the first account's box without deleting its data, so it can be read again
    // from the file.
    auto again = DatabaseManager::symbolListBox("1001", "demo.example.com");
    EXPECT_EQ(again->get<RowAdapter>("EURUSD")->sym, "EURUSD");
}

TEST_F(DatabaseManagerTest, CertificateBoxKeyIsMadeOnceAndKept)
{
    EXPECT_FALSE(pfxBox());  // before the database is open
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), {}, _prefs.hooks()));
    auto box = pfxBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isEncrypted());
    const QString keyText = _prefs.values[DatabaseManager::kPfxKeyPreference];
    // Base64 turns each 3 bytes, or the rest, into 4 characters: 32 bytes need 11 groups, which
    // makes 44.
    EXPECT_EQ(keyText.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(keyText.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    EXPECT_TRUE(box->put<CertAdapter>("h_1001", Cert{"h", "pfx"}));
    EXPECT_EQ(pfxBox(), box);

    DatabaseManager::clear();
    // clear() dropped the open box, so the key has to be read back from the preferences. A second
    // generated key would raise the write count and leave the stored certificate unreadable.
    auto reopened = pfxBox();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->get<CertAdapter>("h_1001"), (Cert{"h", "pfx"}));
    EXPECT_EQ(_prefs.writes, 1);
    EXPECT_EQ(_prefs.values[DatabaseManager::kPfxKeyPreference], keyText);
    EXPECT_FALSE(reopened->put<RowAdapter>("x", Row{}));  // holds certificates only
}

TEST_F(DatabaseManagerTest, CertificateBoxStaysClosedWhenItsKeyCannotBeKeptOrRead)
{
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), {}, _prefs.hooks()));
    // If a new key cannot be saved, the box must not open: records sealed with it would be lost
    // once the process ends.
    _prefs.failWrites = true;
    EXPECT_FALSE(pfxBox());
    _prefs.failWrites = false;
    _prefs.values[DatabaseManager::kPfxKeyPreference] = "c2hvcnQ=";  // 5 bytes
    EXPECT_FALSE(pfxBox());
    // Has the usual 44 characters, but '*' is not a Base64 digit, so checking the length of the
    // text alone would not do.
    _prefs.values[DatabaseManager::kPfxKeyPreference] = QString(44, '*');
    EXPECT_FALSE(pfxBox());
}

TEST_F(DatabaseManagerTest, ConcurrentFirstCallsShareOneKey)
{
    mds::ManualClock clock;
    clock.install();
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), {}, _prefs.hooks()));
    // Each read now waits on the manual clock, so the second call begins while the first is still
    // without a key.
    _prefs.readDelayMs = 10;
    // Declared ahead of the tasks, whose callbacks write to them by reference.
    std::shared_ptr<Box> first;
    std::shared_ptr<Box> second;
    auto a = DatabaseManager::pfxDataBox().then([&](std::shared_ptr<Box> box) { first = box; });
    auto b = DatabaseManager::pfxDataBox().then([&](std::shared_ptr<Box> box) { second = box; });
    // Moves the clock in 10 ms steps, one read delay each, and stops as soon as both boxes are
    // there. The limit of four rounds turns a hang into a failed assertion.
    for (int i = 0; i < 4 && !(first && second); ++i) {
        clock.advance(10);
        testsupport::drainEvents();
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Two keys made side by side would show up here as two writes, the later one replacing the key
    // the first box seals with.
    EXPECT_EQ(_prefs.writes, 1);
}

} // namespace

// An unreachable store and a missing key both read as empty. Making a key in the first case could
// overwrite the real one and leave existing certificates unreadable, so creation waits until the
// store answers.
TEST_F(DatabaseManagerTest, NoFreshCertificateKeyWhileTheSecureStoreCannotAnswer)
{
    ASSERT_TRUE(DatabaseManager::initDatabase(support(), legacy(), _prefs.hooks()));
    _prefs.storeAnswers = false;
    EXPECT_EQ(pfxBox(), nullptr);
    EXPECT_EQ(_prefs.writes, 0) << "a missing answer must not be taken for a missing key";
    _prefs.storeAnswers = true;
    EXPECT_NE(pfxBox(), nullptr);
    EXPECT_EQ(_prefs.writes, 1);
}
