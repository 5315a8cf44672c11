/*
 * Seals and opens data with AES through OpenSSL's EVP interface, in two separate forms. The GCM
 * pair takes a raw key and packs nonce, cipher text and tag into one array, which decryptGcm
 * splits by the same fixed sizes. The text and file methods share _cbc, which derives key and IV
 * from the pass phrase on each call and hands failures back as an error text for the caller to
 * print. Each operation uses its own cipher context.
 */
#include "aes_utils.h"
#include "foundation/utils/log.h"
#include "foundation/utils/string_utils.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDebug>

#include <cstring>
#include <memory>

namespace {

// Frees the context on every return path, including the early failures.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

auto bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

QByteArray AESUtils::encryptGcm(const QByteArray &key, const QByteArray &plain,
                                const QByteArray &associatedData)
{
    if (key.size() != kGcmKeyBytes)
        return {};
    const QByteArray nonce = secureRandomBytes(kGcmNonceBytes);
    if (nonce.size() != kGcmNonceBytes)
        return {};
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The cipher is chosen first and the nonce length set next; key and nonce come last because
    // their use depends on both.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return {};
    int len = 0;
    // A null output makes OpenSSL authenticate these bytes without encrypting them; they are not
    // stored in the result, so the reader must supply them again.
    if (!associatedData.isEmpty()
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associatedData),
                             int(associatedData.size())) != 1)
        return {};
    // Five plain bytes give 12 + 5 + 16 = 33, as GCM adds no padding.
    QByteArray sealed(kGcmNonceBytes + plain.size() + kGcmTagBytes, Qt::Uninitialized);
    memcpy(sealed.data(), nonce.constData(), kGcmNonceBytes);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data()) + kGcmNonceBytes;
    int written = 0;
    if (!plain.isEmpty()) {
        if (EVP_EncryptUpdate(ctx.get(), out, &len, bytes(plain), int(plain.size())) != 1)
            return {};
        written = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), out + written, &len) != 1)
        return {};
    written += len;
    // The tag exists only after the final step, and it goes right behind the cipher text.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, out + written) != 1)
        return {};
    sealed.resize(kGcmNonceBytes + written + kGcmTagBytes);
    return sealed;
}

std::optional<QByteArray> AESUtils::decryptGcm(const QByteArray &key, const QByteArray &sealed,
                                               const QByteArray &associatedData)
{
    // Anything under 12 + 16 = 28 bytes cannot hold nonce and tag; exactly 28 is an empty plain
    // text.
    if (key.size() != kGcmKeyBytes || sealed.size() < kGcmNonceBytes + kGcmTagBytes)
        return std::nullopt;
    const int cipherSize = int(sealed.size()) - kGcmNonceBytes - kGcmTagBytes;
    const auto *nonce = bytes(sealed);
    const auto *cipher = nonce + kGcmNonceBytes;
    QByteArray tag = sealed.right(kGcmTagBytes);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kGcmNonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), nonce) != 1)
        return std::nullopt;
    int len = 0;
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associatedData),
                             int(associatedData.size())) != 1)
        return std::nullopt;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int written = 0;
    if (cipherSize > 0) {
        if (EVP_DecryptUpdate(ctx.get(), out, &len, cipher, cipherSize) != 1)
            return std::nullopt;
        written = len;
    }
    // The tag must be set before the final step, which compares it; the bytes decrypted so far are
    // unproven and are returned only when it succeeds.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), out + written, &len) != 1)
        return std::nullopt;
    plain.resize(written + len);
    return plain;
}

QByteArray AESUtils::secureRandomBytes(int count)
{
    if (count <= 0)
        return {};
    QByteArray data(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(data.data()), count) != 1)
        return {};
    return data;
}

AESUtils::CbcKeys AESUtils::_keysFrom(const QString &passPhrase)
{
    // The 32 hex characters are used as bytes, not decoded: decoding would leave 16, too short for
    // an AES-256 key.
    const QByteArray digest = StringUtils::generateMD5(passPhrase).toLatin1();
    return {digest, digest.left(16)};
}

namespace {

QString lastCipherError()
{
    // Takes the oldest queued error and clears the rest, so a later failure does not report a
    // leftover.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("cipher failure");
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace

std::optional<QByteArray> AESUtils::_cbc(bool encrypt, const QByteArray &input,
                                         const QString &passPhrase, QString &error)
{
    const CbcKeys keys = _keysFrom(passPhrase);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(keys.key),
                             bytes(keys.iv), encrypt ? 1 : 0) != 1) {
        error = lastCipherError();
        return std::nullopt;
    }
    constexpr int kBlock = 16;
    // Padding adds 1 to 16 bytes when encrypting: 5 bytes become 16, and 16 become 32. One spare
    // block therefore covers both directions.
    QByteArray output(input.size() + kBlock, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    int written = 0;
    int len = 0;
    if (!input.isEmpty()) {
        if (EVP_CipherUpdate(ctx.get(), out, &len, bytes(input), int(input.size())) != 1) {
            error = lastCipherError();
            return std::nullopt;
        }
        written = len;
    }
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &len) != 1) {
        // a wrong phrase or damaged data usually breaks the padding
        error = lastCipherError();
        return std::nullopt;
    }
    // Cuts the spare room off; on decryption the padding is already left out of the count.
    output.resize(written + len);
    return output;
}

QString AESUtils::encryptAes(const QString &passPhrase, const QString &text)
{
    if (text.isEmpty())
        return text;
    QString error;
    const auto cipher = _cbc(true, text.toUtf8(), passPhrase, error);
    if (!cipher) {
        qDebug().noquote() << "AES encrypt error: " + error;
        return {};
    }
    return QString::fromLatin1(cipher->toBase64());
}

QString AESUtils::decryptAes(const QString &text, const QString &passPhrase)
{
    if (text.isEmpty())
        return text;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    QString error;
    std::optional<QByteArray> plain;
    // Requires whole groups of four, so Base64 text with its padding cut off is refused: 16 cipher
    // bytes are 24 characters, and the 22 without "==" fail.
    if (!decoded || text.size() % 4 != 0 || decoded.decoded.isEmpty())
        error = QStringLiteral("invalid Base64 text");
    else
        plain = _cbc(false, decoded.decoded, passPhrase, error);
    if (!plain) {
        qDebug().noquote() << "AES decrypt error: " + error;
        return {};
    }
    return QString::fromUtf8(*plain);
}

// Unlike in encryptAes, empty input is encrypted too and gives one 16-byte padding block, which
// decryptFile turns back into empty bytes.
std::optional<QByteArray> AESUtils::encryptFile(const QByteArray &bytes, const QString &passPhrase)
{
    QString error;
    auto cipher = _cbc(true, bytes, passPhrase, error);
    if (!cipher)
        Log::e(QStringLiteral("encrypt file error: ") + error);
    return cipher;
}

// Empty input fails here, since the final step needs at least one whole block.
std::optional<QByteArray> AESUtils::decryptFile(const QByteArray &bytes, const QString &passPhrase)
{
    QString error;
    auto plain = _cbc(false, bytes, passPhrase, error);
    if (!plain)
        qDebug().noquote() << "decrypt file error: " + error;
    return plain;
}
