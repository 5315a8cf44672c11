#pragma once

#include <ravlen_mds/business/msg_encryptor.h>

#include <QByteArray>
#include <QString>

// Signs with the user's certificate file through the certificate library. Holds its own copy
// of the file and the password; never logs what it signs.
class MsgEncryptorForWindows final : public mds::MsgEncryptor
{
public:
    MsgEncryptorForWindows(QString account, QByteArray pfxData, QString password);

    QCoro::Task<mds::SignResult> sign(QString text) override;
    QString account() const override { return _account; }

    const QByteArray &pfxData() const { return _pfxData; }
    const QString &password() const { return _password; }

private:
    QString _account;
    QByteArray _pfxData;
    QString _password;
};

// The signer of the Tarvik firm's app certificate, which this platform cannot use: every
// signature is refused, so that firm's users get no signed requests here.
class MsgEncryptorForWebTarvik final : public mds::MsgEncryptor
{
public:
    explicit MsgEncryptorForWebTarvik(QString account) : _account(std::move(account)) {}

    QCoro::Task<mds::SignResult> sign(QString text) override;
    QCoro::Task<std::optional<QString>> certSN() override { co_return QString(); }
    QString getIdCard() const override;
    QString getIdCardPassword() const override;
    QString account() const override { return _account; }

private:
    QString _account;
};

class WebCaClient;

// Signs through the firm's web certificate-authority page; keeps the serial of the last
// signature for the signed requests. Never logs what it signs.
class MsgEncryptorForWebMirel final : public mds::MsgEncryptor
{
public:
    MsgEncryptorForWebMirel(QString account, WebCaClient &client) : _account(std::move(account)), _client(&client) {}

    QCoro::Task<mds::SignResult> sign(QString text) override;
    QCoro::Task<std::optional<QString>> certSN() override { co_return _certSN; }
    QString account() const override { return _account; }

private:
    QString _account;
    WebCaClient *_client;
    QString _certSN;
};
