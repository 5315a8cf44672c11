/*
 * Exports three C functions that check a PKCS#12 file's password, sign text and decrypt text with
 * the RSA key inside. Each gets the key from KeyCache, which reads the file and parses it through
 * openBytes only if it differs from the last one opened. Each answers with a JSON string holding
 * "result" and "log". The returned pointer belongs to the library and stays valid until the same
 * thread makes its next call, so callers must copy the text and not free it.
 */
#include "cert_lib.h"

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Older certificate files are protected with RC2 or 3DES and a SHA-1 MAC, which OpenSSL 3
// keeps in its legacy provider. The library works in a context of its own so loading that
// provider changes nothing for the TLS of the process that loaded us.
class Context
{
public:
    static Context &instance()
    {
        // A static local is built on first use, and the language guarantees that this happens once
        // even when threads race.
        static Context context;
        return context;
    }
    OSSL_LIB_CTX *get() const { return _ctx; }

private:
    Context()
    {
        _ctx = OSSL_LIB_CTX_new();
        if (_ctx) {
            // The default provider has to be loaded by name: once any provider is loaded
            // explicitly, OpenSSL no longer adds the default one by itself.
            _default = OSSL_PROVIDER_load(_ctx, "default");
            _legacy = OSSL_PROVIDER_load(_ctx, "legacy");  // may be missing: modern files still open
        }
    }
    // The providers belong to the context, so they are unloaded before it is freed.
    ~Context()
    {
        if (_legacy)
            OSSL_PROVIDER_unload(_legacy);
        if (_default)
            OSSL_PROVIDER_unload(_default);
        OSSL_LIB_CTX_free(_ctx);
    }
    OSSL_LIB_CTX *_ctx = nullptr;
    OSSL_PROVIDER *_default = nullptr;
    OSSL_PROVIDER *_legacy = nullptr;
};

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

enum class Opened { ok, wrongPassword, unusable };

// Starts as unusable, so failure paths only need to set log, apart from a wrong password. key is
// set only when status is ok.
struct OpenResult {
    Opened status = Opened::unusable;
    KeyPtr key;
    std::string log;
};

// Returns the oldest queued error, usually nearest to the cause, and empties the queue so that
// leftovers do not turn up in a later message.
std::string lastOpenSslError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return {};
    std::array<char, 256> text{};
    ERR_error_string_n(code, text.data(), text.size());
    return text.data();
}

bool readFile(const char *path, std::string &bytes)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::array<char, 16384> chunk{};
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        bytes.append(chunk.data(), got);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart. After
    // a failure bytes may hold part of the file.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// A password may open a file written with an empty password as "" or as none.
bool macMatches(PKCS12 *p12, const char *password)
{
    if (PKCS12_verify_mac(p12, password, -1))
        return true;
    // Only an empty password gets the second try, because PKCS#12 derives different keys from an
    // empty password and from none.
    return password[0] == '\0' && PKCS12_verify_mac(p12, nullptr, 0);
}

OpenResult openBytes(const std::string &bytes, const char *password)
{
    OpenResult out;
    Context &context = Context::instance();
    if (!context.get()) {
        out.log = "no cryptographic context";
        return out;
    }
    // Creating the object first ties it to the private context. Decoding into it lets the later
    // MAC check and parse use the providers loaded there.
    PKCS12 *p12 = PKCS12_init_ex(NID_pkcs7_data, context.get(), nullptr);
    BIO *in = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    const bool decoded = p12 && in && d2i_PKCS12_bio(in, &p12) != nullptr;
    BIO_free(in);
    if (!decoded) {
        PKCS12_free(p12);
        out.log = "not a PKCS#12 file";
        ERR_clear_error();
        return out;
    }
    // Checking the MAC before parsing is what separates a wrong password from damaged contents. A
    // file without a MAC skips the check, and any parse failure then ends as unusable.
    if (PKCS12_mac_present(p12) && !macMatches(p12, password)) {
        PKCS12_free(p12);
        out.status = Opened::wrongPassword;
        out.log = "the password does not open the certificate";
        ERR_clear_error();
        return out;
    }
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    const bool parsed = PKCS12_parse(p12, password, &key, &certificate, nullptr) == 1;
    PKCS12_free(p12);
    // Ownership is taken before the checks below so that every return frees the key. The
    // certificate is only tested for presence.
    KeyPtr owned(key);
    const bool hasCertificate = certificate != nullptr;
    X509_free(certificate);
    if (!parsed) {
        // The MAC matched, so the password is right: the contents are what cannot be read.
        out.log = "the certificate cannot be read: " + lastOpenSslError();
        return out;
    }
    if (!owned || !hasCertificate) {
        out.log = "the file holds no private key and certificate";
        return out;
    }
    // sign and decrypt both set RSA padding modes, which other key types would reject.
    if (EVP_PKEY_get_base_id(owned.get()) != EVP_PKEY_RSA) {
        out.log = "the private key is not an RSA key";
        return out;
    }
    out.status = Opened::ok;
    out.key = std::move(owned);
    return out;
}

