/*
 * Keeps the certificate file and its password for each pair of login and host in static maps and
 * builds the request signer from them. A certificate reaches memory either from the box through
 * hasCache, which brings the file bytes alone, or from an import through _saveFile, which stores
 * it first and then fills both maps. Password checks by pair and decryption read those maps, so
 * one of these steps has to come first, with setPFXFilePwd after hasCache. The import dialogs
 * share tempFilePath and importInProgress with _saveFile, which settles both at the end.
 */
#include "business/sign/pfx/pfx_file_view_model.h"
#include "business/sign/webca/web_ca_client.h"

#include "business/sign/pfx/msg_encryptors.h"
#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/pfx/pfx_model.h"
#include "foundation/storage/web_ca_store.h"
#include "foundation/utils/aes_utils.h"
#include "foundation/utils/app_utils.h"
#include "foundation/utils/log.h"

#include <QFile>

// The host goes before the login although the parameters come the other way round: login anna on
// host h1 gives password_h1_anna.
QString PFXFileViewModel::_passwordKey(const QString &login, const QString &host)
{
    return QStringLiteral("password_") + host + QLatin1Char('_') + login;
}

QString PFXFileViewModel::_fileBufferKey(const QString &login, const QString &host)
{
    return QStringLiteral("fileBuffer_") + host + QLatin1Char('_') + login;
}

std::shared_ptr<mds::MsgEncryptor> PFXFileViewModel::createEncryptor(const QString &login, const QString &host)
{
    // PFXModelDao::_key takes the host first, unlike the methods of this class. Both are QString,
    // so a swap would compile and file the signer under another key.
    const QString key = PFXModelDao::_key(host, login);
    std::shared_ptr<mds::MsgEncryptor> made;
    switch (WebCaStore::getWebCaWhiteLabel(host, login).kind) {
    case WebCaWhiteLabel::tarvik:
        made = std::make_shared<MsgEncryptorForWebTarvik>(login);
        break;
    case WebCaWhiteLabel::mirel:
        made = std::make_shared<MsgEncryptorForWebMirel>(login, WebCaClient::shared());
        break;
    case WebCaWhiteLabel::common:
        // A pair that hasCache has just loaded has its file but no password yet, so it gets no
        // signer here until setPFXFilePwd has run.
        if (isEmpty(login, host))
            return nullptr;
        made = std::make_shared<MsgEncryptorForWindows>(login, getPFXData(login, host), getPFXFilePwd(login, host));
        break;
    }
    // Replaces the pair's earlier signer, which goes with its certificate copy once the
    // requests and the service client that hold it let go.
    _signers[key] = made;
    return made;
}

// Drops the kept shares only; a signer that someone else still holds lives until that share goes
// too.
void PFXFileViewModel::resetSigners()
{
    _signers.clear();
}

bool PFXFileViewModel::isEmpty(const QString &login, const QString &host)
{
    return getPFXData(login, host).isEmpty() || getPFXFilePwd(login, host).isEmpty();
}

bool PFXFileViewModel::hasPfxData(const QString &login, const QString &host)
{
    return !getPFXData(login, host).isEmpty();
}

QByteArray PFXFileViewModel::getPFXData(const QString &login, const QString &host)
{
    return _pfxBufferMap.value(_fileBufferKey(login, host));
}

void PFXFileViewModel::setPFXData(const QByteArray &bytes, const QString &login, const QString &host)
{
    _pfxBufferMap.insert(_fileBufferKey(login, host), bytes);
}

QString PFXFileViewModel::getPFXFilePwd(const QString &login, const QString &host)
{
    return _pfxData.value(_passwordKey(login, host));
}

void PFXFileViewModel::setPFXFilePwd(const QString &password, const QString &login, const QString &host)
{
    _pfxData.insert(_passwordKey(login, host), password);
}

