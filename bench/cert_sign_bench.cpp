#include <benchmark/benchmark.h>

#include "business/sign/pfx/msg_encryptors.h"
#include "business/sign/pfx/pfx_file_utils.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

// One RSA-2048 certificate, packed twice (today's and the legacy encryption), made by the
// openssl command line at the start of the run.
struct BenchCertificate {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    QString modern;
    QString legacy;
    QString password = QStringLiteral("bench-pass");
    QByteArray bytes;
    bool ok = false;
};

bool run(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

const BenchCertificate &certificate()
{
    static const BenchCertificate made = [] {
        BenchCertificate c;
        const QString key = c.dir->filePath("key.pem");
        const QString cert = c.dir->filePath("cert.pem");
        c.modern = c.dir->filePath("modern.pfx");
        c.legacy = c.dir->filePath("legacy.pfx");
        const QString pass = QStringLiteral("pass:") + c.password;
        c.ok = run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                    "-subj", "/CN=bench"})
               && run({"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", c.modern, "-passout", pass})
               && run({"pkcs12", "-export", "-legacy", "-inkey", key, "-in", cert, "-out", c.legacy, "-passout", pass});
        QFile in(c.modern);
        if (in.open(QIODevice::ReadOnly))
            c.bytes = in.readAll();
        return c;
    }();
    return made;
}

bool prepare(benchmark::State &state)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ravlen_bench";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);  // lives for the whole run
    }
    PFXFileUtilsForWindows::setLibraryPath(QStringLiteral(RAVLEN_CERT_LIBRARY));
    // The signer's private copies go to the run's own folder, not the user's cache.
    PFXFileManager::setDirectory(certificate().dir->filePath("cache"));
    if (!certificate().ok) {
        state.SkipWithError("openssl could not make the certificate");
        return false;
    }
    return true;
}

const QString kText = QStringLiteral(
    R"({"MT":"NewOrder","Tok":"a1b2c3","sym":"EURUSD","side":1,"qty":100000,"price":1.08125,"clOrdId":"c-771"})");

// The session's path: the key was parsed by the first call and is kept by the library.
void BM_CertSign_KeyKept(benchmark::State &state)
{
    if (!prepare(state))
        return;
    const BenchCertificate &c = certificate();
    if (PFXFileUtilsForWindows::sign(kText, c.modern, c.password).isEmpty()) {
        state.SkipWithError("signing failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PFXFileUtilsForWindows::sign(kText, c.modern, c.password));
}
BENCHMARK(BM_CertSign_KeyKept)->Unit(benchmark::kMillisecond);

// What a request signer pays per request: its private copy of the file written and removed
// around the library call.
void BM_CertSign_SignerPerRequest(benchmark::State &state)
{
    if (!prepare(state))
        return;
    const BenchCertificate &c = certificate();
    MsgEncryptorForWindows signer(QStringLiteral("bench"), c.bytes, c.password);
    for (auto _ : state) {
        const mds::SignResult result = QCoro::waitFor(signer.sign(kText));
        if (!result.ok) {
            state.SkipWithError("signing failed");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CertSign_SignerPerRequest)->Unit(benchmark::kMillisecond);

// Baseline: the key parsed again for every signature (two files in turn defeat the kept key).
void BM_CertSign_Baseline_ParseEveryTime(benchmark::State &state)
{
    if (!prepare(state))
        return;
    const BenchCertificate &c = certificate();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        benchmark::DoNotOptimize(PFXFileUtilsForWindows::sign(kText, flip ? c.modern : c.legacy, c.password));
    }
}
BENCHMARK(BM_CertSign_Baseline_ParseEveryTime)->Unit(benchmark::kMillisecond);

} // namespace
