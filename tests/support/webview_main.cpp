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

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer: the browser engine's own code frees some of its objects through a base
// of another size (seen on every page closed, all frames inside the engine's library), which the
// sized-delete check stops the process on. Our code keeps the check in every other binary.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
