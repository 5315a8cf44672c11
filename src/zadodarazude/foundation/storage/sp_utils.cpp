/*
 * Reads and writes device-local values through one opened preference file and sends secret keys to
 * SecretVault while that is available. init() has to open the store first and then loads the vault
 * against it. Secret writes and removals wait on the vault and afterwards bring the file into
 * line, leaving an encoded copy or an empty clearing mark when the vault did not take the change.
 * _lock keeps vault loads and retries from overlapping.
 */
#include "foundation/storage/sp_utils.h"
#include "foundation/storage/preference_file.h"
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/secret_vault.h"
#include "foundation/utils/aes_utils.h"
#include "foundation/utils/log.h"

#include <ravlen_mds/util/clock.h>
#include <ravlen_mds/util/json.h>
#include <ravlen_mds/util/outside_json.h>
#include <ravlen_mds/util/util.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kLegacyLoginList = QStringLiteral("LOGIN_SAVE_USERINFO");

QString baseName()
{
    return QFileInfo(PreferenceFile::kFileName).completeBaseName();
}

// Makes the folder owner-only; it holds the preference file with its weak copies.
void prepareFolder(const QString &folder)
{
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Json toJson(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &item : list)
        array.push_back(item.toStdString());
    return array;
}

} // namespace

SpUtils::SpUtils() = default;
SpUtils::~SpUtils() = default;

SpUtils &SpUtils::instance()
{
    static SpUtils utils;
    return utils;
}

QCoro::Task<bool> SpUtils::init(QString supportDir)
{
    // The old store goes first, so calls made during the load find it closed; raising _opened
    // tells suspended secret calls that their store pointer is dead.
    _prefs.reset();
    ++_opened;
    prepareFolder(supportDir);
    const QString path = QDir(supportDir).filePath(PreferenceFile::kFileName);

    // 1. A file that is not a JSON object is set aside and the store starts empty.
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            Log::e(QStringLiteral("Reading the preference file failed: ") + file.errorString());
            co_return false;
        }
        const QByteArray bytes = file.readAll();
        file.close();
        // An array or broken text counts as damaged too. The new name is the base name, "_" and
        // the current milliseconds, the pattern deleteDamagedCopiesWithSecrets looks for.
        if (!mds::parseOutsideJson(std::string_view(bytes.constData(), size_t(bytes.size())), "the preference file").is_object()) {
            const QString aside = QDir(supportDir).filePath(
                baseName() + QLatin1Char('_') + QString::number(mds::Clock::instance().nowMs()) + QStringLiteral(".json"));
            if (!QFile::rename(path, aside)) {
                Log::e(QStringLiteral("Setting the damaged preference file aside failed"));
                co_return false;
            }
        }
    }

    // 2.
    deleteDamagedCopiesWithSecrets(supportDir);

    // 3.
    auto guard = co_await _lock.lock();
    QString error;
    std::unique_ptr<PreferenceFile> prefs = PreferenceFile::open(path, &error);
    if (!prefs) {
        Log::e(QStringLiteral("Loading or parsing the preferences from disk failed: ") + error);
        co_return false;
    }
    _prefs = std::move(prefs);
    co_await SecretVault::instance().preload(_prefs.get());
    co_return true;
}

// init() calls this after the rename, so a copy set aside in the same run is examined too.
void SpUtils::deleteDamagedCopiesWithSecrets(const QString &folder)
{
    // With a base name of "prefs" this matches prefs_1700000000000.json but not the live
    // prefs.json.
    const QRegularExpression copyName(QStringLiteral("^%1_[0-9]+\\.json$").arg(QRegularExpression::escape(baseName())));
    // Searches the raw text for quoted strings that start with the store's prefix, since a damaged
    // copy may not parse; group 1 is the key without the prefix.
    const QRegularExpression storedKey(QStringLiteral("\"%1([^\"]*)\"").arg(QRegularExpression::escape(PreferenceFile::kKeyPrefix)));
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        if (!copyName.match(name).hasMatch())
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        for (auto it = storedKey.globalMatch(text); it.hasNext();) {
            const QString key = it.next().captured(1);
            if (SecretKeys::isSecret(key) || key == kLegacyLoginList || key == QLatin1String("LOGIN_FIELD3")
                || key == QLatin1String("LOGIN_PASSWORD")) {
                file.remove();
                break;
            }
        }
    }
}

QString SpUtils::encode(const QString &key, const QString &value, Options options)
{
    // Encryption comes before compression, so getString has to decompress first and decrypt
    // second.
    QString text = options.testFlag(encrypt) ? AESUtils::encryptAes(SecretKeys::passPhrase(key), value) : value;
    return options.testFlag(compress) ? mds::Util::compressText(text) : text;
}

QString SpUtils::getString(const QString &key, Options options) const
{
    if (!_prefs)
        return {};
    const SecretVault &vault = SecretVault::instance();
    // An available vault is the only source for a secret: the options are ignored and the file is
    // not consulted, even when the vault has no value.
    if (SecretKeys::isSecret(key) && vault.available())
        return vault.read(key).value_or(QString());
    QString text = _prefs->text(key).value_or(QString());
    if (options.testFlag(compress))
        text = mds::Util::decompressText(text);
    if (options.testFlag(encrypt))
        text = AESUtils::decryptAes(text, SecretKeys::passPhrase(key));
    return text;
}

QCoro::Task<bool> SpUtils::setString(QString key, QString value, Options options, QString account)
{
    if (!_prefs)
        co_return false;
    // Without an available vault a secret falls through to the file, encoded by the caller's
    // options like any other text; the account tag is not kept then.
    if (SecretKeys::isSecret(key) && SecretVault::instance().available())
        co_return co_await _setSecret(key, value, options, account);
    co_return co_await _prefs->setValue(key, encode(key, value, options).toStdString());
}

