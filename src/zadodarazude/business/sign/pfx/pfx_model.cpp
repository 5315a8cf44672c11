/*
 * Turns a certificate record into box bytes and back, with the passwords, private key and
 * certificate file encrypted, each under its own built-in phrase. The record is read by position,
 * so PFXModelAdapter::write and read must keep the same fields in the same order. PFXModelDao
 * finds, stores and deletes records under a key made of host and login, opening the box anew
 * through DatabaseManager for each call.
 */
#include "business/sign/pfx/pfx_model.h"

#include "foundation/utils/aes_utils.h"
#include "foundation/utils/built_in_keys.h"

#include <QStringList>

namespace {

QString phrase(const char *text)
{
    return QString::fromLatin1(text);
}

// The cipher works on text, so the bytes are first put into Base64, which fits Latin-1 whatever
// they hold. openBytes undoes the two steps in reverse order.
QString sealBytes(const QByteArray &bytes, const char *passPhrase)
{
    return AESUtils::encryptAes(phrase(passPhrase), QString::fromLatin1(bytes.toBase64()));
}

QByteArray openBytes(const QString &text, const char *passPhrase)
{
    // decryptAes takes the text first and the phrase second, the other way round from encryptAes.
    // Both are strings, so a swap would compile.
    return QByteArray::fromBase64(AESUtils::decryptAes(text, phrase(passPhrase)).toLatin1());
}

} // namespace

QString PFXModel::toString() const
{
    return QStringList{host.value_or(QString()), account.value_or(QString()), QString::number(privateKey.size()),
                       spareText1.value_or(QString()), spareText2.value_or(QString()), fileName.value_or(QString())}
        .join(QStringLiteral(", "));
}

void PFXModelAdapter::write(BoxWriter &writer, const PFXModel &model)
{
    // read refuses a record that starts with another value, so the two must change together.
    writer.writeByte(9);
    writer.writeOptionalString(model.host);
    writer.writeOptionalString(model.account);
    writer.writeString(AESUtils::encryptAes(phrase(BuiltInKeys::kPfxPasswordPhrase), model.password));
    writer.writeString(AESUtils::encryptAes(phrase(BuiltInKeys::kPfxOldPasswordPhrase), model.oldPassword));
    writer.writeString(sealBytes(model.privateKey, BuiltInKeys::kPfxPrivateKeyPhrase));
    writer.writeString(sealBytes(model.pfxData, BuiltInKeys::kPfxFileDataPhrase));
    writer.writeOptionalString(model.spareText1);
    writer.writeOptionalString(model.spareText2);
    writer.writeOptionalString(model.fileName);
}

std::optional<PFXModel> PFXModelAdapter::read(BoxReader &reader)
{
    if (reader.readByte() != 9) {
        reader.fail();
        return std::nullopt;
    }
    PFXModel model;
    model.host = reader.readOptionalString();
    model.account = reader.readOptionalString();
    model.password = AESUtils::decryptAes(reader.readString(), phrase(BuiltInKeys::kPfxPasswordPhrase));
    model.oldPassword = AESUtils::decryptAes(reader.readString(), phrase(BuiltInKeys::kPfxOldPasswordPhrase));
    model.privateKey = openBytes(reader.readString(), BuiltInKeys::kPfxPrivateKeyPhrase);
    model.pfxData = openBytes(reader.readString(), BuiltInKeys::kPfxFileDataPhrase);
    model.spareText1 = reader.readOptionalString();
    model.spareText2 = reader.readOptionalString();
    model.fileName = reader.readOptionalString();
    // The fields are read without a check in between; this one test drops a record that broke off
    // anywhere.
    if (!reader.ok())
        return std::nullopt;
    return model;
}

QString PFXModelDao::_key(const QString &host, const QString &login)
{
    return host + QLatin1Char('_') + login;
}

QCoro::Task<std::optional<PFXModel>> PFXModelDao::findOne(QString login, QString host)
{
    // A box that cannot be opened gives the same answer as a pair without a record.
    const std::shared_ptr<Box> box = co_await DatabaseManager::pfxDataBox();
    if (!box)
        co_return std::nullopt;
    co_return box->get<PFXModelAdapter>(_key(host, login));
}

QCoro::Task<bool> PFXModelDao::insertOne(PFXModel model)
{
    const std::shared_ptr<Box> box = co_await DatabaseManager::pfxDataBox();
    if (!box)
        co_return false;
    // An absent host or account counts as empty text in the key, so a model without either is
    // filed under a lone underscore.
    co_return box->put<PFXModelAdapter>(_key(model.host.value_or(QString()), model.account.value_or(QString())), model);
}

QCoro::Task<bool> PFXModelDao::deleteOne(QString login, QString host)
{
    const std::shared_ptr<Box> box = co_await DatabaseManager::pfxDataBox();
    if (!box)
        co_return false;
    co_return box->remove(_key(host, login));
}
