// Signed requests: the server side of certificate sign-in. A login registered with a public key
// must wrap its requests in "SignedReq"; the signature is checked before the wrapped request
// is answered as usual.
#include "simserver/sim_server.h"
#include "ravlen_mds/util/outside_json.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace simserver {
namespace {

// A missing key, a value of another kind and a message that is no object all give an empty string,
// so callers need one test and no exception arises.
QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};

// Null when the PEM holds no readable public key; callers must test for it. The BIO reads the
// bytes of pem in place, and the parsed key no longer needs it, so it can be freed first.
std::unique_ptr<EVP_PKEY, KeyFree> publicKey(const QByteArray &pem)
{
    BIO *in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = in ? PEM_read_bio_PUBKEY(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

bool verifies(const QByteArray &pem, const QByteArray &text, const QByteArray &signature)
{
    const auto key = publicKey(pem);
    if (!key || signature.isEmpty())
        return false;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    // Each step needs the one before: the padding can be set only once the init has made pctx. Any
    // result but 1, error codes included, counts as not verified. pctx belongs to md and is freed
    // with it.
    const bool ok = md && EVP_DigestVerifyInit(md, &pctx, EVP_sha256(), nullptr, key.get()) == 1
                    && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1
                    && EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(signature.constData()),
                                        size_t(signature.size()),
                                        reinterpret_cast<const unsigned char *>(text.constData()),
                                        size_t(text.size())) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

// RSA-OAEP with SHA-256 as digest and mask digest, returned as Base64, or empty on failure. One
// block is all it takes: a 2048-bit key leaves 256 - 2 * 32 - 2 = 190 bytes, and a token of
// newToken() has 32.
QByteArray encryptTo(const QByteArray &pem, const QByteArray &plain)
{
    const auto key = publicKey(pem);
    if (!key)
        return {};
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(key.get(), nullptr);
    size_t length = 0;
    QByteArray out;
    bool ok = pctx && EVP_PKEY_encrypt_init(pctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING) == 1
              && EVP_PKEY_CTX_set_rsa_oaep_md(pctx, EVP_sha256()) == 1
              && EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) == 1
              && EVP_PKEY_encrypt(pctx, nullptr, &length, reinterpret_cast<const unsigned char *>(plain.constData()),
                                  size_t(plain.size())) == 1;
    if (ok) {
        // The call above had no output buffer and only asked for the largest size. The second call
        // encrypts and sets length to the bytes really written, to which out is then cut.
        out.resize(qsizetype(length));
        ok = EVP_PKEY_encrypt(pctx, reinterpret_cast<unsigned char *>(out.data()), &length,
                              reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size())) == 1;
        out.resize(qsizetype(length));
    }
    EVP_PKEY_CTX_free(pctx);
    return ok ? out.toBase64() : QByteArray();
}

} // namespace

// The PEM is stored unread: a broken key shows only later, when signatures of this login are
// answered as invalid. A second call replaces the key.
void SimServer::requireSignature(const QString &login, const QByteArray &publicKeyPem)
{
    _signerKeys[login] = publicKeyPem;
}

// No value means that the message needs nothing from here and answerUnchecked goes on with it; a
// value is the final answer. A "SignedReq" passes three gates in turn: a known signer (else 125),
// a valid signature (else 124) and a readable inner request (else 6).
std::optional<SimServer::Answer> SimServer::answerSignature(const Json &message, Channel channel, Peer *peer)
{
    if (_signerKeys.empty())
        return std::nullopt;
    const QString mt = textOf(message, "MT");
    if (mt != QLatin1String("SignedReq")) {
        // A login that must sign may not send a request unsigned. The socket is bound by a
        // session token that only a signed sign-in got, so its messages pass.
        if (channel != Channel::rest)
            return std::nullopt;
        QString login;
        if (mt == QLatin1String("Login")) {
            login = textOf(message.value("UserInfo", Json::object()), "login");
        } else {
            // Other requests lead to a login only through their session. Without a known one the
            // login stays empty and the message passes, to be refused by the session check in
            // answerUnchecked.
            QString token = textOf(message, "Tok");
            if (token.isEmpty() && peer)
                token = peer->token;
            if (const auto session = _sessions.find(token); session != _sessions.end())
                login = session->second.login;
        }
        if (!login.isEmpty() && _signerKeys.count(login)) {
            Json refusal = reject(message, 120, {}, QStringLiteral("Signature is required"));
            if (const auto webCa = _webCaSigners.find(login); webCa != _webCaSigners.end())
                refusal["ca_info"] = webCa->second;
            return only(refusal);
        }
        return std::nullopt;
    }

    const QString signer = textOf(message, "signerId");
    const auto key = _signerKeys.find(signer);
    if (key == _signerKeys.end())
        return only(reject(message, 125, {}, QStringLiteral("Signature is not supported")));
    const QString raw = textOf(message, "rawReq");
    const QString signedText = message.contains("signedText") ? textOf(message, "signedText") : raw;
    // Broken Base64 decodes to nothing here, and verifies refuses an empty signature.
    const QByteArray signature = QByteArray::fromBase64(textOf(message, "signature").toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!verifies(key->second, signedText.toUtf8(), signature))
        return only(reject(message, 124, {}, QStringLiteral("Signature is invalid")));
    ++_signaturesVerified;

    Json inner = mds::parseOutsideJson(raw.toStdString(), "a signed request");
    if (!inner.is_object())
        return only(reject(message, 6, {}, QStringLiteral("broken message")));
    // A Login over REST is handled below, since its password may come as a digest and its token
    // goes back encrypted.
    if (textOf(inner, "MT") != QLatin1String("Login") || channel != Channel::rest)
        return answerUnchecked(inner, channel, peer);

    // A signed login sends the Base64 SHA-256 of the upper-cased password instead of it.
    Json &userInfo = inner["UserInfo"];
    if (userInfo.is_object()) {
        if (const SimAccount *account = _fixtures.findAccount(textOf(userInfo, "login"))) {
            const QByteArray digest =
                QCryptographicHash::hash(account->password.toUpper().toUtf8(), QCryptographicHash::Sha256).toBase64();
            // restLogin compares plain passwords, so a matching digest is swapped for the
            // account's own password. One that does not match stays as it is and is refused there.
            if (textOf(userInfo, "password") == QString::fromLatin1(digest))
                userInfo["password"] = account->password.toStdString();
        }
    }
    Json reply = restLogin(inner);
    const QString token = textOf(reply, "Tok");
    // A reply without a token is a refusal and goes out unchanged. Otherwise the token can be read
    // only with the signer's private key, and "encryption" tells the client to decrypt it; logins
    // in _webCaSigners get it plain.
    if (!token.isEmpty() && !_webCaSigners.count(signer)) {
        reply["Tok"] = encryptTo(key->second, token.toUtf8()).toStdString();
        reply["encryption"] = "certificate";
    }
    return only(reply);
}

} // namespace simserver
