#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The terminal's one place for AES. Authenticated encryption of stored records with a 256-bit
// key (AES-256-GCM: a fresh 12-byte nonce per call, the 16-byte tag appended), and the secure
// random source the keys come from. Stateless and thread-safe.
class AESUtils final
{
public:
    AESUtils() = delete;

    static constexpr int kGcmKeyBytes = 32;
    static constexpr int kGcmNonceBytes = 12;
    static constexpr int kGcmTagBytes = 16;

    // nonce | cipher text | tag; empty when the key is not 32 bytes or the cipher fails.
    static QByteArray encryptGcm(const QByteArray &key, const QByteArray &plain,
                                 const QByteArray &associatedData = {});
    // None when the key is wrong, the data was changed or the associated data differs.
    static std::optional<QByteArray> decryptGcm(const QByteArray &key, const QByteArray &sealed,
                                                const QByteArray &associatedData = {});

    // Bytes from the operating system's secure random source; empty on failure.
    static QByteArray secureRandomBytes(int count);

    // AES-256-CBC with PKCS#7 under a key and IV derived from a pass phrase (the lower-case hex
    // MD5 of its UTF-8 bytes: all 32 characters as the key, the first 16 as the IV). The
    // derivation is fixed by texts and files already stored and exchanged; it carries no
    // authentication, so a wrong phrase that happens to leave valid padding is not detected.
    // Failures print the cipher's error to the debug output only, never the phrase or text.

    // Standard Base64 of the cipher text; "" stays "", a failure gives "".
    static QString encryptAes(const QString &passPhrase, const QString &text);
    // The Base64 cipher text decrypted and read as UTF-8; "" stays "", a failure gives "".
    static QString decryptAes(const QString &text, const QString &passPhrase);
    // Raw cipher bytes; none on failure (logged at error level).
    static std::optional<QByteArray> encryptFile(const QByteArray &bytes, const QString &passPhrase);
    static std::optional<QByteArray> decryptFile(const QByteArray &bytes, const QString &passPhrase);

private:
    struct CbcKeys {
        QByteArray key;
        QByteArray iv;
    };
    static CbcKeys _keysFrom(const QString &passPhrase);
    // Nullopt with the error text in error on failure.
    static std::optional<QByteArray> _cbc(bool encrypt, const QByteArray &input,
                                          const QString &passPhrase, QString &error);
};
