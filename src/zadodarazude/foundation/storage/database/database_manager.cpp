/*
 * Keeps one process-wide state: the folder, the open boxes by name, the record types and the
 * access to the key preference. initDatabase() has to run first, because a non-empty folder path
 * is what marks the database as open and the box getters give none without it. Each getter looks
 * in the map of open boxes and opens the file only when the name is not there, so callers share
 * one Box per name. The certificate box also needs its key, which is read or made through awaited
 * preference calls before the file is opened.
 */
#include "database_manager.h"
#include "foundation/utils/aes_utils.h"
#include "foundation/utils/dir_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/async_mutex.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace {

struct State {
    QString dir;  // empty while the database is not open
    RecordTypeRegistry registry;
    DatabaseManager::SecretPreferences preferences;
    // Callers may still hold a box after it leaves this map, so deleteBox() and clear() close it
    // explicitly before dropping it.
    std::map<QString, std::shared_ptr<Box>> open;
    mds::AsyncMutex pfxLock;
};

State &state()
{
    // Built on first use, so it does not depend on the order in which other statics are
    // initialised.
    static State instance;
    return instance;
}

void removeBoxFiles(const QString &dir, const QString &name)
{
    const QString base = Box::filePath(dir, name);
    // The empty suffix is the database itself, the others are SQLite's side files. A log or
    // journal left behind could be applied to a new database made later under the same name.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                  QStringLiteral("-journal")}) {
        if (QFile::exists(base + suffix))
            QFile::remove(base + suffix);
    }
}

} // namespace

QString DatabaseManager::databaseDir(const QString &supportDir, const QString &legacyDir)
{
    const QString dir = supportDir + QStringLiteral("/db");
    // The old folder is copied only while the new one is missing; once it exists, later starts
    // leave its content alone.
    if (!QDir(dir).exists()) {
        if (!legacyDir.isEmpty())
            migrateLegacyDirectory(legacyDir, dir);
        // Still missing when there was no old folder to copy or the copy did not create it.
        if (!QDir(dir).exists())
            QDir().mkpath(dir);
    }
    return dir;
}

void DatabaseManager::migrateLegacyDirectory(const QString &older, const QString &newer)
{
    DirUtils::migrateLegacyDirectory(older, newer);
}

bool DatabaseManager::initDatabase(const QString &supportDir, const QString &legacyDir,
                                   SecretPreferences preferences)
{
    State &s = state();
    const QString dir = databaseDir(supportDir, legacyDir);
    // databaseDir() does not report whether mkpath() worked, so the folder is tested here, before
    // the state is touched; on failure the earlier state stays as it was.
    if (!QDir(dir).exists()) {
        Log::e(QStringLiteral("DatabaseManager: the database folder cannot be created"));
        return false;
    }
    s.open.clear();
    s.dir = dir;
    s.preferences = std::move(preferences);
    s.registry.clear();
    s.registry.add(kMessageHistoryTypeId, QStringLiteral("MessageHistoryModel"));
    s.registry.add(kPfxTypeId, QStringLiteral("PFXModel"));
    s.registry.add(kTarvikCertTypeId, QStringLiteral("TarvikCertModel"));
    s.registry.add(kHistoryDepositWithdrawTypeId, QStringLiteral("HistoryDepositWithdrawModel"));
    s.registry.add(kDividendTypeId, QStringLiteral("Dividend"));
    s.registry.add(kCacheSymbolTypeId, QStringLiteral("CacheSymbolModel"));
    // Has to come after s.dir is set, since deleteBox() does nothing while the folder is empty.
    deleteBox({kOldPfxBox});
    return true;
}

void DatabaseManager::deleteBox(const QStringList &names)
{
    State &s = state();
    if (s.dir.isEmpty())
        return;
    for (const QString &name : names) {
        // The name becomes part of a file path, so a name Box does not accept is skipped before
        // any file is touched.
        if (!Box::isValidName(name))
            continue;
        if (auto it = s.open.find(name); it != s.open.end()) {
            it->second->close();
            s.open.erase(it);
        }
        removeBoxFiles(s.dir, name);
    }
}

