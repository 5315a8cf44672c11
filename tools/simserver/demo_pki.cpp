/*
 * Creates a throwaway certificate authority and a localhost server certificate by running the
 * openssl tool in one directory. ensureDemoPki first asks whether the files already there will do
 * and returns early if so. Otherwise it clears the old set, writes an extension file and runs
 * three openssl steps that each need the previous one's output. Working files are removed at the
 * end whether or not the steps succeeded.
 */
#include "simserver/demo_pki.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace simserver {
namespace {

// Waits up to two minutes and succeeds only on a normal exit with code 0. On failure the message
// names the subcommand, the first argument, with what openssl wrote to standard error. A null
// error drops the message.
bool openssl(const QString &dir, const QStringList &args, QString *error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1 failed: %2")
                         .arg(args.value(0), QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool serverCertUsable(const QString &dir)
{
    if (!QFile::exists(dir + "/ca.crt") || !QFile::exists(dir + "/server.crt") || !QFile::exists(dir + "/server.key"))
        return false;
    // The -checkend option makes openssl fail if the certificate expires within 86400 seconds, one
    // day. That only means a new one is needed, so no error text is passed on.
    return openssl(dir, {"x509", "-in", "server.crt", "-noout", "-checkend", "86400"}, nullptr);
}

void ownerOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

bool ensureDemoPki(const QString &dir, DemoPki &out, QString *error)
{
    // Filled before anything is checked, so the paths are set even when the function returns
    // false.
    out = {dir + "/ca.crt", dir + "/server.crt", dir + "/server.key"};
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    // Restricts the directory before any key is written into it; the execute right is what lets
    // the owner enter it.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (serverCertUsable(dir))
        return true;

    // The set is replaced as a whole, because a server certificate verifies only against the
    // authority that signed it. Clients must load the new ca.crt afterwards.
    for (const char *name : {"ca.crt", "ca.key", "ca.srl", "server.crt", "server.key", "server.csr", "server.ext"})
        QFile::remove(dir + "/" + name);
    QFile ext(dir + "/server.ext");
    if (!ext.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(ext.fileName());
        return false;
    }
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n");
    ext.close();

    // The chain makes the self-signed authority, then the server's key and request, then signs
    // that request with the names and usages from server.ext. It stops at the first failure, so
    // error describes that step.
    const bool ok =
        openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days",
                      "825", "-subj", "/CN=Ravlen Demo CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign"},
                error)
        && openssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                         "/CN=localhost"},
                   error)
        && openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.crt", "-days", "397", "-sha256", "-extfile", "server.ext"},
                   error);
    for (const char *name : {"ca.key", "ca.srl", "server.csr", "server.ext"})
        QFile::remove(dir + "/" + name);
    // A failed run may have stopped before this key was made.
    if (QFile::exists(out.serverKey))
        ownerOnly(out.serverKey);
    return ok;
}

} // namespace simserver
