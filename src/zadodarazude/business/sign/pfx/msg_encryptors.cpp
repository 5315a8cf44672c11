/*
 * Gives three ways of signing one result shape: a success flag, an error text and a signature. The
 * certificate file and web signers take an empty signature as failure and return it as a refused
 * result with a message.
 */
#include "business/sign/pfx/msg_encryptors.h"

#include "business/sign/pfx/pfx_file_utils.h"
#include "business/sign/webca/web_ca_client.h"
#include "state/session.h"

MsgEncryptorForWindows::MsgEncryptorForWindows(QString account, QByteArray pfxData, QString password)
    : _account(std::move(account)), _pfxData(std::move(pfxData)), _password(std::move(password))
{
}

QCoro::Task<mds::SignResult> MsgEncryptorForWindows::sign(QString text)
{
    if (_pfxData.isEmpty())
        co_return mds::SignResult{false, QStringLiteral("pfx file is empty"), QString()};
    // The held bytes are written to a temporary file for each signature, so the user's original
    // file is not needed.
    const QString signature = co_await PFXFileUtilsForWindows::signWithData(std::move(text), _password, _pfxData);
    if (signature.isEmpty())
        co_return mds::SignResult{false, QStringLiteral("Signature failed"), QString()};
    co_return mds::SignResult{true, QString(), signature};
}

QCoro::Task<mds::SignResult> MsgEncryptorForWebTarvik::sign(QString text)
{
    Q_UNUSED(text);
    co_return mds::SignResult{false, QStringLiteral("Unsupported platform"), QString()};
}

QString MsgEncryptorForWebTarvik::getIdCard() const
{
    return Session::instance().userInfo().idCardType.value_or(QString());
}

QString MsgEncryptorForWebTarvik::getIdCardPassword() const
{
    return Session::instance().userInfo().idCardPassword.value_or(QString());
}

QCoro::Task<mds::SignResult> MsgEncryptorForWebMirel::sign(QString text)
{
    QCoro::Task<WebCaSignature> signing = _client->sign(std::move(text));
    const WebCaSignature answer = co_await std::move(signing);
    // Stored before the signature is tested, so a failed signing also replaces the serial that
    // certSN() returns.
    _certSN = answer.certSN;
    if (answer.signature.isEmpty())
        co_return mds::SignResult{false, answer.errMsg, QString()};
    co_return mds::SignResult{true, QString(), answer.signature};
}
