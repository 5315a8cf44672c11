#include "app/start_up.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Test main for the application: widgets run on the offscreen platform.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    installStateProviders();
    return RUN_ALL_TESTS();
}
