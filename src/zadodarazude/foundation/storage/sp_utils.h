#pragma once

#include <ravlen_mds/util/async_mutex.h>

#include <QCoro/QCoroTask>
#include <QFlags>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class PreferenceFile;

// The one gateway to device-local values: the preference file in the application support
// folder, with per-call compression and encryption of texts, and the routing of secret keys to
// the secret vault (weak copies in the file only while the vault cannot take them). Until
// init() has opened the file every read gives its default and every write does nothing.
// Lazily created singleton; UI thread.
class SpUtils final
{
public:
    // How a text is kept: compressed, encrypted under the key's pass phrase, or both (encrypted
    // first). The reader names the same options as the writer; encrypt reads as decrypt.
    enum Option { plain = 0x0, compress = 0x1, encrypt = 0x2 };
    Q_DECLARE_FLAGS(Options, Option)

    static SpUtils &instance();

    // Repairs and opens the preference file in supportDir, then loads the vault. False when
    // the file could not be read, set aside or opened; the terminal then runs without stored
    // values. Calling it again (tests) starts over on the new folder.
    QCoro::Task<bool> init(QString supportDir);
    bool isOpen() const { return bool(_prefs); }

    QString getString(const QString &key, Options options = plain) const;
    // account: the account tag of the saved login a secret belongs to; empty for none.
    QCoro::Task<bool> setString(QString key, QString value, Options options = plain, QString account = {});
    bool getBool(const QString &key, bool defValue = false) const;
    std::optional<bool> getBoolOrNull(const QString &key) const;
    QCoro::Task<bool> setBool(QString key, bool value);
    // Before init an empty list; after it, none for an absent key.
    std::optional<QStringList> getListString(const QString &key) const;
    QCoro::Task<bool> setListString(QString key, QStringList value);
    QCoro::Task<bool> remove(QString key);
    QSet<QString> getKeys() const;

    QStringList withoutDroppedAccounts(const QStringList &entries) const;
    // Reloads the vault when its last load timed out; true when it is available afterwards.
    QCoro::Task<bool> retrySecretVault();
    QCoro::Task<> dropSavedAccountAtNextLoad(QString account, QString host);
    void noteSavedAccountSaved(const QString &account, const QString &host);

    // Writes pending changes to disk now; the shell calls it before the process ends.
    bool flush();

    // The damaged copies that init sets aside, deleted when they hold a secret.
    static void deleteDamagedCopiesWithSecrets(const QString &folder);

    // The opened store, for the vault and tests; nullptr before init.
    PreferenceFile *preferences() const { return _prefs.get(); }

private:
    SpUtils();
    ~SpUtils();

    QCoro::Task<bool> _setSecret(QString key, QString value, Options options, QString account);
    QCoro::Task<bool> _removeSecret(QString key);
    static QString encode(const QString &key, const QString &value, Options options);

    std::unique_ptr<PreferenceFile> _prefs;
    // Counts the files opened: a secret's write or removal waiting on the credential store while
    // init() swaps the file (another folder, a new session) must not touch the one that is gone.
    quint64 _opened = 0;
    mds::AsyncMutex _lock;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SpUtils::Options)