void DatabaseManager::clear()
{
    State &s = state();
    for (auto &[name, box] : s.open)
        box->close();
    s.open.clear();
}

void DatabaseManager::drain()
{
    clear();
    // The empty path is what the getters test, and what pfxDataBox() tests again after its awaits.
    state().dir.clear();
}

QString DatabaseManager::symbolListBoxName(const QString &account, const QString &displayHost)
{
    // The file name is the 32 hex digits of this hash, so account and host do not show in it.
    // Changing the order or the suffix would give other names and leave the existing boxes
    // unfound.
    const QByteArray source = (account + displayHost + kSymbolListBox).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex());
}

std::shared_ptr<Box> DatabaseManager::symbolListBox(const QString &account,
                                                    const QString &displayHost)
{
    State &s = state();
    if (s.dir.isEmpty())
        return nullptr;
    const QString name = symbolListBoxName(account, displayHost);
    if (auto it = s.open.find(name); it != s.open.end())
        return it->second;
    auto box = Box::open(s.dir, name, &s.registry);
    // A failed open is not remembered, so the next call tries again.
    if (box)
        s.open[name] = box;
    return box;
}

QCoro::Task<std::shared_ptr<Box>> DatabaseManager::pfxDataBox()
{
    // The reference stays valid across every co_await because the state is static, but its content
    // can change while this coroutine is suspended.
    State &s = state();
    // One caller at a time: two first calls must not make two different keys.
    auto guard = co_await s.pfxLock.lock();
    if (s.dir.isEmpty() || !s.preferences.read || !s.preferences.write)
        co_return std::shared_ptr<Box>();
    // A caller that waited for the lock finds here the box the previous one opened.
    if (auto it = s.open.find(kPfxBox); it != s.open.end())
        co_return std::shared_ptr<Box>(it->second);  // a copy: QCoro moves from lvalues

    constexpr auto kBase64Url = QByteArray::Base64UrlEncoding;
    QString keyText = co_await s.preferences.read(kPfxKeyPreference);
    if (keyText.isEmpty()) {
        if (s.preferences.keyMayBeCreated && !s.preferences.keyMayBeCreated()) {
            Log::w(QStringLiteral("DatabaseManager: the secure store cannot answer; the certificate box stays closed"));
            co_return std::shared_ptr<Box>();
        }
        const QByteArray fresh = AESUtils::secureRandomBytes(AESUtils::kGcmKeyBytes);
        if (fresh.size() != AESUtils::kGcmKeyBytes)
            co_return std::shared_ptr<Box>();
        keyText = QString::fromLatin1(fresh.toBase64(kBase64Url));
        // Records sealed under a key that was not kept would be lost with the next start.
        // Awaited into a variable: GCC 12 miscompiles a co_await inside a condition.
        const bool stored = co_await s.preferences.write(kPfxKeyPreference, keyText);
        if (!stored) {
            Log::e(QStringLiteral("DatabaseManager: the certificate box key could not be stored"));
            co_return std::shared_ptr<Box>();
        }
    }
    // A fresh key goes through the same decoding as a stored one, so the key in use is the one the
    // next start will read. Strict decoding refuses foreign characters instead of skipping them,
    // and the size check catches a shortened key. A malformed key is left in the store, not
    // replaced, because a new one could not open the existing records.
    const auto decoded =
        QByteArray::fromBase64Encoding(keyText.toLatin1(), kBase64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != AESUtils::kGcmKeyBytes) {
        Log::e(QStringLiteral("DatabaseManager: the stored certificate box key is malformed"));
        co_return std::shared_ptr<Box>();
    }
    if (s.dir.isEmpty())  // drained meanwhile
        co_return std::shared_ptr<Box>();
    auto box = Box::open(s.dir, kPfxBox, &s.registry, kPfxTypeId, decoded.decoded);
    if (box)
        s.open[kPfxBox] = box;
    co_return box;
}

const RecordTypeRegistry &DatabaseManager::registry()
{
    return state().registry;
}

QString DatabaseManager::directory()
{
    return state().dir;
}
