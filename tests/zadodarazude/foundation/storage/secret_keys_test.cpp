/*
 * Checks the rules that sort setting keys into classes, the tag made from an account and a host,
 * and the way an encrypted preference text is turned back into its secret. These are plain
 * functions of their arguments, so no vault, credential store or preference file is set up. The
 * decode test builds its own input with the pass phrase and compression helpers whose work
 * decodeWeak has to undo.
 */
#include "foundation/storage/secret_vault/secret_keys.h"
#include "foundation/storage/secret_vault/tab_session.h"
#include "foundation/utils/aes_utils.h"

#include <ravlen_mds/util/util.h>

#include <gtest/gtest.h>

namespace {

TEST(SecretKeys, ClassifiesKeys)
{
    struct Case {
        const char *key;
        bool secret;
        bool accountBound;
        bool saveOff;
        const char *logName;
    };
    // Prefix keys match whatever follows the prefix, and their log name ends in * so that the
    // variable part stays out of logs. Other keys are compared whole: LOGIN_FIELD3.1 is secret
    // while LOGIN_FIELD3 is not.
    const Case cases[] = {
        {"LOGIN_FIELD2", true, true, true, "LOGIN_FIELD2"},
        {"LOGIN_FIELD3.1", true, false, false, "LOGIN_FIELD3.1"},
        {"LOGIN_FIELD3", false, false, false, "LOGIN_FIELD3"},
        {"LOGIN_FIELD1", false, false, false, "LOGIN_FIELD1"},
        {"LOGIN_TARVIK_IDCARD_TYPE", true, true, true, "LOGIN_TARVIK_IDCARD_TYPE"},
        {"LOGIN_TARVIK_IDCARD_PASSWORD", true, true, true, "LOGIN_TARVIK_IDCARD_PASSWORD"},
        {"LOGIN_ACCESS_TOKEN", true, false, true, "LOGIN_ACCESS_TOKEN*"},
        {"LOGIN_ACCESS_TOKENanything", true, false, true, "LOGIN_ACCESS_TOKEN*"},
        {"LOGIN_BO_ACCESS_TOKEN0123456789abcdef0123456789abcdef", true, false, true, "LOGIN_BO_ACCESS_TOKEN*"},
        {"STRING_PFX_PASSWORD0123456789abcdef0123456789abcdef", true, false, true, "STRING_PFX_PASSWORD*"},
        {"databaseSecureStoragePFXKey", true, false, false, "databaseSecureStoragePFXKey"},
        {"_vault.install_id", false, false, false, "_vault.install_id"},
    };
    for (const Case &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(SecretKeys::isSecret(key), c.secret) << c.key;
        // The install id is owned without being secret, which makes it the one row where the two
        // answers differ.
        EXPECT_EQ(SecretKeys::isOwned(key), c.secret || key == SecretKeys::kInstallId) << c.key;
        EXPECT_EQ(SecretKeys::isAccountBound(key), c.accountBound) << c.key;
        EXPECT_EQ(SecretKeys::dropWhenSaveOff(key), c.saveOff) << c.key;
        EXPECT_EQ(SecretKeys::logName(key), QString::fromLatin1(c.logName)) << c.key;
    }
}

TEST(SecretKeys, AccountTagIgnoresAccountCaseButNotHostCase)
{
    const QString tag = TabSession::acctTag(QStringLiteral("ABC"), QStringLiteral("Host.example"));
    EXPECT_EQ(tag, TabSession::acctTag(QStringLiteral("abc"), QStringLiteral("Host.example")));
    EXPECT_NE(tag, TabSession::acctTag(QStringLiteral("abc"), QStringLiteral("host.example")));
    EXPECT_EQ(tag.size(), 64);
    // The input behind this value is the lower-cased account, a bar and the host as given, so
    // changing any of the three would orphan tags already stored.
    EXPECT_EQ(TabSession::acctTag(QStringLiteral("ABC"), QStringLiteral("h")),
              QStringLiteral("c64090ec2d5f65d98664ab0dc04d053d633afa0882c2b8865c0972760260f711"));  // "abc|h"
}

TEST(SecretKeys, DecodeWeakUndoesTheWeakCopyForms)
{
    // The list is encrypted first and compressed second, so decoding has to go the other way
    // round.
    const QString list = QStringLiteral(R"(["{\"username\":\"u\"}"])");
    const QString phrase = SecretKeys::passPhrase(SecretKeys::kSavedLoginList);
    const QString encrypted = AESUtils::encryptAes(phrase, list);
    EXPECT_EQ(SecretKeys::decodeWeak(SecretKeys::kSavedLoginList, mds::Util::compressText(encrypted)), list);
    EXPECT_EQ(SecretKeys::decodeWeak(SecretKeys::kSavedLoginList, encrypted), list);  // not compressed
    EXPECT_EQ(SecretKeys::decodeWeak(SecretKeys::kPassword,
                                     AESUtils::encryptAes(SecretKeys::passPhrase(SecretKeys::kPassword), QStringLiteral("pw"))),
              QStringLiteral("pw"));
    // Undecodable input gives an empty string, not an exception.
    EXPECT_EQ(SecretKeys::decodeWeak(SecretKeys::kPassword, QStringLiteral("%%% not base64")), QString());
    // The phrase depends on the key, so a text encrypted for one key cannot simply be moved to
    // another.
    EXPECT_NE(SecretKeys::passPhrase(SecretKeys::kPassword), phrase);
}

} // namespace
