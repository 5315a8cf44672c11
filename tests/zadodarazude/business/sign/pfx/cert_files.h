#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace certfiles {

// Certificate files made by the openssl command line at test time: one RSA-2048 key and its
// self-signed certificate, packed as PKCS#12 with today's encryption and with the legacy one
// (RC2/3DES, SHA-1 MAC) of older files, plus the broken and foreign files the checks refuse.
struct CertFiles
{
    static constexpr const char *kPassword = "pfx-Secret 1";

    std::unique_ptr<QTemporaryDir> dir;
    QString modern;
    QString legacy;
    QString emptyPassword;
    QString certificateOnly;
    QString truncated;
    QString notPkcs12;
    QString empty;
    QString publicKeyPem;
    QByteArray publicKey;  // PEM
    QByteArray certificateDer;

    QString path(const QString &name) const { return dir->filePath(name); }
    QByteArray bytes(const QString &file) const
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

// Runs openssl; fails the test with its error output when it does not succeed.
inline QByteArray openssl(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

inline const CertFiles &files()
{
    static const CertFiles made = [] {
        CertFiles f;
        f.dir = std::make_unique<QTemporaryDir>();
        const QString key = f.path("key.pem");
        const QString cert = f.path("cert.pem");
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                 "-subj", "/CN=certificate test"});
        const QString pass = QStringLiteral("pass:") + QString::fromLatin1(CertFiles::kPassword);
        f.modern = f.path("modern.pfx");
        openssl({"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", f.modern, "-passout", pass});
        f.legacy = f.path("legacy.pfx");
        openssl({"pkcs12", "-export", "-legacy", "-inkey", key, "-in", cert, "-out", f.legacy, "-passout", pass});
        f.emptyPassword = f.path("nopass.pfx");
        openssl({"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", f.emptyPassword, "-passout", "pass:"});
        f.certificateOnly = f.path("certonly.pfx");
        openssl({"pkcs12", "-export", "-nokeys", "-in", cert, "-out", f.certificateOnly, "-passout", pass});
        f.publicKeyPem = f.path("pub.pem");
        openssl({"pkey", "-in", key, "-pubout", "-out", f.publicKeyPem});
        f.publicKey = f.bytes(f.publicKeyPem);
        f.certificateDer = openssl({"x509", "-in", cert, "-outform", "DER"});

        const QByteArray whole = f.bytes(f.modern);
        const auto write = [&f](const QString &name, const QByteArray &data) {
            QFile out(f.path(name));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(data);
            return out.fileName();
        };
        f.truncated = write("truncated.pfx", whole.left(whole.size() / 2));
        f.notPkcs12 = write("letter.pfx", QByteArrayLiteral("Dear user, this is not a certificate.\n"));
        f.empty = write("empty.pfx", {});
        return f;
    }();
    return made;
}

// text encrypted to the certificate's public key by the openssl command line (RSA-OAEP with
// SHA-256), as standard Base64.
inline QByteArray encryptedToCertificate(const QByteArray &text)
{
    const QByteArray cipher =
        openssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", files().publicKeyPem, "-pkeyopt", "rsa_padding_mode:oaep",
                 "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"},
                text);
    return cipher.toBase64();
}

// Whether the Base64 signature of text verifies with the certificate's public key (openssl
// command line, PKCS#1 v1.5 with SHA-256).
inline bool verifiesWithPublicKey(const QByteArray &text, const QString &signatureBase64)
{
    const CertFiles &f = files();
    QFile sig(f.path("signature.bin"));
    if (!sig.open(QIODevice::WriteOnly))
        return false;
    sig.write(QByteArray::fromBase64(signatureBase64.toLatin1()));
    sig.close();
    QProcess process;
    process.start(QStringLiteral("openssl"),
                  {"dgst", "-sha256", "-verify", f.publicKeyPem, "-signature", sig.fileName()});
    process.write(text);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return process.exitCode() == 0;
}

} // namespace certfiles
