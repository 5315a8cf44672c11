/*
 * Plays a web certificate authority on the simulated server: a static page plus three JSON
 * endpoints that check an account's state, select its certificate by password and sign a digest.
 * Adding an account generates an RSA key, registers the public half with the server and keeps the
 * private half here. A client must select before it signs, and each state check clears the
 * selection. The endpoints report refusals inside the body, with HTTP status 200; only the page
 * can be given another status.
 */
#include "simserver/web_ca_page.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace simserver {
namespace {

const QString kPage = QStringLiteral("/ru7/mirel/webcaFrm.html");
const QString kService = QStringLiteral("/ru7/mirel/ca");

const char kPageHtml[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Certificate service</title></head>
<body style="margin:0;font-family:sans-serif;background:#fff">
<div id="status" style="padding:16px">Certificate service</div>
</body></html>
)HTML";

QByteArray jsonBody(const Json &json)
{
    return QByteArray::fromStdString(json.dump());
}

// Gives an empty string when the body is not an object, the key is absent or its value is not
// text, so the endpoints need no checks of their own.
QString textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

// Owns the private key and frees it with the account; EVP_PKEY_free accepts null, which covers a
// failed generation.
struct WebCaAuthority::Held {
    WebCaAccount account;
    EVP_PKEY *key = nullptr;
    bool selected = false;
    ~Held() { EVP_PKEY_free(key); }
};

// The routes capture this object and read its fields at request time, so a page status or account
// changed later takes effect at the next request.
WebCaAuthority::WebCaAuthority(SimServer &server) : _server(server)
{
    _server.setFileRoute(kPage, [this](const RestRecord &) {
        if (_pageStatus != 200)
            return std::pair<int, QByteArray>(_pageStatus, QByteArray("unavailable"));
        return std::pair<int, QByteArray>(200, QByteArray(kPageHtml));
    });
    _server.setFileRoute(kService + QStringLiteral("/state"), [this](const RestRecord &r) { return state(r); });
    _server.setFileRoute(kService + QStringLiteral("/select"), [this](const RestRecord &r) { return select(r); });
    _server.setFileRoute(kService + QStringLiteral("/sign"), [this](const RestRecord &r) { return sign(r); });
}

// Defined here, where Held is a complete type and can be destroyed.
WebCaAuthority::~WebCaAuthority() = default;

// Reads the port at each call, but addAccount stores the result, so an account keeps the port the
// server had when it was added.
QString WebCaAuthority::caUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(_server.port()) + kService;
}

void WebCaAuthority::addAccount(const WebCaAccount &account)
{
    auto held = std::make_unique<Held>();
    held->account = account;
    held->key = EVP_RSA_gen(2048);
    QByteArray pem;
    if (BIO *out = BIO_new(BIO_s_mem())) {
        if (held->key && PEM_write_bio_PUBKEY(out, held->key) == 1) {
            char *data = nullptr;
            // The data pointer belongs to the BIO, so the bytes are copied out before BIO_free.
            const long length = BIO_get_mem_data(out, &data);
            pem = QByteArray(data, int(length));
        }
        BIO_free(out);
    }
    const Json caInfo = {{"CAType", "MIREL"}, {"CAEnv", caEnv().toStdString()}, {"CAUrl", caUrl().toStdString()}};
    _server.requireWebCaSignature(account.login, pem, caInfo);
    // Adding the same login again replaces the entry and frees its former key.
    _accounts[account.login] = std::move(held);
}

std::pair<int, QByteArray> WebCaAuthority::state(const RestRecord &record)
{
    ++_stateChecks;
    const auto found = _accounts.find(textOf(record.json, "account"));
    if (found == _accounts.end())
        return {200, jsonBody({{"code", 0}, {"result", ""}, {"certExist", false}, {"renew", false}})};
    const WebCaAccount &account = found->second->account;
    // Cleared before the state code is looked at, so a check that reports an error also ends an
    // earlier selection.
    found->second->selected = false;
    if (account.stateCode != 0)
        return {200, jsonBody({{"code", account.stateCode}, {"result", account.stateMessage.toStdString()}})};
    return {200, jsonBody({{"code", 0},
                           {"result", ""},
                           {"certExist", account.certExist},
                           {"renew", account.renew}})};
}

std::pair<int, QByteArray> WebCaAuthority::select(const RestRecord &record)
{
    // Counts attempts, including those refused below.
    ++_selections;
    const auto found = _accounts.find(textOf(record.json, "account"));
    if (found == _accounts.end() || !found->second->account.certExist)
        return {200, jsonBody({{"code", 5070}, {"result", "No certificate for this account"}})};
    if (textOf(record.json, "password") != found->second->account.certPassword)
        return {200, jsonBody({{"code", 5071}, {"result", "Wrong certificate password (5071)"}})};
    found->second->selected = true;
    return {200, jsonBody({{"code", 0}, {"result", "selected"}})};
}

std::pair<int, QByteArray> WebCaAuthority::sign(const RestRecord &record)
{
    const auto found = _accounts.find(textOf(record.json, "account"));
    // One selection serves any number of signatures until the next state check.
    if (found == _accounts.end() || !found->second->selected)
        return {200, jsonBody({{"errMsg", "No certificate selected"}})};
    // With this option malformed Base64 decodes to an empty array, which the size check then
    // refuses.
    const QByteArray digest = QByteArray::fromBase64(textOf(record.json, "digest").toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // A SHA-256 digest is 32 bytes long; the client hashes, and only the digest arrives here.
    if (digest.size() != 32)
        return {200, jsonBody({{"errMsg", "Bad digest"}})};
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(found->second->key, nullptr);
    size_t length = 0;
    QByteArray signature;
    // Naming SHA-256 makes OpenSSL wrap the digest in the PKCS#1 v1.5 structure without hashing it
    // again. The sign call with a null buffer only asks for the size, 256 bytes for a 2048-bit
    // key.
    bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1
              && EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1
              && EVP_PKEY_sign(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(digest.constData()),
                               size_t(digest.size())) == 1;
    if (ok) {
        signature.resize(qsizetype(length));
        ok = EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(digest.constData()), size_t(digest.size())) == 1;
        // The second call writes the actual length back, so the array is cut to it.
        signature.resize(qsizetype(length));
    }
    // Reached on success and failure alike, and harmless when the context was never created.
    EVP_PKEY_CTX_free(ctx);
    if (!ok)
        return {200, jsonBody({{"errMsg", "Signing failed"}})};
    ++_signatures;
    return {200, jsonBody({{"signature", signature.toBase64().toStdString()},
                           {"certSN", found->second->account.certSN.toStdString()},
                           {"errMsg", ""}})};
}

// Registers the key like any other signer's; the extra entry in _webCaSigners is what marks the
// login as a web authority's.
void SimServer::requireWebCaSignature(const QString &login, const QByteArray &publicKeyPem, const Json &caInfo)
{
    requireSignature(login, publicKeyPem);
    _webCaSigners[login] = caInfo;
}

} // namespace simserver
