#include "app/app_context.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "support/crash_trace.h"
#include "support/ordered_run.h"
#include <ravlen_mds/util/tls_exit.h>

#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
#include "support/throwaway_home.h"
#endif

// The browser engine must be set up before the application object exists, so the web-view
// tests run in a binary of their own. As root on a test machine the engine's sandbox cannot
// start, and there is no GPU.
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
    ::testing::InitGoogleTest(&argc, argv);
    // The same composition as the terminal's: what it forgets to wire fails here too.
    AppContext context;
#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
    // These tests reach the Secret Service, preference files and databases.
    testsupport::requireThrowawayHome();
#endif
    return testsupport::runAllTests();
}
