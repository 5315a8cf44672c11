#include "app/app_context.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/crash_trace.h"
#include "support/ordered_run.h"
#include <ravlen_mds/util/tls_exit.h>

#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
#include "support/throwaway_home.h"
#endif

// Test main for the application's code without a screen: the libraries' main, with the lower
// layers pointed at the application state as the start-up does.
int main(int argc, char **argv)
{
    testsupport::installCrashTrace();
    mds::keepTlsLibraryUntilExit();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    // The same composition as the terminal's: what it forgets to wire fails here too.
    AppContext context;
#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
    // These tests reach the Secret Service, preference files and databases.
    testsupport::requireThrowawayHome();
#endif
    return testsupport::runAllTests();
}
