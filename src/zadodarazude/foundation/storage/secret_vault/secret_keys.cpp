/*
 * Classifies preference keys by exact name or by prefix, and turns a key into its log name, its
 * pass phrase or its decoded preference value; no state is kept, and the same key gives the same
 * answer on every call.
 */
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/utils/aes_utils.h"
#include "foundation/utils/built_in_keys.h"

#include <ravlen_mds/util/util.h>

namespace {

bool hasPerUserPrefix(const QString &key)
{
    return key.startsWith(SecretKeys::kAccessTokenPrefix) || key.startsWith(SecretKeys::kBoAccessTokenPrefix)
           || key.startsWith(SecretKeys::kPfxPasswordPrefix);
}

} // namespace

bool SecretKeys::isSecret(const QString &key)
{
    return key == kPassword || key == kSavedLoginList || key == kTarvikIdCardType || key == kTarvikIdCardPassword
           || key == kPfxBoxKey || hasPerUserPrefix(key);
}

bool SecretKeys::isOwned(const QString &key)
{
    return key == kInstallId || isSecret(key);
}

bool SecretKeys::isAccountBound(const QString &key)
{
    return key == kPassword || key == kTarvikIdCardType || key == kTarvikIdCardPassword;
}

bool SecretKeys::dropWhenSaveOff(const QString &key)
{
    return isAccountBound(key) || hasPerUserPrefix(key);
}

QString SecretKeys::logName(const QString &key)
{
    // Cuts off whatever follows the prefix, so LOGIN_BO_ACCESS_TOKEN42 is logged as
    // LOGIN_BO_ACCESS_TOKEN*.
    for (const QString *prefix : {&kAccessTokenPrefix, &kBoAccessTokenPrefix, &kPfxPasswordPrefix}) {
        if (key.startsWith(*prefix))
            return *prefix + QLatin1Char('*');
    }
    return key;
}

QString SecretKeys::decodeWeak(const QString &key, const QString &stored)
{
    // The saved login list is encrypted first and compressed second when the vault writes it back,
    // so decompression has to come before decryption here.
    const QString text = key == kSavedLoginList ? mds::Util::decompressText(stored) : stored;
    return AESUtils::decryptAes(text, passPhrase(key));
}

QString SecretKeys::passPhrase(const QString &key)
{
    return QLatin1String(BuiltInKeys::kPreferencePassPhrase) + QLatin1Char(':') + key;
}
