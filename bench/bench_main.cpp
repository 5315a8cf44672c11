#include <benchmark/benchmark.h>

#include "app/app_context.h"

#include <QApplication>

#include <unistd.h>

#include <ravlen_mds/util/tls_exit.h>

// Qt allows one application object per process, and widget benchmarks need a QApplication:
// it is made here, before any benchmark runs, so the order in which the files register their
// benchmarks decides nothing. Offscreen unless the caller chose a platform.
int main(int argc, char **argv)
{
    mds::keepTlsLibraryUntilExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The chart page's browser engine: set up before the application object; as root on a
    // test machine its sandbox cannot start, and there is no GPU.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