// Parsing a PKCS#12 file runs its key derivation (thousands of hash rounds) and costs far more
// than one signature, so the key of the file and password used last is kept, looked up by the
// SHA-256 of both: a session signs every request with the same certificate.
class KeyCache
{
public:
    static KeyCache &instance()
    {
        static KeyCache cache;
        return cache;
    }

    // The file is read on every call, so a file replaced under the same path gets a new digest and
    // is parsed again. Only the parse is saved.
    OpenResult open(const char *path, const char *password)
    {
        std::string bytes;
        if (!readFile(path, bytes)) {
            OpenResult out;
            out.log = "the certificate file cannot be read";
            return out;
        }
        const std::string id = digestOf(bytes, password);
        {
            // The lock covers the comparison and the reference count but not the slow parse. Two
            // threads may therefore parse the same file at once, and the later one to finish fills
            // the cache.
            std::lock_guard lock(_mutex);
            // An empty id means hashing failed and must not count as a match. The extra reference
            // lets the cache and the caller each free the key on their own.
            if (_key && !id.empty() && id == _id && EVP_PKEY_up_ref(_key.get()) == 1) {
                OpenResult out;
                out.status = Opened::ok;
                out.key.reset(_key.get());
                return out;
            }
        }
        OpenResult out = openBytes(bytes, password);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        // Only a successful open replaces the entry, so a mistyped password leaves the previous
        // key cached.
        if (out.status == Opened::ok && !id.empty() && EVP_PKEY_up_ref(out.key.get()) == 1) {
            std::lock_guard lock(_mutex);
            // This drops the cache's reference to the old key; a thread still signing with that
            // key holds its own.
            _key.reset(out.key.get());
            _id = id;
        }
        return out;
    }

private:
    static std::string digestOf(const std::string &bytes, const char *password)
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        // The zero byte marks where the file ends and the password begins. Without it, "ab" with
        // password "c" and "a" with password "bc" would share a digest.
        const bool ok = md && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1
                        && EVP_DigestUpdate(md, bytes.data(), bytes.size()) == 1
                        && EVP_DigestUpdate(md, "\0", 1) == 1
                        && EVP_DigestUpdate(md, password, std::char_traits<char>::length(password)) == 1
                        && EVP_DigestFinal_ex(md, digest.data(), &length) == 1;
        EVP_MD_CTX_free(md);
        return ok ? std::string(reinterpret_cast<const char *>(digest.data()), length) : std::string();
    }

    // Guards _key and _id, which must change together or a digest would lead to the wrong key.
    std::mutex _mutex;
    KeyPtr _key;
    std::string _id;
};

std::string base64(const unsigned char *data, size_t length)
{
    // Every 3 bytes, or part of 3, become 4 characters, and EVP_EncodeBlock adds a terminating
    // zero. A 256-byte signature needs 344 characters plus 1, and the resize drops the extra one.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data, int(length));
    out.resize(written < 0 ? 0 : size_t(written));
    return out;
}

bool unbase64(const std::string &text, std::vector<unsigned char> &out)
{
    std::string clean;
    for (char c : text) {
        if (c != '\n' && c != '\r' && c != ' ')
            clean.push_back(c);
    }
    if (clean.empty() || clean.size() % 4 != 0)
        return false;
    out.assign(3 * clean.size() / 4, 0);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(clean.data()),
                                        int(clean.size()));
    if (written < 0)
        return false;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" yields 3 bytes, of which 2 are padding,
    // leaving 1.
    size_t padding = 0;
    if (clean.back() == '=')
        ++padding;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=')
        ++padding;
    out.resize(size_t(written) - padding);
    return true;
}

// The string is kept per thread, so calls on different threads do not overwrite each other's
// answer.
const char *reply(const std::string &result, const std::string &log)
{
    thread_local std::string answer;
    nlohmann::json body = nlohmann::json::object();
    body["result"] = result;
    body["log"] = log;
    // Decrypted bytes need not be valid UTF-8. The replace handler substitutes such bytes where
    // the default would throw, and an exception must not leave through the C interface.
    answer = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return answer.c_str();
}