QCoro::Task<bool> SpUtils::_setSecret(QString key, QString value, Options options, QString account)
{
    // An empty value has to be a removal, because an empty text under a secret key is the clearing
    // mark.
    if (value.isEmpty())
        co_return co_await _removeSecret(key);
    SecretVault &vault = SecretVault::instance();
    PreferenceFile *prefs = _prefs.get();
    const QString weak = encode(key, value, options);
    std::optional<QCoro::Task<bool>> earlyCopy;
    std::optional<QString> owner;
    if (!account.isEmpty())
        owner = account;
    // A QCoro task starts when it is called, so the weak copy is under way before the vault write
    // is awaited.
    if (vault.copyFailed() && !SecretVault::goesAtNextLaunch(key, prefs))
        earlyCopy = prefs->setValue(key, weak.toStdString());
    const quint64 opened = _opened;
    const bool written =
        co_await vault.write(key, value, owner);
    // The weak copy stays here whatever the vault answered, and its result goes to the caller.
    if (earlyCopy)
        co_return co_await std::move(*earlyCopy);
    // Once the counter has moved, prefs points to a store that init() has destroyed, so it must
    // not be used below.
    if (_opened != opened)
        co_return false;
    // An empty optional also differs from the value, so a removal during the wait is caught; the
    // file entry then belongs to the newer change.
    if (vault.read(key) != value)
        co_return written;  // another write, removal or reload came in between
    // A value the vault took needs no weak copy; otherwise the copy below keeps it on disk.
    if (written)
        co_return co_await prefs->remove(key);
    co_return co_await prefs->setValue(key, weak.toStdString());
}

QCoro::Task<bool> SpUtils::_removeSecret(QString key)
{
    SecretVault &vault = SecretVault::instance();
    PreferenceFile *prefs = _prefs.get();
    if (vault.unsupported())
        co_return co_await prefs->remove(key);
    bool removed = false;
    const quint64 opened = _opened;
    if (vault.available())
        removed = co_await vault.remove(key);
    if (_opened != opened)
        co_return false;
    if (removed) {
        // A value present after a successful removal comes from a change made during the wait, so
        // the file entry is left to that change.
        if (vault.read(key))
            co_return true;
        co_return co_await prefs->remove(key);
    }
    if (vault.read(key))
        co_return true;
    // A clearing mark: the next successful load deletes the credential store's item.
    co_return co_await prefs->setValue(key, std::string());
}

bool SpUtils::getBool(const QString &key, bool defValue) const
{
    return getBoolOrNull(key).value_or(defValue);
}

std::optional<bool> SpUtils::getBoolOrNull(const QString &key) const
{
    return _prefs ? _prefs->flag(key) : std::nullopt;
}

QCoro::Task<bool> SpUtils::setBool(QString key, bool value)
{
    if (!_prefs)
        co_return false;
    co_return co_await _prefs->setValue(key, value);
}

std::optional<QStringList> SpUtils::getListString(const QString &key) const
{
    if (!_prefs)
        return QStringList();
    return _prefs->textList(key);
}

QCoro::Task<bool> SpUtils::setListString(QString key, QStringList value)
{
    if (!_prefs)
        co_return false;
    co_return co_await _prefs->setValue(key, toJson(value));
}

QCoro::Task<bool> SpUtils::remove(QString key)
{
    if (!_prefs)
        co_return false;
    // Removing just the file entry would leave the vault's value in place, and getString would
    // still return it.
    if (SecretKeys::isSecret(key))
        co_return co_await _removeSecret(key);
    co_return co_await _prefs->remove(key);
}

QSet<QString> SpUtils::getKeys() const
{
    if (!_prefs)
        return {};
    const QStringList stored = _prefs->keys();
    QSet<QString> keys(stored.cbegin(), stored.cend());
    const SecretVault &vault = SecretVault::instance();
    // A successful secret write removes the file entry, so such keys are found only here; a key in
    // both places appears once.
    if (vault.available()) {
        for (const QString &key : vault.keys())
            keys.insert(key);
    }
    return keys;
}

QStringList SpUtils::withoutDroppedAccounts(const QStringList &entries) const
{
    if (!_prefs)
        return entries;
    const QSet<QString> dropped = SecretVault::droppedAccounts(_prefs.get());
    if (dropped.isEmpty())
        return entries;
    // The vault filters JSON text, so the entries go out as an array of strings and are unpacked
    // again afterwards.
    const QString kept = SecretVault::withoutAccounts(QString::fromStdString(toJson(entries).dump()), dropped);
    QStringList result;
    for (const Json &entry : mds::parseOutsideJson(kept.toStdString(), "the saved sign-ins"))
        result.append(QString::fromStdString(entry.get<std::string>()));
    return result;
}

QCoro::Task<bool> SpUtils::retrySecretVault()
{
    SecretVault &vault = SecretVault::instance();
    if (!_prefs || !vault.retryable())
        co_return false;
    auto guard = co_await _lock.lock();
    // Checked again because another retry or init() may have changed both while this call waited
    // for the lock.
    if (!vault.retryable() || !_prefs)
        co_return false;
    // Pending changes reach the disk first so the re-read keeps them.
    _prefs->flush();
    if (!_prefs->reload())
        co_return false;
    co_await vault.preload(_prefs.get());
    co_return vault.available();
}

QCoro::Task<> SpUtils::dropSavedAccountAtNextLoad(QString, QString)
{
    co_return;
}

void SpUtils::noteSavedAccountSaved(const QString &, const QString &) {}

bool SpUtils::flush()
{
    // With no open store nothing is pending, which counts as success.
    return !_prefs || _prefs->flush();
}
