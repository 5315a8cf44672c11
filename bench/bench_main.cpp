#include <benchmark/benchmark.h>

#include "app/app_context.h"

#include <QApplication>

#include <ravlen_mds/util/tls_exit.h>

// Qt allows one application object per process, and widget benchmarks need a QApplication:
// it is made here, before any benchmark runs, so the order in which the files register their
// benchmarks decides nothing. Offscreen unless the caller chose a platform.
int main(int argc, char **argv)
{
    mds::keepTlsLibraryUntilExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The same composition as the terminal's: what it forgets to wire fails here too.
    AppContext context;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
