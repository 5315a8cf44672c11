#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/crash_trace.h"
#include "support/ordered_run.h"
#include <ravlen_mds/util/tls_exit.h>

#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
#include "support/throwaway_home.h"
#endif

// Test main for the libraries without a screen: one event loop, driven by spinUntil.
int main(int argc, char **argv)
{
    testsupport::installCrashTrace();
    mds::keepTlsLibraryUntilExit();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
#ifdef RAVLEN_TESTS_NEED_THROWAWAY_HOME
    // These tests reach the Secret Service, preference files and databases.
    testsupport::requireThrowawayHome();
#endif
    return testsupport::runAllTests();
}
