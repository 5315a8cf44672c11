/*
 * Builds a test CA and the server certificates it signs by running the openssl tool in a temporary
 * folder, once per process. The CA must exist before any certificate is issued, and a failing step
 * throws instead of returning a partial set of paths.
 */
#include "support/test_ca.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace testsupport {
namespace {

void openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    // waitForFinished is also false when the tool could not be started, so a missing openssl ends
    // here too.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + args.join(' ').toStdString() + "\n"
                                 + p.readAllStandardError().toStdString());
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(data);
}

// Makes a key and signing request, then has the CA in the same folder sign it. An empty altName
// falls back to the DNS name: "localhost" gives subjectAltName=DNS:localhost.
void issue(const QString &dir, const QString &name, const QString &dnsName, const QString &altName = {})
{
    openssl(dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                  "-subj", "/CN=" + dnsName});
    // The extensions go in through a file at signing, as the request made above carries only the
    // subject.
    writeFile(dir + "/" + name + ".ext",
              "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName="
                  + (altName.isEmpty() ? "DNS:" + dnsName.toUtf8() : altName.toUtf8()) + "\n");
    openssl(dir, {"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                  "-out", name + ".crt", "-days", "30", "-sha256", "-extfile", name + ".ext"});
}

TestPki make()
{
    // Static, so the folder and the files behind the returned paths last until the process ends.
    static QTemporaryDir tmp;
    if (!tmp.isValid())
        throw std::runtime_error("no temporary folder for the test CA");
    const QString dir = tmp.path();
    openssl(dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt",
                  "-days", "30", "-subj", "/CN=Ravlen Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    issue(dir, "server", "localhost");
    issue(dir, "other", "other.example");
    issue(dir, "iponly", "127.0.0.1", "IP:127.0.0.1");
    issue(dir, "ap2", "ap2.localhost", "DNS:ap2.localhost,IP:127.0.0.2");
    issue(dir, "ap3", "ap3.localhost", "DNS:ap3.localhost,IP:127.0.0.3");
    // Filled by position: the order must match the fields of TestPki.
    return {dir, dir + "/ca.crt", dir + "/server.crt", dir + "/server.key", dir + "/other.crt", dir + "/other.key",
            dir + "/iponly.crt", dir + "/iponly.key", dir + "/ap2.crt", dir + "/ap2.key", dir + "/ap3.crt",
            dir + "/ap3.key"};
}

} // namespace

const TestPki &testPki()
{
    // If make() throws, pki stays uninitialised and the next call tries again in the same folder.
    static const TestPki pki = make();
    return pki;
}

} // namespace testsupport
