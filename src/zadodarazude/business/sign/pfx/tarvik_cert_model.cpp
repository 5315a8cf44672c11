/*
 * Turns a certificate record into box fields and back, and builds its short text form. write and
 * read mirror each other: the same field order, and the same salt for each of the three encrypted
 * fields, so a change in one needs the same change in the other. read takes the first nine fields
 * raw, checks the reader, and only then decrypts.
 */
#include "business/sign/pfx/tarvik_cert_model.h"

#include "foundation/utils/aes_utils.h"
#include "foundation/utils/built_in_keys.h"

namespace {

// A missing text is sealed as an empty one, so the stored field does not tell the two apart.
QString seal(const std::optional<QString> &text, const char *salt)
{
    return AESUtils::encryptAes(QString::fromLatin1(salt), text.value_or(QString()));
}

QString open(const QString &text, const char *salt)
{
    return AESUtils::decryptAes(text, QString::fromLatin1(salt));
}

QString shown(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

} // namespace

QString TarvikCertModel::toString() const
{
    // All eight values go in through one arg call, so a value that itself holds "%1" is not filled
    // in again.
    return QStringLiteral("TarvikCertModel(account=%1, host=%2, idCard=%3, sn=%4, cn=%5, hasKey=%6, hasCert=%7, "
                          "createTime=%8)")
        .arg(shown(account), shown(host), shown(idCard), shown(sn), shown(cn),
             hasKeyPair() ? QStringLiteral("true") : QStringLiteral("false"),
             hasX509Cert() ? QStringLiteral("true") : QStringLiteral("false"), shown(createTime));
}

void TarvikCertModelAdapter::write(BoxWriter &writer, const TarvikCertModel &model)
{
    // The number of fields that follow; read uses it to tell whether idCard, the tenth, was
    // stored.
    writer.writeByte(10);
    writer.writeOptionalString(model.account);
    writer.writeOptionalString(model.host);
    writer.writeString(seal(model.keyPassword, BuiltInKeys::kTarvikKeyPasswordSalt));
    writer.writeOptionalString(model.keyMeta);
    writer.writeString(seal(model.privateKeyPem, BuiltInKeys::kTarvikPrivateKeySalt));
    writer.writeOptionalString(model.sn);
    writer.writeString(seal(model.x509CertPem, BuiltInKeys::kTarvikX509CertSalt));
    writer.writeOptionalString(model.createTime);
    writer.writeOptionalString(model.cn);
    writer.writeOptionalString(model.idCard);
}

std::optional<TarvikCertModel> TarvikCertModelAdapter::read(BoxReader &reader)
{
    const quint8 fields = reader.readByte();
    TarvikCertModel model;
    model.account = reader.readOptionalString();
    model.host = reader.readOptionalString();
    const QString keyPassword = reader.readString();
    model.keyMeta = reader.readOptionalString();
    const QString privateKey = reader.readString();
    model.sn = reader.readOptionalString();
    const QString certificate = reader.readString();
    model.createTime = reader.readOptionalString();
    model.cn = reader.readOptionalString();
    // A count of 8 gives an empty record even when the reader is fine; a count of 9 goes on
    // without idCard.
    if (!reader.ok() || fields < 9)
        return TarvikCertModel{};
    model.keyPassword = open(keyPassword, BuiltInKeys::kTarvikKeyPasswordSalt);
    model.privateKeyPem = open(privateKey, BuiltInKeys::kTarvikPrivateKeySalt);
    model.x509CertPem = open(certificate, BuiltInKeys::kTarvikX509CertSalt);
    // Anything but a text here is left unread, and idCard stays unset.
    if (fields >= 10 && !reader.atEnd() && reader.peekKind() == BoxValueKind::text)
        model.idCard = reader.readString();
    return model;
}
