#pragma once

#include "foundation/storage/secret_vault/native_secret_backend.h"

#include <ravlen_mds/util/async_mutex.h>

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class PreferenceFile;

// Keeps the secret preference values in the operating system's credential store and in memory,
// so reads never wait. Each load reconciles the credential store with the weak copies and
// clearing marks of the preference store and records what it did as outcome texts that name
// keys only. Between loads, writes and deletions go through to the credential store. Single
// instance, loaded and retried by SpUtils; UI thread.
class SecretVault final
{
public:
    // The limit of one credential store call.
    static constexpr qint64 backendTimeoutMs = 3000;

    static SecretVault &instance();

    // Loads the vault against the opened preference store; never fails.
    QCoro::Task<> preload(PreferenceFile *prefs);

    std::optional<QString> read(const QString &key) const;
    QCoro::Task<bool> write(QString key, QString value, std::optional<QString> accountTag = std::nullopt);
    QCoro::Task<bool> remove(QString key);
    bool belongsTo(const QString &key, const QString &accountTag) const;
    QStringList keys() const { return _values.keys(); }
    QStringList outcomes() const { return _outcomes; }
    static bool goesAtNextLaunch(const QString &key, const PreferenceFile *prefs);
    void markUnproven() {}

    bool available() const { return _available; }
    bool copyFailed() const { return _copyFailed; }
    bool retryable() const { return _retryable; }
    bool unsupported() const { return _unsupported; }
    std::optional<QString> savedLoginList() const { return _savedLoginList; }

    static QString fingerprint(const QString &text);
    // Identity of a saved-login entry: (username, host), or the entry's text itself when it is
    // not a JSON object.
    using Identity = std::pair<QString, QString>;
    static QString mergeAccounts(const QString &first, const QString &second,
                                 const std::optional<Identity> &drop = std::nullopt,
                                 const QSet<QString> &dropTags = {});
    struct PendingDrops {
        QStringList markKeys;
        QSet<QString> droppedTags;
    };
    static PendingDrops pendingDrops(const PreferenceFile *prefs);
    static QSet<QString> droppedAccounts(const PreferenceFile *prefs);
    static QString withoutAccounts(const QString &list, const QSet<QString> &tags);

    // Replaces the credential store; tests use it for stores that fail or never answer.
    void setBackend(std::unique_ptr<NativeSecretBackend> backend);
    // Back to "not loaded"; tests start each case from here.
    void reset();

private:
    SecretVault() = default;

    struct CallResult {
        NativeSecretBackend::Items items;
        std::optional<SecretStoreError> error;
    };
    class CallAwaiter;

    NativeSecretBackend &store();
    QCoro::Task<CallResult> _call(std::function<void(NativeSecretBackend &, NativeSecretBackend::ReadDone)> start);
    QCoro::Task<std::optional<SecretStoreError>> _readAll(NativeSecretBackend::Items *items);
    QCoro::Task<std::optional<SecretStoreError>> _change(QString key, std::optional<QString> value);
    QCoro::Task<bool> _tryDelete(QString key);
    QCoro::Task<std::optional<SecretStoreError>> _writeList(QString list);
    QCoro::Task<> _preload(PreferenceFile *prefs);
    void report(const QString &outcome) { _outcomes.append(outcome); }

    static QString _errorCode(const SecretStoreError &error);
    static QString itemText(const QString &value, const std::optional<QString> &accountTag);

    QHash<QString, QString> _values;
    QHash<QString, QString> _accountTags;
    QStringList _outcomes;
    std::optional<QString> _savedLoginList;
    bool _available = false;
    bool _copyFailed = false;
    bool _retryable = false;
    bool _unsupported = false;
    mds::AsyncMutex _lock;
    std::unique_ptr<NativeSecretBackend> _store;
};
