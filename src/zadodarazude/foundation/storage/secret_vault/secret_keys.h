#pragma once

#include <QString>

// Which preference keys hold secrets and how they are bound, dropped and named in log lines.
// The preference store routes these keys to the secret vault; the vault reconciles them by
// the same rules. Stateless.
class SecretKeys final
{
public:
    SecretKeys() = delete;

    static inline const QString kPassword = QStringLiteral("LOGIN_FIELD2");
    static inline const QString kSavedLoginList = QStringLiteral("LOGIN_FIELD3.1");
    static inline const QString kTarvikIdCardType = QStringLiteral("LOGIN_TARVIK_IDCARD_TYPE");
    static inline const QString kTarvikIdCardPassword = QStringLiteral("LOGIN_TARVIK_IDCARD_PASSWORD");
    static inline const QString kAccessTokenPrefix = QStringLiteral("LOGIN_ACCESS_TOKEN");
    static inline const QString kBoAccessTokenPrefix = QStringLiteral("LOGIN_BO_ACCESS_TOKEN");
    static inline const QString kPfxPasswordPrefix = QStringLiteral("STRING_PFX_PASSWORD");
    // The key of the encrypted certificate box: a secret of the installation, not of a saved
    // login, so it survives turning the save-login option off.
    static inline const QString kPfxBoxKey = QStringLiteral("databaseSecureStoragePFXKey");
    static inline const QString kInstallId = QStringLiteral("_vault.install_id");

    static bool isSecret(const QString &key);
    static bool isOwned(const QString &key);
    // Stored with the account tag of the saved login they were entered for.
    static bool isAccountBound(const QString &key);
    // Dropped from both stores when the user turns saving sign-ins off.
    static bool dropWhenSaveOff(const QString &key);
    // The key as log lines and vault outcomes name it: per-user keys by prefix and "*".
    static QString logName(const QString &key);
    // The plain value of a weak copy in the preference store; empty when it does not decrypt.
    static QString decodeWeak(const QString &key, const QString &stored);
    // The fixed pass phrase of a preference key for the store's encrypt option.
    static QString passPhrase(const QString &key);
};