const char *orEmpty(const char *text) { return text ? text : ""; }

std::string sign(EVP_PKEY *key, const std::string &text, std::string &log)
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // pctx is set by the init call and belongs to md, so it must not be freed separately.
    EVP_PKEY_CTX *pctx = nullptr;
    size_t length = 0;
    std::vector<unsigned char> signature;
    bool ok = md && EVP_DigestSignInit_ex(md, &pctx, "SHA256", Context::instance().get(), nullptr, key, nullptr) == 1
              && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1
              && EVP_DigestSign(md, nullptr, &length, reinterpret_cast<const unsigned char *>(text.data()),
                                text.size()) == 1;
    // The first EVP_DigestSign call, given no buffer, only reports the largest size; the second
    // signs and sets length to the size actually used.
    if (ok) {
        signature.resize(length);
        ok = EVP_DigestSign(md, signature.data(), &length, reinterpret_cast<const unsigned char *>(text.data()),
                            text.size()) == 1;
    }
    EVP_MD_CTX_free(md);
    if (!ok) {
        log = "signing failed: " + lastOpenSslError();
        return {};
    }
    return base64(signature.data(), length);
}

std::string decrypt(EVP_PKEY *key, const std::string &cipherText, std::string &log)
{
    std::vector<unsigned char> cipher;
    if (!unbase64(cipherText, cipher)) {
        log = "the cipher text is not Base64";
        return {};
    }
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(Context::instance().get(), key, nullptr);
    size_t length = 0;
    std::vector<unsigned char> plain;
    // The init has to come before the padding settings. SHA-256 is set for both the OAEP digest
    // and its mask function, and the encrypting side must use the same pair or decryption fails.
    bool ok = pctx && EVP_PKEY_decrypt_init(pctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING) == 1
              && EVP_PKEY_CTX_set_rsa_oaep_md_name(pctx, "SHA256", nullptr) == 1
              && EVP_PKEY_CTX_set_rsa_mgf1_md_name(pctx, "SHA256", nullptr) == 1
              && EVP_PKEY_decrypt(pctx, nullptr, &length, cipher.data(), cipher.size()) == 1;
    if (ok) {
        // The reported length is an upper bound: a 2048-bit key asks for 256 bytes though this
        // padding leaves at most 190 for text. The second call lowers length to the true size.
        plain.resize(length);
        ok = EVP_PKEY_decrypt(pctx, plain.data(), &length, cipher.data(), cipher.size()) == 1;
    }
    EVP_PKEY_CTX_free(pctx);
    if (!ok) {
        log = "decryption failed: " + lastOpenSslError();
        return {};
    }
    std::string out(reinterpret_cast<const char *>(plain.data()), length);
    OPENSSL_cleanse(plain.data(), plain.size());
    return out;
}

} // namespace

extern "C" {

// Result "0" means the file opens with a usable RSA key, "1" a wrong password and "2" any other
// failure. Only "2" comes with a log text.
const char *VerifyPassword(const char *pfxPath, const char *password)
{
    const OpenResult opened = KeyCache::instance().open(orEmpty(pfxPath), orEmpty(password));
    switch (opened.status) {
    case Opened::ok:
        return reply("0", {});
    case Opened::wrongPassword:
        return reply("1", {});
    case Opened::unusable:
        break;
    }
    return reply("2", opened.log);
}

const char *SignWithPFX(const char *text, const char *pfxPath, const char *password)
{
    const OpenResult opened = KeyCache::instance().open(orEmpty(pfxPath), orEmpty(password));
    // Any failure gives an empty result and a reason in the log. A null text is signed as the
    // empty text.
    if (opened.status != Opened::ok)
        return reply({}, opened.log);
    std::string log;
    const std::string signature = sign(opened.key.get(), orEmpty(text), log);
    return reply(signature, log);
}

const char *Decrypt(const char *cipherText, const char *pfxPath, const char *password)
{
    const OpenResult opened = KeyCache::instance().open(orEmpty(pfxPath), orEmpty(password));
    if (opened.status != Opened::ok)
        return reply({}, opened.log);
    std::string log;
    const std::string plain = decrypt(opened.key.get(), orEmpty(cipherText), log);
    // An empty plain text also gives an empty result, so callers must look at the log to tell
    // success from failure.
    return reply(plain, log);
}

}
