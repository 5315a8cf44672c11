#include <benchmark/benchmark.h>

#include "app/start_up.h"

#include <QApplication>

#include <openssl/crypto.h>

// Qt allows one application object per process, and widget benchmarks need a QApplication:
// it is made here, before any benchmark runs, so the order in which the files register their
// benchmarks decides nothing. Offscreen unless the caller chose a platform.
int main(int argc, char **argv)
{
    // OpenSSL must not tear itself down at exit: a sign-in's network thread may still be in
    // OpenSSL's thread-exit cleanup then, and the heap gets corrupted (as in tests/support/tls_exit.h).
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installStateProviders();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