// A missing record and an exception both answer false, so the caller cannot tell them apart; only
// the exception is logged. On success the pair's bytes in memory are replaced, while the password
// map is not touched.
QCoro::Task<bool> PFXFileViewModel::hasCache(QString login, QString host)
{
    try {
        const std::optional<PFXModel> stored = co_await PFXModelDao::findOne(login, host);
        if (!stored)
            co_return false;
        setPFXData(stored->pfxData, login, host);
        co_return true;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("======PFXFileManager: hasCache.error"), QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<bool> PFXFileViewModel::verifyPassword(QString login, QString host)
{
    const QString result =
        co_await PFXFileUtilsForWindows::verifyPasswordWithData(getPFXFilePwd(login, host), getPFXData(login, host));
    co_return result == QLatin1String("0");
}

QCoro::Task<QString> PFXFileViewModel::decrypt(QString text, QString login, QString host)
{
    const QString plain = co_await PFXFileUtilsForWindows::decryptWithData(std::move(text), getPFXFilePwd(login, host),
                                                                           getPFXData(login, host));
    co_return plain;
}

// The host decides the scope: an account given without a host is ignored and both maps are
// emptied. A host without an account stands for the empty login, so for h1 the key removed is
// password_h1_. The box on disk and the kept signers stay; clearFromDisk and resetSigners deal
// with those.
void PFXFileViewModel::clear(const std::optional<QString> &account, const std::optional<QString> &host)
{
    if (host) {
        const QString login = account.value_or(QString());
        _pfxData.remove(_passwordKey(login, *host));
        _pfxBufferMap.remove(_fileBufferKey(login, *host));
        return;
    }
    _pfxData.clear();
    _pfxBufferMap.clear();
}

QCoro::Task<bool> PFXFileViewModel::clearFromDisk(QString login, QString host)
{
    const bool removed = co_await PFXModelDao::deleteOne(std::move(login), std::move(host));
    co_return removed;
}

PFXFileViewModel::PasswordCheck PFXFileViewModel::checkPassword(const PickedFile &file, const QString &password)
{
    const QString result = PFXFileUtilsForWindows::verifyPassword(file.path, password);
    // The log gets the length of the password, not the password itself.
    Log::d(QStringLiteral("PFXFileViewModel: verifyPassword result=%1, filePath=%2, fileSize=%3, pwdLen=%4")
               .arg(result, file.path, QString::number(file.size), QString::number(password.size())));
    if (result == QLatin1String("0"))
        return PasswordCheck::accepted;
    // A wrong password has its own answer, so the dialog can name the reason. Anything else, the
    // empty answer included, ends as notCertificate.
    if (result == QLatin1String("1"))
        return PasswordCheck::wrongPassword;
    return PasswordCheck::notCertificate;
}

// Does nothing when no temporary file is recorded, so the import paths can call it for a file
// picked from disk too: that file's path is not kept in tempFilePath and the user's own copy
// stays.
void PFXFileViewModel::_forgetTempFile()
{
    if (tempFilePath.isEmpty())
        return;
    PFXFileManager::deleteFile(tempFilePath);
    Log::d(QStringLiteral("delete temp pfx path"));
    tempFilePath.clear();
}

QCoro::Task<bool> PFXFileViewModel::_saveFile(PickedFile file, QString login, OnImported onResult, QString host,
                                              QString password)
{
    QByteArray bytes = file.bytes;
    // A file picked from disk arrives with a path and no bytes, a server certificate with both. If
    // the file cannot be opened, bytes stays empty, the store step is skipped and the failure
    // branch runs.
    if (bytes.isEmpty() && !file.path.isEmpty()) {
        QFile in(file.path);
        if (in.open(QIODevice::ReadOnly))
            bytes = in.readAll();
    }
    bool stored = false;
    if (!bytes.isEmpty()) {
        // The typed password is not copied into the model, so the record goes to the box without
        // it.
        PFXModel model;
        model.host = host;
        model.account = login;
        model.pfxData = bytes;
        model.fileName = file.name;
        stored = co_await PFXModelDao::insertOne(model);
    }
    // A failed store leaves both maps as they were and does not call onResult.
    if (!stored) {
        Log::e(QStringLiteral("======PFXFileManager: the certificate could not be stored"));
        _forgetTempFile();
        importInProgress = false;
        co_return false;
    }
    Log::d(QStringLiteral("======PFXFileManager: pfx file saved successfully on windows platform."));
    // Memory is filled before onResult runs, because the callback may build a signer at once, as
    // the one in installCertificateHooks does, and createEncryptor reads these maps.
    setPFXFilePwd(password, login, host);
    setPFXData(bytes, login, host);
    if (onResult)
        onResult(true);
    _forgetTempFile();
    importInProgress = false;
    co_return true;
}

std::optional<QByteArray> PFXFileViewModel::certificateFromServerReply(const QByteArray &certB64,
                                                                      const QString &transferPassword)
{
    // Two layers come off in turn, Base64 and then the encryption under the transfer password. An
    // empty or missing certificate text gives an empty cipher and stops here, before any
    // decryption.
    const QByteArray cipher = QByteArray::fromBase64(certB64);
    if (cipher.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> plain = AESUtils::decryptFile(cipher, transferPassword);
    if (!plain || plain->isEmpty())
        return std::nullopt;
    return plain;
}
