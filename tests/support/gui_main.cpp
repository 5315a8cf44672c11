#include "app/app_context.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/crash_trace.h"
#include "support/ordered_run.h"
#include <ravlen_mds/util/tls_exit.h>

#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
#include "support/throwaway_home.h"
#endif

// Test main for the application: widgets run on the offscreen platform. The signed-in main window
// shows the chart page in the browser engine, which must be set up before the application object
// exists; as root on a test machine its sandbox cannot start, and there is no GPU.
int main(int argc, char **argv)
{
    testsupport::installCrashTrace();
    mds::keepTlsLibraryUntilExit();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    // The same composition as the terminal's: what it forgets to wire fails here too.
    AppContext context;
#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
    // These tests reach the Secret Service, preference files and databases.
    testsupport::requireThrowawayHome();
#endif
    return testsupport::runAllTests();
}
